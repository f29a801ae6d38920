/*
 * Maps credentials to rows of the credential table and back. Values are encrypted with the user's
 * EncryptionKey for storing and decrypted on reading, and groups come from schema files through
 * TCredentialGroup, either per credential or loaded once per call. Readers build TCredential
 * objects or schema-free TStoredChange records for synchronisation. StoredStates together with
 * Fingerprint lets a caller see whether a row changed since it was read. Row writes go through
 * TCredentialWriter, whose two prepared statements can be reused across many rows, and every write
 * is restricted to one user's rows.
 */
#include "model/Credential.h"

#include "base/JSON.h"
#include "base/Runtime.h"
#include "base/SQLiteDatabase.h"
#include "base/SQLiteStatement.h"
#include "model/CredentialGroup.h"
#include "model/CredentialListing.h"
#include "model/Device.h"
#include "model/Schema.h"
#include "model/User.h"
#include "security/Converter.h"
#include "security/Encryptor.h"
#include "security/RandomText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>


namespace {

int64_t UnixOf(TDateTime time) {
    return TConverter::DateTimeToUnix(time);
}

// The text cut after the given number of UTF-8 characters.
std::string CharacterPrefix(const std::string& text, size_t characters) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // count numbers the lead bytes seen so far, and continuation bytes (10xxxxxx) are skipped,
        // so the cut falls just before the lead byte of character characters+1. Example: "héllo"
        // with 2 gives "hé", which is 3 bytes.
        if ((byte & 0xC0) != 0x80 && count++ == characters)
            return text.substr(0, i);
    }
    // Text with no more characters than asked for comes back whole.
    return text;
}

std::unique_ptr<TCredential> FromRow(const RowValues& row, std::shared_ptr<const TCredentialGroup> group,
                                     const std::string& key) {
    // Only the status text "1" reads as deleted. A view count that is not an integer throws from
    // StoredViewCount.
    return TCredential::FromStored(
        row.View("uniqueid"), std::move(group), row.View("valuejson"), key, row.View("modificationtime"),
        TCredential::StoredViewCount(row.View("viewcount")), row.View("status") == "1");
}

// Builds the credentials of a result in order, releasing each row once it is read so that the
// rows and the credentials are not both held whole.
template <typename GroupOf>
std::vector<std::unique_ptr<TCredential>> FromRows(std::vector<RowValues> rows, const std::string& key,
                                                   GroupOf groupOf) {
    std::vector<std::unique_ptr<TCredential>> credentials;
    credentials.reserve(rows.size());
    for (RowValues& row : rows) {
        // A row whose group groupOf cannot supply is skipped, but it is still released below.
        if (auto group = groupOf(row))
            credentials.push_back(FromRow(row, std::move(group), key));
        // Assigning an empty row frees its strings now instead of when the whole vector goes.
        row = RowValues();
    }
    return credentials;
}

template <typename FindGroup>
std::unique_ptr<TCredential> FromReceived(const TlkJSONobject& object, FindGroup findGroup) {
    auto credential = std::make_unique<TCredential>();
    credential->UniqueId = object.TextOf("uniqueid");
    if (credential->UniqueId.empty())
        throw ECredentialError("Received credential has no identifier");

    // An identifier outside the int32 range is never looked up. It ends in the unknown-group error
    // even when keepUnknownGroup is set.
    const int64_t groupId = object.IntegerOf("groupid");
    std::unique_ptr<TCredentialGroup> group;
    if (groupId >= std::numeric_limits<int32_t>::min() && groupId <= std::numeric_limits<int32_t>::max())
        group = findGroup(static_cast<int32_t>(groupId));
    if (!group)
        throw ECredentialError("Received credential has an unknown group");
    credential->Group = std::move(group);

    // When ListOf gives no list, Values stays empty.
    if (const TlkJSONlist* values = object.ListOf("valuejson"))
        credential->Values = TValueItem::FromJSONList(*values);

    // Rounded to whole seconds. The bound keeps the value below 2^53, where a double still holds
    // every integer exactly, and a NaN fails the comparison and is refused too.
    const double time = std::nearbyint(object.NumberOf("modificationtime"));
    if (!(std::fabs(time) <= 9.0e15))
        throw ECredentialError("Received credential has an invalid modification time");
    credential->ModificationTime = TConverter::UnixToDateTime(static_cast<int64_t>(time));

    // Anything but 0 or 1 is refused rather than guessed: taken as deleted it could be purged,
    // taken as active it could bring back a deletion.
    const double status = object.NumberOf("status");
    if (status != 0 && status != 1)
        throw ECredentialError("Received credential has an invalid status");
    credential->Status = status == 1;
    // Not read from the reply. Neither Insert nor Update writes the view count column.
    credential->ViewCount = 0;
    return credential;
}

} // namespace

