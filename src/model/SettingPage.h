/*
 * A settings page: a title over an ordered list of sections.
 */
#pragma once

#include "model/SettingSection.h"

#include <string>
#include <vector>

class TSettingPage {
public:
    std::string Title;
    std::vector<TSettingSection> Sections;
};
