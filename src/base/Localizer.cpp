/*
 * Reads the language file afresh on every call and falls back to the key text when the file gives
 * no non-empty entry for it.
 */
#include "base/Localizer.h"

#include "base/IniFile.h"
#include "base/Runtime.h"

std::string TLocalizer::Localize(const std::string& text) {
    const TIniFile languageFile(Runtime().LanguagesFolder + "english.ini");
    std::string value = languageFile.ReadString("Language", text, "");
    return value.empty() ? text : value;
}