// Copies the group into a new shared object, so later changes to the argument do not reach this
// credential.
TCredential::TCredential(const TCredentialGroup& group)
    : TCredential(std::make_shared<const TCredentialGroup>(group)) {}

TCredential::TCredential(std::shared_ptr<const TCredentialGroup> group) : Group(std::move(group)) {
    // One empty TValueItem per schema field, in the schema's order.
    const auto schema = Group->GetSchema();
    Values.reserve(schema->Fields.size());
    for (const TField& field : schema->Fields)
        Values.emplace_back(field);
}

int32_t TCredential::StoredViewCount(std::string_view text) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars alone would accept a numeric prefix such as "12x"; the end check refuses it. The
    // empty check refuses NULL, and a value beyond int32 fails with result_out_of_range.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw ECredentialError("Stored credential view count is not an integer");
    return value;
}

std::unique_ptr<TCredential> TCredential::FromStored(std::string_view uniqueId,
                                                     std::shared_ptr<const TCredentialGroup> group,
                                                     std::string_view encryptedValues, const std::string& key,
                                                     std::string_view modificationTime, int32_t viewCount,
                                                     bool deleted) {
    auto credential = std::make_unique<TCredential>();
    credential->UniqueId = uniqueId;
    credential->Group = std::move(group);
    try {
        // Any Exception from decrypting or parsing becomes this one error, so callers see the same
        // failure for a wrong key and for bad JSON.
        credential->Values = TValueItem::FromJSONText(TEncryptor::Decrypt(encryptedValues, key));
    } catch (const Exception&) {
        throw ECredentialError("Stored credential values are damaged");
    }
    // The integer part; the program only ever stores whole seconds.
    int64_t seconds = 0;
    // Parsing stops at the first character that is not a digit, so "42.7" gives 42. A text that
    // does not parse leaves seconds at 0.
    std::from_chars(modificationTime.data(), modificationTime.data() + modificationTime.size(), seconds);
    credential->ModificationTime = TConverter::UnixToDateTime(seconds);
    credential->ViewCount = viewCount;
    credential->Status = deleted;
    return credential;
}

std::string TCredential::Name() const {
    const TValueItem* item = TValueItem::Find("name", Values);
    return item ? item->Value : std::string();
}

std::unique_ptr<TCredential> TCredential::CreateFromJSON(const TlkJSONobject& object) {
    // Each received credential looks up its group on its own. The overload below uses a list the
    // caller read once.
    return FromReceived(object, [](int32_t id) { return TCredentialGroup::FindById(id); });
}

std::unique_ptr<TCredential>
TCredential::CreateFromJSON(const TlkJSONobject& object,
                            const std::vector<std::unique_ptr<TCredentialGroup>>& groups,
                            bool keepUnknownGroup) {
    return FromReceived(object, [&](int32_t id) -> std::unique_ptr<TCredentialGroup> {
        for (const auto& group : groups) {
            // Copies the matching group, so the result owns its group apart from the caller's
            // list.
            if (group->UniqueId == id)
                return std::make_unique<TCredentialGroup>(*group);
        }
        if (!keepUnknownGroup)
            return nullptr;
        // A group that holds only the number and has no schema.
        auto unknown = std::make_unique<TCredentialGroup>();
        unknown->UniqueId = id;
        return unknown;
    });
}

std::string TCredential::NewUniqueId(const TUser& user) {
    return NewUniqueId(user, TDevice::MacAddress());
}

