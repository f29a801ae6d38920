#include "server/PostgresAccountStore.h"

#include "server/PasswordHasher.h"
#include "server/PostgresConnection.h"

#include <cstdio>
#include <unordered_set>

namespace {

// Taken by every server that opens the database, for the length of its migration transaction.
constexpr int64_t kSchemaLock = 0x7e55a21e;

// The migrations, one list of statements per schema version; a version's list runs once, when
// the database is brought past it. Published versions are never edited, only followed.
const std::vector<std::vector<const char*>> kMigrations = {
    // 1: accounts, credentials and devices. "seq" orders rows stamped in the same second as
    // they were first written, as SQLite's rowid does.
    {
        "CREATE TABLE account ("
        " uniqueid BIGINT PRIMARY KEY,"
        " email BYTEA NOT NULL,"
        " emailkey BYTEA NOT NULL UNIQUE,"
        " passwordhash TEXT NOT NULL,"
        " encryptionkey TEXT NOT NULL,"
        " level BIGINT NOT NULL,"
        " creationdate BIGINT NOT NULL,"
        " expirydate BIGINT NOT NULL,"
        " status BIGINT NOT NULL,"
        " lastsynctime BIGINT NOT NULL DEFAULT 0)",
        "CREATE TABLE credential ("
        " seq BIGINT GENERATED ALWAYS AS IDENTITY,"
        " accountid BIGINT NOT NULL REFERENCES account (uniqueid),"
        " uniqueid BYTEA NOT NULL,"
        " groupid BIGINT NOT NULL,"
        " valuejson BYTEA NOT NULL,"
        " modificationtime BIGINT NOT NULL,"
        " status BIGINT NOT NULL,"
        " changetime BIGINT NOT NULL,"
        " PRIMARY KEY (accountid, uniqueid))",
        "CREATE INDEX credential_changes ON credential (accountid, changetime, seq)",
        "CREATE TABLE device ("
        " accountid BIGINT NOT NULL REFERENCES account (uniqueid),"
        " serialnumber BYTEA NOT NULL,"
        " name BYTEA NOT NULL,"
        " devicetype BYTEA NOT NULL,"
        " lastsynctime BIGINT NOT NULL,"
        " lastseen BIGINT NOT NULL,"
        " PRIMARY KEY (accountid, serialnumber))",
    },
    // 2: the login throttle's counters, shared by every server. Times in microseconds.
    {
        "CREATE TABLE throttle_pair ("
        " accountkey BYTEA NOT NULL,"
        " address BYTEA NOT NULL,"
        " failures INTEGER NOT NULL,"
        " lastfailure BIGINT NOT NULL,"
        " lastsuccess BIGINT NOT NULL,"
        " running INTEGER NOT NULL,"
        " runningsince BIGINT NOT NULL,"
        " PRIMARY KEY (accountkey, address))",
        // kind 0: an account's bucket, keyed by its e-mail key; 1: a client address's.
        "CREATE TABLE throttle_bucket ("
        " kind SMALLINT NOT NULL,"
        " key BYTEA NOT NULL,"
        " used DOUBLE PRECISION NOT NULL,"
        " updated BIGINT NOT NULL,"
        " PRIMARY KEY (kind, key))",
    },
    // 3: the sync tag of the request that last wrote a credential; NULL for rows written before
    // tags or by a client that sends none, which are answered to everyone.
    {
        "ALTER TABLE credential ADD COLUMN writer BYTEA",
    },
};
static_assert(TPostgresAccountStore::kSchemaVersion == 3, "one list of statements per version");

const char* const kAccountColumns = "uniqueid, email, passwordhash, encryptionkey, level, creationdate,"
                                    " expirydate, status, lastsynctime";
const char* const kCredentialColumns = "uniqueid, groupid, valuejson, modificationtime, status";

TCredentialRecord ReadCredential(const TPgResult& rows, int row) {
    return {rows.Bytes(row, 0), rows.Integer(row, 1), rows.Bytes(row, 2), rows.Integer(row, 3),
            rows.Integer(row, 4)};
}

// An array literal of the texts in hexadecimal, for decode(…, 'hex') on the database's side:
// the digits need no quoting, and any byte survives.
template <class Range, class Bytes> std::string HexArray(const Range& items, Bytes bytesOf) {
    std::string text = "{";
    for (const auto& item : items) {
        if (text.size() > 1)
            text += ',';
        const std::string hex = HexEncode(bytesOf(item));
        text += hex.empty() ? "\"\"" : hex;
    }
    return text + "}";
}

template <class Range, class Number> std::string NumberArray(const Range& items, Number numberOf) {
    std::string text = "{";
    for (const auto& item : items) {
        if (text.size() > 1)
            text += ',';
        text += std::to_string(numberOf(item));
    }
    return text + "}";
}

std::string RealText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

int64_t Micros(TThrottleClock::time_point time) {
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

TThrottleClock::time_point FromMicros(int64_t micros) {
    return TThrottleClock::time_point(
        std::chrono::duration_cast<TThrottleClock::duration>(std::chrono::microseconds(micros)));
}

} // namespace

// The process's connections: one per request under way, kept for the next one. A connection
// that broke (the database restarted) is dropped, and the next request opens a new one.
class TPostgresAccountStore::Pool {
public:
    explicit Pool(std::string url) : url_(std::move(url)) {}

