/*
 * Tests the password field of a fields box, together with the gauge and clipboard guard it uses. A
 * fixture supplies a program folder and a shown box. `Show` adds a password field with a given
 * value and returns its view. Generator options are read from the signed-in user's settings
 * document, which `SignIn` builds from name-value pairs. The tests cover layout, how the strength
 * rating maps to gauge progress and colour, the gauge's own range and drawing, generation success
 * and failure, and clearing a copied password from the clipboard after a configured delay.
 */
#include "FieldsBoxFixture.h"
#include "UiTestSupport.h"

#include "base/Errors.h"
#include "model/Setting.h"
#include "model/User.h"
#include "security/PasswordGenerator.h"
#include "session/ApplicationContext.h"
#include "views/ClipboardGuard.h"
#include "views/FieldsBoxView.h"
#include "views/Gauge.h"
#include "views/PNGButton.h"
#include "views/PasswordEntryView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace {

// Gauge colours for rising strength. The red is (0xFE, 0, 0), not pure red.
const QColor kRed(0xFE, 0x00, 0x00);
const QColor kGold(0xFF, 0xD7, 0x00);
const QColor kYellowGreen(0xAC, 0xFF, 0x2F);
const QColor kGreen(0x00, 0x7F, 0x00);

// A settings document with one section holding the given items.
std::unique_ptr<TSetting> Settings(const std::map<std::string, std::string>& items) {
    // Builds a page holding one section, and that section holds the items.
    std::string json =
        R"({"pages":[{"title":"Password Generator","sections":[{"header":"","footer":"","items":[)";
    bool first = true;
    // The map yields items in key order. `first` keeps a comma from appearing before the first
    // item.
    for (const auto& [name, value] : items) {
        // Names and values are pasted in without escaping, so they must not contain quotes or
        // backslashes. For example, ("number", "1") becomes an item named number of input type
        // switch with default value 1.
        json += std::string(first ? "" : ",") + R"({"name":")" + name +
                R"(","title":"","inputtype":"switch",)" + R"("defaultvalue":")" + value + "\"}";
        first = false;
    }
    return std::make_unique<TSetting>(json + "]}]}]}");
}

// Replaces the context's current user with one holding only these settings. Each test's settings
// therefore stand alone.
void SignIn(const std::map<std::string, std::string>& items) {
    auto user = std::make_unique<TUser>();
    user->Settings = Settings(items);
    Context().CurrentUser = std::move(user);
}

QColor Inverse(const QColor& color) {
    // XOR with 0x00FFFFFF flips the three colour bytes and keeps the alpha byte. For example,
    // green (0, 0x7F, 0) becomes (0xFF, 0x80, 0xFF), and white becomes black.
    return QColor(QRgb(color.rgb() ^ 0x00FFFFFF));
}

} // namespace

class PasswordEntryViewTest : public QObject, FieldsBoxFixture {
    Q_OBJECT

    TPasswordEntryView* Show(const std::string& value) {
        return FieldsBoxFixture::Show<TPasswordEntryView>(Field("password", "password", "", "Password"),
                                                          value);
    }

private slots:
    // `QVERIFY` returns from `init` on failure, and Qt then skips the test function.
    void init() { QVERIFY(ShowBox()); }
    void cleanup() { DropBox(); }

