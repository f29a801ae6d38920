/*
 * Reads english.ini's Language section on every call; an empty or missing entry returns the text
 * unchanged.
 */
#include "app/Localizer.h"

#include "app/ApplicationContext.h"
#include "model/IniFile.h"

std::string TLocalizer::Localize(const std::string& text) {
    const TIniFile languageFile(Context().LanguagesFolder + "english.ini");
    std::string value = languageFile.ReadString("Language", text, "");
    return value.empty() ? text : value;
}
