#pragma once
// One field value of a credential, and the conversion of a credential's values to and from their
// JSON form: an array of one-member objects, field key to value text, empty values left out.

#include "base/Errors.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TField;
class TlkJSONlist;

// A credential whose stored or received form cannot be read.
class ECredentialError : public Exception {
public:
    using Exception::Exception;
};

class TValueItem {
public:
    TValueItem() = default;
    explicit TValueItem(const TField& field);
    TValueItem(std::string name, std::string value) : Name(std::move(name)), Value(std::move(value)) {}

    std::string Name;
    std::string Value;

    // The first item with this name (exact, letter case counts), or nothing.
    static const TValueItem* Find(std::string_view name, const std::vector<TValueItem>& items);
    static TValueItem* Find(std::string_view name, std::vector<TValueItem>& items);

    static std::unique_ptr<TlkJSONlist> ToJSONList(const std::vector<TValueItem>& items);
    static std::string ToJSONText(const std::vector<TValueItem>& items);

    // Raises ECredentialError "Credential values are not a JSON list" when the text is not a JSON
    // array.
    static std::vector<TValueItem> FromJSONText(std::string_view text);
    // One item per element, named after the element's first member. An element that is not an
    // object, or a member value that is not a string, raises EInvalidCast; an element without
    // members gives no item.
    static std::vector<TValueItem> FromJSONList(const TlkJSONlist& list);
};
