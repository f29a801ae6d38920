#pragma once
// The fields of an application/x-www-form-urlencoded body, as the program and the web pages
// post them. Decoding is strict: a malformed "%" escape or a name given twice makes the whole
// body unreadable, so that no request is ever half understood.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TFormFields {
public:
    // Nothing when the body is malformed. Empty pairs ("a=1&&b=2") are skipped; a pair without
    // "=" is a name with an empty value.
    static std::optional<TFormFields> Parse(std::string_view body);

    bool Has(std::string_view name) const { return Find(name) != nullptr; }
    // The decoded value, or nothing when the field is absent.
    const std::string* Find(std::string_view name) const;
    // The decoded value, or the empty text when the field is absent.
    std::string Value(std::string_view name) const;
    size_t Count() const { return fields_.size(); }

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

// Form decoding of one name or value: "+" is a blank, "%XX" the byte XX. Nothing when a "%" is
// not followed by two hexadecimal digits.
std::optional<std::string> FormDecode(std::string_view text);
