#include "server/AccountStore.h"

#include "base/SQLiteDatabase.h"
#include "base/SQLiteStatement.h"
#include "base/Text.h"
#include "server/PasswordHasher.h"

#include <sqlite3.h>

#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 10000;
constexpr size_t kEncryptionKeyLength = 32;
constexpr int64_t kDefaultLevel = 1;
constexpr int64_t kActiveStatus = 1;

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

const char* const kAccountColumns =
    "uniqueid, email, passwordhash, encryptionkey, level, creationdate, expirydate, status, lastsynctime";

int64_t RandomAccountNumber() {
    // Positive and within 32 bits, as the program keeps it; seven digits at least, so that
    // numbers of different servers rarely meet on one computer.
    const std::string bytes = RandomBytes(4);
    uint32_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    constexpr uint32_t kLowest = 1000000;
    constexpr uint32_t kRange = 0x7FFFFFFFu - kLowest;
    return kLowest + value % kRange;
}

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

std::string_view TrimBlanks(std::string_view text) {
    return TrimChars(text, " \t\r\n");
}

std::string EmailKey(std::string_view email) {
    return AsciiLower(TrimBlanks(email));
}

struct TAccountStore::Statements {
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
                  " status, changetime) VALUES (?, ?, ?, ?, ?, ?, ?)"),
          updateCredential(
              db, "UPDATE credential SET groupid = ?, valuejson = ?, modificationtime = ?, status = ?,"
                  " changetime = ? WHERE accountid = ? AND uniqueid = ?"),
          changes(db, "SELECT uniqueid, groupid, valuejson, modificationtime, status FROM credential"
                      " WHERE accountid = ? AND changetime >= ? ORDER BY changetime, rowid"),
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
class TAccountStore::WriteTransaction {
public:
    explicit WriteTransaction(Statements& statements) : statements_(statements) {
        statements_.begin.Execute();
    }
    ~WriteTransaction() {
        if (open_) {
            try {
                statements_.rollback.Execute();
            } catch (...) {
            }
        }
    }
    void Commit() {
        statements_.commit.Execute();
        open_ = false;
    }

private:
    Statements& statements_;
    bool open_ = true;
};

