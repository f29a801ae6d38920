/*
 * Checks the main window's start-up state against a fresh program folder. Each test function gets
 * its own `ProgramFolder`, and `Open` builds a `TMainForm` from that folder's path, shows it and
 * waits until it is exposed. The tests then read the window's widgets directly: their geometry,
 * parents, pictures, texts and focus order. Helpers in the anonymous namespace identify which tab
 * icon each button shows and record message boxes instead of showing them. The creation-failure
 * test instead calls `CreateMainForm` and checks that the error is shown and no window is left
 * behind.
 */
#include "UiTestSupport.h"

#include "app/Application.h"
#include "app/MainForm.h"
#include "app/MessageBox.h"
#include "base/IniFile.h"
#include "base/SQLiteDatabase.h"
#include "model/ApplicationPreference.h"
#include "session/ApplicationContext.h"
#include "support/ProgramFolder.h"
#include "views/CredentialGroupTableView.h"
#include "views/CredentialTableView.h"
#include "views/FieldsBoxView.h"
#include "views/Glass.h"
#include "views/Image.h"
#include "views/PNGButton.h"
#include "views/PlaceholderEdit.h"
#include "views/SettingDetailsTableView.h"
#include "views/TableView.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QtTest>

#include <filesystem>
#include <memory>

namespace {

// The folder string is joined straight to the name, so the name is a bare file name inside the
// images folder.
QString ImageFile(const std::string& name) {
    return QString::fromStdString(Context().ImagesFolder + name);
}

// Builds the file name of a tab icon. For example, index 2 when selected gives
// `tab_icon_selected_2.bmp`, and index 2 when plain gives `tab_icon_2.bmp`.
QString TabIcon(int index, bool selected) {
    return ImageFile((selected ? "tab_icon_selected_" : "tab_icon_") + std::to_string(index) + ".bmp");
}

// Which tab icons the four buttons show: 's' selected, 'p' plain, '?' neither.
QString TabIconsShown(const TMainForm& form) {
    // Builds one letter per button, in button order. For example, with the first tab active and
    // all icons present, the result is "sppp".
    QString shown;
    for (int i = 0; i < 4; ++i) {
        const QImage picture = Pixels(form.TabBarButtons[i]->Picture());
        // Compares pixels rather than file names, so only the picture the button draws counts. A
        // picture matching neither icon file gives '?'.
        shown += picture == Pixels(TabIcon(i, true)) ? 's' : picture == Pixels(TabIcon(i, false)) ? 'p' : '?';
    }
    return shown;
}

// Records the message boxes the program asks for and answers each with OK.
struct BoxRecorder {
    // Every request, in the order it was made, so a test can check the count, icon, title and
    // text.
    QList<TMessageBoxRequest> Requests;
    // The hook that was installed before, put back by the destructor so later tests get the usual
    // behaviour.
    TMessageBoxHook previous;
    BoxRecorder() {
        // Answering OK at once means no modal box waits for a user and blocks the test.
        previous = SetMessageBoxHook([this](const TMessageBoxRequest& request) {
            Requests << request;
            return QMessageBox::Ok;
        });
    }
    ~BoxRecorder() { SetMessageBoxHook(previous); }
};

// A tray popup menu is its own top-level widget, so it is looked for by object name as well as the
// form itself.
bool AnyMainWindowLeft() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<TMainForm*>(widget) || widget->objectName() == "TrayIconPopupMenu")
            return true;
    }
    return false;
}

} // namespace

class MainFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFolder> folder_;
    // Reset before `folder_` in `cleanup`, so the form never outlives the folder it was built
    // from.
    std::unique_ptr<TMainForm> form_;

    // The form reads its files from the folder's path. Waiting for exposure makes sure geometry
    // and painted pixels are final before any test reads them.
    void Open() {
        form_ = std::make_unique<TMainForm>(folder_->Path());
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }

