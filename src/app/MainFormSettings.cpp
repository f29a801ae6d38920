// The Settings page of the main window: choosing a page, and the taps on its rows and the changes
// of its switches and number boxes handed to the session, which acts on them and saves at once.

#include "app/MainForm.h"

#include "app/DesktopServices.h"
#include "model/SettingItem.h"
#include "model/SettingPage.h"
#include "session/ApplicationContext.h"
#include "views/SettingDetailsTableView.h"
#include "views/SettingPageTableView.h"

void TMainForm::ConnectSettingsControls() {
    SettingPageTableView->OnPageSelected = [this](TSettingPage& page) { SettingPageSelected(page); };
    SettingDetailsTableView->OnCellTapped = [this](int section, int row, const std::string& value) {
        CellTapped(section, row, value);
    };
    SettingDetailsTableView->OnLinkTapped = [this](int section, int row, const std::string& value) {
        LinkTapped(section, row, value);
    };
    SettingDetailsTableView->OnValueChanged = [this](int section, int row, const std::string& value) {
        ValueChanged(section, row, value);
    };
}

TSettingItem* TMainForm::SettingItemAt(int section, int row) {
    // Nothing answers once the user is gone: a late report must not reach another user's items.
    if (!Session.SignedIn())
        return nullptr;
    TSettingPage* page = SettingPageTableView->SelectedPage();
    if (!page || section < 0 || section >= static_cast<int>(page->Sections.size()))
        return nullptr;
    auto& items = page->Sections[static_cast<size_t>(section)].Items;
    if (row < 0 || row >= static_cast<int>(items.size()))
        return nullptr;
    return &items[static_cast<size_t>(row)];
}

void TMainForm::SettingPageSelected(TSettingPage& page) {
    SettingDetailsTableView->LoadPage(page);
}

void TMainForm::CellTapped(int section, int row, const std::string&) {
    if (const TSettingItem* item = SettingItemAt(section, row))
        Session.SettingTapped(item->Name);
}

void TMainForm::LinkTapped(int section, int row, const std::string&) {
    if (const TSettingItem* item = SettingItemAt(section, row))
        OpenAddress(item->Value);
}

void TMainForm::ValueChanged(int section, int row, const std::string& value) {
    if (TSettingItem* item = SettingItemAt(section, row))
        Session.SettingChanged(*item, value);
}
