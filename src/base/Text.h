#pragma once
// Small rules on texts that several layers share. Letter case is folded for ASCII letters only:
// the texts compared this way (keys, names, addresses, switch values) are matched byte for byte
// everywhere else, and a locale must not change what matches.

#include <optional>
#include <string>
#include <string_view>

char AsciiLower(char c);
char AsciiUpper(char c);
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The text without any of the given characters at either end.
std::string_view TrimChars(std::string_view text, std::string_view chars);
// The text without blank and control characters (bytes 0 to 32) at either end.
std::string_view TrimControls(std::string_view text);

// A boolean text: "true" or "false" in any letter case, or a decimal number (an optional sign,
// a fraction and an exponent allowed), false for zero and true for any other; blanks (spaces and
// tabs) around it are ignored. Anything else, the empty text included, is not a boolean text.
std::optional<bool> ReadBoolean(std::string_view text);
