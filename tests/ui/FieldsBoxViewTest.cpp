/*
 * Checks the fields box, which builds one entry view per schema field: which view each datatype
 * gets, where captions and editors sit, how stored values are shown and read back by
 * CollectValues, and how option lists, date pickers and the address button behave. Each test gets
 * a freshly shown box on its own program folder from the fixture and fills it through Reload with
 * fields and stored value items. It then inspects widget geometry, rendered pixels or the
 * collected items. Each data-driven test pairs a _data function that adds columns and rows with a
 * body that fetches them by the same names and types.
 */
#include "FieldsBoxFixture.h"
#include "UiTestSupport.h"

#include "base/Errors.h"
#include "session/ApplicationContext.h"
#include "views/DateTimePicker.h"
#include "views/DesktopServices.h"
#include "views/FieldEntryView.h"
#include "views/FieldsBoxView.h"
#include "views/Image.h"
#include "views/PasswordEntryView.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The control an entry view edits its value with.
QWidget* EditorOf(TFieldEntryView* view) {
    // Returns the widget that holds the value for each known entry kind. The first cast that
    // matches decides, so the password case is tried before the plain text one. Any other view
    // gives nullptr, and the callers dereference the result without a check, so they use it only
    // on these kinds.
    if (auto* password = dynamic_cast<TPasswordEntryView*>(view))
        return password->Edit();
    if (auto* text = dynamic_cast<TTextFieldEntryView*>(view))
        return text->Edit();
    if (auto* memo = dynamic_cast<TTextViewEntryView*>(view))
        return memo->Memo();
    if (auto* list = dynamic_cast<TComboBoxEntryView*>(view))
        return list->ComboBox();
    if (auto* picker = dynamic_cast<TDateTimeEntryView*>(view))
        return picker->Picker();
    return nullptr;
}

std::string ValueOf(const std::vector<TValueItem>& items, const std::string& name) {
    const TValueItem* item = TValueItem::Find(name, items);
    return item ? item->Value : "<none>";
}

} // namespace