    void TheEditorButtonAndGaugeArePlacedByTheirRules() {
        // Overrides the button and strength label texts with a language file, so the test can tell
        // them from built-in defaults.
        folder_->WriteFile("languages/english.ini", "[Language]\nGenerate=Make one\nStrength=Quality\n");
        TPasswordEntryView* view = Show("secret");
        // Caption width of the box. Everything to its right is placed relative to it.
        const int w = box_->CaptionWidth();
        QCOMPARE(view->Edit()->geometry(), QRect(w + 30, 10, 350, 29));
        QCOMPARE(view->Edit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(view->CaptionLabel()->geometry(), QRect(10, 14, w, 21));

        TPNGButton* button = view->GenerateButton();
        QCOMPARE(button->CaptionDefault(), QString("Make one"));
        // The button is as wide as its caption plus 20 pixels of padding.
        const int buttonWidth = QFontMetrics(button->FontDefault().Font).horizontalAdvance("Make one") + 20;
        // The button starts 10 pixels to the right of the 350-wide editor.
        QCOMPARE(button->geometry(), QRect(w + 30 + 350 + 10, 9, buttonWidth, 25));
        QCOMPARE(button->FontDefault().Color, QColor(Qt::white));
        QCOMPARE(button->FontPress().Color, QColor(Qt::white));
        QVERIFY(button->Stretch());
        QCOMPARE(Pixels(button->PictureDefault()),
                 Pixels(QString::fromStdString(Context().ImagesFolder + "button_blue.png")));
        QCOMPARE(Pixels(button->PicturePress()),
                 Pixels(QString::fromStdString(Context().ImagesFolder + "button_blue_highlighted.png")));
        // No hot picture is set, so hovering falls back to the default picture.
        QVERIFY(button->PictureHot().isNull());

        QCOMPARE(view->Gauge()->geometry(), QRect(w + 30, 59, 200, 17));
        QCOMPARE(view->StrengthLabel()->text(), QString("Quality"));
        QCOMPARE(view->StrengthLabel()->geometry(), QRect(10, 57, w, 21));
        // w + 350 + buttonWidth + 40 equals the button's right edge, w + 30 + 350 + 10 +
        // buttonWidth. The view ends exactly at the button.
        QCOMPARE(view->size(), QSize(w + 350 + buttonWidth + 40, 96));
        // The content panel adds 20 pixels above and below the 96-high view: 20 + 96 + 20 = 136.
        QCOMPARE(box_->ContentPanel()->height(), 20 + 96 + 20);
    }

    // The gauge follows every change of the text, typed or set.
    void TheGaugeShowsTheRatingOfTheText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("progress");
        QTest::addColumn<QColor>("color");
        // An empty text rates 0 and shows red.
        QTest::newRow("empty") << "" << 0 << kRed;
        QTest::newRow("exactly a quarter") << "abc-de" << 25 << kRed;
        // One more letter crosses the quarter boundary: 26 shows gold, while exactly 25 stays red.
        QTest::newRow("just above a quarter") << "abcd-ef" << 26 << kGold;
        QTest::newRow("six capitals") << "ABCDEF" << 37 << kGold;
        QTest::newRow("mixed, half up to even") << "Abcdefg1" << 72 << kYellowGreen;
        QTest::newRow("strongest") << "Abcdefg1!" << 100 << kGreen;
    }
    void TheGaugeShowsTheRatingOfTheText() {
        QFETCH(QString, text);
        QFETCH(int, progress);
        QFETCH(QColor, color);
        // Once as a stored value passed to `Show`, once typed key by key into an empty field. Both
        // paths must give the same gauge.
        TPasswordEntryView* stored = Show(text.toStdString());
        QCOMPARE(stored->Gauge()->Progress(), progress);
        QCOMPARE(stored->Gauge()->ForeColor(), color);

        TPasswordEntryView* typed = Show("");
        QTest::keyClicks(typed->Edit(), text);
        QCOMPARE(typed->Gauge()->Progress(), progress);
        QCOMPARE(typed->Gauge()->ForeColor(), color);
        // Typed text also becomes the field's value.
        QCOMPARE(typed->GetValue(), text.toStdString());
    }

