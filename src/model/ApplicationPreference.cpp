/*
 * Loads the two pre-login preferences from a JSON file whose members are each encrypted with Key,
 * and writes the whole file back whenever a setter changes a value. Any Exception raised while
 * loading yields the defaults instead.
 */
#include "model/ApplicationPreference.h"

#include "base/Errors.h"
#include "base/JSON.h"
#include "base/Text.h"
#include "base/TextFile.h"
#include "security/Encryptor.h"

#include <filesystem>
#include <optional>

std::unique_ptr<TApplicationPreference> TApplicationPreference::Load(const std::string& fileName) {
    auto preference = std::make_unique<TApplicationPreference>();
    preference->fileName_ = fileName;
    try {
        std::string text = "{}";
        std::error_code missing;
        // The error_code overload of exists does not throw. A missing file parses as the empty
        // object "{}" and so gives the defaults.
        if (std::filesystem::exists(fileName, missing))
            text = TTextFile::Read(fileName);
        const auto object = TlkJSON::DecodeObject(TrimControls(text));
        if (!object)
            return preference;
        // When the decrypted flag does not read as a boolean, the stored address is ignored and
        // both members keep their defaults.
        const auto remember = ReadBoolean(TEncryptor::Decrypt(object->TextOf("rememberlastemail"), Key));
        if (!remember)
            return preference;
        const std::string email = TEncryptor::Decrypt(object->TextOf("lastemail"), Key);
        preference->rememberLastEmail_ = *remember;
        preference->lastEmail_ = email;
    } catch (const Exception&) {
        // An unreadable file, a member that is not a string or a text that does not decrypt.
        preference->rememberLastEmail_ = false;
        preference->lastEmail_.clear();
    }
    return preference;
}

void TApplicationPreference::SetRememberLastEmail(bool remember) {
    rememberLastEmail_ = remember;
    Save();
}

void TApplicationPreference::SetLastEmail(const std::string& email) {
    lastEmail_ = email;
    Save();
}

void TApplicationPreference::Save() const {
    TlkJSONobject object;
    object.PutText("rememberlastemail", TEncryptor::Encrypt(rememberLastEmail_ ? "-1" : "0", Key));
    // Turning remembering off drops the address from the file, although lastEmail_ still holds it
    // in memory.
    if (rememberLastEmail_)
        object.PutText("lastemail", TEncryptor::Encrypt(lastEmail_, Key));
    TTextFile::Write(fileName_, TlkJSON::Encode(object) + "\r\n");
}
