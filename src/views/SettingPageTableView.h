#pragma once
// The list of the signed-in user's settings pages, one 60-pixel row per page. Choosing a row
// tells the window which page to show on the right.

#include "views/TableView.h"

#include <functional>

class TSetting;
class TSettingPage;

class TSettingPageTableView : public TTableView {
    Q_OBJECT
public:
    explicit TSettingPageTableView(QWidget* parent = nullptr);

    // One row per page of the signed-in user's settings; no rows while nobody is signed in.
    void ReloadData() override;
    // Remembers the row and reports the page it stands for.
    void DidSelectRow(int section, int row) override;

    // The page a row stands for, or none when the row is out of range or the list is empty.
    TSettingPage* PageAt(int row) const;
    // The page of the row chosen last, or none.
    TSettingPage* SelectedPage() const { return PageAt(SelectedRow); }

    int SelectedSection = -1;
    int SelectedRow = -1;
    // Run when a row has been chosen, with its page.
    std::function<void(TSettingPage&)> OnPageSelected;

private:
    TSetting* settings_ = nullptr;
};
