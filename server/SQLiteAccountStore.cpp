#include "server/SQLiteAccountStore.h"

#include "base/SQLiteDatabase.h"
#include "base/SQLiteStatement.h"

#include <sqlite3.h>

namespace {

// 2: deleted credentials keep no values. 3: credentials carry the sync tag of their writer.
constexpr int kSchemaVersion = 3;
// How long, in milliseconds, a statement waits for another connection's lock before failing: up to
// ten seconds.
constexpr int kBusyTimeoutMs = 10000;
// Status value of a credential row marked deleted; the version 2 migration finds rows by it.
constexpr int64_t kDeletedCredential = 1;
// What a deleted credential keeps of its values: nothing (the schema's version 2 cleared them).
const char* const kNoValues = "[]";

// Credentials are keyed by account and identifier together: the same identifier text sent by
// two accounts makes two rows. "changetime" is the server's clock when the row was last
// written; synchronisation answers by it, never by the client's modification time.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS account ("
    " uniqueid INTEGER PRIMARY KEY,"
    " email TEXT NOT NULL,"
    " emailkey TEXT NOT NULL UNIQUE,"
    " passwordhash TEXT NOT NULL,"
    " encryptionkey TEXT NOT NULL,"
    " level INTEGER NOT NULL,"
    " creationdate INTEGER NOT NULL,"
    " expirydate INTEGER NOT NULL,"
    " status INTEGER NOT NULL,"
    " lastsynctime INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS credential ("
    " accountid INTEGER NOT NULL REFERENCES account(uniqueid),"
    " uniqueid TEXT NOT NULL,"
    " groupid INTEGER NOT NULL,"
    " valuejson TEXT NOT NULL,"
    " modificationtime INTEGER NOT NULL,"
    " status INTEGER NOT NULL,"
    " changetime INTEGER NOT NULL,"
    " UNIQUE (accountid, uniqueid))",
    "CREATE INDEX IF NOT EXISTS credential_changes ON credential (accountid, changetime)",
    "CREATE TABLE IF NOT EXISTS device ("
    " accountid INTEGER NOT NULL REFERENCES account(uniqueid),"
    " serialnumber TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " devicetype TEXT NOT NULL,"
    " lastsynctime INTEGER NOT NULL,"
    " lastseen INTEGER NOT NULL,"
    " PRIMARY KEY (accountid, serialnumber))",
};

// Column order read by ReadAccount, index 0 uniqueid through 8 lastsynctime; changing this list
// means changing those indexes too.
const char* const kAccountColumns =
    "uniqueid, email, passwordhash, encryptionkey, level, creationdate, expirydate, status, lastsynctime";

// Reads the statement's current row as uniqueid, groupid, valuejson, modificationtime and status,
// the order in which both the credential and the changes statements select them; the statement is
// neither stepped nor reset here.
void AppendRecord(std::vector<TCredentialRecord>& out, TSQLiteStatement& row) {
    TCredentialRecord record;
    record.UniqueId = row.ColumnText(0);
    record.GroupId = row.ColumnInteger(1);
    record.ValueJson = row.ColumnText(2);
    record.ModificationTime = row.ColumnInteger(3);
    record.Status = row.ColumnInteger(4);
    out.push_back(std::move(record));
}

} // namespace