std::string TCredential::NewUniqueId(const TUser& user, const std::string& serialNumber) {
    // Device, account and second alone repeat on cloned computers (one hardware address) and on
    // every computer without one ("macnotfound"): two credentials created there in the same
    // second would share an identifier, and the server would keep only one of them. The random
    // part keeps identifiers apart across computers; the table is still asked, for the
    // impossible case.
    const std::string prefix = serialNumber.substr(0, 12) + "-" + CharacterPrefix(user.Email, 200) + "-" +
                               std::to_string(Runtime().AdjustedUnixNow()) + "-";
    for (;;) {
        std::string id = prefix + RandomHex(8);
        // The lookup covers every account's rows, not only this user's.
        if (!Runtime().OpenedDatabase().QueryFirstRow("SELECT uniqueid FROM credential WHERE uniqueid = ?",
                                                      {id}))
            return id;
    }
}

bool TCredential::Exists(const TCredential& credential, const TUser& user) {
    return Runtime()
        .OpenedDatabase()
        .QueryFirstRow("SELECT * FROM credential WHERE uniqueid=? AND userid=?",
                       {credential.UniqueId, int64_t{user.UniqueId}})
        .has_value();
}

std::unique_ptr<TCredential> TCredential::Find(const TUser& user, const std::string& uniqueId) {
    // status=0 leaves deleted credentials out.
    const auto row = Runtime().OpenedDatabase().QueryFirstRow(
        "SELECT * FROM credential WHERE uniqueid=? AND userid=? AND status=0",
        {uniqueId, int64_t{user.UniqueId}});
    if (!row)
        return nullptr;
    const std::string_view text = row->View("groupid");
    int32_t groupId = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), groupId);
    // A groupid that is not a whole int32 number gives nothing rather than an error.
    if (error != std::errc() || end != text.data() + text.size())
        return nullptr;
    std::shared_ptr<const TCredentialGroup> group = TCredentialGroup::FindById(groupId);
    if (!group)
        return nullptr;
    return FromRow(*row, std::move(group), user.EncryptionKey);
}

std::vector<std::unique_ptr<TCredential>> TCredential::ListForGroup(const TUser& user,
                                                                    const TCredentialGroup& group,
                                                                    int sortOrder,
                                                                    const std::string& searchText) {
    // The listing runs the query, filtering and sorting; each row then becomes a credential in the
    // listing's order.
    const auto listing = TCredentialListing::ForGroup(user, group, sortOrder, searchText);
    std::vector<std::unique_ptr<TCredential>> credentials;
    credentials.reserve(listing->Count());
    for (size_t row = 0; row < listing->Count(); ++row)
        credentials.push_back(listing->Credential(row));
    return credentials;
}

std::vector<std::unique_ptr<TCredential>> TCredential::ListModifiedSince(const TUser& user, TDateTime since) {
    // ">=" includes credentials changed in the very second that since names.
    auto rows = Runtime().OpenedDatabase().QueryRows(
        "SELECT * FROM credential WHERE userid=? AND modificationtime >= ?",
        {int64_t{user.UniqueId}, UnixOf(since)});
    // The schema files are read once per call; each identifier maps to the first group listed
    // with it.
    std::map<int64_t, std::shared_ptr<const TCredentialGroup>> groups;
    // LoadAll is skipped when no row matched, which spares reading the schema files.
    if (!rows.empty()) {
        for (auto& group : TCredentialGroup::LoadAll())
            groups.try_emplace(group->UniqueId, std::move(group));
    }
    const auto groupOf = [&](const RowValues& row) -> std::shared_ptr<const TCredentialGroup> {
        const std::string_view text = row.View("groupid");
        int64_t id = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
        // A groupid that does not parse whole gives no group, so FromRows leaves that row out.
        if (error != std::errc() || end != text.data() + text.size())
            return nullptr;
        const auto found = groups.find(id);
        return found == groups.end() ? nullptr : found->second;
    };
    return FromRows(std::move(rows), user.EncryptionKey, groupOf);
}

uint64_t TStoredState::Fingerprint() const {
    return TCredential::Fingerprint(ModificationTime, Status, EncryptedValues);
}

uint64_t TCredential::Fingerprint(int64_t modificationTime, bool status, std::string_view encryptedValues) {
    // Not a secret, only a change detector: equal rows give equal values, and a changed row
    // gives the same one by chance one time in 2^64.
    uint64_t hash = std::hash<std::string_view>{}(encryptedValues);
    // Mixes the time into the hash of the values. 0x9E3779B97F4A7C15 is the 64-bit golden-ratio
    // constant, and together with the shifts it spreads the bits of the time.
    hash ^= std::hash<int64_t>{}(modificationTime) + 0x9E3779B97F4A7C15ULL + (hash << 6) + (hash >> 2);
    // Shifting left frees the low bit for the status, so two rows that differ only in status never
    // share a fingerprint.
    return hash * 2 + (status ? 1 : 0);
}

