#pragma once
// The server's own database: accounts, their credentials and the devices that report finished
// synchronisations. One SQLite connection serves the whole process; every operation takes the
// store's lock, so statements never interleave and each one runs in a transaction of its own
// or of the operation. Statements are prepared once and reused with bound values.

#include "base/Errors.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TSQLiteDatabase;
class TSQLiteStatement;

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

class TAccountStore {
public:
    // Opens (and on first use creates) the database file and its tables.
    explicit TAccountStore(const std::string& databasePath);
    ~TAccountStore();
    TAccountStore(const TAccountStore&) = delete;
    TAccountStore& operator=(const TAccountStore&) = delete;

    std::optional<TAccount> FindByEmail(std::string_view email);
    std::optional<TAccount> FindById(int64_t uniqueId);
    // A new account with a random number and data key; raises EAccountExists.
    TAccount Create(std::string_view email, std::string_view passwordHash, int64_t now);
    void SetPasswordHash(int64_t account, std::string_view passwordHash);

    // In one transaction: stores each upload unless the server's copy is newer, then gathers
    // the reply: every credential whose server change time is at or after `since`, leaving out
    // those this request has just stored or found equal (the client holds exactly them), plus
    // the server's copy of every refused upload and of every identifier uploaded twice.
    TSyncResult Synchronise(int64_t account, const std::vector<TCredentialRecord>& uploads, int64_t since,
                            int64_t now);
    void RecordSyncDone(int64_t account, const TDeviceRecord& device);

    std::vector<TDeviceRecord> Devices(int64_t account);
    int64_t CredentialCount(int64_t account);

private:
    struct Statements;
    class WriteTransaction;
    std::optional<TAccount> ReadAccount(TSQLiteStatement& statement);

    std::mutex mutex_;
    std::unique_ptr<TSQLiteDatabase> database_;
    std::unique_ptr<Statements> statements_;
};