    class Lease {
    public:
        Lease(Pool& pool, std::unique_ptr<TPgConnection> connection)
            : pool_(pool), connection_(std::move(connection)) {}
        ~Lease() { pool_.Give(std::move(connection_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        TPgConnection& operator*() { return *connection_; }

    private:
        Pool& pool_;
        std::unique_ptr<TPgConnection> connection_;
    };

    Lease Take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                auto connection = std::move(idle_.back());
                idle_.pop_back();
                return Lease(*this, std::move(connection));
            }
        }
        return Lease(*this, std::make_unique<TPgConnection>(url_));
    }

    const std::string& Url() const { return url_; }

private:
    void Give(std::unique_ptr<TPgConnection> connection) {
        if (!connection || !connection->Healthy())
            return;
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(connection));
    }

    std::string url_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<TPgConnection>> idle_;
};

// The throttle's counters as rows. Each update locks its three rows (creating those missing)
// in one order, pair before buckets and the account's bucket before the address's, so that
// updates never wait for each other in a circle.
class TPostgresAccountStore::Throttle : public TThrottleStore {
public:
    explicit Throttle(Pool& pool) : pool_(pool) {}

    void Update(std::string_view account, std::string_view address,
                const std::function<void(TThrottleRecords&)>& change,
                TThrottleClock::time_point now) override {
        auto lease = pool_.Take();
        TPgConnection& db = *lease;
        const int64_t nowMicros = Micros(now);
        // Counters lost in a crash cost a guesser a delay, not a user data: their commits need not
        // wait for the disk, as every synchronisation's does.
        InTransaction(db, "READ COMMITTED; SET LOCAL synchronous_commit TO off", [&] {
            const TPgParam key = TPgParam::Bytes(account);
            const TPgParam from = TPgParam::Bytes(address);
            // The three rows, made when missing and locked, in one round trip: the pair's as kind
            // 2 (failures, last failure, last success, running, running since), the buckets' as
            // their kind (used, updated).
            const TPgResult rows = db.Execute(
                "WITH pair AS (INSERT INTO throttle_pair (accountkey, address, failures, lastfailure, "
                "lastsuccess,"
                " running, runningsince) VALUES ($1, $2, 0, 0, 0, 0, 0) ON CONFLICT (accountkey, address)"
                " DO UPDATE SET running = throttle_pair.running"
                " RETURNING failures, lastfailure, lastsuccess, running, runningsince),"
                " bucket AS (INSERT INTO throttle_bucket (kind, key, used, updated) VALUES (0, $1, 0, 0), "
                "(1, $2, 0, 0)"
                " ON CONFLICT (kind, key) DO UPDATE SET used = throttle_bucket.used RETURNING kind, used, "
                "updated)"
                " SELECT 2::smallint, failures::float8, lastfailure, lastsuccess, running, runningsince FROM "
                "pair"
                " UNION ALL SELECT kind, used, updated, 0::bigint, 0, 0::bigint FROM bucket",
                {key, from});
            TPairRecord pair;
            TBucketRecord buckets[2];
            int64_t runningSince = 0;
            for (int row = 0; row < rows.Rows(); ++row) {
                const int64_t kind = rows.Integer(row, 0);
                if (kind == 2) {
                    pair.Failures = static_cast<int>(rows.Real(row, 1));
                    pair.LastFailure = FromMicros(rows.Integer(row, 2));
                    pair.LastSuccess = FromMicros(rows.Integer(row, 3));
                    pair.Running = static_cast<int>(rows.Integer(row, 4));
                    runningSince = rows.Integer(row, 5);
                } else {
                    TBucketRecord& bucket = buckets[kind == 0 ? 0 : 1];
                    bucket.Used = rows.Real(row, 1);
                    bucket.Updated = FromMicros(rows.Integer(row, 2));
                }
            }
            // A check still counted as running long after it began belongs to a server that
            // stopped in the middle of it; counted for ever, it would hold the pair shut.
            if (pair.Running > 0 && nowMicros - runningSince > kAbandonedCheckMicros)
                pair.Running = 0;
            const int runningBefore = pair.Running;

            TThrottleRecords records{pair, buckets[0], buckets[1]};
            change(records);

            if (pair.Running != runningBefore)
                runningSince = nowMicros;
            db.Execute(
                "WITH pair AS (UPDATE throttle_pair SET failures = $3, lastfailure = $4, lastsuccess = $5,"
                " running = $6, runningsince = $7 WHERE accountkey = $1 AND address = $2)"
                " UPDATE throttle_bucket SET"
                " used = CASE kind WHEN 0 THEN $8::float8 ELSE $10::float8 END,"
                " updated = CASE kind WHEN 0 THEN $9::bigint ELSE $11::bigint END"
                " WHERE (kind = 0 AND key = $1) OR (kind = 1 AND key = $2)",
                {key, from, pair.Failures, Micros(pair.LastFailure), Micros(pair.LastSuccess), pair.Running,
                 runningSince, RealText(buckets[0].Used), Micros(buckets[0].Updated),
                 RealText(buckets[1].Used), Micros(buckets[1].Updated)});
        });
        Sweep(db, now);
    }

private:
    static constexpr int64_t kAbandonedCheckMicros = int64_t{10} * 60 * 1000000;
    static constexpr std::chrono::hours kKeepPairs{24 * 31};