    void RatingsMapToColoursAndWholePercents() {
        // An arbitrary colour that should come back unchanged for a strength above 1.
        const QColor current(1, 2, 3);
        const struct {
            double strength;
            QColor color;
        } colours[] = {{0, kRed},     {0.25, kRed},         {std::nextafter(0.25, 1.0), kGold},
                       {0.5, kGold},  {0.75, kYellowGreen}, {1, kGreen},
                       {1.5, current}};
        for (const auto& row : colours)
            QCOMPARE(TPasswordEntryView::StrengthColor(row.strength, current), row.color);
        // Halves go to the even neighbour.
        const struct {
            double strength;
            int progress;
        } percents[] = {{0.125, 12}, {0.375, 38}, {0.625, 62}, {0.875, 88}, {0.2501, 25}, {1, 100}};
        for (const auto& row : percents)
            QCOMPARE(TPasswordEntryView::StrengthProgress(row.strength), row.progress);
    }

    void GaugeDefaults() {
        TGauge gauge;
        // A fresh gauge counts 0 to 100, starts at 0, draws a horizontal bar with text and a
        // single border, and is 100x100.
        QCOMPARE(gauge.MinValue(), 0);
        QCOMPARE(gauge.MaxValue(), 100);
        QCOMPARE(gauge.Progress(), 0);
        QCOMPARE(gauge.Kind(), TGaugeKind::gkHorizontalBar);
        QVERIFY(gauge.ShowText());
        QCOMPARE(gauge.BorderStyle(), TGaugeBorderStyle::bsSingle);
        QCOMPARE(gauge.ForeColor(), QColor(Qt::black));
        QCOMPARE(gauge.BackColor(), QColor(Qt::white));
        QCOMPARE(gauge.size(), QSize(100, 100));
    }

    void GaugeKeepsProgressInItsRange() {
        TGauge gauge;
        // Values outside the range are clamped, not refused: 150 becomes 100 and -5 becomes 0.
        gauge.SetProgress(150);
        QCOMPARE(gauge.Progress(), 100);
        gauge.SetProgress(-5);
        QCOMPARE(gauge.Progress(), 0);

        gauge.SetProgress(80);
        // Lowering the maximum below the current progress pulls the progress down with it: 80
        // becomes 50.
        gauge.SetMaxValue(50);
        QCOMPARE(gauge.Progress(), 50);
        gauge.SetMinValue(40);
        gauge.SetProgress(0);
        // With the minimum at 40, a progress of 0 is clamped up to 40.
        QCOMPARE(gauge.Progress(), 40);

        // A minimum above the maximum, or the reverse, is refused and changes nothing.
        QVERIFY_THROWS_EXCEPTION(EGaugeRangeError, gauge.SetMinValue(51));
        // Each refused call leaves the minimum, maximum and progress exactly as before, which the
        // three checks below show.
        QVERIFY_THROWS_EXCEPTION(EGaugeRangeError, gauge.SetMaxValue(39));
        QCOMPARE(gauge.MinValue(), 40);
        QCOMPARE(gauge.MaxValue(), 50);
        QCOMPARE(gauge.Progress(), 40);
    }

