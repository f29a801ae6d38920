#include "views/SettingDetailsTableView.h"

#include "base/Numbers.h"
#include "model/SettingItem.h"
#include "model/SettingPage.h"
#include "session/ApplicationContext.h"
#include "session/Session.h"
#include "views/Graphics.h"
#include "views/Image.h"
#include "views/SwitchButton.h"

#include <QLineEdit>
#include <QMouseEvent>

#include <cmath>

namespace {

// The value text of a row: clicks on it stay with it and never reach the row.
class TValueLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

// The row picture of a position in a section: 0 the only row, 1 the first, 3 the last, 2 between.
int PicturePosition(size_t index, size_t count) {
    if (count == 1)
        return 0;
    if (index == 0)
        return 1;
    if (index + 1 == count)
        return 3;
    return 2;
}

// Centred in the row, halves to the even pixel.
int CentredTop(int rowHeight, int height) {
    return static_cast<int>(RoundHalfToEven((rowHeight - height) / 2.0));
}

} // namespace

// ---- the view -------------------------------------------------------------------------------

TSettingDetailsTableView::TSettingDetailsTableView(QWidget* parent) : TTableView(parent) {}

void TSettingDetailsTableView::ClearPage() {
    Clear();
    page_ = nullptr;
}

void TSettingDetailsTableView::LoadPage(TSettingPage& page) {
    // Built without giving the event loop a turn: a click or a logout in between could pull the
    // page away under the loop.
    ClearPage();
    page_ = &page;
    const std::string images = Context().ImagesFolder;
    for (size_t si = 0; si < page.Sections.size(); ++si) {
        const TSettingSection& section = page.Sections[si];
        auto header = std::make_unique<TTableViewSectionHeader>(this);
        header->TitleLabel->setText(QString::fromStdString(section.Header));
        AddSectionHeader(std::move(header));

        for (size_t ii = 0; ii < section.Items.size(); ++ii) {
            const TSettingItem& item = section.Items[ii];
            auto cell = std::make_unique<TSettingDetailsTableViewCell>(this);
            cell->TitleLabel->setText(QString::fromStdString(item.Title));
            cell->resize(cell->width(), 45);
            cell->LayoutSubviews();
            cell->Section = static_cast<int>(si);
            cell->Row = static_cast<int>(ii);
            cell->Value = item.Value;
            cell->Configure(item.InputType);
            const std::string position = std::to_string(PicturePosition(ii, section.Items.size()));
            cell->SetBackgroundImage(images + "setting_details_table_cell_" + position + ".bmp");
            cell->SetSelectedBackgroundImage(images + "setting_details_table_cell_selected_" + position +
                                             ".bmp");
            AddCell(std::move(cell));
        }

        if (!section.Footer.empty()) {
            auto footer = std::make_unique<TTableViewSectionFooter>(this);
            footer->TextArea->setText(QString::fromStdString(section.Footer));
            AddSectionFooter(std::move(footer));
        }
    }
    update();
}

// ---- the row --------------------------------------------------------------------------------

TSettingDetailsTableViewCell::TSettingDetailsTableViewCell(TSettingDetailsTableView* owner)
    : TTableViewCell(owner, 45) {
    Switch = CreateChild<TSwitchButton>(this);
    Switch->OnToggled = [this] { SwitchToggled(); };

    ValueLabel = CreateChild<TValueLabel>(this);
    ValueLabel->setFont(ArialFont(PointsToPixels(11)));
    ValueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ValueLabel->setTextFormat(Qt::PlainText);
    SetTextColor(ValueLabel, QColor(0x4C, 0x59, 0x6E));

    LinkPicture = CreateChild<TImage>(this);
    LinkPicture->resize(24, 24);
    LinkPicture->LoadFromFile(QString::fromStdString(Context().ImagesFolder + "button_url.bmp"));
    // The picture takes its clicks: only the rest of the row opens the address.
    LinkPicture->OnClick = [](TImage*) {};

    NumberBox = CreateChild<QLineEdit>(this);
    NumberBox->setFont(ArialFont(PointsToPixels(11)));
    NumberBox->setAlignment(Qt::AlignRight);
    NumberBox->resize(94, NumberBox->sizeHint().height());
    connect(NumberBox, &QLineEdit::textChanged, this, [this] { NumberChanged(); });

    flash_.SetInterval(FlashMilliseconds);
    flash_.SetStopAfterFirstTick(true);
    flash_.SetOnTimer([this] { SetSelected(false); });
    Configure(TSettingItem::Cell);
}

TSettingDetailsTableView* TSettingDetailsTableViewCell::View() const {
    return static_cast<TSettingDetailsTableView*>(Owner());
}

void TSettingDetailsTableViewCell::Configure(uint8_t inputType) {
    InputType = inputType;
    Switch->hide();
    ValueLabel->hide();
    LinkPicture->hide();
    NumberBox->hide();
    switch (inputType) {
    case TSettingItem::Switch:
        // Read as the session reads the same item, so the switch never shows a state the
        // program does not act on.
        Switch->SetOn(SettingIsOn(Value));
        Switch->show();
        break;
    case TSettingItem::Label:
        ValueLabel->setText(QString::fromStdString(Value));
        ValueLabel->adjustSize();
        ValueLabel->show();
        break;
    case TSettingItem::Url:
        LinkPicture->show();
        break;
    case TSettingItem::Numeric: {
        const auto number = WholeNumber(Value);
        // Showing the number counts as a change: a value that was not a whole number is stored
        // as the default length at once.
        NumberBox->setText(number ? QString::number(*number) : QStringLiteral("8"));
        NumberBox->show();
        break;
    }
    default:
        break;
    }
    LayoutSubviews();
}

void TSettingDetailsTableViewCell::LayoutSubviews() {
    TTableViewCell::LayoutSubviews();
    TitleLabel->setGeometry(70, 0, width() - 120, height());
    for (QWidget* accessory : std::initializer_list<QWidget*>{Switch, ValueLabel, LinkPicture, NumberBox})
        accessory->move(width() - accessory->width() - 60, CentredTop(height(), accessory->height()));
}

void TSettingDetailsTableViewCell::CellClicked() {
    if (Flashing())
        return;
    TTableViewCell::CellClicked();
    // The selected look ends by the timer, not by spinning the event loop: nothing re-enters
    // the click, and a second click meanwhile is ignored above.
    flash_.SetEnabled(true);
    // A copy: the report may clear the list (a logout does), and this row goes with it.
    const auto report = InputType == TSettingItem::Cell  ? View()->OnCellTapped
                        : InputType == TSettingItem::Url ? View()->OnLinkTapped
                                                         : TSettingDetailsTableView::TReport();
    if (report)
        report(Section, Row, Value);
}

void TSettingDetailsTableViewCell::SwitchToggled() {
    Value = Switch->IsOn() ? "1" : "0";
    if (View()->OnValueChanged)
        View()->OnValueChanged(Section, Row, Value);
}

void TSettingDetailsTableViewCell::NumberChanged() {
    if (View()->OnValueChanged)
        View()->OnValueChanged(Section, Row, NumberBox->text().toStdString());
}
