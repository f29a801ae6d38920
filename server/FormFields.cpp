/*
 * Splits a form body on "&" into name-value pairs, decodes each side with FormDecode and keeps
 * them in arrival order. Any bad escape or repeated name fails the whole Parse, and lookups scan
 * the pairs in order.
 */
#include "server/FormFields.h"

#include "base/HexDigit.h"

std::optional<std::string> FormDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the text: for "%4" (size 2) at i = 0, i + 2 is 2, which
            // is not below 2, so decoding fails.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = HexDigitValue(text[i + 1]);
            const int low = HexDigitValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            // Skips the two digits just read; the loop's ++i then moves past them.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<TFormFields> TFormFields::Parse(std::string_view body) {
    TFormFields form;
    size_t start = 0;
    // Runs once more at start == size so the pair after the last "&" is read; an empty body yields
    // one empty pair, which is skipped.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view pair = body.substr(start, end - start);
        start = end + 1;
        if (pair.empty())
            continue;
        const size_t equals = pair.find('=');
        auto name = FormDecode(pair.substr(0, equals));
        auto value =
            FormDecode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        if (!name || !value || form.Has(*name))
            return std::nullopt;
        form.fields_.emplace_back(std::move(*name), std::move(*value));
    }
    return form;
}

const std::string* TFormFields::Find(std::string_view name) const {
    for (const auto& [fieldName, value] : fields_) {
        if (fieldName == name)
            return &value;
    }
    return nullptr;
}

std::string TFormFields::Value(std::string_view name) const {
    const std::string* value = Find(name);
    return value ? *value : std::string();
}