// Inherits the fixture privately, for the box, its folder and the Show helper; only QObject is
// public, which the test runner needs.
class FieldsBoxViewTest : public QObject, FieldsBoxFixture {
    Q_OBJECT

private slots:
    // Runs once before all tests, so the default locale it sets holds for the whole run.
    void initTestCase() {
        // A locale with a 12-hour clock: values must not follow it.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // Every test starts from a freshly shown 703 by 650 box on a new program folder; cleanup drops
    // the box before the folder it reads from.
    void init() { QVERIFY(ShowBox()); }
    void cleanup() { DropBox(); }

    // Worked row: a string entry is 49 high and a memo 250, so the tops are 20 and 20 + 49 = 69,
    // and the panel is 20 + 49 + 250 + 20 = 339 high. The scrolled content adds the panel's
    // 20-pixel margin above and below, giving 379. With no fields only the margins remain, 40 and
    // 80. The last row's tops imply entry heights of 96, 41, 47, 47 and 49 for password, option
    // list, date, date and time, and url, and 300 + 20 = 320.
    void EntriesStackFromTheTopOfTheWhitePanel_data() {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QList<int>>("tops");
        QTest::addColumn<int>("panelHeight");
        QTest::addColumn<int>("contentHeight");
        QTest::newRow("string then memo")
            << QStringList{"string", "memo"} << QList<int>{20, 69} << 339 << 379;
        QTest::newRow("no fields") << QStringList{} << QList<int>{} << 40 << 80;
        QTest::newRow("every kind") << QStringList{"password", "combobox", "date", "datetime", "url"}
                                    << QList<int>{20, 116, 157, 204, 251} << 320 << 360;
    }
    void EntriesStackFromTheTopOfTheWhitePanel() {
        QFETCH(QStringList, types);
        QFETCH(QList<int>, tops);
        QFETCH(int, panelHeight);
        QFETCH(int, contentHeight);
        std::vector<TField> fields;
        // Each field gets a distinct name and the option text "a;b", so any option list built from
        // it has two options.
        for (const QString& type : types)
            fields.push_back(Field("f" + std::to_string(fields.size()), type.toStdString(), "a;b"));
        box_->Reload(fields, {});

        // One entry view per field, in field order.
        QCOMPARE(int(box_->EntryViews().size()), int(tops.size()));
        for (int i = 0; i < tops.size(); ++i) {
            // Entries sit 20 pixels in from the panel's left and are children of the panel, not of
            // the scroll area.
            QCOMPARE(box_->EntryViews()[i]->pos(), QPoint(20, tops[i]));
            QCOMPARE(box_->EntryViews()[i]->parentWidget(), box_->ContentPanel());
        }
        // The panel keeps a 20-pixel margin on every side of the 703-wide box, so its width is
        // 663.
        QCOMPARE(box_->ContentPanel()->geometry(), QRect(20, 20, 703 - 40, panelHeight));
        QCOMPARE(box_->widget()->height(), contentHeight);
        // The panel starts at y 20, so its bottom edge is at panelHeight + 20. Five pixels above
        // that edge must be the white panel and five below it the background. x 25 lies just
        // inside the panel's left edge at 20.
        const QImage shown = Shown(box_.get());
        QCOMPARE(shown.pixelColor(25, panelHeight + 15), QColor(Qt::white));
        QVERIFY(shown.pixelColor(25, panelHeight + 25) != QColor(Qt::white));
    }

    // Caption and editor of each kind, in a wide box and in one narrower than the width caps.
    void EachKindPlacesItsCaptionAndEditor_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("boxWidth");
        QTest::addColumn<int>("editorWidth"); // -1: available width minus the caption width
        QTest::addColumn<int>("editorHeight");
        QTest::addColumn<int>("captionTop");
        QTest::addColumn<int>("entryHeight");
        QTest::addColumn<int>("extraWidth");
        // Every row has entryHeight = editorHeight + 20, from the editor's 10-pixel spacing above
        // and below. The 21-high caption is centred on the entry, so for text (49 - 21) / 2 = 14
        // and for a date (47 - 21) / 2 = 13. The memo is the exception: its caption stays at 10.
        QTest::newRow("text") << "string" << 703 << 350 << 29 << 14 << 49 << 0;
        // The narrow rows make the editor shrink to what remains: in a box 300 wide the editor is
        // 300 - 80 - w pixels wide, w being the caption width.
        QTest::newRow("text, narrow") << "string" << 300 << -1 << 29 << 14 << 49 << 0;
        // The url entry is 40 wider than a text entry: its open button is 30 wide and sits 10 to
        // the right of the edit box.
        QTest::newRow("url") << "url" << 703 << 350 << 29 << 14 << 49 << 40;
        QTest::newRow("memo") << "memo" << 703 << 400 << 230 << 10 << 250 << 0;
        QTest::newRow("memo, narrow") << "memo" << 400 << -1 << 230 << 10 << 250 << 0;
        QTest::newRow("option list") << "combobox" << 703 << 127 << 21 << 10 << 41 << 0;
        QTest::newRow("date") << "date" << 703 << 127 << 27 << 13 << 47 << 0;
        QTest::newRow("time") << "time" << 703 << 127 << 27 << 13 << 47 << 0;
        QTest::newRow("date and time") << "datetime" << 703 << 230 << 27 << 13 << 47 << 0;
    }
    void EachKindPlacesItsCaptionAndEditor() {
        QFETCH(QString, type);
        QFETCH(int, boxWidth);
        QFETCH(int, editorWidth);
        QFETCH(int, editorHeight);
        QFETCH(int, captionTop);
        QFETCH(int, entryHeight);
        QFETCH(int, extraWidth);
        box_->resize(boxWidth, 650);
        TFieldEntryView* view = Show(Field("f", type.toStdString(), "a;b"), "");
        // With a single field titled "Title", the caption column is as wide as that title's
        // measured text.
        const int w = box_->CaptionWidth();
        QCOMPARE(w, TFieldEntryView::CaptionTextWidth("Title"));
        if (editorWidth < 0)
            editorWidth = boxWidth - 80 - w;

        // Editor x is the entry's 10-pixel left inset plus the caption width plus a 20-pixel gap.
        // The entry's width therefore adds 40 to caption and editor (both insets and the gap),
        // plus the url button's extra width.
        QCOMPARE(EditorOf(view)->geometry(), QRect(10 + w + 20, 10, editorWidth, editorHeight));
        QCOMPARE(view->CaptionLabel()->geometry(), QRect(10, captionTop, w, 21));
        // Captions are right-aligned so that their text ends next to the editor, and they use
        // 13-pixel Arial.
        QCOMPARE(view->CaptionLabel()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        QCOMPARE(view->size(), QSize(w + editorWidth + 40 + extraWidth, entryHeight));
        QCOMPARE(view->CaptionLabel()->font().family(), QString("Arial"));
        QCOMPARE(view->CaptionLabel()->font().pixelSize(), 13);
    }

    void TheUrlButtonSitsRightOfTheEditBox() {
        // Show's template argument casts the first entry view, so a null result means the datatype
        // built another kind of view.
        auto* view = Show<TUrlTextFieldEntryView>(Field("site", "url"), "example.com");
        QVERIFY(view);
        const QRect edit = view->Edit()->geometry();
        QCOMPARE(view->OpenButton()->geometry(), QRect(edit.x() + edit.width() + 10, 11, 30, 30));
        QVERIFY(view->OpenButton()->autoRaise());
    }

    // Datatype names are matched exactly. Other letter case, unknown names and the empty name all
    // fall back to a plain text entry. The kind column is the picker's kind as an integer: 0 date,
    // 1 time, 2 date and time, and -1 where the view has no picker.
    void TheDatatypeChoosesTheEntryView_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("kind");
        QTest::newRow("string") << "string"
                                << "TTextFieldEntryView" << -1;
        QTest::newRow("url") << "url"
                             << "TUrlTextFieldEntryView" << -1;
        QTest::newRow("password") << "password"
                                  << "TPasswordEntryView" << -1;
        QTest::newRow("memo") << "memo"
                              << "TTextViewEntryView" << -1;
        QTest::newRow("combobox") << "combobox"
                                  << "TComboBoxEntryView" << -1;
        QTest::newRow("date") << "date"
                              << "TDateTimeEntryView" << 0;
        QTest::newRow("time") << "time"
                              << "TDateTimeEntryView" << 1;
        QTest::newRow("datetime") << "datetime"
                                  << "TDateTimeEntryView" << 2;
        QTest::newRow("unknown") << "number"
                                 << "TTextFieldEntryView" << -1;
        QTest::newRow("empty") << ""
                               << "TTextFieldEntryView" << -1;
        QTest::newRow("Url") << "Url"
                             << "TTextFieldEntryView" << -1;
        QTest::newRow("PASSWORD") << "PASSWORD"
                                  << "TTextFieldEntryView" << -1;
        QTest::newRow("Memo") << "Memo"
                              << "TTextFieldEntryView" << -1;
        QTest::newRow("Date") << "Date"
                              << "TTextFieldEntryView" << -1;
    }
    void TheDatatypeChoosesTheEntryView() {
        QFETCH(QString, type);
        QFETCH(QString, view);
        QFETCH(int, kind);
        TFieldEntryView* entry = Show(Field("f", type.toStdString()), "");
        // Compares the Qt class name, so each view class needs its own meta-object for the exact
        // view to be told apart from its base.
        QCOMPARE(QString(entry->metaObject()->className()), view);
        if (kind >= 0)
            QCOMPARE(int(dynamic_cast<TDateTimeEntryView*>(entry)->Kind()), kind);
    }

