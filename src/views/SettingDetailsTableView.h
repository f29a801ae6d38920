#pragma once
// The items of one settings page: a header strip per section, a 45-pixel row per item and a
// footer strip when the section has footer text. Each row shows on its right the accessory of
// its item's input type (a switch, the value, a link picture or a number box); "cell" rows act
// as buttons. Taps and changes go to the window, which acts on the item and saves the settings.

#include "views/SimpleTimer.h"
#include "views/TableView.h"

#include <cstdint>
#include <functional>
#include <string>

class QLineEdit;
class TImage;
class TSettingPage;
class TSwitchButton;

class TSettingDetailsTableView : public TTableView {
    Q_OBJECT
public:
    explicit TSettingDetailsTableView(QWidget* parent = nullptr);

    // Rebuilds every strip for the page; the view refers to the page until the next call or
    // until it is cleared.
    void LoadPage(TSettingPage& page);
    // Removes every strip and forgets the page.
    void ClearPage();
    TSettingPage* Page() const { return page_; }

    // Each report names the row by its section within the page and its index within the
    // section, with a value text.
    using TReport = std::function<void(int section, int row, const std::string& value)>;
    // A "cell" row was clicked.
    TReport OnCellTapped;
    // A "url" row was clicked (anywhere but on its link picture).
    TReport OnLinkTapped;
    // A switch was flipped or a number box changed.
    TReport OnValueChanged;

private:
    TSettingPage* page_ = nullptr;
};

class TSettingDetailsTableViewCell : public TTableViewCell {
    Q_OBJECT
public:
    // How long a clicked row keeps its selected look.
    static constexpr int FlashMilliseconds = 150;

    explicit TSettingDetailsTableViewCell(TSettingDetailsTableView* owner);

    // Hides every accessory, then shows and fills the one of the input type.
    void Configure(uint8_t inputType);
    void LayoutSubviews() override;
    // Selects the row, reports a tap for "cell" and "url" rows, and returns the row to its
    // normal look after a short flash. A click during the flash is ignored.
    void CellClicked() override;

    // Whether the row is still showing its selected look after a click.
    bool Flashing() const { return flash_.Enabled(); }

    std::string Value;
    uint8_t InputType = 0;
    TSwitchButton* Switch;
    QLabel* ValueLabel;
    TImage* LinkPicture;
    QLineEdit* NumberBox;

private:
    TSettingDetailsTableView* View() const;
    void SwitchToggled();
    void NumberChanged();

    TSimpleTimer flash_;
};