    // Once an hour per process: buckets untouched for a day have drained, and pairs without a
    // recent failure or sign-in tell nothing.
    void Sweep(TPgConnection& db, TThrottleClock::time_point now) {
        {
            std::lock_guard lock(mutex_);
            if (now - lastSweep_ < std::chrono::hours(1))
                return;
            lastSweep_ = now;
        }
        db.Execute("DELETE FROM throttle_bucket WHERE updated < $1", {Micros(now - std::chrono::hours(24))});
        db.Execute("DELETE FROM throttle_pair WHERE running = 0 AND lastfailure < $1 AND lastsuccess < $1",
                   {Micros(now - kKeepPairs)});
    }

    Pool& pool_;
    std::mutex mutex_;
    TThrottleClock::time_point lastSweep_{};
};

TPostgresAccountStore::TPostgresAccountStore(const std::string& url)
    : pool_(std::make_unique<Pool>(url)), throttle_(std::make_unique<Throttle>(*pool_)) {
    Migrate(url);
}

TPostgresAccountStore::~TPostgresAccountStore() = default;

int TPostgresAccountStore::Migrate(const std::string& url, int version) {
    TPgConnection db(url);
    int had = 0;
    InTransaction(db, "READ COMMITTED", [&] {
        // Servers starting together queue here; each then finds the version the one before it
        // left. The lock ends with the transaction, also when a server dies half-way.
        db.Execute("SELECT pg_advisory_xact_lock($1)", {kSchemaLock});
        db.Execute("CREATE TABLE IF NOT EXISTS tessarine_schema (version INTEGER NOT NULL)");
        const TPgResult rows = db.Execute("SELECT version FROM tessarine_schema");
        had = rows.Rows() > 0 ? static_cast<int>(rows.Integer(0, 0)) : 0;
        if (had > kSchemaVersion)
            throw EPostgresError("The server database was written by a newer version of tessarine-server "
                                 "(schema version " +
                                     std::to_string(had) + ")",
                                 "");
        for (int next = had + 1; next <= version; ++next) {
            for (const char* statement : kMigrations[static_cast<size_t>(next - 1)])
                db.Execute(statement);
        }
        if (rows.Rows() == 0)
            db.Execute("INSERT INTO tessarine_schema (version) VALUES ($1)", {std::max(had, version)});
        else if (version > had)
            db.Execute("UPDATE tessarine_schema SET version = $1", {version});
    });
    return had;
}

