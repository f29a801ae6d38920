#include "model/User.h"

#include "base/Errors.h"
#include "base/Runtime.h"
#include "base/SQLiteDatabase.h"
#include "base/Text.h"
#include "model/Setting.h"
#include "security/Converter.h"
#include "security/Encryptor.h"
#include "security/MasterKey.h"
#include "security/RandomText.h"
#include "security/Secret.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

const std::string& FieldOf(const TAccountFields& fields, const std::string& name) {
    static const std::string empty;
    const auto found = fields.find(name);
    return found == fields.end() ? empty : found->second;
}

[[noreturn]] void NotAnInteger(const std::string& text) {
    throw EConvertError("'" + text + "' is not a valid integer value");
}

// An optional sign and decimal digits, nothing else.
int64_t ToInteger64(const std::string& text) {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || text[0] == '-'))
        ++i;
    if (i == text.size())
        NotAnInteger(text);
    // Accumulated as a negative number, whose range is the larger one.
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            NotAnInteger(text);
        if (value < (std::numeric_limits<int64_t>::min() + (c - '0')) / 10)
            NotAnInteger(text);
        value = value * 10 - (c - '0');
    }
    if (!negative) {
        if (value == std::numeric_limits<int64_t>::min())
            NotAnInteger(text);
        value = -value;
    }
    return value;
}

// Whether the text is a plain decimal number: an optional sign, digits with an optional
// fraction, and an optional exponent.
bool IsDecimalNumber(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exponentDigits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i, ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    return i == text.size();
}

// Zeroes the space that statements free while it lives, whatever SQLite's build default: the
// text a save replaces may be the old form of the row, which is guessed at the speed of AES, and
// must not stay readable in the file's free space.
class TSecureDelete {
public:
    explicit TSecureDelete(TSQLiteDatabase& database) : database_(database) {
        const auto row = database.QueryFirstRow("PRAGMA secure_delete");
        previous_ = row ? row->Value("secure_delete") : "0";
        if (previous_ != "1")
            database.QueryFirstRow("PRAGMA secure_delete=1");
    }
    ~TSecureDelete() {
        if (previous_ == "1")
            return;
        try {
            database_.QueryFirstRow(previous_ == "2" ? "PRAGMA secure_delete=FAST"
                                                     : "PRAGMA secure_delete=0");
        } catch (const std::exception&) {
            // Left on: slower deletions, nothing lost.
        }
    }
    TSecureDelete(const TSecureDelete&) = delete;
    TSecureDelete& operator=(const TSecureDelete&) = delete;

private:
    TSQLiteDatabase& database_;
    std::string previous_;
};

std::string UnixText(TDateTime time) {
    return std::to_string(TConverter::DateTimeToUnix(time));
}

} // namespace

TUser::TUser() : SyncTag(RandomHex(16)) {}

TUser::~TUser() {
    WipeText(MasterPassword);
    WipeText(EncryptionKey);
    RowKey.reset();
    // The encryptor keeps the key schedules of the last keys it used.
    TEncryptor::Forget();
}

int32_t TUser::ToInteger(const std::string& text) {
    const int64_t value = ToInteger64(text);
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        NotAnInteger(text);
    return static_cast<int32_t>(value);
}

TDateTime TUser::ToDateTime(const std::string& text) {
    const auto fail = [&] { throw EConvertError("'" + text + "' is not a valid floating point value"); };
    if (!IsDecimalNumber(text))
        fail();
    double seconds = 0;
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds))
        fail();
    // The default rounding mode rounds halves to the even neighbour.
    const double whole = std::nearbyint(seconds);
    if (std::fabs(whole) > 9.0e15)
        fail();
    return TConverter::UnixToDateTime(static_cast<int64_t>(whole));
}

