#pragma once
// The server's accounts, their credentials and the devices that report finished
// synchronisations, behind one interface with two keepers: an SQLite file for a single server
// process (the default), and a PostgreSQL database that several server processes share.
//
// Every operation is one transaction. The rules of a synchronisation (which upload wins, what
// the reply holds) live once, in TSyncMerge; the stores only fetch and write rows.

#include "base/Errors.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TThrottleStore;

struct TAccount {
    int64_t UniqueId = 0;
    std::string Email; // as given at sign-up, without surrounding blanks
    std::string PasswordHash;
    std::string EncryptionKey;
    int64_t Level = 0;
    int64_t CreationDate = 0; // Unix seconds
    int64_t ExpiryDate = 0;   // Unix seconds; 0: the account does not expire
    int64_t Status = 0;
    int64_t LastSyncTime = 0; // the latest "lastsynctime" of a done notice; 0 before the first
};

// One credential as the program exchanges it; ValueJson is the JSON text of the value array.
struct TCredentialRecord {
    std::string UniqueId;
    int64_t GroupId = 0;
    std::string ValueJson;
    int64_t ModificationTime = 0;
    int64_t Status = 0;
};

struct TDeviceRecord {
    std::string Name;
    std::string DeviceType;
    std::string SerialNumber;
    int64_t LastSyncTime = 0;
    int64_t LastSeen = 0;
};

// What one synchronisation did and what it answers.
struct TSyncResult {
    std::vector<TCredentialRecord> Reply;
    size_t Stored = 0;    // uploads written (new, or at least as new as the server's copy)
    size_t Unchanged = 0; // uploads equal to the server's copy
    size_t Refused = 0;   // uploads older than the server's copy, which is sent back instead
};

class EAccountExists : public Exception {
public:
    EAccountExists() : Exception("An account with this e-mail address already exists.") {}
};

// The text without blanks, tabs and line breaks around it.
std::string_view TrimBlanks(std::string_view text);
// The key accounts are found by: surrounding blanks dropped, ASCII letters in lower case.
std::string EmailKey(std::string_view email);
// A new account's number: random, positive, within 32 bits, at least seven digits.
int64_t RandomAccountNumber();
// A new account with a random number and data key, not stored yet.
TAccount NewAccount(std::string_view email, std::string_view passwordHash, int64_t now);

// One synchronisation's decisions, apart from where the rows are kept. The store hands it the
// server's copies of the uploaded identifiers, writes what it says, then passes each credential
// changed since the client's time through Wanted and appends SentBack.
class TSyncMerge {
public:
    explicit TSyncMerge(const std::vector<TCredentialRecord>& uploads);

    // The identifiers uploaded, each once, in the order of their first upload.
    const std::vector<std::string_view>& Identifiers() const { return identifiers_; }
    // Compares each upload with the server's copy (as earlier uploads of the request left it).
    void Apply(std::unordered_map<std::string_view, TCredentialRecord> serverCopies);

    struct Write {
        const TCredentialRecord* Record; // the final copy, with the values the server keeps
        bool Existed;                    // the server had a copy before the request
    };
    // Each written identifier once, with its final copy.
    const std::vector<Write>& Writes() const { return writes_; }
    // Whether a credential changed since the client's time belongs in the reply: not when the
    // client holds exactly the server's copy, nor when it is sent back anyway.
    bool Wanted(std::string_view uniqueId) const;
    // The server's copy of every refused upload and every identifier uploaded twice.
    std::vector<TCredentialRecord> SentBack() const;

    TSyncResult& Result() { return result_; }

private:
    const std::vector<TCredentialRecord>& uploads_;
    std::vector<std::string_view> identifiers_;
    std::unordered_map<std::string_view, TCredentialRecord> current_;
    std::unordered_set<std::string_view> existed_;
    std::unordered_set<std::string_view> settled_;
    std::unordered_set<std::string_view> sendBack_;
    std::vector<std::string_view> sendBackOrder_;
    std::vector<Write> writes_;
    TSyncResult result_;
};

// The server's clock in Unix seconds, read by a store once it holds the account (see Synchronise).
using TUnixClock = std::function<int64_t()>;

class TAccountStore {
public:
    virtual ~TAccountStore() = default;

    virtual std::optional<TAccount> FindByEmail(std::string_view email) = 0;
    virtual std::optional<TAccount> FindById(int64_t uniqueId) = 0;
    // A new account with a random number and data key; raises EAccountExists, also when another
    // server creates the same address at the same moment.
    virtual TAccount Create(std::string_view email, std::string_view passwordHash, int64_t now) = 0;
    virtual void SetPasswordHash(int64_t account, std::string_view passwordHash) = 0;

    // In one transaction that holds the account against every other request for it: stores each
    // upload unless the server's copy is newer, then gathers the reply (see TSyncMerge). Rows are
    // stamped with `stampClock` read once the account is held: a request that waited for another
    // one stamps later than that one's reply time, so the other computer still finds its rows.
    //
    // `writer` is the sender's sync tag (empty without one). Rows this request stores carry it,
    // and the reply leaves out the rows that still carry it: what that sender stored and nobody
    // changed since, it holds already. Rows of other writers, and untagged ones, are answered.
    virtual TSyncResult Synchronise(int64_t account, const std::vector<TCredentialRecord>& uploads,
                                    int64_t since, const TUnixClock& stampClock, std::string_view writer) = 0;
    TSyncResult Synchronise(int64_t account, const std::vector<TCredentialRecord>& uploads, int64_t since,
                            int64_t now, std::string_view writer = {}) {
        return Synchronise(account, uploads, since, [now] { return now; }, writer);
    }
    virtual void RecordSyncDone(int64_t account, const TDeviceRecord& device) = 0;

    virtual std::vector<TDeviceRecord> Devices(int64_t account) = 0;
    virtual int64_t CredentialCount(int64_t account) = 0;

    // Where the login throttle keeps its counters when they must hold across processes; none
    // when they may stay in this process's memory.
    virtual TThrottleStore* SharedThrottle() { return nullptr; }
};

// Whether the text names a PostgreSQL database ("postgresql://…" or "postgres://…").
bool IsPostgresUrl(std::string_view database);
// The store for `database`: a PostgreSQL address, or else the path of an SQLite file.
std::unique_ptr<TAccountStore> OpenAccountStore(const std::string& database);