std::optional<TAccount> TPostgresAccountStore::FindAccount(const char* condition, const TPgParam& key) {
    auto lease = pool_->Take();
    const TPgResult rows = (*lease).Execute(
        std::string("SELECT ") + kAccountColumns + " FROM account WHERE " + condition, {key});
    if (rows.Rows() == 0)
        return std::nullopt;
    TAccount account;
    account.UniqueId = rows.Integer(0, 0);
    account.Email = rows.Bytes(0, 1);
    account.PasswordHash = rows.Text(0, 2);
    account.EncryptionKey = rows.Text(0, 3);
    account.Level = rows.Integer(0, 4);
    account.CreationDate = rows.Integer(0, 5);
    account.ExpiryDate = rows.Integer(0, 6);
    account.Status = rows.Integer(0, 7);
    account.LastSyncTime = rows.Integer(0, 8);
    return account;
}

std::optional<TAccount> TPostgresAccountStore::FindByEmail(std::string_view email) {
    return FindAccount("emailkey = $1", TPgParam::Bytes(EmailKey(email)));
}

std::optional<TAccount> TPostgresAccountStore::FindById(int64_t uniqueId) {
    return FindAccount("uniqueid = $1", uniqueId);
}

TAccount TPostgresAccountStore::Create(std::string_view email, std::string_view passwordHash, int64_t now) {
    auto lease = pool_->Take();
    TPgConnection& db = *lease;
    const std::string key = EmailKey(email);
    TAccount account = NewAccount(email, passwordHash, now);
    for (;;) {
        // One statement: of two servers inserting the same address at once, the second waits
        // for the first to commit and then inserts nothing.
        const TPgResult inserted = db.Execute(
            "INSERT INTO account (uniqueid, email, emailkey, passwordhash, encryptionkey, level, "
            "creationdate,"
            " expirydate, status) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT DO NOTHING"
            " RETURNING uniqueid",
            {account.UniqueId, TPgParam::Bytes(account.Email), TPgParam::Bytes(key), account.PasswordHash,
             account.EncryptionKey, account.Level, account.CreationDate, account.ExpiryDate, account.Status});
        if (inserted.Rows() == 1)
            return account;
        if (db.Execute("SELECT 1 FROM account WHERE emailkey = $1", {TPgParam::Bytes(key)}).Rows() > 0)
            throw EAccountExists();
        // The number was taken: draw another.
        account.UniqueId = RandomAccountNumber();
    }
}

void TPostgresAccountStore::SetPasswordHash(int64_t account, std::string_view passwordHash) {
    auto lease = pool_->Take();
    (*lease).Execute("UPDATE account SET passwordhash = $1 WHERE uniqueid = $2", {passwordHash, account});
}

