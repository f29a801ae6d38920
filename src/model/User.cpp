#include "model/User.h"

#include "base/Errors.h"
#include "base/Runtime.h"
#include "base/SQLiteDatabase.h"
#include "base/Text.h"
#include "model/Setting.h"
#include "security/Converter.h"
#include "security/Encryptor.h"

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

std::string UnixText(TDateTime time) {
    return std::to_string(TConverter::DateTimeToUnix(time));
}

} // namespace

TUser::TUser() = default;

TUser::~TUser() {
    WipeSecret(MasterPassword);
    WipeSecret(EncryptionKey);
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
// must still open offline. The exact match above is the common case; this decrypts the address
// of each of the few stored accounts with the typed password and compares without case. A wrong
// password decrypts to noise (or fails to decrypt) and matches nothing.
std::optional<RowValues> RowWithEmailInOtherCase(const std::string& email,
                                                 const std::string& masterPassword) {
    for (RowValues& row : Runtime().OpenedDatabase().QueryRows("SELECT * FROM user")) {
        std::string stored;
        try {
            stored = TEncryptor::Decrypt(row.Value("email"), masterPassword);
        } catch (const Exception&) {
            continue;
        }
        const bool same = EqualsIgnoringAsciiCase(stored, email);
        WipeSecret(stored);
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
    auto row = Runtime().OpenedDatabase().QueryFirstRow("SELECT * FROM user WHERE email=?",
                                                        {TEncryptor::Encrypt(email, masterPassword)});
    if (!row)
        row = RowWithEmailInOtherCase(email, masterPassword);
    if (!row)
        return nullptr;
    const std::string key = TEncryptor::Decrypt(row->Value("encryptionkey"), masterPassword);
    TAccountFields fields;
    fields["uniqueid"] = row->Value("uniqueid");
    fields["email"] = TEncryptor::Decrypt(row->Value("email"), masterPassword);
    fields["encryptionkey"] = key;
    for (const char* name : {"level", "creationdate", "expirydate", "status", "lastsynctime"})
        fields[name] = TEncryptor::Decrypt(row->Value(name), key);
    auto user = CreateFromFields(fields, masterPassword);
    WipeSecret(fields["encryptionkey"]);
    return user;
}

void TUser::Save(TUser& user) {
    const std::string& password = user.MasterPassword;
    const std::string& key = user.EncryptionKey;
    const std::string email = TEncryptor::Encrypt(user.Email, password);
    const std::string encryptionKey = TEncryptor::Encrypt(key, password);
    const std::string level = TEncryptor::Encrypt(std::to_string(user.Level), key);
    const std::string creationDate = TEncryptor::Encrypt(UnixText(user.CreationDate), key);
    const std::string expiryDate = TEncryptor::Encrypt(UnixText(user.ExpiryDate), key);
    const std::string status = TEncryptor::Encrypt(std::to_string(user.Status), key);
    const std::string lastSyncTime = TEncryptor::Encrypt(UnixText(user.GetLastSyncTime()), key);
    const int64_t id = user.UniqueId;

    if (!Runtime().OpenedDatabase().QueryFirstRow("SELECT uniqueid FROM user WHERE uniqueid = ?", {id}))
        Runtime().OpenedDatabase().Execute(
            "INSERT INTO user (uniqueid, email, encryptionkey, level, creationdate, expirydate, "
            "status, lastsynctime) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {id, email, encryptionKey, level, creationDate, expiryDate, status, lastSyncTime});
    else
        Runtime().OpenedDatabase().Execute(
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
