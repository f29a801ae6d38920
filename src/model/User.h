#pragma once
// The signed-in account and the local record of every account that has signed in here.
//
// The row is protected with two keys: the e-mail address and the data key under a key derived
// from the master password (TMasterKey: scrypt with a salt of the row's own, recorded in front of
// the e-mail column), everything else but the account number under the data key. Finding the row
// is also the local check of the master password: only the right address and password give the
// stored e-mail text. Rows written before keys were derived hold the two columns encrypted under
// the password itself; they are still read, and the next save writes them in the derived form.

#include "base/DateTime.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class RowValues;
class TMasterKey;
class TSetting;

// An account in its plain name/value form: "uniqueid", "email", "encryptionkey", "level",
// "creationdate", "expirydate", "status" and "lastsynctime". Integers are decimal; times are
// Unix seconds as decimal numbers (a fraction is allowed and rounded half to even).
using TAccountFields = std::map<std::string, std::string>;

class TUser {
public:
    TUser();
    // Wipes the master password, the data key, the row key and the encryptor's kept key schedules.
    ~TUser();
    TUser(const TUser&) = delete;
    TUser& operator=(const TUser&) = delete;

    std::unique_ptr<TSetting> Settings;
    TDateTime LastSyncTime = 0;
    int32_t UniqueId = 0;
    std::string Email;
    std::string MasterPassword;
    std::string EncryptionKey;
    int32_t Level = 0;
    TDateTime CreationDate = 0;
    TDateTime ExpiryDate = 0;
    int32_t Status = 0;
    // The key the row's e-mail and data key are stored under, kept from the look-up or the last
    // save so that saving again does not derive it again; nothing for a user built from fields.
    std::unique_ptr<TMasterKey> RowKey;
    // This sign-in's tag for what it uploads: the server does not send back what a request with
    // this tag stored while nobody has changed it since. Fresh for every user object and never
    // stored, so that a copied vault or a second program on the same vault never shares it and
    // misses another's changes.
    const std::string SyncTag;

    // A user filled from account fields. Raises EConvertError ("'x' is not a valid integer
    // value", "'x' is not a valid floating point value") for a malformed field. Reads the stored
    // row's last synchronisation time, so the user starts with the later of the two, and never
    // before the account's creation.
    static std::unique_ptr<TUser> CreateFromFields(const TAccountFields& fields,
                                                   const std::string& masterPassword);
    // The stored account of this e-mail address (exact text) and master password, or nothing.
    // A row in the old form is found directly; a row in the derived form costs one derivation,
    // and only rows whose encrypted e-mail has the length this address encrypts to are tried.
    // Raises EKeyDerivationError when a derivation fails.
    static std::unique_ptr<TUser> FindByEmail(const std::string& email, const std::string& masterPassword);
    // Writes the user's row: inserted when the account has none, all columns replaced otherwise,
    // always in the derived form. RowKey is kept when it was derived from MasterPassword at the
    // cost new keys get; otherwise a new one with a fresh salt replaces it.
    static void Save(TUser& user);
    // The stored last synchronisation time, or CreationDate when the account has no row.
    static TDateTime ReadStoredLastSyncTime(const TUser& user);
    // Stores GetLastSyncTime(); without a row nothing changes.
    static void SaveLastSyncTime(TUser& user);
    // Sets the time in memory and stores it, also when it is earlier than the stored one: a
    // stored time that has passed the server's clock (a computer whose clock ran fast) would
    // otherwise hold back everything stored on the server until then.
    static void StoreLastSyncTime(TUser& user, TDateTime time);

    // The later of the in-memory and the stored time (a zero stored time is ignored); keeps it
    // in LastSyncTime.
    TDateTime GetLastSyncTime();
    // In memory only.
    void SetLastSyncTime(TDateTime time);
    // The settings document, loaded on first use.
    TSetting& GetSetting();

    // The conversions of account fields: strict decimal integers, and times as decimal numbers
    // rounded to whole seconds (halves to even). Raise EConvertError with a fixed text.
    static int32_t ToInteger(const std::string& text);
    static TDateTime ToDateTime(const std::string& text);

private:
    // A user from a stored row and its two columns under the master password, decrypted.
    static std::unique_ptr<TUser> FromRow(const RowValues& row, std::string email, std::string dataKey,
                                          const std::string& masterPassword,
                                          std::unique_ptr<TMasterKey> rowKey);
};