    // The caption column is sized by the longer text the language file gives for "name", written
    // before Reload. Each label still shows the field's stored title, and every editor then starts
    // at w + 30.
    void CaptionsShowStoredTitlesInAColumnAsWideAsTheWidestTranslation() {
        folder_->WriteFile("languages/english.ini", "[Language]\nname=The holder's full name as printed\n");
        box_->Reload({Field("name", "string", "", "Name"), Field("user", "string", "", "User name")}, {});
        const int w = TFieldEntryView::CaptionTextWidth("The holder's full name as printed");
        QCOMPARE(box_->CaptionWidth(), w);
        QCOMPARE(box_->EntryViews()[0]->CaptionLabel()->text(), QString("Name"));
        QCOMPARE(box_->EntryViews()[1]->CaptionLabel()->text(), QString("User name"));
        for (TFieldEntryView* view : box_->EntryViews()) {
            QCOMPARE(view->CaptionLabel()->width(), w);
            QCOMPARE(EditorOf(view)->x(), w + 30);
        }
    }

    // Items follow the field order, not the order of the stored items, and names are matched with
    // letter case. The stored "Username" therefore does not fill "username", which collects an
    // empty value.
    void CollectValuesGivesOneItemPerFieldInFieldOrder() {
        const std::vector<TField> fields{Field("name", "string"), Field("username", "string"),
                                         Field("password", "password"), Field("notes", "memo")};
        // Stored in another order, one name in other letter case, one field without a value.
        box_->Reload(fields, {TValueItem("notes", "n"), TValueItem("Username", "wrong case"),
                              TValueItem("name", "Bank"), TValueItem("password", "pw")});
        const std::vector<TValueItem> items = box_->CollectValues();
        QCOMPARE(int(items.size()), 4);
        const char* const names[] = {"name", "username", "password", "notes"};
        const char* const values[] = {"Bank", "", "pw", "n"};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(items[i].Name, std::string(names[i]));
            QCOMPARE(items[i].Value, std::string(values[i]));
        }

