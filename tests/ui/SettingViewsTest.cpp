/*
 * Qt Test cases for the settings detail table and the settings page list. Each detail case builds
 * a page from sections with the Item and Section helpers. Show then loads that page into a fresh
 * TSettingDetailsTableView whose three callbacks append Report records to reports_. Checks compare
 * the recorded kind, section, row and value, and read rows back through Cells(). init creates a
 * ProgramFolder before each case; cleanup destroys the view, the reports and then the folder.
 * Context() supplies the images folder and the current user that the expectations depend on.
 */
#include "UiTestSupport.h"

#include "model/Setting.h"
#include "model/SettingItem.h"
#include "model/SettingPage.h"
#include "model/User.h"
#include "session/ApplicationContext.h"
#include "support/ProgramFolder.h"
#include "views/Image.h"
#include "views/SettingDetailsTableView.h"
#include "views/SettingPageTableView.h"
#include "views/SwitchButton.h"

#include <QLineEdit>
#include <QtTest>

#include <memory>

namespace {

// One callback call as recorded: which callback fired ("cell", "link" or "value"), the section and
// row indexes, and the value string. The defaulted == lets QCOMPARE compare whole lists of
// reports.
struct Report {
    QString Kind;
    int Section;
    int Row;
    QString Value;
    bool operator==(const Report&) const = default;
};

// The title is derived from the name, so "a" gets "Title of a". inputType takes one of the
// TSettingItem constants.
TSettingItem Item(const std::string& name, uint8_t inputType, const std::string& value) {
    TSettingItem item;
    item.Name = name;
    item.Title = "Title of " + name;
    item.InputType = inputType;
    item.Value = value;
    return item;
}

TSettingSection Section(const std::string& header, const std::string& footer,
                        std::vector<TSettingItem> items) {
    TSettingSection section;
    section.Header = header;
    section.Footer = footer;
    section.Items = std::move(items);
    return section;
}

// The row picture files of a row, by their position number in the name.
QString Position(const TTableViewCell* cell) {
    // Takes the single character five from the end, which is the digit just before a
    // four-character extension such as ".bmp"; for a name ending "_2.bmp" the result is "2".
    const std::string& file = cell->BackgroundFile();
    return QString::fromStdString(file.substr(file.size() - 5, 1));
}

// The default point (5,5) lands near the widget's top-left corner. Clicking an accessory widget
// directly sends the event to it rather than to the row, while the tests click (200,20) to hit the
// row body.
void Click(QWidget* widget, QPoint at = QPoint(5, 5)) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
}

} // namespace

class SettingViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFolder> folder_;
    // Recreated by every Show and destroyed in cleanup before the folder.
    std::unique_ptr<TSettingDetailsTableView> view_;
    TSettingPage page_;
    // Callback reports in the order they were made.
    QList<Report> reports_;

    // All three callbacks are installed before LoadPage, so reports made while the page loads are
    // captured too; TheNumberBox expects one right after Show. The width of 704 is the base of the
    // geometry checks.
    void Show(std::vector<TSettingSection> sections) {
        page_.Sections = std::move(sections);
        view_ = std::make_unique<TSettingDetailsTableView>();
        view_->resize(704, 654);
        // Only string literals are passed as kind, so the captured pointer stays valid for the
        // life of each callback.
        const auto record = [this](const char* kind) {
            return [this, kind](int section, int row, const std::string& value) {
                reports_ << Report{kind, section, row, QString::fromStdString(value)};
            };
        };
        view_->OnCellTapped = record("cell");
        view_->OnLinkTapped = record("link");
        view_->OnValueChanged = record("value");
        view_->show();
        view_->LoadPage(page_);
    }
    // The index counts rows across all sections; in RowsStripsAndPictures, index 3 is section 1,
    // row 2. The static_cast assumes every cell is a detail cell.
    TSettingDetailsTableViewCell* Row(int index) const {
        return static_cast<TSettingDetailsTableViewCell*>(view_->Cells().at(index));
    }

