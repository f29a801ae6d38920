#pragma once
// One stored credential of the vault, and every operation on the table "credential". The values
// are stored as one JSON text encrypted with the account's data key; the display name is also
// stored in the clear so that the database can search and sort by it. Deleting is two-staged:
// a deleted credential is marked until a synchronisation has passed the deletion on, and purged
// afterwards.

#include "base/DateTime.h"
#include "model/ValueItem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class TCredentialGroup;
class TlkJSONobject;
class TSQLiteStatement;
class TUser;

// One stored row as a synchronisation sends it, read without the schema files.
struct TStoredChange {
    int64_t RowId = 0;
    std::string UniqueId;
    int32_t GroupId = 0;
    std::vector<TValueItem> Values;
    int64_t ModificationTime = 0; // Unix seconds
    bool Status = false;
    // Of the stored time, status and encrypted values: tells whether the row changed since.
    uint64_t Fingerprint = 0;
};

// The stored state of one row: what tells whether it changed since it was read.
struct TStoredState {
    int64_t ModificationTime = 0; // Unix seconds
    bool Status = false;
    std::string EncryptedValues;
    uint64_t Fingerprint() const;
};

class TCredential {
public:
    // Sort orders of ListForGroup; any other value keeps the database's order.
    static constexpr int SortByName = 0;
    static constexpr int SortByViewCount = 1;

    TCredential() = default;
    // A new, unsaved credential with one empty value per field of the group's schema.
    explicit TCredential(const TCredentialGroup& group);
    explicit TCredential(std::shared_ptr<const TCredentialGroup> group);

    std::string UniqueId;
    // Shared by all credentials of one listing.
    std::shared_ptr<const TCredentialGroup> Group;
    std::vector<TValueItem> Values;
    TDateTime ModificationTime = 0;
    int32_t ViewCount = 0;
    bool Status = false; // true: deleted, waiting for a synchronisation

    // The value of the item "name", or the empty text.
    std::string Name() const;

    // A credential from the columns of its stored row. Raises ECredentialError "Stored credential
    // values are damaged" when the values do not decrypt to a list of values; the time takes the
    // integer part of the stored number.
    static std::unique_ptr<TCredential> FromStored(std::string_view uniqueId,
                                                   std::shared_ptr<const TCredentialGroup> group,
                                                   std::string_view encryptedValues, const std::string& key,
                                                   std::string_view modificationTime, int32_t viewCount,
                                                   bool deleted);
    // A stored view count; raises ECredentialError "Stored credential view count is not an
    // integer" for anything else (a NULL reads as the empty text).
    static int32_t StoredViewCount(std::string_view text);

    // A credential from one element of the server's "credentials" list. Raises ECredentialError
    // for an empty "uniqueid", a "groupid" that no schema defines, or a "status" other than 0
    // and 1; a member of the wrong JSON type raises EInvalidCast.
    static std::unique_ptr<TCredential> CreateFromJSON(const TlkJSONobject& object);
    // The same with the groups of TCredentialGroup::LoadAll() read once by the caller, for a
    // reply of many credentials: the group is the first of the list with the identifier.
    // A "groupid" that none of them has gives a group of that number without a schema, when
    // keepUnknownGroup is set: such a credential is stored, listed nowhere until its schema is
    // installed, and sent back as it came.
    static std::unique_ptr<TCredential>
    CreateFromJSON(const TlkJSONobject& object, const std::vector<std::unique_ptr<TCredentialGroup>>& groups,
                   bool keepUnknownGroup = false);
    // serial (first 12) + "-" + e-mail (first 200 characters) + "-" + adjusted Unix seconds +
    // "-" + 16 random hexadecimal digits; never one the table already holds.
    static std::string NewUniqueId(const TUser& user);
    static std::string NewUniqueId(const TUser& user, const std::string& serialNumber);
    static bool Exists(const TCredential& credential, const TUser& user);
    // The user's active credential with this identifier, read alone, when its group's schema is
    // installed; nothing otherwise.
    static std::unique_ptr<TCredential> Find(const TUser& user, const std::string& uniqueId);
    // letters match without regard to case, "%" and "_" are wildcards).
    static std::vector<std::unique_ptr<TCredential>> ListForGroup(const TUser& user,
                                                                  const TCredentialGroup& group,
                                                                  int sortOrder,
                                                                  const std::string& searchText);
    // The user's credentials changed at or after since, deleted ones included; rows whose group
    // no schema defines are left out.
    static std::vector<std::unique_ptr<TCredential>> ListModifiedSince(const TUser& user, TDateTime since);
    // Up to `limit` of the user's rows changed at or after `since`, of every group (a credential
    // whose schema is not installed here goes back as it came), ordered by modification time and
    // row, starting after the row `after` (time and row of the last one read; {INT64_MIN, 0} for
    // the first).
    static std::vector<TStoredChange> ChangesSince(const TUser& user, TDateTime since,
                                                   std::pair<int64_t, int64_t> after, size_t limit);
    // The stored state of the user's rows with these identifiers (absent: no row).
    static std::unordered_map<std::string, TStoredState>
    StoredStates(const std::vector<std::unique_ptr<TCredential>>& credentials, const TUser& user);
    // What TStoredState::Fingerprint gives for these values.
    static uint64_t Fingerprint(int64_t modificationTime, bool status, std::string_view encryptedValues);
    // The values JSON text encrypted with the user's data key, as the row stores it.
    static std::string EncryptedValues(const TCredential& credential, const TUser& user);
    // Insert and Update with the values already encrypted by EncryptedValues.
    static void Insert(const TCredential& credential, const TUser& user, const std::string& encryptedValues);
    static void Update(const TCredential& credential, const TUser& user, const std::string& encryptedValues);
    // Update when the user has a row with this identifier, Insert otherwise.
    static void Save(const TCredential& credential, const TUser& user);
    static void Insert(const TCredential& credential, const TUser& user);
    // The writes below touch the user's row only: two accounts on one computer may hold the same
    // identifier, since the server keys credentials by account and identifier.
    // Name, values, time and status; the owner, the group and the view count stay.
    static void Update(const TCredential& credential, const TUser& user);
    static void SaveViewCount(const TCredential& credential, const TUser& user);
    // Sets Status and writes it with ModificationTime.
    static void MarkDeleted(TCredential& credential, const TUser& user);
    // Removes the user's deleted credentials changed strictly before the given time.
    static void PurgeDeleted(const TUser& user, TDateTime before);
};

// Insert and Update of TCredential for many rows, with the statements prepared once.
class TCredentialWriter {
public:
    explicit TCredentialWriter(const TUser& user);
    ~TCredentialWriter();
    TCredentialWriter(const TCredentialWriter&) = delete;
    TCredentialWriter& operator=(const TCredentialWriter&) = delete;

    // With the values already encrypted by TCredential::EncryptedValues.
    void Insert(const TCredential& credential, const std::string& encryptedValues);
    void Update(const TCredential& credential, const std::string& encryptedValues);

private:
    const TUser& user_;
    std::unique_ptr<TSQLiteStatement> insert_;
    std::unique_ptr<TSQLiteStatement> update_;
};
