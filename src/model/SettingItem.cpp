/*
 * Translates input types between their document texts and codes by position in InputTypeTexts,
 * whose order must match the constants Switch to Numeric. Also finds items by name.
 */
#include "model/SettingItem.h"

#include "base/Text.h"
#include "model/Setting.h"

#include <array>
#include <utility>

namespace {
constexpr std::array<std::string_view, 5> InputTypeTexts = {"switch", "label", "cell", "url", "numeric"};
}

uint8_t TSettingItem::InputTypeCode(std::string_view text) {
    for (size_t code = 0; code < InputTypeTexts.size(); ++code) {
        if (InputTypeTexts[code] == text)
            return static_cast<uint8_t>(code);
    }
    return Switch;
}

std::string TSettingItem::InputTypeText(uint8_t code) {
    return std::string(code < InputTypeTexts.size() ? InputTypeTexts[code] : InputTypeTexts[Switch]);
}

const TSettingItem* TSettingItem::Find(std::string_view name, const TSetting& setting) {
    // The scan never stops early, so a later item with the same name replaces an earlier match.
    const TSettingItem* found = nullptr;
    for (const TSettingPage& page : setting.Pages) {
        for (const TSettingSection& section : page.Sections) {
            for (const TSettingItem& item : section.Items) {
                if (item.Name == name)
                    found = &item;
            }
        }
    }
    return found;
}

TSettingItem* TSettingItem::Find(std::string_view name, TSetting& setting) {
    // The const search does the work; casting its result back is valid because the setting passed
    // here is not const.
    return const_cast<TSettingItem*>(Find(name, std::as_const(setting)));
}

bool SettingIsOn(std::string_view value) {
    return ReadBoolean(value).value_or(false);
}
