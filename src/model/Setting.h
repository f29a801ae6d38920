#pragma once
// An account's settings document: pages of sections of items. It is kept per account in the
// table "setting", encrypted with the account's data key; an account without a stored document
// uses the default document installed beside the program ("setting.txt").

#include "base/Errors.h"
#include "model/SettingPage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A settings text that is not a JSON object.
class ESettingError : public Exception {
public:
    using Exception::Exception;
};

class TSetting {
public:
    TSetting() = default;
    // Builds the tree from a document text. Raises ESettingError when the text is not a JSON
    // object, and EInvalidCast when a member has another JSON type than the document gives.
    explicit TSetting(std::string_view jsonText);

    std::vector<TSettingPage> Pages;

    // The document text, members in their fixed order, without blanks.
    std::string ToJSONText() const;

    // The stored document of the account, or nothing when it has no row.
    static std::unique_ptr<TSetting> Load(int32_t userId, const std::string& key);
    // Whether the account has a stored document.
    static bool Exists(int32_t userId, const std::string& key);
    // The document of ApplicationFolder + "setting.txt"; EFOpenError when it cannot be read.
    static std::unique_ptr<TSetting> LoadDefault();
    // The stored document when it has at least one page, otherwise the default one. A stored
    // document that cannot be read (it does not decrypt to a settings document) counts as absent.
    static std::unique_ptr<TSetting> LoadOrDefault(int32_t userId, const std::string& key);
    // Writes the whole document for the account, replacing its row or inserting one.
    static void Save(const TSetting& setting, int32_t userId, const std::string& key);
};