std::vector<TStoredChange> TCredential::ChangesSince(const TUser& user, TDateTime since,
                                                     std::pair<int64_t, int64_t> after, size_t limit) {
    // Keyset paging along the (userid, modificationtime) index, whose entries end with the rowid.
    const auto [afterTime, afterRow] = after;
    // The condition resumes strictly after the last row read. With after = {100, 7}, a row at time
    // 100 returns only if its rowid is above 7, while any later time returns. Ordering by the same
    // pair makes each page continue where the last one ended.
    auto rows = Runtime().OpenedDatabase().QueryRows(
        "SELECT rowid AS row, uniqueid, groupid, valuejson, modificationtime, status FROM credential "
        "WHERE userid=? AND modificationtime >= ? AND (modificationtime > ? OR (modificationtime = ? AND "
        "rowid > ?)) ORDER BY modificationtime, rowid LIMIT ?",
        {int64_t{user.UniqueId}, UnixOf(since), afterTime, afterTime, afterRow, static_cast<int64_t>(limit)});
    std::vector<TStoredChange> changes;
    changes.reserve(rows.size());
    for (RowValues& row : rows) {
        TStoredChange change;
        // The caller passes this rowid, with the time, as the next after.
        change.RowId = std::stoll(row.Value("row"));
        change.UniqueId = row.Value("uniqueid");
        const std::string_view group = row.View("groupid");
        // The group stays a bare number, since this path reads no schema files.
        std::from_chars(group.data(), group.data() + group.size(), change.GroupId);
        const std::string_view encrypted = row.View("valuejson");
        try {
            change.Values = TValueItem::FromJSONText(TEncryptor::Decrypt(encrypted, user.EncryptionKey));
        } catch (const Exception&) {
            throw ECredentialError("Stored credential values are damaged");
        }
        const std::string_view time = row.View("modificationtime");
        std::from_chars(time.data(), time.data() + time.size(), change.ModificationTime);
        change.Status = row.View("status") == "1";
        // Computed from the stored encrypted text, just as TStoredState::Fingerprint is, so the
        // two can be compared later to see whether the row changed.
        change.Fingerprint = Fingerprint(change.ModificationTime, change.Status, encrypted);
        changes.push_back(std::move(change));
        row = RowValues();
    }
    return changes;
}

std::unordered_map<std::string, TStoredState>
TCredential::StoredStates(const std::vector<std::unique_ptr<TCredential>>& credentials, const TUser& user) {
    constexpr size_t kChunk = 500; // well below SQLite's limit of bound values per statement
    std::unordered_map<std::string, TStoredState> states;
    for (size_t start = 0; start < credentials.size(); start += kChunk) {
        // Example: 1200 credentials run three queries of 500, 500 and 200 identifiers, each with
        // the user id as one more bound value. An empty input runs no query and gives an empty
        // map.
        const size_t count = std::min(kChunk, credentials.size() - start);
        std::string sql =
            "SELECT uniqueid, valuejson, modificationtime, status FROM credential WHERE userid=? "
            "AND uniqueid IN (?";
        // The first identifier fills the opening "(?", and the loop adds ",?" for each further
        // one.
        TSQLiteParams params{int64_t{user.UniqueId}, credentials[start]->UniqueId};
        params.reserve(count + 1);
        for (size_t i = 1; i < count; ++i) {
            sql += ",?";
            params.emplace_back(credentials[start + i]->UniqueId);
        }
        sql += ")";
        for (RowValues& row : Runtime().OpenedDatabase().QueryRows(sql, params)) {
            TStoredState state;
            const std::string_view time = row.View("modificationtime");
            std::from_chars(time.data(), time.data() + time.size(), state.ModificationTime);
            state.Status = row.View("status") == "1";
            state.EncryptedValues = row.Value("valuejson");
            // try_emplace keeps the first row read for an identifier.
            states.try_emplace(row.Value("uniqueid"), std::move(state));
        }
    }
    return states;
}

