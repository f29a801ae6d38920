#pragma once
// The account store of a single server process: one SQLite file. One connection serves the
// whole process; every operation takes the store's lock, so statements never interleave and
// each one runs in a transaction of its own or of the operation. Statements are prepared once
// and reused with bound values.

#include "server/AccountStore.h"

#include <mutex>

class TSQLiteDatabase;
class TSQLiteStatement;

class TSQLiteAccountStore : public TAccountStore {
public:
    // Opens (and on first use creates) the database file and its tables.
    explicit TSQLiteAccountStore(const std::string& databasePath);
    ~TSQLiteAccountStore() override;

    std::optional<TAccount> FindByEmail(std::string_view email) override;
    std::optional<TAccount> FindById(int64_t uniqueId) override;
    TAccount Create(std::string_view email, std::string_view passwordHash, int64_t now) override;
    void SetPasswordHash(int64_t account, std::string_view passwordHash) override;
    using TAccountStore::Synchronise;
    TSyncResult Synchronise(int64_t account, const std::vector<TCredentialRecord>& uploads, int64_t since,
                            const TUnixClock& stampClock, std::string_view writer) override;
    void RecordSyncDone(int64_t account, const TDeviceRecord& device) override;
    std::vector<TDeviceRecord> Devices(int64_t account) override;
    int64_t CredentialCount(int64_t account) override;

private:
    struct Statements;
    class WriteTransaction;
    std::optional<TAccount> ReadAccount(TSQLiteStatement& statement);

    std::mutex mutex_;
    std::unique_ptr<TSQLiteDatabase> database_;
    std::unique_ptr<Statements> statements_;
};
