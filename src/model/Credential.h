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
#include <unordered_set>
#include <vector>

class TCredentialGroup;
class TlkJSONobject;
class TUser;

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

    // A credential from one element of the server's "credentials" list. Raises ECredentialError
    // for an empty "uniqueid", a "groupid" that no schema defines, or a "status" other than 0
    // and 1; a member of the wrong JSON type raises EInvalidCast.
    static std::unique_ptr<TCredential> CreateFromJSON(const TlkJSONobject& object);
    // The same with the groups of TCredentialGroup::LoadAll() read once by the caller, for a
    // reply of many credentials: the group is the first of the list with the identifier.
    static std::unique_ptr<TCredential>
    CreateFromJSON(const TlkJSONobject& object, const std::vector<std::unique_ptr<TCredentialGroup>>& groups);
    // serial (first 12) + "-" + e-mail (first 200 characters) + "-" + adjusted Unix seconds +
    // "-" + 16 random hexadecimal digits; never one the table already holds.
    static std::string NewUniqueId(const TUser& user);
    static std::string NewUniqueId(const TUser& user, const std::string& serialNumber);
    static bool Exists(const TCredential& credential, const TUser& user);
    // The identifiers among these credentials for which the user has a row, whatever its status:
    // Exists for a whole list, asked in a few queries instead of one per credential.
    static std::unordered_set<std::string>
    ExistingIds(const std::vector<std::unique_ptr<TCredential>>& credentials, const TUser& user);
    // The user's active credentials of the group whose name contains searchText (SQL LIKE: ASCII
    // letters match without regard to case, "%" and "_" are wildcards).
    static std::vector<std::unique_ptr<TCredential>> ListForGroup(const TUser& user,
                                                                  const TCredentialGroup& group,
                                                                  int sortOrder,
                                                                  const std::string& searchText);
    // The user's credentials changed at or after since, deleted ones included; rows whose group
    // no schema defines are left out.
    static std::vector<std::unique_ptr<TCredential>> ListModifiedSince(const TUser& user, TDateTime since);
    // The identifiers of the user's credentials changed at or after since, deleted ones and those
    // of any group included: read from the rows alone, nothing is decrypted.
    static std::unordered_set<std::string> IdsModifiedSince(const TUser& user, TDateTime since);
    // Update when the user has a row with this identifier, Insert otherwise.
    static void Save(const TCredential& credential, const TUser& user);
    static void Insert(const TCredential& credential, const TUser& user);
    // Name, values, time and status of the user's row; the owner, the group and the view count
    // stay. Another account's row with the same identifier is not touched: its values are under
    // another data key.
    static void Update(const TCredential& credential, const TUser& user);
    static void SaveViewCount(const TCredential& credential);
    // Sets Status and writes it with ModificationTime.
    static void MarkDeleted(TCredential& credential);
    // Removes the user's deleted credentials changed strictly before the given time.
    static void PurgeDeleted(const TUser& user, TDateTime before);
};
