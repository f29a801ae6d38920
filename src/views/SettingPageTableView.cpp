/*
 * Fills the list of settings pages from the signed-in user's settings and maps a chosen row back
 * to its page. ReloadData resets the selection, points settings_ at the user's settings and adds
 * one row per page, with the row index equal to the page index. DidSelectRow records the row and
 * reports the page. PageAt guards every lookup against no user, no rows or a row out of range.
 */
#include "views/SettingPageTableView.h"

#include "model/Setting.h"
#include "model/User.h"
#include "session/ApplicationContext.h"

#include <QString>

TSettingPageTableView::TSettingPageTableView(QWidget* parent) : TTableView(parent) {}

void TSettingPageTableView::ReloadData() {
    TTableView::ReloadData();
    // Rows left from another user must not point at a page that is gone.
    SelectedSection = -1;
    SelectedRow = -1;
    // Keeps a pointer to the user's own settings object, not a copy of it.
    settings_ = Context().CurrentUser ? &Context().CurrentUser->GetSetting() : nullptr;
    if (!settings_)
        return;
    const std::string normal = Context().ImagesFolder + "setting_page_cell_bkg.bmp";
    const std::string selected = Context().ImagesFolder + "setting_page_cell_selected_bkg.bmp";
    for (size_t i = 0; i < settings_->Pages.size(); ++i) {
        auto cell = std::make_unique<TTableViewCell>(this);
        cell->Section = 0;
        // The row number is the page index, which PageAt relies on.
        cell->Row = static_cast<int>(i);
        cell->SetBackgroundImage(normal);
        cell->SetSelectedBackgroundImage(selected);
        cell->TitleLabel->setText(QString::fromStdString(settings_->Pages[i].Title));
        AddCell(std::move(cell));
    }
    update();
}

void TSettingPageTableView::DidSelectRow(int section, int row) {
    TTableView::DidSelectRow(section, row);
    SelectedSection = section;
    SelectedRow = row;
    // A row without a page selects but reports nothing.
    if (TSettingPage* page = PageAt(row); page && OnPageSelected)
        OnPageSelected(*page);
}

TSettingPage* TSettingPageTableView::PageAt(int row) const {
    // Cleared by Clear() through ReloadData, and never valid once the rows are gone.
    if (!settings_ || Cells().empty() || row < 0 || row >= static_cast<int>(settings_->Pages.size()))
        return nullptr;
    return &settings_->Pages[static_cast<size_t>(row)];
}
