/*
 * Folds ASCII letter case, trims characters from the ends of views and reads boolean texts. The
 * trims return views into the given text rather than copies, and ReadBoolean builds on TrimChars
 * and EqualsIgnoringAsciiCase.
 */
#include "base/Text.h"

#include <charconv>
#include <cmath>

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string AsciiLower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = AsciiLower(c);
    return result;
}

std::string AsciiUpper(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = AsciiUpper(c);
    return result;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

std::string_view TrimChars(std::string_view text, std::string_view chars) {
    const size_t first = text.find_first_not_of(chars);
    // When every character is trimmed, the result is the empty view at the text's end, so it still
    // points into the given text.
    if (first == std::string_view::npos)
        return text.substr(text.size());
    return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

std::string_view TrimControls(std::string_view text) {
    // Unlike the space-and-tab trim of ReadBoolean, this covers every byte up to 32, NUL included.
    const auto control = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && control(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && control(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<bool> ReadBoolean(std::string_view text) {
    text = TrimChars(text, " \t");
    if (EqualsIgnoringAsciiCase(text, "true"))
        return true;
    if (EqualsIgnoringAsciiCase(text, "false"))
        return false;
    // from_chars takes a "-" but not a "+".
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be one number: "0.5x" fails the end check, and "nan" is read by
    // from_chars but refused. "0.0" gives false and "-2e3" gives true.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || std::isnan(number))
        return std::nullopt;
    return number != 0;
}