std::unique_ptr<TUser> TUser::CreateFromFields(const TAccountFields& fields,
                                               const std::string& masterPassword) {
    auto user = std::make_unique<TUser>();
    user->UniqueId = ToInteger(FieldOf(fields, "uniqueid"));
    user->Email = FieldOf(fields, "email");
    user->MasterPassword = masterPassword;
    user->EncryptionKey = FieldOf(fields, "encryptionkey");
    user->Level = ToInteger(FieldOf(fields, "level"));
    user->CreationDate = ToDateTime(FieldOf(fields, "creationdate"));
    user->ExpiryDate = ToDateTime(FieldOf(fields, "expirydate"));
    user->Status = ToInteger(FieldOf(fields, "status"));
    user->SetLastSyncTime(ToDateTime(FieldOf(fields, "lastsynctime")));
    if (user->GetLastSyncTime() < user->CreationDate)
        user->SetLastSyncTime(user->CreationDate);
    return user;
}

namespace {

// The account server finds accounts without regard to the case of ASCII letters, and earlier
// versions stored the address in the spelling of sign-up rather than the one typed; such a row
// must still open offline. The exact match is the common case; this decrypts the address of each
// of the few rows stored in the old form with the typed password and compares without case. A
// wrong password decrypts to noise (or fails to decrypt) and matches nothing.
std::optional<RowValues> OldRowWithEmailInOtherCase(const std::string& email,
                                                    const std::string& masterPassword) {
    const std::string mark(1, TMasterKey::Mark);
    for (RowValues& row :
         Runtime().OpenedDatabase().QueryRows("SELECT * FROM user WHERE substr(email, 1, 1) <> ?", {mark})) {
        std::string stored;
        try {
            stored = TEncryptor::Decrypt(row.Value("email"), masterPassword);
        } catch (const Exception&) {
            continue;
        }
        const bool same = EqualsIgnoringAsciiCase(stored, email);
        WipeText(stored);
        if (same)
            return std::move(row);
    }
    return std::nullopt;
}

} // namespace

std::unique_ptr<TUser> TUser::FindByEmail(const std::string& email, const std::string& masterPassword) {
    // The empty address encrypts to the empty text under every key, so it would find a row
    // without any password check.
    if (email.empty())
        return nullptr;
    TSQLiteDatabase& database = Runtime().OpenedDatabase();

    // The old form: the e-mail encrypted under the password itself, which no marked text equals.
    auto oldRow = database.QueryFirstRow("SELECT * FROM user WHERE email=?",
                                         {TEncryptor::Encrypt(email, masterPassword)});
    if (!oldRow)
        oldRow = OldRowWithEmailInOtherCase(email, masterPassword);
    if (oldRow) {
        return FromRow(*oldRow, TEncryptor::Decrypt(oldRow->Value("email"), masterPassword),
                       TEncryptor::Decrypt(oldRow->Value("encryptionkey"), masterPassword), masterPassword,
                       nullptr);
    }

    // The derived form: every row has a salt of its own, so each row that could hold this address
    // costs one derivation. The encrypted e-mail's length tells which could (it was never secret:
    // the old form shows it too).
    const size_t length = TEncryptor::EncryptedLength(email.size());
    const auto rows = database.QueryRows("SELECT * FROM user WHERE substr(email, 1, 1) = ?",
                                         {std::string(1, TMasterKey::Mark)});
    for (const RowValues& row : rows) {
        const auto sealed = TSealedText::Parse(row.Value("email"));
        if (!sealed || sealed->Encrypted.size() != length)
            continue;
        auto key = TMasterKey::Derive(masterPassword, sealed->Salt, sealed->Cost);
        std::string storedEmail;
        try {
            storedEmail = key->Decrypt(sealed->Encrypted);
        } catch (const Exception&) {
            continue; // another password's row
        }
        if (!key->Seals(email, *sealed) && !EqualsIgnoringAsciiCase(storedEmail, email)) {
            WipeText(storedEmail);
            continue;
        }
        std::string dataKey = key->Decrypt(row.Value("encryptionkey"));
        return FromRow(row, std::move(storedEmail), std::move(dataKey), masterPassword, std::move(key));
    }
    return nullptr;
}

