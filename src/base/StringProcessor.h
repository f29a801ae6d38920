#pragma once
// The list rule of option texts such as "Checking;Savings;Other": items separated by a
// delimiter, blanks and control characters around them skipped, an item in double quotes may
// hold blanks and delimiters (two double quotes inside stand for one).

#include <string>
#include <string_view>
#include <vector>

class TStringProcessor {
public:
    // The items of the text, in order. An unquoted item ends at the delimiter or at any
    // character up to the blank; two delimiters in a row give an empty item between them, and a
    // delimiter at the very end gives one empty item after it. The text ends at a NUL character.
    static std::vector<std::string> Split(std::string_view text, char delimiter = ';');
};
