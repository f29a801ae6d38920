#pragma once
// One entry of a settings document: a switch, a label, an action row, an address or a number.

#include <cstdint>
#include <string>
#include <string_view>

class TSetting;

class TSettingItem {
public:
    // Input-type codes, as the settings document names them.
    static constexpr uint8_t Switch = 0;  // "switch"
    static constexpr uint8_t Label = 1;   // "label"
    static constexpr uint8_t Cell = 2;    // "cell"
    static constexpr uint8_t Url = 3;     // "url"
    static constexpr uint8_t Numeric = 4; // "numeric"

    std::string Name;
    std::string Title;
    uint8_t InputType = Switch;
    std::string Value;

    // The code of an "inputtype" text (compared exactly); any unknown text is a switch.
    static uint8_t InputTypeCode(std::string_view text);
    // The "inputtype" text of a code; an unknown code is written as "switch".
    static std::string InputTypeText(uint8_t code);

    // The last item of the document, in page, section and item order, with this name (exact,
    // letter case counts), or nothing.
    static TSettingItem* Find(std::string_view name, TSetting& setting);
    static const TSettingItem* Find(std::string_view name, const TSetting& setting);
};

// Whether a settings value turns its switch on: it reads as a boolean text (see ReadBoolean in
// base/Text.h) and that is true. A value that is not a boolean text is off.
bool SettingIsOn(std::string_view value);