TAccountStore::TAccountStore(const std::string& databasePath) {
    database_ = std::make_unique<TSQLiteDatabase>(databasePath);
    sqlite3_busy_timeout(database_->Handle(), kBusyTimeoutMs);
    // WAL lets add-account and readers run beside the server; FULL makes every committed
    // synchronisation durable, since a client that heard "done" never sends those changes again.
    database_->QueryRows("PRAGMA journal_mode = WAL");
    database_->Execute("PRAGMA synchronous = FULL");
    database_->Execute("PRAGMA foreign_keys = ON");
    const auto version = database_->QueryFirstRow("PRAGMA user_version");
    const int current = version ? std::atoi(version->Value("user_version").c_str()) : 0;
    if (current > kSchemaVersion)
        throw ESQLiteException("The server database was written by a newer version of tessarine-server");
    TSQLiteTransaction transaction(*database_);
    for (const char* statement : kSchema)
        database_->Execute(statement);
    database_->Execute("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    transaction.Commit();
    statements_ = std::make_unique<Statements>(*database_);
}

TAccountStore::~TAccountStore() = default;

std::optional<TAccount> TAccountStore::ReadAccount(TSQLiteStatement& statement) {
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

std::optional<TAccount> TAccountStore::FindByEmail(std::string_view email) {
    std::lock_guard lock(mutex_);
    auto& statement = statements_->accountByKey;
    statement.Reset();
    statement.BindText(1, EmailKey(email));
    return ReadAccount(statement);
}

std::optional<TAccount> TAccountStore::FindById(int64_t uniqueId) {
    std::lock_guard lock(mutex_);
    auto& statement = statements_->accountById;
    statement.Reset();
    statement.BindInteger(1, uniqueId);
    return ReadAccount(statement);
}

TAccount TAccountStore::Create(std::string_view email, std::string_view passwordHash, int64_t now) {
    std::lock_guard lock(mutex_);
    auto& s = *statements_;
    WriteTransaction transaction(s);
    const std::string key = EmailKey(email);
    s.accountByKey.Reset();
    s.accountByKey.BindText(1, key);
    if (ReadAccount(s.accountByKey))
        throw EAccountExists();

    TAccount account;
    do {
        account.UniqueId = RandomAccountNumber();
        s.accountById.Reset();
        s.accountById.BindInteger(1, account.UniqueId);
    } while (ReadAccount(s.accountById));
    account.Email = TrimBlanks(email);
    account.PasswordHash = passwordHash;
    account.EncryptionKey = RandomAlphanumeric(kEncryptionKeyLength);
    account.Level = kDefaultLevel;
    account.CreationDate = now;
    account.ExpiryDate = 0;
    account.Status = kActiveStatus;

    s.insertAccount.BindAll({account.UniqueId, account.Email, key, account.PasswordHash,
                             account.EncryptionKey, account.Level, account.CreationDate, account.ExpiryDate,
                             account.Status});
    s.insertAccount.Execute();
    transaction.Commit();
    return account;
}

void TAccountStore::SetPasswordHash(int64_t account, std::string_view passwordHash) {
    std::lock_guard lock(mutex_);
    auto& statement = statements_->setPassword;
    statement.BindAll({std::string(passwordHash), account});
    statement.Execute();
}

TSyncResult TAccountStore::Synchronise(int64_t account, const std::vector<TCredentialRecord>& uploads,
                                       int64_t since, int64_t now) {
    std::lock_guard lock(mutex_);
    auto& s = *statements_;
    TSyncResult result;

    std::unordered_map<std::string_view, int> occurrences;
    occurrences.reserve(uploads.size());
    for (const auto& upload : uploads)
        ++occurrences[upload.UniqueId];

    // Identifiers the client already holds exactly as the server does, and those whose server
    // copy must be sent whatever its change time.
    std::unordered_set<std::string_view> settled;
    std::unordered_set<std::string_view> sendBack;
    std::vector<std::string_view> sendBackOrder;
    settled.reserve(uploads.size());

    WriteTransaction transaction(s);
    for (const auto& upload : uploads) {
        s.credential.Reset();
        s.credential.BindInteger(1, account);
        s.credential.BindText(2, upload.UniqueId);
        const bool exists = s.credential.Step();
        bool store = true;
        bool same = false;
        if (exists) {
            const int64_t serverTime = s.credential.ColumnInteger(3);
            same = s.credential.ColumnInteger(1) == upload.GroupId &&
                   s.credential.ColumnText(2) == upload.ValueJson && serverTime == upload.ModificationTime &&
                   s.credential.ColumnInteger(4) == upload.Status;
            // Within one second a deletion wins: an active copy of the same second would
            // bring back what a user deleted.
            const bool deletionHolds = serverTime == upload.ModificationTime &&
                                       s.credential.ColumnInteger(4) == 1 && upload.Status == 0;
            store = !same && serverTime <= upload.ModificationTime && !deletionHolds;
        }
        s.credential.Reset();

        if (store) {
            auto& write = exists ? s.updateCredential : s.insertCredential;
            write.Reset();
            if (exists) {
                write.BindInteger(1, upload.GroupId);
                write.BindText(2, upload.ValueJson);
                write.BindInteger(3, upload.ModificationTime);
                write.BindInteger(4, upload.Status);
                write.BindInteger(5, now);
                write.BindInteger(6, account);
                write.BindText(7, upload.UniqueId);
            } else {
                write.BindInteger(1, account);
                write.BindText(2, upload.UniqueId);
                write.BindInteger(3, upload.GroupId);
                write.BindText(4, upload.ValueJson);
                write.BindInteger(5, upload.ModificationTime);
                write.BindInteger(6, upload.Status);
                write.BindInteger(7, now);
            }
            write.Execute();
            ++result.Stored;
        } else if (same) {
            ++result.Unchanged;
        } else {
            ++result.Refused;
        }

        if (occurrences[upload.UniqueId] > 1 || (!store && !same)) {
            if (sendBack.insert(upload.UniqueId).second)
                sendBackOrder.push_back(upload.UniqueId);
        } else
            settled.insert(upload.UniqueId);
    }

    s.changes.Reset();
    s.changes.BindInteger(1, account);
    s.changes.BindInteger(2, since);
    while (s.changes.Step()) {
        const std::string_view uniqueId = s.changes.ColumnText(0);
        if (!settled.count(uniqueId) && !sendBack.count(uniqueId))
            AppendRecord(result.Reply, s.changes);
    }
    s.changes.Reset();
    for (const std::string_view uniqueId : sendBackOrder) {
        s.credential.Reset();
        s.credential.BindInteger(1, account);
        s.credential.BindText(2, uniqueId);
        if (s.credential.Step())
            AppendRecord(result.Reply, s.credential);
        s.credential.Reset();
    }
    transaction.Commit();
    return result;
}

void TAccountStore::RecordSyncDone(int64_t account, const TDeviceRecord& device) {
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

std::vector<TDeviceRecord> TAccountStore::Devices(int64_t account) {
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

int64_t TAccountStore::CredentialCount(int64_t account) {
    std::lock_guard lock(mutex_);
    auto& statement = statements_->credentialCount;
    statement.BindAll({account});
    const int64_t count = statement.Step() ? statement.ColumnInteger(0) : 0;
    statement.Reset();
    return count;
}
