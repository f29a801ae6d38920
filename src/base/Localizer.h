#pragma once
// Translation of the texts the program composes at run time. The English text is the key; the
// language file "english.ini" in the languages folder, section "Language", may give another
// text. Nothing is cached, so an edited file takes effect at the next call.

#include <string>

class TLocalizer {
public:
    static std::string Localize(const std::string& text);
};