    void GaugePercentage_data() {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("percent");
        // Percent is (progress - min) / (max - min) with the fraction dropped. For example, (20 -
        // 10) / (30 - 10) = 50, and 2 / 3 gives 66.
        QTest::newRow("plain") << 0 << 100 << 42 << 42;
        QTest::newRow("offset range") << 10 << 30 << 20 << 50;
        QTest::newRow("whole part") << 0 << 3 << 2 << 66;
        // A range of zero width gives 0 instead of dividing by zero.
        QTest::newRow("empty range") << 5 << 5 << 5 << 0;
        QTest::newRow("negative range") << -100 << 100 << 0 << 50;
        // The span INT_MAX - INT_MIN does not fit in an int. This row only passes if the
        // percentage is computed without overflowing.
        QTest::newRow("widest range") << INT_MIN << INT_MAX << INT_MAX << 100;
    }
    void GaugePercentage() {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, progress);
        QFETCH(int, percent);
        TGauge gauge;
        // The maximum is set before the minimum for every row.
        gauge.SetMaxValue(max);
        gauge.SetMinValue(min);
        gauge.SetProgress(progress);
        QCOMPARE(gauge.PercentDone(), percent);
    }

    void AHalfFullBarFillsHalfTheInnerWidth() {
        TGauge gauge;
        gauge.resize(200, 17);
        gauge.SetForeColor(kGold);
        // Text is turned off so only the bar and border are drawn.
        gauge.SetProgress(50);
        gauge.SetShowText(false);
        QImage picture = gauge.Picture();
        // The single border is one black pixel on each side, so the inner width is 198 and half of
        // it fills x = 1 to 99.
        QCOMPARE(picture.pixelColor(0, 8), QColor(Qt::black));
        QCOMPARE(picture.pixelColor(199, 8), QColor(Qt::black));
        QCOMPARE(picture.pixelColor(100, 0), QColor(Qt::black));
        QCOMPARE(picture.pixelColor(1, 1), kGold);
        QCOMPARE(picture.pixelColor(99, 15), kGold);
        // x = 100 is the first unfilled inner column, shown in the white back colour.
        QCOMPARE(picture.pixelColor(100, 1), QColor(Qt::white));
        QCOMPARE(picture.pixelColor(198, 15), QColor(Qt::white));

        // Without a border the full 200-pixel width counts. Half then fills x = 0 to 99 from the
        // top row to the bottom row.
        gauge.SetBorderStyle(TGaugeBorderStyle::bsNone);
        picture = gauge.Picture();
        QCOMPARE(picture.pixelColor(0, 0), kGold);
        QCOMPARE(picture.pixelColor(99, 16), kGold);
        QCOMPARE(picture.pixelColor(100, 16), QColor(Qt::white));
    }

    // The percentage is drawn by exclusive-or: the inverse of the bar over the bar, the inverse
    // of the background over the background, and nothing else.
    void ThePercentageInvertsWhatLiesBeneathIt() {
        TGauge gauge;
        gauge.resize(200, 17);
        // Uses the field's entry font, so the text drawn here matches the gauge inside the
        // password view.
        gauge.setFont(TFieldEntryView::EntryFont());
        gauge.SetForeColor(kGreen);
        gauge.SetProgress(50);
        const QImage picture = gauge.Picture();
        bool overBar = false;
        bool overBackground = false;
        // Scans only the inner area inside the one-pixel border.
        for (int y = 1; y < 16; ++y) {
            for (int x = 1; x < 199; ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                // At 50%, the bar covers x below 100 and the white background covers the rest.
                const QColor beneath = x < 100 ? kGreen : QColor(Qt::white);
                QVERIFY(pixel == beneath || pixel == Inverse(beneath));
                overBar |= x < 100 && pixel == Inverse(kGreen);
                // Finding black proves inverted text over the white background, just as the
                // inverted green proves text over the bar.
                overBackground |= x >= 100 && pixel == QColor(Qt::black);
            }
        }
        QVERIFY(overBar);
        QVERIFY(overBackground);
        // What the screen shows is that picture.
        gauge.show();
        QVERIFY(QTest::qWaitForWindowExposed(&gauge));
        // Compares the shown widget with `Picture`, so painting goes through the same drawing
        // path.
        QCOMPARE(Shown(&gauge), picture);
    }

    void GenerateWithOnlyDigitsFillsTheBoxAndRatesIt() {
        // Only digits are enabled. "false" is accepted as an off value just like "0".
        SignIn({{"passwordlength", "12"},
                {"number", "1"},
                {"lowercasecharacter", "0"},
                {"uppercasecharacter", "false"},
                {"punctuation", "0"}});
        TPasswordEntryView* view = Show("old");
        // A real click on the generate button replaces the old value.
        QTest::mouseClick(view->GenerateButton(), Qt::LeftButton);
        const QString text = view->Edit()->text();
        QVERIFY2(QRegularExpression("^[0-9]{12}$").match(text).hasMatch(), qPrintable(text));
        // The gauge rates the new text through the same strength and progress functions the tests
        // above pin down.
        QCOMPARE(view->Gauge()->Progress(),
                 TPasswordEntryView::StrengthProgress(TPasswordGenerator::Strength(text.toStdString())));
        QCOMPARE(view->GetValue(), text.toStdString());
    }

    // Items the user's document lacks come from the default document (length 16, all classes).
    void MissingGeneratorItemsComeFromTheDefaultDocument_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("pattern");
        // The user document has class switches but no length, so the length of 16 comes from the
        // default document.
        QTest::newRow("no length") << true << "^[0-9]{16}$";
        // With no user signed in, every item comes from the defaults: 16 characters, all from
        // printable ASCII '!' to '~'.
        QTest::newRow("no user") << false << "^[!-~]{16}$";
    }
    void MissingGeneratorItemsComeFromTheDefaultDocument() {
        QFETCH(bool, signedIn);
        QFETCH(QString, pattern);
        if (signedIn)
            SignIn({{"number", "1"},
                    {"lowercasecharacter", "0"},
                    {"uppercasecharacter", "0"},
                    {"punctuation", "0"}});
        // Calls `GeneratePassword` directly rather than through the button, so the result is read
        // straight after it returns.
        TPasswordEntryView* view = Show("");
        view->GeneratePassword();
        QVERIFY2(QRegularExpression(pattern).match(view->Edit()->text()).hasMatch(),
                 qPrintable(view->Edit()->text()));
    }

    // A failed generation keeps the text and the gauge.
    void BadGeneratorSettingsFailAndKeepTheText_data() {
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("message");
        // A length that is not an integer fails with the conversion message.
        QTest::newRow("length not a number") << "twelve"
                                             << "1"
                                             << "'twelve' is not a valid integer value";
        QTest::newRow("length with a fraction") << "12.5"
                                                << "1"
                                                << "'12.5' is not a valid integer value";
        QTest::newRow("class not a yes/no") << "12"
                                            << "maybe"
                                            << "'maybe' is not a valid boolean value";
        // All classes off is refused before anything is generated.
        QTest::newRow("no class") << "12"
                                  << "0"
                                  << "No character class is selected for the password";
    }
    void BadGeneratorSettingsFailAndKeepTheText() {
        QFETCH(QString, length);
        QFETCH(QString, number);
        QFETCH(QString, message);
        SignIn({{"passwordlength", length.toStdString()},
                {"number", number.toStdString()},
                {"lowercasecharacter", "0"},
                {"uppercasecharacter", "0"},
                {"punctuation", "0"}});
        // "Abcdefg1" rates 72, as in the gauge rows above, so an unchanged gauge shows as 72.
        TPasswordEntryView* view = Show("Abcdefg1");
        QString raised;
        try {
            view->GeneratePassword();
        } catch (const Exception& error) {
            raised = QString::fromStdString(error.Message());
        }
        QCOMPARE(raised, message);
        QCOMPARE(view->Edit()->text(), QString("Abcdefg1"));
        QCOMPARE(view->Gauge()->Progress(), 72);
    }

    void ClipboardDelayComesFromTheConfiguration_data() {
        QTest::addColumn<QString>("setting"); // "<none>": no key
        QTest::addColumn<int>("delay");
        // The delay is in milliseconds. A missing key falls back to 30 seconds.
        QTest::newRow("missing") << "<none>" << 30000;
        QTest::newRow("seconds") << "90" << 90000;
        // Seconds may be fractional: 0.25 seconds gives 250 milliseconds.
        QTest::newRow("fraction") << "0.25" << 250;
        // Zero turns clearing off rather than falling back to the default.
        QTest::newRow("off") << "0" << 0;
        // Malformed and negative values both fall back to 30000, like a missing key.
        QTest::newRow("malformed") << "soon" << 30000;
        QTest::newRow("negative") << "-1" << 30000;
    }
    void ClipboardDelayComesFromTheConfiguration() {
        QFETCH(QString, setting);
        QFETCH(int, delay);
        folder_->WriteFile("tessarine.ini",
                           setting == "<none>" ? ""
                                               : "[Clipboard]\nclearseconds=" + setting.toStdString() + "\n");
        QCOMPARE(TClipboardGuard::ClearDelay(), delay);
    }

    void TheInstalledConfigurationClearsAfterThirtySeconds() {
        // With the folder as the fixture leaves it, the delay is the 30-second default.
        QCOMPARE(TClipboardGuard::ClearDelay(), 30000);
    }

    void ACopiedPasswordLeavesTheClipboardAfterItsTime_data() {
        QTest::addColumn<int>("key");
        // Copy and cut both put the password on the clipboard, and both must start the clearing
        // timer.
        QTest::newRow("copy") << int(Qt::Key_C);
        QTest::newRow("cut") << int(Qt::Key_X);
    }
    void ACopiedPasswordLeavesTheClipboardAfterItsTime() {
        QFETCH(int, key);
        // A 0.2-second delay keeps the test short. The 5-second wait below leaves ample margin.
        folder_->WriteFile("tessarine.ini", "[Clipboard]\nclearseconds=0.2\n");
        TPasswordEntryView* view = Show("Tr0ub4dor&3");
        view->Edit()->setFocus();
        view->Edit()->selectAll();
        QTest::keyClick(view->Edit(), Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString("Tr0ub4dor&3"));
        // Right after the copy, a clear must be scheduled while the text is still there.
        QVERIFY(TClipboardGuard::ClearPending());
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::clipboard()->text().isEmpty(), 5000);
    }

    void CopyingFromTheContextMenuIsClearedToo() {
        folder_->WriteFile("tessarine.ini", "[Clipboard]\nclearseconds=0.2\n");
        TPasswordEntryView* view = Show("correct horse");
        view->Edit()->selectAll();
        // Showing the context menu blocks inside `sendEvent`. This zero-delay timer runs within
        // the menu's own event loop, triggers its Copy entry and closes the menu so `sendEvent`
        // returns.
        QTimer::singleShot(0, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // If no popup appeared, nothing is triggered, and the clipboard check below fails
            // instead of hanging.
            if (!menu)
                return;
            // The entry is matched by the start of its text, so a shortcut hint after the label
            // does not matter.
            for (QAction* action : menu->actions())
                if (action->text().startsWith("&Copy"))
                    action->trigger();
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                view->Edit()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(view->Edit(), &event);
        QCOMPARE(QApplication::clipboard()->text(), QString("correct horse"));
        QVERIFY(TClipboardGuard::ClearPending());
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::clipboard()->text().isEmpty(), 5000);
    }

    void SomethingCopiedSinceIsLeftAlone() {
        folder_->WriteFile("tessarine.ini", "[Clipboard]\nclearseconds=0.2\n");
        TPasswordEntryView* view = Show("Tr0ub4dor&3");
        view->Edit()->selectAll();
        QTest::keyClick(view->Edit(), Qt::Key_C, Qt::ControlModifier);
        // New clipboard text from elsewhere replaces the password before the delay runs out.
        QApplication::clipboard()->setText("a shopping list");
        // The pending clear is dropped rather than carried out, so the newer text survives past
        // the delay.
        QTRY_VERIFY_WITH_TIMEOUT(!TClipboardGuard::ClearPending(), 5000);
        QCOMPARE(QApplication::clipboard()->text(), QString("a shopping list"));
    }

    void ClearingOffKeepsTheCopy() {
        folder_->WriteFile("tessarine.ini", "[Clipboard]\nclearseconds=0\n");
        TPasswordEntryView* view = Show("Tr0ub4dor&3");
        view->Edit()->selectAll();
        QTest::keyClick(view->Edit(), Qt::Key_C, Qt::ControlModifier);
        // With clearing off, no timer is started and the copied text stays.
        QVERIFY(!TClipboardGuard::ClearPending());
        QCOMPARE(QApplication::clipboard()->text(), QString("Tr0ub4dor&3"));
    }
};

QTEST_MAIN(PasswordEntryViewTest)
#include "PasswordEntryViewTest.moc"
