#pragma once
// The account store that several server processes share: a PostgreSQL database.
//
// - Each operation is one transaction on a connection of the process's pool. A synchronisation
//   holds its account row (SELECT … FOR UPDATE) at READ COMMITTED: requests for one account,
//   from any process, run one after the other, while other accounts never wait for it. The row
//   lock and not SERIALIZABLE, because a retried synchronisation would redo the work of ten
//   thousand credentials, and an account's synchronisations conflict by nature anyway.
// - Sign-up relies on the unique e-mail key: of two servers inserting one address at once, the
//   second finds the first's row (ON CONFLICT DO NOTHING) and reports the account as existing.
// - The login throttle's counters are rows of the same database, so a guesser gains nothing by
//   spreading guesses over servers.
// - The schema is created at first start and carries its version; each later version's
//   migration runs once, under a transaction-scoped advisory lock, so that servers starting
//   together wait for one another instead of racing.
//
// Every text a client sent (addresses, identifiers, values, device names) is kept as BYTEA, so
// that any byte sequence is stored and answered exactly as the SQLite store does.

#include "server/AccountStore.h"
#include "server/LoginThrottle.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

class TPgConnection;
class TPgParam;

class TPostgresAccountStore : public TAccountStore {
public:
    // The schema version this build writes.
    static constexpr int kSchemaVersion = 3;

    // Connects to `url` and brings the schema to this build's version; raises EPostgresError
    // when the database cannot be reached or belongs to a newer version of the server.
    explicit TPostgresAccountStore(const std::string& url);
    ~TPostgresAccountStore() override;

    // Brings the database at `url` to `version` (not beyond) and returns the version it had.
    static int Migrate(const std::string& url, int version = kSchemaVersion);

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
    TThrottleStore* SharedThrottle() override;

private:
    class Pool;
    class Throttle;
    std::optional<TAccount> FindAccount(const char* condition, const TPgParam& key);

    std::unique_ptr<Pool> pool_;
    std::unique_ptr<Throttle> throttle_;
};
