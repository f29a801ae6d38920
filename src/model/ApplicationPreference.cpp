#include "model/ApplicationPreference.h"

#include "base/Errors.h"
#include "base/JSON.h"
#include "base/TextFile.h"
#include "security/Encryptor.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// A boolean text: a number (zero is false, any other is true), or "true" / "false" in any case.
std::optional<bool> BooleanOf(std::string_view text) {
    if (EqualsIgnoringCase(text, "true"))
        return true;
    if (EqualsIgnoringCase(text, "false"))
        return false;
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || std::isnan(number))
        return std::nullopt;
    return number != 0;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}

} // namespace

std::unique_ptr<TApplicationPreference> TApplicationPreference::Load(const std::string& fileName) {
    auto preference = std::make_unique<TApplicationPreference>();
    preference->fileName_ = fileName;
    try {
        std::string text = "{}";
        std::error_code missing;
        if (std::filesystem::exists(fileName, missing))
            text = TTextFile::Read(fileName);
        const auto object = TlkJSON::DecodeObject(Trim(text));
        if (!object)
            return preference;
        const auto remember = BooleanOf(TEncryptor::Decrypt(object->TextOf("rememberlastemail"), Key));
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
    if (rememberLastEmail_)
        object.PutText("lastemail", TEncryptor::Encrypt(lastEmail_, Key));
    TTextFile::Write(fileName_, TlkJSON::Encode(object) + "\r\n");
}