std::string TCredential::EncryptedValues(const TCredential& credential, const TUser& user) {
    // The values are serialised to JSON text and then encrypted, the reverse of what FromStored
    // does.
    return TEncryptor::Encrypt(TValueItem::ToJSONText(credential.Values), user.EncryptionKey);
}

void TCredential::Save(const TCredential& credential, const TUser& user) {
    // Decides by a separate query first, so the choice rests on the table as it was at that check.
    if (Exists(credential, user))
        Update(credential, user);
    else
        Insert(credential, user);
}

void TCredential::Insert(const TCredential& credential, const TUser& user) {
    Insert(credential, user, EncryptedValues(credential, user));
}

void TCredential::Insert(const TCredential& credential, const TUser& user,
                         const std::string& encryptedValues) {
    // Each call prepares both statements. A TCredentialWriter kept across many rows prepares them
    // only once.
    TCredentialWriter(user).Insert(credential, encryptedValues);
}

void TCredential::Update(const TCredential& credential, const TUser& user) {
    Update(credential, user, EncryptedValues(credential, user));
}

void TCredential::Update(const TCredential& credential, const TUser& user,
                         const std::string& encryptedValues) {
    TCredentialWriter(user).Update(credential, encryptedValues);
}

// user_ is a reference, so the user must outlive the writer. Both statements are prepared here
// even if only one is used.
TCredentialWriter::TCredentialWriter(const TUser& user)
    : user_(user),
      insert_(std::make_unique<TSQLiteStatement>(
          Runtime().OpenedDatabase(),
          "INSERT INTO credential (uniqueid, userid, groupid, name, valuejson, modificationtime, status) "
          "VALUES (?, ?, ?, ?, ?, ?, ?)")),
      update_(std::make_unique<TSQLiteStatement>(
          Runtime().OpenedDatabase(), "UPDATE credential SET name=?, valuejson=?, modificationtime=?, "
                                      "status=? WHERE uniqueid=? AND userid=?")) {}

TCredentialWriter::~TCredentialWriter() = default;

void TCredentialWriter::Insert(const TCredential& credential, const std::string& encryptedValues) {
    // Binds in the column order of the INSERT. The status is stored as 0 or 1, and the name is
    // stored unencrypted.
    insert_->BindAll({credential.UniqueId, int64_t{user_.UniqueId}, int64_t{credential.Group->UniqueId},
                      credential.Name(), encryptedValues, UnixOf(credential.ModificationTime),
                      int64_t{credential.Status ? 1 : 0}});
    insert_->Execute();
}

void TCredentialWriter::Update(const TCredential& credential, const std::string& encryptedValues) {
    // The WHERE pair comes last, matching the statement. Group, owner and view count are not among
    // the columns set.
    update_->BindAll({credential.Name(), encryptedValues, UnixOf(credential.ModificationTime),
                      int64_t{credential.Status ? 1 : 0}, credential.UniqueId, int64_t{user_.UniqueId}});
    update_->Execute();
}

void TCredential::SaveViewCount(const TCredential& credential, const TUser& user) {
    Runtime().OpenedDatabase().Execute(
        "UPDATE credential SET viewcount=? WHERE uniqueid=? AND userid=?",
        {int64_t{credential.ViewCount}, credential.UniqueId, int64_t{user.UniqueId}});
}

void TCredential::MarkDeleted(TCredential& credential, const TUser& user) {
    // The flag in memory is set before the write, so it stays set even if the write throws.
    credential.Status = true;
    // The values stay in the row and only the time and status change, so the deleted row can still
    // be listed by the synchronisation readers.
    Runtime().OpenedDatabase().Execute(
        "UPDATE credential SET modificationtime=?, status=1 WHERE uniqueid=? AND userid=?",
        {UnixOf(credential.ModificationTime), credential.UniqueId, int64_t{user.UniqueId}});
}

void TCredential::PurgeDeleted(const TUser& user, TDateTime before) {
    // Only rows marked deleted and strictly older than before are removed. Active credentials and
    // recent deletions stay.
    Runtime().OpenedDatabase().Execute(
        "DELETE FROM credential WHERE userid=? AND modificationtime<? AND status=1",
        {int64_t{user.UniqueId}, UnixOf(before)});
}