private slots:
    // Runs before each test function and before each data row.
    void init() { folder_ = std::make_unique<ProgramFolder>(); }
    void cleanup() {
        view_.reset();
        reports_.clear();
        folder_.reset();
    }

    // Pictures by position in the section; a header strip always, a footer strip only with text.
    void RowsStripsAndPictures() {
        // Sections of one, three and two rows. The expected digits are "0" for a lone row and "1",
        // "2", "3" for first, middle and last rows, so the two-row section gives "1" then "3".
        Show({Section("", "", {Item("a", TSettingItem::Label, "x")}),
              Section("Three", "Footer text",
                      {Item("b", TSettingItem::Label, ""), Item("c", TSettingItem::Label, ""),
                       Item("d", TSettingItem::Label, "")}),
              Section("Two", "", {Item("e", TSettingItem::Label, ""), Item("f", TSettingItem::Label, "")})});
        QStringList positions;
        for (const TTableViewCell* cell : view_->Cells())
            positions << Position(cell);
        QCOMPARE(positions, (QStringList{"0", "1", "2", "3", "1", "3"}));
        // Row 2 is the middle row of section 1, so its selected picture also carries the number 2.
        QCOMPARE(Row(2)->SelectedBackgroundFile(),
                 Context().ImagesFolder + "setting_details_table_cell_selected_2.bmp");
        // Row 1 is the first row of section 1, and Row 3 is that section's third row, with index
        // 2.
        QCOMPARE(Row(1)->Section, 1);
        QCOMPARE(Row(3)->Row, 2);

        // Three headers (the empty one too) and one footer, strips stacked in order.
        QCOMPARE(view_->HeadersAndFooters().size(), size_t(4));
        // The strips are stacked in order: header 0, header 1, footer 1, header 2, so index 2 is
        // the only footer.
        QCOMPARE(qobject_cast<TTableViewSectionFooter*>(view_->HeadersAndFooters()[2])->TextArea->text(),
                 QString("Footer text"));
        // Three 40-pixel header strips, six 45-pixel rows and one 55-pixel footer: 120 + 270 + 55
        // = 445.
        QCOMPARE(view_->NextTop(), 3 * 40 + 6 * 45 + 55);
        QCOMPARE(Row(0)->height(), 45);
        // The title starts at x 70 and leaves 120 pixels of the 704 width unused, giving 584.
        QCOMPARE(Row(0)->TitleLabel->geometry(), QRect(70, 0, 704 - 120, 45));
    }

    void AccessoriesByInputType() {
        Show({Section("S", "",
                      {Item("sw", TSettingItem::Switch, "1"), Item("lb", TSettingItem::Label, "1.8.2"),
                       Item("cl", TSettingItem::Cell, ""), Item("ur", TSettingItem::Url, "http://x/"),
                       Item("nu", TSettingItem::Numeric, "12")})});
        // Builds one letter per visible accessory. isVisibleTo(cell) judges visibility relative to
        // the cell, so the result does not depend on whether the top-level window is on screen.
        const auto shown = [](TSettingDetailsTableViewCell* cell) {
            QString accessories;
            accessories += cell->Switch->isVisibleTo(cell) ? "s" : "";
            accessories += cell->ValueLabel->isVisibleTo(cell) ? "l" : "";
            accessories += cell->LinkPicture->isVisibleTo(cell) ? "u" : "";
            accessories += cell->NumberBox->isVisibleTo(cell) ? "n" : "";
            return accessories;
        };
        QCOMPARE(shown(Row(0)), QString("s"));
        QCOMPARE(shown(Row(1)), QString("l"));
        QCOMPARE(shown(Row(2)), QString(""));
        QCOMPARE(shown(Row(3)), QString("u"));
        QCOMPARE(shown(Row(4)), QString("n"));
        QCOMPARE(Row(1)->ValueLabel->text(), QString("1.8.2"));

        // Right edge 60 pixels from the row's, centred vertically.
        QCOMPARE(Row(0)->Switch->geometry(), QRect(704 - 96 - 60, 8, 96, 29));
        QCOMPARE(Row(3)->LinkPicture->geometry(), QRect(704 - 24 - 60, 10, 24, 24));
        // right() is left + width - 1, so 643 means the box ends exactly 60 pixels before the
        // row's 704-pixel edge.
        QCOMPARE(Row(4)->NumberBox->geometry().right(), 704 - 60 - 1);
        QCOMPARE(Row(4)->NumberBox->width(), 94);
    }

    // The switch shows the stored state and reports the new one when clicked.
    void TheSwitch_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("on");
        QTest::newRow("off") << "0" << false;
        QTest::newRow("on") << "1" << true;
        // Any non-zero number and "TRUE" both count as on.
        QTest::newRow("another number") << "5" << true;
        QTest::newRow("read as the session reads it") << "TRUE" << true;
        QTest::newRow("empty is off, as the session takes it") << "" << false;
    }
    void TheSwitch() {
        QFETCH(QString, stored);
        QFETCH(bool, on);
        Show({Section("S", "", {Item("sw", TSettingItem::Switch, stored.toStdString())})});
        TSwitchButton* button = Row(0)->Switch;
        QCOMPARE(button->IsOn(), on);
        // The picture is compared pixel by pixel with the expected image file, not by file name.
        QCOMPARE(Pixels(button->Picture()),
                 Pixels(QString::fromStdString(Context().ImagesFolder +
                                               (on ? "switch_on.bmp" : "switch_off.bmp"))));
        QVERIFY(reports_.isEmpty());

        Click(button);
        QCOMPARE(button->IsOn(), !on);
        // The report carries the new state as "0" or "1", the opposite of the stored one.
        QCOMPARE(reports_, (QList<Report>{{"value", 0, 0, on ? "0" : "1"}}));
        // Unlike the number box, the switch row updates its own Value after a click.
        QCOMPARE(Row(0)->Value, std::string(on ? "0" : "1"));
        // The click stayed with the switch: the row was not selected.
        QVERIFY(!Row(0)->IsSelected());
    }

    // Showing a number box reports its number at once; every edit reports again.
    void TheNumberBox_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // A leading zero is dropped, and text that is not a whole number, including empty text,
        // falls back to "8".
        QTest::newRow("plain") << "16"
                               << "16";
        QTest::newRow("leading zero") << "016"
                                      << "16";
        QTest::newRow("not a whole number") << "12.5"
                                            << "8";
        QTest::newRow("empty") << ""
                               << "8";
    }
    void TheNumberBox() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        Show({Section("S", "", {Item("n", TSettingItem::Numeric, stored.toStdString())})});
        QCOMPARE(Row(0)->NumberBox->text(), shown);
        // This report comes from Show itself, because the callbacks were installed before the page
        // was loaded.
        QCOMPARE(reports_, (QList<Report>{{"value", 0, 0, shown}}));

        reports_.clear();
        Row(0)->NumberBox->setFocus();
        // selectAll makes the typed "20" replace the shown number instead of being appended to it.
        Row(0)->NumberBox->selectAll();
        QTest::keyClicks(Row(0)->NumberBox, "20");
        // Only the last report is checked, since each keystroke may report on its own ("2", then
        // "20").
        QCOMPARE(reports_.last(), (Report{"value", 0, 0, "20"}));
        // The row keeps the stored value; the window stores what was reported.
        QCOMPARE(Row(0)->Value, stored.toStdString());
    }

    // Taps: "cell" and "url" rows report, labels only flash; the accessories keep their clicks.
    void Taps() {
        Show({Section("S", "",
                      {Item("lb", TSettingItem::Label, "v"), Item("cl", TSettingItem::Cell, "c"),
                       Item("ur", TSettingItem::Url, "http://example.com/")})});
        // A click on the value label does not select the row; a click on the label row's body
        // selects it but reports nothing.
        Click(Row(0)->ValueLabel, QPoint(1, 1));
        QVERIFY(!Row(0)->IsSelected());
        Click(Row(0), QPoint(200, 20));
        QVERIFY(Row(0)->IsSelected());
        QVERIFY(reports_.isEmpty());

        // The link picture keeps its click, so nothing is reported until the row body is clicked.
        Click(Row(2)->LinkPicture);
        QVERIFY(reports_.isEmpty());
        Click(Row(2), QPoint(200, 20));
        Click(Row(1), QPoint(200, 20));
        // Reports arrive in click order, each with the value of the row clicked.
        QCOMPARE(reports_, (QList<Report>{{"link", 0, 2, "http://example.com/"}, {"cell", 0, 1, "c"}}));
    }

    // A clicked row shows its selected look for a short time, without spinning the event loop;
    // a second click meanwhile is ignored, and the row ends up normal.
    void TheRowFlashes() {
        Show({Section("S", "", {Item("cl", TSettingItem::Cell, ""), Item("c2", TSettingItem::Cell, "")})});
        int reentered = 0;
        // This replaces the recording callback, so reports_ stays empty in this case.
        view_->OnCellTapped = [&](int, int row, const std::string&) {
            ++reentered;
            // A click queued while the first is handled is not handled inside it.
            QCOMPARE(row, 0);
        };
        Click(Row(0), QPoint(200, 20));
        // The click handler has already returned yet the row is still selected and flashing, so
        // the flash does not block.
        QVERIFY(Row(0)->IsSelected());
        QVERIFY(Row(0)->Flashing());
        QCOMPARE(Pixels(Row(0)->BackgroundPicture()),
                 Pixels(QString::fromStdString(Context().ImagesFolder +
                                               "setting_details_table_cell_selected_1.bmp")));
        // A second click during the flash is ignored, so the count stays at 1.
        Click(Row(0), QPoint(200, 20));
        QCOMPARE(reentered, 1);
        // QTRY spins the event loop for up to 5 seconds, which lets the flash end.
        QTRY_VERIFY_WITH_TIMEOUT(!Row(0)->IsSelected(), 5000);
        QVERIFY(!Row(0)->Flashing());
        // Once the flash is over, clicks are handled again.
        Click(Row(0), QPoint(200, 20));
        QCOMPARE(reentered, 2);
    }

    // The page list shows the signed-in user's pages and reports the page chosen.
    void ThePageList() {
        TSettingPageTableView list;
        list.resize(320, 654);
        // With no signed-in user the list has no rows.
        list.ReloadData();
        QVERIFY(list.Cells().empty());

        auto user = std::make_unique<TUser>();
        user->UniqueId = 3;
        user->EncryptionKey = "key";
        // Signing a user in through the shared context makes the next ReloadData list that user's
        // pages.
        Context().CurrentUser = std::move(user);
        list.ReloadData();
        const TSetting& setting = Context().CurrentUser->GetSetting();
        QVERIFY(setting.Pages.size() >= 2);
        QCOMPARE(list.Cells().size(), setting.Pages.size());
        QCOMPARE(list.Cells()[1]->TitleLabel->text(), QString::fromStdString(setting.Pages[1].Title));
        // Page rows are 60 pixels high and share one background picture whatever their position.
        QCOMPARE(list.Cells()[1]->height(), 60);
        QCOMPARE(list.Cells()[1]->BackgroundFile(), Context().ImagesFolder + "setting_page_cell_bkg.bmp");

        const TSettingPage* chosen = nullptr;
        list.OnPageSelected = [&](TSettingPage& page) { chosen = &page; };
        // Section 0, row 1. The callback receives a reference into the user's setting, which is
        // why it is compared by address.
        list.SelectRow(0, 1);
        QCOMPARE(chosen, &setting.Pages[1]);
        QCOMPARE(list.SelectedRow, 1);
        QVERIFY(list.Cells()[1]->IsSelected());

        // Cleared at logout: no page answers any more.
        list.Clear();
        // After Clear, SelectedPage returns nothing.
        QVERIFY(!list.SelectedPage());
    }
};

int main(int argc, char** argv) {
    // The application object must exist before any widget is created and lives for the whole test
    // run.
    QApplication application(argc, argv);
    SettingViewsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "SettingViewsTest.moc"
