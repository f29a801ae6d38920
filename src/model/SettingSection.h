/*
 * A group of setting items shown between a header and a footer text.
 */
#pragma once

#include "model/SettingItem.h"

#include <string>
#include <vector>

class TSettingSection {
public:
    std::string Header;
    std::string Footer;
    std::vector<TSettingItem> Items;
};
