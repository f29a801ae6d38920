#pragma once
// What builds before the derived master key left in tn.sqlite, for tests of reading it.

#include "base/Runtime.h"
#include "base/SQLiteDatabase.h"
#include "model/User.h"
#include "security/Encryptor.h"

#include <string>

// A user row as those builds wrote it: the e-mail address and the data key encrypted under the
// master password itself, the rest under the data key.
inline void WriteUserRowTheOldWay(const TAccountFields& fields, const std::string& password) {
    const std::string& key = fields.at("encryptionkey");
    Runtime().OpenedDatabase().Execute(
        "INSERT INTO user (uniqueid, email, encryptionkey, level, creationdate, expirydate, status, "
        "lastsynctime) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {std::stoll(fields.at("uniqueid")), TEncryptor::Encrypt(fields.at("email"), password),
         TEncryptor::Encrypt(key, password), TEncryptor::Encrypt(fields.at("level"), key),
         TEncryptor::Encrypt(fields.at("creationdate"), key),
         TEncryptor::Encrypt(fields.at("expirydate"), key), TEncryptor::Encrypt(fields.at("status"), key),
         TEncryptor::Encrypt(fields.at("lastsynctime"), key)});
}