        // Edits are read back; a new Reload replaces every entry view.
        dynamic_cast<TTextFieldEntryView*>(box_->EntryViews()[1])->Edit()->setText("alice");
        QCOMPARE(ValueOf(box_->CollectValues(), "username"), std::string("alice"));
        // Holds the old first view in a guarded pointer, which becomes null once Reload has
        // deleted that view.
        QPointer<TFieldEntryView> old = box_->EntryViews()[0];
        box_->Reload({Field("name", "string")}, {TValueItem("name", "Other")});
        QVERIFY(old.isNull());
        QCOMPARE(int(box_->CollectValues().size()), 1);
    }

    void LongAndUnusualTextsAreKeptWhole() {
        // A 40000-character value in a text, a memo and a password entry must come back
        // unshortened.
        const std::string longText(40000, 'x');
        const std::string memo = "first line\r\n\xC2\xA0indented\r\n\r\nlast";
        box_->Reload({Field("a", "string"), Field("b", "memo"), Field("c", "password")},
                     {TValueItem("a", longText), TValueItem("b", memo), TValueItem("c", longText)});
        const auto items = box_->CollectValues();
        QCOMPARE(ValueOf(items, "a"), longText);
        QCOMPARE(ValueOf(items, "b"), memo);
        QCOMPARE(ValueOf(items, "c"), longText);
        // The memo text splits into four blocks: the first line, the indented line, the empty line
        // between the two CRLF pairs, and "last".
        QCOMPARE(dynamic_cast<TTextViewEntryView*>(box_->EntryViews()[1])->Memo()->blockCount(), 4);
    }

    // Pressing Return in the memo is stored as CRLF, including the trailing one after the last
    // line.
    void MemoLinesAreJoinedByCarriageReturnAndLineFeed() {
        auto* view = Show<TTextViewEntryView>(Field("notes", "memo"), "");
        QTest::keyClicks(view->Memo(), "one");
        QTest::keyClick(view->Memo(), Qt::Key_Return);
        QTest::keyClicks(view->Memo(), "two");
        QTest::keyClick(view->Memo(), Qt::Key_Return);
        QCOMPARE(view->GetValue(), std::string("one\r\ntwo\r\n"));
        QCOMPARE(view->Memo()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(view->Memo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }

    // Options come from the field's placeholder split on ';'. Matching ignores letter case, but
    // the saved value is the option's own text, so "BUSINESS" selects index 2 and saves
    // "Business". Quotes around an option are dropped. With no value or an empty value the first
    // option is selected.
    void OptionListsSelectWithoutRegardToCaseAndSaveTheOptionsOwnText_data() {
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<QString>("stored"); // "<none>": no value item
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("saved");
        const QString accounts = "Checking;Savings;Business";
        QTest::newRow("no value: first option") << accounts << "<none>" << 0 << "Checking";
        QTest::newRow("empty value: first option") << accounts << "" << 0 << "Checking";
        QTest::newRow("same text") << accounts << "Savings" << 1 << "Savings";
        QTest::newRow("lower case") << accounts << "savings" << 1 << "Savings";
        QTest::newRow("upper case") << accounts << "BUSINESS" << 2 << "Business";
        QTest::newRow("quoted option") << "\"Credit Card\";Cash"
                                       << "credit card" << 0 << "Credit Card";
        QTest::newRow("empty option") << "a;;b"
                                      << "<none>" << 0 << "a";
        // No option matches: nothing is selected and the stored value is kept.
        QTest::newRow("no match keeps the value") << accounts << "Brokerage" << -1 << "Brokerage";
        // With no options the index is -1 and the value passes through unchanged, whether empty or
        // not.
        QTest::newRow("no options, no value") << ""
                                              << "<none>" << -1 << "";
        QTest::newRow("no options, a value") << ""
                                             << "kept" << -1 << "kept";
    }
    void OptionListsSelectWithoutRegardToCaseAndSaveTheOptionsOwnText() {
        QFETCH(QString, placeholder);
        QFETCH(QString, stored);
        QFETCH(int, selected);
        QFETCH(QString, saved);
        const TField field = Field("kind", "combobox", placeholder.toStdString());
        std::vector<TValueItem> values;
        if (stored != "<none>")
            values.emplace_back("kind", stored.toStdString());
        box_->Reload({field}, values);
        auto* view = dynamic_cast<TComboBoxEntryView*>(box_->EntryViews().at(0));
        QCOMPARE(view->ComboBox()->currentIndex(), selected);
        QVERIFY(!view->ComboBox()->isEditable());
        QCOMPARE(ValueOf(box_->CollectValues(), "kind"), saved.toStdString());
    }

    // Worked case: the text ' "Credit Card" ; Cash;;Other; ' gives four options. Spaces around
    // each part are trimmed and the quotes dropped. The empty part between the two ';' is kept as
    // an empty option, and the blank part after the last ';' is dropped.
    void OptionsAreListedByTheListRule() {
        auto* view =
            Show<TComboBoxEntryView>(Field("kind", "combobox", " \"Credit Card\" ; Cash;;Other; "), "Cash");
        QStringList shown;
        for (int i = 0; i < view->ComboBox()->count(); ++i)
            shown << view->ComboBox()->itemText(i);
        QCOMPARE(shown, (QStringList{"Credit Card", "Cash", "", "Other"}));
    }

    // The stored "Brokerage" matches no option and is kept only until an option is picked; after
    // that the picked option's text is the value.
    void PickingAnOptionReplacesAnUnmatchedValue() {
        auto* view = Show<TComboBoxEntryView>(Field("kind", "combobox", "Checking;Savings"), "Brokerage");
        view->ComboBox()->setCurrentIndex(1);
        QCOMPARE(view->GetValue(), std::string("Savings"));
    }

    // Values read back as stored: readable ones in the kind's format on a 24-hour clock,
    // unreadable and empty ones unchanged (no moment is invented).
    void PickersReadValuesBack_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("saved");
        QTest::newRow("date") << "date"
                              << "2024-02-29"
                              << "2024-02-29"
                              << "2024-02-29";
        QTest::newRow("date and time") << "datetime"
                                       << "2024-12-31 23:59:59"
                                       << "2024-12-31 23:59:59"
                                       << "2024-12-31 23:59:59";
        // A wall-clock time that some time zones skip for daylight saving must come back exactly
        // as written, not moved.
        QTest::newRow("daylight-saving gap") << "datetime"
                                             << "2024-03-31 02:30:00"
                                             << "2024-03-31 02:30:00"
                                             << "2024-03-31 02:30:00";
        QTest::newRow("time") << "time"
                              << "15:04:05"
                              << "15:04:05"
                              << "15:04:05";
        QTest::newRow("midnight") << "time"
                                  << "00:00:00"
                                  << "00:00:00"
                                  << "00:00:00";
        // A value in 12-hour form is shown and saved on the 24-hour clock, so 3:04:05 PM becomes
        // 15:04:05. A zone name after the time, short or long, is dropped.
        QTest::newRow("time, 12-hour form") << "time"
                                            << "3:04:05 PM"
                                            << "15:04:05"
                                            << "15:04:05";
        QTest::newRow("time with zone") << "time"
                                        << "3:04:05 PM CET"
                                        << "15:04:05"
                                        << "15:04:05";
        QTest::newRow("time, 24-hour with zone") << "time"
                                                 << "15:04:05 Central European Time"
                                                 << "15:04:05"
                                                 << "15:04:05";
        QTest::newRow("empty date") << "date"
                                    << ""
                                    << ""
                                    << "";
        QTest::newRow("empty time") << "time"
                                    << ""
                                    << ""
                                    << "";
        QTest::newRow("empty date and time") << "datetime"
                                             << ""
                                             << ""
                                             << "";
        // Values the kind's format cannot read stay in the picker's text and are saved as they
        // were. This includes a day that does not exist, such as 29 February 2023, and a date
        // without a time in a date-and-time field.
        QTest::newRow("unreadable date") << "date"
                                         << "31/12/2024"
                                         << "31/12/2024"
                                         << "31/12/2024";
        QTest::newRow("date without time") << "datetime"
                                           << "2024-12-31"
                                           << "2024-12-31"
                                           << "2024-12-31";
        QTest::newRow("impossible day") << "date"
                                        << "2023-02-29"
                                        << "2023-02-29"
                                        << "2023-02-29";
        QTest::newRow("unreadable time") << "time"
                                         << "soon"
                                         << "soon"
                                         << "soon";
    }
    void PickersReadValuesBack() {
        QFETCH(QString, type);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(QString, saved);
        auto* view = Show<TDateTimeEntryView>(Field("when", type.toStdString()), stored.toStdString());
        QCOMPARE(view->Picker()->text().trimmed(), shown);
        QCOMPARE(ValueOf(box_->CollectValues(), "when"), saved.toStdString());
    }

    // Each kind uses a fixed year-month-day or 24-hour format whatever the locale; only the
    // date-only picker opens a calendar.
    void PickersUseTheDisplayFormats_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("calendar");
        QTest::newRow("date") << "date"
                              << "yyyy-MM-dd" << true;
        QTest::newRow("time") << "time"
                              << "HH:mm:ss" << false;
        QTest::newRow("date and time") << "datetime"
                                       << "yyyy-MM-dd HH:mm:ss" << false;
    }
    void PickersUseTheDisplayFormats() {
        QFETCH(QString, type);
        QFETCH(QString, format);
        QFETCH(bool, calendar);
        auto* view = Show<TDateTimeEntryView>(Field("when", type.toStdString()), "");
        QCOMPARE(view->Picker()->displayFormat(), format);
        QCOMPARE(view->Picker()->calendarPopup(), calendar);
    }

    // A picker without a readable value takes one only when the user changes it.
    void ChangingAnEmptyPickerGivesItAValue_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("date") << "date"
                              << ""
                              << R"(^\d{4}-\d\d-\d\d$)";
        QTest::newRow("time") << "time"
                              << "not a time"
                              << R"(^\d\d:\d\d:\d\d$)";
        QTest::newRow("time empty") << "time"
                                    << ""
                                    << R"(^\d\d:\d\d:\d\d$)";
        QTest::newRow("datetime text") << "datetime"
                                       << "not a time"
                                       << R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)";
        QTest::newRow("date and time") << "datetime"
                                       << ""
                                       << R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)";
    }
    // Empty and unreadable values leave the picker blank. One Up key press while it has focus
    // gives it a moment in its kind's format, and the picker's text then equals the value read
    // back.
    void ChangingAnEmptyPickerGivesItAValue() {
        QFETCH(QString, type);
        QFETCH(QString, stored);
        QFETCH(QString, pattern);
        auto* view = Show<TDateTimeEntryView>(Field("when", type.toStdString()), stored.toStdString());
        QVERIFY(view->Picker()->IsBlank());
        view->Picker()->setFocus();
        QTest::keyClick(view->Picker(), Qt::Key_Up);
        QVERIFY(!view->Picker()->IsBlank());
        const QString value = QString::fromStdString(view->GetValue());
        QVERIFY2(QRegularExpression(pattern).match(value).hasMatch(), qPrintable(value));
        QCOMPARE(view->Picker()->text(), value);
    }

    void ChangingADateTakesThePickedDate() {
        auto* view = Show<TDateTimeEntryView>(Field("when", "datetime"), "2024-12-31 23:59:59");
        // The new moment is given in UTC, and its wall time comes back in the date-and-time
        // format: 2025-01-02 07:08:09.
        view->Picker()->setDateTime(QDateTime(QDate(2025, 1, 2), QTime(7, 8, 9), Qt::UTC));
        QCOMPARE(view->GetValue(), std::string("2025-01-02 07:08:09"));
    }

    void UrlButtonOpensTheAddress_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("opened"); // empty: nothing is opened
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("bare host") << "example.com"
                                   << "http://example.com";
        QTest::newRow("www") << "www.example.com"
                             << "www.example.com";
        QTest::newRow("www inside") << "mirror.example.com/www/"
                                    << "mirror.example.com/www/";
        QTest::newRow("http") << "http://example.com"
                              << "http://example.com";
        QTest::newRow("https") << "https://example.com/login"
                               << "https://example.com/login";
        // The test is case-sensitive.
        QTest::newRow("upper-case scheme") << "HTTPS://EXAMPLE.COM"
                                           << "http://HTTPS://EXAMPLE.COM";
    }
    void UrlButtonOpensTheAddress() {
        QFETCH(QString, text);
        QFETCH(QString, opened);
        QStringList seen;
        // The fake opener records every address and reports success. SetAddressOpener returns the
        // opener it replaces, which is put back before any comparison: a failing QCOMPARE returns
        // from the test at once and would otherwise leave the fake in place for later tests.
        const TAddressOpener previous = SetAddressOpener([&](const QString& address) {
            seen << address;
            return true;
        });
        auto* view = Show<TUrlTextFieldEntryView>(Field("site", "url"), text.toStdString());
        QTest::mouseClick(view->OpenButton(), Qt::LeftButton);
        SetAddressOpener(previous);
        QCOMPARE(seen, opened.isEmpty() ? QStringList{} : QStringList{opened});
        // Opening changes nothing in the field.
        QCOMPARE(view->GetValue(), text.toStdString());
    }

    void AUrlEditorWithoutItsPictureFailsToBuild() {
        // std::remove returns 0 when the file was deleted. Without the url button's picture the
        // box cannot build that entry, so Reload throws EFOpenError.
        QVERIFY(std::remove(folder_->File("images/button_url.bmp").c_str()) == 0);
        QVERIFY_THROWS_EXCEPTION(EFOpenError, box_->Reload({Field("site", "url")}, {}));
    }

    void TheBackgroundFillsTheBoxAndReturnsToTheTopOnResize() {
        const QString file =
            QString::fromStdString(Context().ImagesFolder + "credential_detial_view_bkg.bmp");
        box_->SetBackgroundImage(file);
        QCOMPARE(box_->BackgroundFile(), file);
        std::vector<TField> fields;
        for (int i = 0; i < 30; ++i)
            fields.push_back(Field("f" + std::to_string(i), "string"));
        box_->Reload(fields, {});
        // Scrolling to the bottom before the resize checks that the background is not carried
        // along with the content: after the resize to 600 by 500 it covers exactly the viewport,
        // starting at its top.
        box_->verticalScrollBar()->setValue(box_->verticalScrollBar()->maximum());
        box_->resize(600, 500);
        QCOMPARE(box_->BackgroundImage()->geometry(), box_->viewport()->rect());
        QCOMPARE(box_->BackgroundImage()->y(), 0);
        // Behind the panel, to its left: the picture.
        const QImage picture = Pixels(box_->BackgroundImage()->Picture().scaled(box_->viewport()->size()));
        QCOMPARE(Shown(box_->viewport()).pixelColor(5, 5), picture.pixelColor(5, 5));
    }

    void AScrollBarNarrowsThePanel() {
        std::vector<TField> fields;
        for (int i = 0; i < 30; ++i)
            fields.push_back(Field("f" + std::to_string(i), "string"));
        box_->Reload(fields, {});
        // Thirty 49-pixel entries with 20-pixel margins make a 1510-pixel panel, taller than the
        // 650-pixel box. A vertical scroll bar therefore appears and takes width from the
        // viewport, and the panel keeps its 20-pixel margins inside what is left.
        QCOMPARE(box_->ContentPanel()->height(), 20 + 30 * 49 + 20);
        QVERIFY(box_->verticalScrollBar()->isVisible());
        QVERIFY(box_->viewport()->width() < 703);
        QCOMPARE(box_->ContentPanel()->width(), box_->viewport()->width() - 40);
    }
};

// Supplies main, which creates the application object and runs the test slots.
QTEST_MAIN(FieldsBoxViewTest)
#include "FieldsBoxViewTest.moc"