// Every statement the store runs, prepared once against the open database. It is built only after
// the schema is current, because insertCredential, updateCredential and changes name the writer
// column that the migration may have just added.
struct TSQLiteAccountStore::Statements {
    explicit Statements(TSQLiteDatabase& db)
        : begin(db, "BEGIN IMMEDIATE"), commit(db, "COMMIT"), rollback(db, "ROLLBACK"),
          accountByKey(db, std::string("SELECT ") + kAccountColumns + " FROM account WHERE emailkey = ?"),
          accountById(db, std::string("SELECT ") + kAccountColumns + " FROM account WHERE uniqueid = ?"),
          insertAccount(
              db, "INSERT INTO account (uniqueid, email, emailkey, passwordhash, encryptionkey, level,"
                  " creationdate, expirydate, status, lastsynctime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"),
          setPassword(db, "UPDATE account SET passwordhash = ? WHERE uniqueid = ?"),
          credential(db, "SELECT uniqueid, groupid, valuejson, modificationtime, status FROM credential"
                         " WHERE accountid = ? AND uniqueid = ?"),
          insertCredential(
              db, "INSERT INTO credential (accountid, uniqueid, groupid, valuejson, modificationtime,"
                  " status, changetime, writer) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
          updateCredential(
              db, "UPDATE credential SET groupid = ?, valuejson = ?, modificationtime = ?, status = ?,"
                  " changetime = ?, writer = ? WHERE accountid = ? AND uniqueid = ?"),
          changes(db, "SELECT uniqueid, groupid, valuejson, modificationtime, status FROM credential"
                      " WHERE accountid = ? AND changetime >= ? AND writer IS NOT ?"
                      " ORDER BY changetime, rowid"),
          upsertDevice(
              db, "INSERT INTO device (accountid, serialnumber, name, devicetype, lastsynctime, lastseen)"
                  " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (accountid, serialnumber) DO UPDATE SET"
                  " name = excluded.name, devicetype = excluded.devicetype,"
                  " lastsynctime = excluded.lastsynctime, lastseen = excluded.lastseen"),
          accountSynced(db, "UPDATE account SET lastsynctime = MAX(lastsynctime, ?) WHERE uniqueid = ?"),
          devices(db, "SELECT name, devicetype, serialnumber, lastsynctime, lastseen FROM device"
                      " WHERE accountid = ? ORDER BY lastseen DESC, serialnumber"),
          credentialCount(db, "SELECT COUNT(*) FROM credential WHERE accountid = ?") {}

    TSQLiteStatement begin, commit, rollback;
    TSQLiteStatement accountByKey, accountById, insertAccount, setPassword;
    TSQLiteStatement credential, insertCredential, updateCredential, changes;
    TSQLiteStatement upsertDevice, accountSynced, devices, credentialCount;
};

// BEGIN IMMEDIATE takes the write lock at once: another process (add-account) waits in the
// busy handler instead of failing half-way through a transaction that first read.
class TSQLiteAccountStore::WriteTransaction {
public:
    // The write lock is taken here; if BEGIN fails the constructor throws and no rollback is
    // attempted.
    explicit WriteTransaction(Statements& statements) : statements_(statements) {
        statements_.begin.Execute();
    }
    // A transaction still open when destroyed, because an exception left the method before Commit
    // or Commit itself failed, is rolled back; a failing rollback is swallowed so the first
    // exception keeps going.
    ~WriteTransaction() {
        if (open_) {
            try {
                statements_.rollback.Execute();
            } catch (...) {
            }
        }
    }
    // open_ is cleared only after COMMIT succeeds, so a failed commit still leads to a rollback in
    // the destructor.
    void Commit() {
        statements_.commit.Execute();
        open_ = false;
    }

private:
    Statements& statements_;
    bool open_ = true;
};

TSQLiteAccountStore::TSQLiteAccountStore(const std::string& databasePath) {
    database_ = std::make_unique<TSQLiteDatabase>(databasePath);
    // Another process holding the file's lock makes statements wait up to kBusyTimeoutMs instead
    // of failing at once.
    sqlite3_busy_timeout(database_->Handle(), kBusyTimeoutMs);
    // WAL lets add-account and readers run beside the server; FULL makes every committed
    // synchronisation durable, since a client that heard "done" never sends those changes again.
    database_->QueryRows("PRAGMA journal_mode = WAL");
    // synchronous and foreign_keys answer with no row, so they run through Execute; journal_mode
    // and secure_delete report their setting as a row.
    database_->Execute("PRAGMA synchronous = FULL");
    // Enforces the REFERENCES clauses: a credential or device row must name an existing account.
    database_->Execute("PRAGMA foreign_keys = ON");
    // Values replaced or dropped must not linger in free space of the file.
    database_->QueryRows("PRAGMA secure_delete = ON");
    // A new file reports user_version 0, as does a missing row, so every migration step below runs
    // on it.
    const auto version = database_->QueryFirstRow("PRAGMA user_version");
    const int current = version ? std::atoi(version->Value("user_version").c_str()) : 0;
    // A file marked with a higher version than kSchemaVersion is refused before anything in it is
    // changed.
    if (current > kSchemaVersion)
        throw ESQLiteException("The server database was written by a newer version of tessarine-server");
    // Creation, migration and the new version number commit together, so the number is never
    // raised without its steps.
    TSQLiteTransaction transaction(*database_);
    // Each CREATE uses IF NOT EXISTS, so rerunning them on every start leaves existing tables and
    // their rows as they are.
    for (const char* statement : kSchema)
        database_->Execute(statement);
    // Files below version 2 have the values of deleted credentials overwritten with kNoValues.
    if (current < 2)
        database_->Execute(std::string("UPDATE credential SET valuejson = '") + kNoValues +
                           "' WHERE status = " + std::to_string(kDeletedCredential));
    // NULL: written before tags, or by a client that sends none; such rows are answered to all.
    if (current < 3 &&
        !database_->QueryFirstRow("SELECT 1 FROM pragma_table_info('credential') WHERE name = 'writer'"))
        database_->Execute("ALTER TABLE credential ADD COLUMN writer TEXT");
    // Example: a new file reads 0, gets the tables, then the writer column (kSchema has none),
    // then version 3; a file already at 3 only reruns the CREATE statements.
    database_->Execute("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    transaction.Commit();
    statements_ = std::make_unique<Statements>(*database_);
}

TSQLiteAccountStore::~TSQLiteAccountStore() = default;

// Reads only the first row of an account statement already bound, in kAccountColumns order, and
// resets it in both outcomes so it can be bound again and leaves no read open; no row gives
// nothing.
std::optional<TAccount> TSQLiteAccountStore::ReadAccount(TSQLiteStatement& statement) {
    if (!statement.Step()) {
        statement.Reset();
        return std::nullopt;
    }
    TAccount account;
    account.UniqueId = statement.ColumnInteger(0);
    account.Email = statement.ColumnText(1);
    account.PasswordHash = statement.ColumnText(2);
    account.EncryptionKey = statement.ColumnText(3);
    account.Level = statement.ColumnInteger(4);
    account.CreationDate = statement.ColumnInteger(5);
    account.ExpiryDate = statement.ColumnInteger(6);
    account.Status = statement.ColumnInteger(7);
    account.LastSyncTime = statement.ColumnInteger(8);
    statement.Reset();
    return account;
}

// Looks the account up by EmailKey of the address, so any spellings that EmailKey maps to one key
// find the same row.
std::optional<TAccount> TSQLiteAccountStore::FindByEmail(std::string_view email) {
    std::lock_guard lock(mutex_);
    auto& statement = statements_->accountByKey;
    statement.Reset();
    statement.BindText(1, EmailKey(email));
    return ReadAccount(statement);
}

std::optional<TAccount> TSQLiteAccountStore::FindById(int64_t uniqueId) {
    std::lock_guard lock(mutex_);
    auto& statement = statements_->accountById;
    statement.Reset();
    statement.BindInteger(1, uniqueId);
    return ReadAccount(statement);
}

// Checks the key, picks an unused account number, then inserts, all inside one write transaction
// so no other writer can claim the key or number in between.
TAccount TSQLiteAccountStore::Create(std::string_view email, std::string_view passwordHash, int64_t now) {
    std::lock_guard lock(mutex_);
    auto& s = *statements_;
    WriteTransaction transaction(s);
    const std::string key = EmailKey(email);
    s.accountByKey.Reset();
    s.accountByKey.BindText(1, key);
    // An address whose key is already stored raises EAccountExists; the transaction's destructor
    // then rolls back.
    if (ReadAccount(s.accountByKey))
        throw EAccountExists();

    TAccount account = NewAccount(email, passwordHash, now);
    // Starts from the number NewAccount chose and draws RandomAccountNumber again for as long as
    // an account already holds it.
    for (;;) {
        s.accountById.Reset();
        s.accountById.BindInteger(1, account.UniqueId);
        if (!ReadAccount(s.accountById))
            break;
        account.UniqueId = RandomAccountNumber();
    }
    // Nine values fill the nine placeholders in column order; lastsynctime starts at 0 in the
    // statement text itself.
    s.insertAccount.BindAll({account.UniqueId, account.Email, key, account.PasswordHash,
                             account.EncryptionKey, account.Level, account.CreationDate, account.ExpiryDate,
                             account.Status});
    s.insertAccount.Execute();
    transaction.Commit();
    return account;
}

// Runs as a single statement in SQLite's own implicit transaction; the number of changed rows is
// not checked.
void TSQLiteAccountStore::SetPasswordHash(int64_t account, std::string_view passwordHash) {
    std::lock_guard lock(mutex_);
    auto& statement = statements_->setPassword;
    statement.BindAll({std::string(passwordHash), account});
    statement.Execute();
}

TSyncResult TSQLiteAccountStore::Synchronise(int64_t account, const std::vector<TCredentialRecord>& uploads,
                                             int64_t since, const TUnixClock& stampClock,
                                             std::string_view writer) {
    std::lock_guard lock(mutex_);
    auto& s = *statements_;
    TSyncMerge merge(uploads);

    // The write lock is held from before the server copies are read until the reply is gathered,
    // so no other writer changes these rows in between.
    WriteTransaction transaction(s);
    // One stamp for every row this request writes, taken once the write lock is held, so it is not
    // earlier than a time the caller read before calling.
    const int64_t now = stampClock();
    std::unordered_map<std::string_view, TCredentialRecord> serverCopies;
    std::vector<TCredentialRecord> found;
    // Looks up each uploaded identifier within this account only; the same identifier in another
    // account is another row.
    for (const std::string_view id : merge.Identifiers()) {
        s.credential.Reset();
        s.credential.BindInteger(1, account);
        s.credential.BindText(2, id);
        if (s.credential.Step()) {
            // found is only a scratch vector for AppendRecord; its single record is moved into
            // serverCopies.
            found.clear();
            AppendRecord(found, s.credential);
            serverCopies.emplace(id, std::move(found.front()));
        }
        s.credential.Reset();
    }
    merge.Apply(std::move(serverCopies));

    // Existed chooses UPDATE for a row read above and INSERT for a new one.
    for (const auto& write : merge.Writes()) {
        const TCredentialRecord& record = *write.Record;
        auto& statement = write.Existed ? s.updateCredential : s.insertCredential;
        statement.Reset();
        // The update's key comes last, the insert's first.
        const int first = write.Existed ? 1 : 3;
        // Example: the update binds groupid at 1 through writer at 6, then accountid 7 and
        // uniqueid 8; the insert binds accountid 1, uniqueid 2, then groupid 3 through writer 8,
        // so first is 1 or 3.
        statement.BindInteger(first, record.GroupId);
        statement.BindText(first + 1, record.ValueJson);
        statement.BindInteger(first + 2, record.ModificationTime);
        statement.BindInteger(first + 3, record.Status);
        // changetime is the server's stamp, not the client's modificationtime, so the changes
        // query below finds this row at now.
        statement.BindInteger(first + 4, now);
        // An empty tag stores NULL, which the changes query treats as written by no one.
        if (writer.empty())
            statement.BindNull(first + 5);
        else
            statement.BindText(first + 5, writer);
        statement.BindInteger(write.Existed ? 7 : 1, account);
        statement.BindText(write.Existed ? 8 : 2, record.UniqueId);
        statement.Execute();
    }

    // The reply is built inside merge's result and moved out at the end.
    TSyncResult& result = merge.Result();
    s.changes.Reset();
    s.changes.BindInteger(1, account);
    // since is inclusive, the earliest changetime returned; rows whose writer equals this
    // request's tag are skipped by IS NOT, and an empty tag is bound as an empty text.
    s.changes.BindInteger(2, since);
    // Untagged rows (NULL) are never left out, also not for a request without a tag.
    s.changes.BindText(3, writer);
    // Rows arrive in changetime order, ties broken by rowid; merge.Wanted decides by identifier
    // which of them go into the reply.
    while (s.changes.Step()) {
        if (merge.Wanted(s.changes.ColumnText(0)))
            AppendRecord(result.Reply, s.changes);
    }
    s.changes.Reset();
    // The records merge.SentBack hands over are added after the stored changes.
    for (auto& copy : merge.SentBack())
        result.Reply.push_back(std::move(copy));
    // Committed only after the reply is complete; an exception before this rolls back the writes
    // as well.
    transaction.Commit();
    return std::move(result);
}

// Upserts the device by account and serial number and raises the account's lastsynctime in one
// transaction; MAX keeps an older report from lowering it, so a stored 500 with a reported 400
// stays 500.
void TSQLiteAccountStore::RecordSyncDone(int64_t account, const TDeviceRecord& device) {
    std::lock_guard lock(mutex_);
    auto& s = *statements_;
    WriteTransaction transaction(s);
    s.upsertDevice.BindAll(
        {account, device.SerialNumber, device.Name, device.DeviceType, device.LastSyncTime, device.LastSeen});
    s.upsertDevice.Execute();
    s.accountSynced.BindAll({device.LastSyncTime, account});
    s.accountSynced.Execute();
    transaction.Commit();
}

// Lists the account's devices most recently seen first, ties ordered by serial number; the
// statement is reset after the last row.
std::vector<TDeviceRecord> TSQLiteAccountStore::Devices(int64_t account) {
    std::lock_guard lock(mutex_);
    auto& statement = statements_->devices;
    statement.BindAll({account});
    std::vector<TDeviceRecord> devices;
    while (statement.Step()) {
        TDeviceRecord device;
        device.Name = statement.ColumnText(0);
        device.DeviceType = statement.ColumnText(1);
        device.SerialNumber = statement.ColumnText(2);
        device.LastSyncTime = statement.ColumnInteger(3);
        device.LastSeen = statement.ColumnInteger(4);
        devices.push_back(std::move(device));
    }
    statement.Reset();
    return devices;
}

int64_t TSQLiteAccountStore::CredentialCount(int64_t account) {
    std::lock_guard lock(mutex_);
    auto& statement = statements_->credentialCount;
    statement.BindAll({account});
    // COUNT(*) answers one row even for an account without credentials; the 0 covers only a step
    // that yields no row.
    const int64_t count = statement.Step() ? statement.ColumnInteger(0) : 0;
    statement.Reset();
    return count;
}