private slots:
    // A new folder for every test function, so files one test writes or removes never reach the
    // next.
    void init() { folder_ = std::make_unique<ProgramFolder>(); }
    // Tears down in the reverse order of creation: form first, then folder.
    void cleanup() {
        form_.reset();
        folder_.reset();
    }

    void OpensOnTheLoginPanel() {
        Open();
        TMainForm& form = *form_;
        // The caption carries the running version, which the version test also relies on.
        QCOMPARE(form.windowTitle(), QString("Tessarine V1.8.2"));
        QCOMPARE(form.size(), QSize(1024, 748));
        // Equal minimum and maximum sizes make the window fixed-size. Together with the missing
        // maximise hint, it cannot be resized.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);

        // Only the login panel is seen: every point of the client area belongs to it.
        QCOMPARE(form.LoginPanel->geometry(), QRect(0, 0, 1024, 748));
        // Samples a grid of points, every 17 pixels down and every 31 across. Any point whose
        // child is not the login panel or inside it fails, and the failure names that widget.
        for (int y = 0; y < 748; y += 17)
            for (int x = 0; x < 1024; x += 31) {
                QWidget* at = form.childAt(x, y);
                QVERIFY2(at == form.LoginPanel || form.LoginPanel->isAncestorOf(at),
                         qPrintable(at->objectName()));
            }

        // The page control has no tab strip to show; its pages fill the area above the tab bar.
        for (QTabBar* bar : form.findChildren<QTabBar*>())
            QVERIFY(!bar->isVisible());
        // Index 0 is the Vault page. The tab test shows indexes 1 to 3 belong to the Settings,
        // Dashboard and About buttons.
        QCOMPARE(form.MainPageControl->currentIndex(), 0);
        // The page control sits at (-4, -27), so the sheet's own offset inside it is (4, 27). That
        // puts the sheet exactly at the form's origin.
        QCOMPARE(QRect(form.TabSheet1->mapTo(&form, QPoint(0, 0)), form.TabSheet1->size()),
                 QRect(0, 0, 1024, 698));

        // Behind it the Vault page shows the group list; the credential list waits out of sight.
        const QRect column = form.CredentialLeftContainerPanel->rect();
        // The left column is 320 wide. The credential list and search panel are placed at x = 320
        // inside it, so they lie outside its visible rectangle.
        QCOMPARE(column.width(), 320);
        QVERIFY(!column.intersects(form.CredentialTableView->geometry()));
        QVERIFY(!column.intersects(form.SearchCredentialPanel->geometry()));
        // Each control that only appears after sign-in or during an action must start hidden. A
        // failure names the control.
        for (QWidget* hidden : std::initializer_list<QWidget*>{
                 form.BackToCredentialGroupTableViewButton, form.SortingSegmentControlPanel,
                 form.AddCredentialButton, form.ClearSearchBarButton, form.SaveCredentialButton,
                 form.DeleteCredentialButton, form.FieldsBoxView, form.SavedProgressHud,
                 form.ManualSyncingHud, form.SharePopoverView, form.LoginProgressHud})
            QVERIFY2(hidden->isHidden(), qPrintable(hidden->objectName()));

        // Only the first button, Vault, shows its selected icon.
        QCOMPARE(TabIconsShown(form), QString("sppp"));
        QVERIFY(form.EmailTextField->ShowingPlaceholder());
        QVERIFY(form.PasswordTextField->IsPasswordEdit());
        // The password field shows its placeholder as readable text rather than echo dots while it
        // is empty.
        QCOMPARE(form.PasswordTextField->displayText(), QString("Master Password"));
        // Tab order on the login panel runs from the checkbox to the e-mail field and then to the
        // password field.
        QCOMPARE(form.RememberEmailCheckBox->nextInFocusChain(), form.EmailTextField);
        QCOMPARE(form.EmailTextField->nextInFocusChain(), form.PasswordTextField);
    }

    // Controls carry their layout names; each sits in its parent at its place.
    void ControlsAreWhereTheLayoutPutsThem_data() {
        // The row's tag is the control's object name. Only the parent name and geometry go into
        // columns.
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        // Geometries are relative to the named parent. Negative values, as for the page control,
        // place the control partly outside its parent.
        const struct {
            const char* name;
            const char* parent;
            QRect geometry;
        } rows[] = {
            {"MainPageControl", "MainForm", {-4, -27, 1032, 730}},
            {"bottomTabBarPanel", "MainForm", {0, 696, 1024, 52}},
            {"CredentialLeftTitleBarPanel", "CredentialLeftContainerPanel", {0, 0, 320, 44}},
            {"CredentialNavigationBarTitleLabelShadow", "CredentialLeftTitleBarPanel", {79, 11, 178, 20}},
            {"CredentialNavigationBarTitleLabel", "CredentialLeftTitleBarPanel", {79, 10, 178, 20}},
            {"BackToCredentialGroupTableViewButton", "CredentialLeftTitleBarPanel", {9, 8, 54, 30}},
            {"SortingSegmentControlPanel", "CredentialLeftTitleBarPanel", {73, 7, 195, 30}},
            {"SortByAlphabeticButton", "SortingSegmentControlPanel", {0, 0, 98, 30}},
            {"SortByMostViewButton", "SortingSegmentControlPanel", {98, 0, 97, 30}},
            {"AddCredentialButton", "CredentialLeftTitleBarPanel", {277, 7, 33, 29}},
            {"CredentialGroupTableView", "CredentialLeftContainerPanel", {0, 44, 320, 655}},
            {"SearchCredentialPanel", "CredentialLeftContainerPanel", {320, 44, 320, 44}},
            {"SearchCredentialTextField", "SearchCredentialPanel", {40, 16, 239, 20}},
            {"ClearSearchBarButton", "SearchCredentialPanel", {284, 13, 19, 19}},
            {"CredentialTableView", "CredentialLeftContainerPanel", {320, 88, 320, 611}},
            {"CredentialRightContainerPanel", "TabSheet1", {320, 0, 704, 698}},
            {"DetailBackgroundImage", "CredentialRightContainerPanel", {0, 44, 703, 650}},
            {"DetailToolBarTitleLabel", "CredentialRightTitleBarPanel", {24, 10, 553, 20}},
            {"SaveCredentialButton", "CredentialRightTitleBarPanel", {594, 5, 50, 30}},
            {"DeleteCredentialButton", "CredentialRightTitleBarPanel", {656, 5, 36, 29}},
            {"FieldsBoxView", "CredentialRightContainerPanel", {1, 44, 703, 650}},
            {"SavedProgressHudTickImage", "SavedProgressHud", {16, 0, 138, 100}},
            {"SavedProgressHudTextLabel", "SavedProgressHud", {24, 105, 129, 32}},
            {"SettingNavigationBarTitleLabel", "SettingLeftTitleBarPanel", {79, 10, 178, 24}},
            {"SettingPageTableView", "SettingLeftContainerPanel", {0, 44, 320, 654}},
            {"SettingDetailsTableView", "SettingRightContainerPanel", {0, 44, 704, 654}},
            {"ManualSyncingHudSpinnerImage", "ManualSyncingHud", {40, 10, 90, 90}},
            {"DashboardTitleLabel", "DashboardBackgroundImage", {26, 77, 353, 65}},
            {"MasterPasswordStrengthLabel", "DashboardBackgroundImage", {76, 371, 310, 19}},
            {"ChangePasswordButton", "DashboardBackgroundImage", {408, 369, 90, 25}},
            {"LearnMoreButton", "DashboardBackgroundImage", {351, 640, 147, 25}},
            {"AboutShareButton", "AboutBackgroundImage", {730, 488, 232, 56}},
            {"ShareCancelButton", "SharePopoverView", {6, 192, 273, 43}},
            {"TabBarBkgImage", "bottomTabBarPanel", {1, 1, 1022, 50}},
            {"DashboardTabBarButtonPanel", "bottomTabBarPanel", {516, 3, 76, 44}},
            {"AboutTabBarButton", "AboutTabBarButtonPanel", {0, 0, 76, 46}},
            {"BackgroundImage", "LoginPanel", {1, 1, 1022, 746}},
            {"EmailTextField", "LoginPanel", {346, 343, 325, 24}},
            {"PasswordTextField", "LoginPanel", {346, 401, 325, 24}},
            {"RememberEmailCheckBox", "LoginPanel", {344, 443, 329, 17}},
            {"SignupButton", "LoginPanel", {336, 480, 160, 38}},
            {"LoginButton", "LoginPanel", {560, 480, 122, 38}},
            {"ForgotPasswordLabel", "LoginPanel", {336, 533, 106, 16}},
            // Centred by the window's outer size, which offscreen equals the client size.
            {"LoginProgressHud", "LoginPanel", {427, 299, 170, 150}},
        };
        // Each row becomes a data tag that the test function reads back with `currentDataTag`.
        for (const auto& row : rows)
            QTest::newRow(row.name) << QString(row.parent) << row.geometry;
    }
    // Finds the control by its object name anywhere under the form. A missing name fails at the
    // `QVERIFY` rather than crashing on the parent check.
    void ControlsAreWhereTheLayoutPutsThem() {
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        Open();
        // The centred login HUD is an example row: (1024 - 170) / 2 = 427 across and (748 - 150) /
        // 2 = 299 down.
        auto* control = form_->findChild<QWidget*>(QTest::currentDataTag());
        QVERIFY(control);
        QCOMPARE(control->parentWidget()->objectName(), parent);
        QCOMPARE(control->geometry(), geometry);
    }

    // The version step runs before the caption is set, so an older or missing version file
    // ends up holding the running version and the caption shows it.
    void TheGlobalVersionIsBroughtUpToDate_data() {
        // An empty value means no file is written at all.
        QTest::addColumn<QString>("stored");
        QTest::newRow("no version file") << QString();
        QTest::newRow("older version") << QString("1.7.0");
    }
    void TheGlobalVersionIsBroughtUpToDate() {
        QFETCH(QString, stored);
        // The file uses CRLF line ends. It holds only the version key in its section.
        if (!stored.isEmpty())
            folder_->WriteFile("globalapplicationinfo.ini",
                               "[Application Info]\r\nglobalversion=" + stored.toStdString() + "\r\n");
        Open();
        QCOMPARE(form_->windowTitle(), QString("Tessarine V1.8.2"));
        // Reads the file back after the form opened, so the comparison sees what start-up wrote,
        // not what the test wrote.
        const TIniFile file(folder_->File("globalapplicationinfo.ini"));
        QCOMPARE(QString::fromStdString(file.ReadString("Application Info", "globalversion")),
                 QString("1.8.2"));
    }

    // The login panel starts from the preference file: the remembered address with the box
    // checked, or an empty field showing its placeholder. The password always starts empty.
    void TheLoginPanelStartsFromThePreferenceFile_data() {
        // Says whether a preference file is prepared at all. The "no preference file" row leaves
        // the folder without one.
        QTest::addColumn<bool>("write");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no preference file") << false << false << QString();
        QTest::newRow("remembered address") << true << true << QString("ann@example.com");
        QTest::newRow("remembering off") << true << false << QString();
    }
    void TheLoginPanelStartsFromThePreferenceFile() {
        QFETCH(bool, write);
        QFETCH(bool, remember);
        QFETCH(QString, shown);
        if (write) {
            // The file is prepared before `Open`, because the login panel reads it while the form
            // is being built.
            auto preference = TApplicationPreference::Load(folder_->File("preference.txt"));
            preference->SetLastEmail("ann@example.com");
            preference->SetRememberLastEmail(remember);
        }
        Open();
        QCOMPARE(form_->RememberEmailCheckBox->isChecked(), remember);
        // `TextString` is the real text, empty while only the placeholder is shown.
        QCOMPARE(form_->EmailTextField->TextString(), shown);
        QCOMPARE(form_->EmailTextField->ShowingPlaceholder(), shown.isEmpty());
        // The placeholder text is visible only when no address was restored.
        if (shown.isEmpty())
            QCOMPARE(form_->EmailTextField->displayText(), QString("Email"));
        QVERIFY(form_->PasswordTextField->TextString().isEmpty());
    }

    // Checks fixed title and caption texts. It also checks the Vault title's colour, size and
    // weight against its white shadow label, which sits one pixel lower.
    void TitlesAndCaptions() {
        Open();
        TMainForm& form = *form_;
        QCOMPARE(form.CredentialNavigationBarTitleLabel->text(), QString("Vault"));
        QCOMPARE(form.CredentialNavigationBarTitleLabel->palette().color(QPalette::WindowText),
                 QColor(0x71, 0x78, 0x80));
        QCOMPARE(form.CredentialNavigationBarTitleLabelShadow->palette().color(QPalette::WindowText),
                 QColor(Qt::white));
        QCOMPARE(form.CredentialNavigationBarTitleLabel->font().pixelSize(), 20);
        QVERIFY(form.CredentialNavigationBarTitleLabel->font().bold());
        QCOMPARE(form.LoginTitleLabel->pos(), QPoint(304, 270));
        QCOMPARE(form.LoginTitleLabel->text(), QString("Login"));
        QCOMPARE(form.EmailTextField->font().pixelSize(), 19);
        QCOMPARE(form.SettingDetailsTableView->Color(), QColor(0xE1, 0xE4, 0xE9));
        QCOMPARE(form.findChild<QLabel*>("DashboardTabBarButtonLabel")->text(), QString("Dashboard"));
    }

    // A running login disables the panel; its boxes stay as white as the picture around them.
    void TheLoginBoxesStayWhiteWhileDisabled() {
        // Text is typed first so the field is not showing its placeholder when it is sampled.
        Open();
        form_->EmailTextField->SetTextString("ann@example.com");
        // Five pixels from the right edge at mid-height lies past the end of the typed text. The
        // sample therefore hits the box's background, not glyphs.
        const QPoint blank(form_->EmailTextField->width() - 5, form_->EmailTextField->height() / 2);
        const QColor enabled = Shown(form_->EmailTextField).pixelColor(blank);
        // Disabling the parent panel disables both fields at once, as a running login does.
        form_->LoginPanel->setEnabled(false);
        for (QWidget* field :
             std::initializer_list<QWidget*>{form_->EmailTextField, form_->PasswordTextField})
            QCOMPARE(Shown(field).pixelColor(blank), enabled);
        // Checked last, so the test first shows that disabling changes nothing before asserting
        // the colour itself.
        QCOMPARE(enabled, QColor(Qt::white));
    }

    // Exercises the shared tab handler. A real click on the Settings button goes through the
    // button's mouse handling, and the later steps call `VaultTabBarButtonClick` directly with the
    // other buttons as senders.
    void TabsSwitchPagesAndIcons() {
        Open();
        TMainForm& form = *form_;
        // The click point lies inside the Settings button, so the release lands over it and counts
        // as a click.
        QTest::mouseClick(form.SettingTabBarButton, Qt::LeftButton, {}, QPoint(38, 10));
        QCOMPARE(form.MainPageControl->currentIndex(), 1);
        QCOMPARE(TabIconsShown(form), QString("psp"
                                              "p"));

        // Missing icons leave the buttons with the pictures they have.
        std::filesystem::remove(TabIcon(1, false).toStdString());
        std::filesystem::remove(TabIcon(2, true).toStdString());
        // The page follows whichever button is passed in, even though the handler is named after
        // Vault.
        form.VaultTabBarButtonClick(form.DashboardTabBarButton);
        QCOMPARE(form.MainPageControl->currentIndex(), 2);
        // Traced: Settings would go plain, but its plain file is gone, so it keeps the selected
        // picture ('s'). Dashboard would go selected, but that file is gone, so it stays plain
        // ('p').
        QCOMPARE(TabIconsShown(form), QString("pspp"));

        form.VaultTabBarButtonClick(form.AboutTabBarButton);
        QCOMPARE(form.MainPageControl->currentIndex(), 3);
        // Dashboard still cannot show its selected icon, so leaving it changes nothing. About
        // switches to its selected icon, giving "psps".
        QCOMPARE(TabIconsShown(form), QString("psps"));
    }

    void TheWheelTurnsPagesOfTheListUnderThePointer() {
        Open();
        TMainForm& form = *form_;
        // Hides the login panel so the wheel position lands on the Vault page underneath.
        form.LoginPanel->hide();
        TTableView* groups = form.CredentialGroupTableView;
        // Forty background cells make the group list taller than its viewport, so there is room to
        // scroll.
        for (int i = 0; i < 40; ++i) {
            auto cell = std::make_unique<TTableViewCell>(groups);
            cell->SetBackgroundImage(Context().ImagesFolder + "credential_group_cell_bkg.bmp");
            groups->AddCell(std::move(cell));
        }
        // One wheel notch is expected to move the list by a whole viewport height, not by a line.
        const int page = groups->ScrollArea()->viewport()->height();
        // -120 is one notch toward the user. The point (100, 300) lies inside the 320-wide left
        // column.
        form.FormMouseWheel(QPoint(100, 300), -120);
        QCOMPARE(groups->ScrollOffset(), page);
        form.FormMouseWheel(QPoint(100, 300), 120);
        QCOMPARE(groups->ScrollOffset(), 0);
        // Right of the column, with no credential open, the wheel does nothing.
        form.FormMouseWheel(QPoint(600, 300), -120);
        QCOMPARE(groups->ScrollOffset(), 0);
    }

    // Builds the tray menu for a user who has not signed in and compares its visible entries,
    // separators included.
    void TrayMenuOfASignedOutUser() {
        Open();
        form_->TrayIconPopupMenuPopup();
        QCOMPARE(VisibleItems(form_->TrayIconPopupMenu),
                 (QStringList{"Open Tessarine", "-", "Free Sign up", "-", "Exit"}));
    }

    void ACreationFailureShowsItsErrorAndLeavesNoWindow_data() {
        QTest::addColumn<QString>("broken");
        // The expected error text is found at run time in the database case, so the rows carry
        // only the kind of breakage.
        QTest::newRow("database cannot be opened") << "database";
        QTest::newRow("a picture of the window is missing") << "picture";
    }
    void ACreationFailureShowsItsErrorAndLeavesNoWindow() {
        QFETCH(QString, broken);
        std::string expected;
        if (broken == "database") {
            // A folder where the database file should be: SQLite cannot open it.
            const std::string database = folder_->File("tn.sqlite");
            std::filesystem::remove(database);
            std::filesystem::create_directory(database);
            // Opening the same path once here captures the exact message the database layer
            // raises. The box text can then be compared word for word.
            try {
                TSQLiteDatabase probe(database);
            } catch (const std::exception& error) {
                expected = error.what();
            }
            // If the probe opened without an error, the broken-database premise fails here rather
            // than later.
            QVERIFY(!expected.empty());
        } else {
            // The login background picture is one the window loads while it is built.
            std::filesystem::remove(folder_->File("images/login_bkg.png"));
        }

        // Declared before the call so every box raised during creation is captured. The previous
        // hook comes back when the test function returns.
        BoxRecorder boxes;
        TStartOptions options;
        options.ApplicationFolder = folder_->Path();
        // A failed creation is expected to return a null form.
        QVERIFY(!CreateMainForm(options));
        // Exactly one box is expected: a second error after the first would show as a count of 2.
        QCOMPARE(boxes.Requests.size(), 1);
        QCOMPARE(boxes.Requests[0].Icon, QMessageBox::Critical);
        // The title is the application name set in `main`.
        QCOMPARE(boxes.Requests[0].Title, QCoreApplication::applicationName());
        if (broken == "database")
            QCOMPARE(boxes.Requests[0].Text.toStdString(), expected);
        else
            QVERIFY(boxes.Requests[0].Text.contains(
                QString::fromStdString(folder_->File("images/login_bkg.png"))));
        // Neither a half-built form nor the tray menu may remain as a top-level widget.
        QVERIFY(!AnyMainWindowLeft());
        // The context's database handle is expected to be cleared, so a failed start leaves
        // nothing open for later code.
        QVERIFY(!Context().Database);
    }
};

// Runs the single test object under a real `QApplication`, because the tests create and show
// widgets.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Set before the tests run, because the failure test compares message-box titles with this
    // name.
    QApplication::setApplicationName("Tessarine");
    MainFormTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "MainFormTest.moc"