TSyncResult TPostgresAccountStore::Synchronise(int64_t account, const std::vector<TCredentialRecord>& uploads,
                                               int64_t since, const TUnixClock& stampClock,
                                               std::string_view writer) {
    auto lease = pool_->Take();
    TPgConnection& db = *lease;
    return InTransaction(db, "READ COMMITTED", [&] {
        // Every request for this account, on any server, queues here until this one commits.
        db.Execute("SELECT 1 FROM account WHERE uniqueid = $1 FOR UPDATE", {account});
        const int64_t now = stampClock();
        TSyncMerge merge(uploads);

        std::unordered_map<std::string_view, TCredentialRecord> serverCopies;
        if (!merge.Identifiers().empty()) {
            const std::unordered_set<std::string_view> identifiers(merge.Identifiers().begin(),
                                                                   merge.Identifiers().end());
            const TPgResult rows =
                db.Execute(std::string("SELECT ") + kCredentialColumns +
                               " FROM credential WHERE accountid = $1"
                               " AND uniqueid IN (SELECT decode(id, 'hex') FROM unnest($2::text[]) AS id)",
                           {account, HexArray(merge.Identifiers(), [](std::string_view id) { return id; })});
            for (int row = 0; row < rows.Rows(); ++row) {
                TCredentialRecord copy = ReadCredential(rows, row);
                const auto id = identifiers.find(copy.UniqueId);
                if (id != identifiers.end())
                    serverCopies.emplace(*id, std::move(copy));
            }
        }
        merge.Apply(std::move(serverCopies));

        const auto& writes = merge.Writes();
        if (!writes.empty()) {
            using Write = TSyncMerge::Write;
            db.Execute(
                "INSERT INTO credential (accountid, uniqueid, groupid, valuejson, modificationtime, status,"
                " changetime, writer) SELECT $1, decode(u, 'hex'), g, decode(v, 'hex'), m, s, $7, $8::bytea"
                " FROM unnest($2::text[], $3::bigint[], $4::text[], $5::bigint[], $6::bigint[]) AS t (u, g, "
                "v, m, s)"
                " ON CONFLICT (accountid, uniqueid) DO UPDATE SET groupid = excluded.groupid,"
                " valuejson = excluded.valuejson, modificationtime = excluded.modificationtime,"
                " status = excluded.status, changetime = excluded.changetime, writer = excluded.writer",
                {account,
                 HexArray(writes, [](const Write& w) { return std::string_view(w.Record->UniqueId); }),
                 NumberArray(writes, [](const Write& w) { return w.Record->GroupId; }),
                 HexArray(writes, [](const Write& w) { return std::string_view(w.Record->ValueJson); }),
                 NumberArray(writes, [](const Write& w) { return w.Record->ModificationTime; }),
                 NumberArray(writes, [](const Write& w) { return w.Record->Status; }), now,
                 writer.empty() ? TPgParam() : TPgParam::Bytes(writer)});
        }

        TSyncResult& result = merge.Result();
        const TPgResult changed = db.Execute(std::string("SELECT ") + kCredentialColumns +
                                                 " FROM credential WHERE accountid = $1 AND changetime >= $2"
                                                 " AND writer IS DISTINCT FROM $3::bytea ORDER BY changetime, seq",
                                             {account, since, TPgParam::Bytes(writer)});
        for (int row = 0; row < changed.Rows(); ++row) {
            TCredentialRecord record = ReadCredential(changed, row);
            if (merge.Wanted(record.UniqueId))
                result.Reply.push_back(std::move(record));
        }
        for (auto& copy : merge.SentBack())
            result.Reply.push_back(std::move(copy));
        return std::move(result);
    });
}

void TPostgresAccountStore::RecordSyncDone(int64_t account, const TDeviceRecord& device) {
    auto lease = pool_->Take();
    TPgConnection& db = *lease;
    InTransaction(db, "READ COMMITTED", [&] {
        db.Execute("INSERT INTO device (accountid, serialnumber, name, devicetype, lastsynctime, lastseen)"
                   " VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (accountid, serialnumber) DO UPDATE SET"
                   " name = excluded.name, devicetype = excluded.devicetype,"
                   " lastsynctime = excluded.lastsynctime, lastseen = excluded.lastseen",
                   {account, TPgParam::Bytes(device.SerialNumber), TPgParam::Bytes(device.Name),
                    TPgParam::Bytes(device.DeviceType), device.LastSyncTime, device.LastSeen});
        db.Execute("UPDATE account SET lastsynctime = GREATEST(lastsynctime, $1) WHERE uniqueid = $2",
                   {device.LastSyncTime, account});
    });
}

std::vector<TDeviceRecord> TPostgresAccountStore::Devices(int64_t account) {
    auto lease = pool_->Take();
    const TPgResult rows =
        (*lease).Execute("SELECT name, devicetype, serialnumber, lastsynctime, lastseen"
                         " FROM device WHERE accountid = $1 ORDER BY lastseen DESC, serialnumber",
                         {account});
    std::vector<TDeviceRecord> devices;
    for (int row = 0; row < rows.Rows(); ++row)
        devices.push_back({rows.Bytes(row, 0), rows.Bytes(row, 1), rows.Bytes(row, 2), rows.Integer(row, 3),
                           rows.Integer(row, 4)});
    return devices;
}

int64_t TPostgresAccountStore::CredentialCount(int64_t account) {
    auto lease = pool_->Take();
    return (*lease).Execute("SELECT COUNT(*) FROM credential WHERE accountid = $1", {account}).Integer(0, 0);
}

TThrottleStore* TPostgresAccountStore::SharedThrottle() {
    return throttle_.get();
}