std::unique_ptr<TUser> TUser::FromRow(const RowValues& row, std::string email, std::string dataKey,
                                      const std::string& masterPassword, std::unique_ptr<TMasterKey> rowKey) {
    TAccountFields fields;
    fields["uniqueid"] = row.Value("uniqueid");
    fields["email"] = std::move(email);
    for (const char* name : {"level", "creationdate", "expirydate", "status", "lastsynctime"})
        fields[name] = TEncryptor::Decrypt(row.Value(name), dataKey);
    fields["encryptionkey"] = dataKey;
    auto user = CreateFromFields(fields, masterPassword);
    WipeText(fields["encryptionkey"]);
    WipeText(dataKey);
    user->RowKey = std::move(rowKey);
    return user;
}

void TUser::Save(TUser& user) {
    // Deriving costs a quarter of a second: the key is kept while it still fits, and replaced
    // (with a fresh salt) for a changed password or a row found in the old form or at another cost.
    if (!user.RowKey || !user.RowKey->DerivedFrom(user.MasterPassword) ||
        user.RowKey->Cost() != TMasterKey::CostForNewKeys())
        user.RowKey = TMasterKey::DeriveNew(user.MasterPassword);
    const std::string& key = user.EncryptionKey;
    const std::string email = user.RowKey->Seal(user.Email);
    const std::string encryptionKey = user.RowKey->Encrypt(key);
    const std::string level = TEncryptor::Encrypt(std::to_string(user.Level), key);
    const std::string creationDate = TEncryptor::Encrypt(UnixText(user.CreationDate), key);
    const std::string expiryDate = TEncryptor::Encrypt(UnixText(user.ExpiryDate), key);
    const std::string status = TEncryptor::Encrypt(std::to_string(user.Status), key);
    const std::string lastSyncTime = TEncryptor::Encrypt(UnixText(user.GetLastSyncTime()), key);
    const int64_t id = user.UniqueId;

    TSQLiteDatabase& database = Runtime().OpenedDatabase();
    const TSecureDelete secureDelete(database);
    if (!database.QueryFirstRow("SELECT uniqueid FROM user WHERE uniqueid = ?", {id}))
        database.Execute("INSERT INTO user (uniqueid, email, encryptionkey, level, creationdate, expirydate, "
                         "status, lastsynctime) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                         {id, email, encryptionKey, level, creationDate, expiryDate, status, lastSyncTime});
    else
        database.Execute(
            "UPDATE user SET uniqueid=?, email=?, encryptionkey=?, level=?, creationdate=?, "
            "expirydate=?, status=?, lastsynctime=?  WHERE uniqueid=?",
            {id, email, encryptionKey, level, creationDate, expiryDate, status, lastSyncTime, id});
}

TDateTime TUser::ReadStoredLastSyncTime(const TUser& user) {
    const auto row = Runtime().OpenedDatabase().QueryFirstRow(
        "SELECT lastsynctime FROM user WHERE uniqueid=?", {int64_t{user.UniqueId}});
    if (!row)
        return user.CreationDate;
    return TConverter::UnixToDateTime(
        ToInteger64(TEncryptor::Decrypt(row->Value("lastsynctime"), user.EncryptionKey)));
}

void TUser::SaveLastSyncTime(TUser& user) {
    const std::string lastSyncTime =
        TEncryptor::Encrypt(UnixText(user.GetLastSyncTime()), user.EncryptionKey);
    Runtime().OpenedDatabase().Execute("UPDATE user SET lastsynctime=? WHERE uniqueid=?",
                                       {lastSyncTime, int64_t{user.UniqueId}});
}

void TUser::StoreLastSyncTime(TUser& user, TDateTime time) {
    user.LastSyncTime = time;
    Runtime().OpenedDatabase().Execute(
        "UPDATE user SET lastsynctime=? WHERE uniqueid=?",
        {TEncryptor::Encrypt(UnixText(time), user.EncryptionKey), int64_t{user.UniqueId}});
}

TDateTime TUser::GetLastSyncTime() {
    const TDateTime stored = ReadStoredLastSyncTime(*this);
    if (stored != 0 && !(LastSyncTime > stored))
        LastSyncTime = stored;
    return LastSyncTime;
}

void TUser::SetLastSyncTime(TDateTime time) {
    LastSyncTime = time;
}

TSetting& TUser::GetSetting() {
    if (!Settings)
        Settings = TSetting::LoadOrDefault(UniqueId, EncryptionKey);
    return *Settings;
}
