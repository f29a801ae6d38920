// The window signed in and out against the real account server on a loopback port: the login
// panel, the synchronisation queue as the window shows it, the Settings page, the Dashboard, the
// links, the tray menu and the title status.

#include "UiTestSupport.h"

#include "app/Application.h"
#include "app/DesktopServices.h"
#include "app/MainForm.h"
#include "app/MessageBox.h"
#include "base/Numbers.h"
#include "model/Setting.h"
#include "model/SettingItem.h"
#include "model/User.h"
#include "net/ConnectionThread.h"
#include "net/Dispatcher.h"
#include "net/LoginChecker.h"
#include "net/Reachability.h"
#include "net/ServerConfiguration.h"
#include "security/PasswordGenerator.h"
#include "session/ApplicationContext.h"
#include "support/ProgramFolder.h"
#include "support/ScriptedServer.h"
#include "support/ServerProcess.h"
#include "views/CoolTrayIcon.h"
#include "views/Glass.h"
#include "views/PNGButton.h"
#include "views/PlaceholderEdit.h"
#include "views/SettingDetailsTableView.h"
#include "views/SettingPageTableView.h"
#include "views/SwitchButton.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {

const QString kEmail = "ada@example.com";
const QString kPassword = "Analytical Engine 1843!";
// The window title with no status appended; tests compare against it once a synchronisation queue
// has ended.
const QString kCaption = "Tessarine V1.8.2";

// Records the message boxes and the addresses the window asks the desktop for.
struct DesktopRecorder {
    // Every message box the window asks for, in order; each is answered Ok without anything being
    // shown.
    QList<TMessageBoxRequest> Boxes;
    QStringList Opened;
    // The hooks in place before this recorder, put back by the destructor so that nothing keeps
    // calling lambdas that captured a destroyed recorder.
    TMessageBoxHook previousBox;
    TOpenAddressHook previousOpen;
    DesktopRecorder() {
        previousBox = SetMessageBoxHook([this](const TMessageBoxRequest& request) {
            Boxes << request;
            return QMessageBox::Ok;
        });
        previousOpen = SetOpenAddressHook([this](const QString& address) { Opened << address; });
    }
    ~DesktopRecorder() {
        SetMessageBoxHook(previousBox);
        SetOpenAddressHook(previousOpen);
    }
};

// Counts what the session reports to the window.
struct SyncCounter : TSessionObserver {
    // Counts only the cycles that run while it is registered, so a test adds it after the cycles
    // it does not want counted.
    int Started = 0;
    int Finished = 0;
    void OnSyncStarted(TSynchronizer&) override { ++Started; }
    void OnSyncFinished(TSynchronizer&, const TSyncOutcome&) override { ++Finished; }
};

// Where the login panel was each time it moved.
struct MoveRecorder : QObject {
    QList<int> Tops;
    // Returns false so the move still reaches the panel; only the panel's top edge after each move
    // is kept.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move)
            Tops << static_cast<QWidget*>(watched)->y();
        return false;
    }
};

} // namespace

class MainFormSessionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerProcess> server_;
    // Created afresh for each test in init and released in cleanup; the server in server_ lives
    // for the whole run.
    std::unique_ptr<ProgramFolder> folder_;
    std::unique_ptr<TMainForm> form_;
    std::unique_ptr<DesktopRecorder> desktop_;

    // Rewrites the program folder's settings file so that the api address is baseUrl and the
    // website is baseUrl plus /site. The stall timeout defaults to 10 and the hung-server test
    // shortens it to 1. Each test that calls this does so before Open.
    void PointAt(const std::string& baseUrl, int stallTimeout = 10) {
        folder_->WriteFile("tessarine.ini", "[Server]\napi=" + baseUrl + "\nwebsite=" + baseUrl +
                                                "/site\n[Network]\nconnecttimeout=5\nstalltimeout=" +
                                                std::to_string(stallTimeout) + "\n");
    }
    // Builds a new window on the program folder and waits until it is exposed, so the clicks, key
    // presses and focus changes that follow reach a shown window.
    void Open() {
        form_ = std::make_unique<TMainForm>(folder_->Path());
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }
    void TypeAndLogin(const QString& email, const QString& password) {
        form_->EmailTextField->SetTextString(email);
        form_->PasswordTextField->SetTextString(password);
        // (60, 19) is a point inside the login button.
        QTest::mouseClick(form_->LoginButton, Qt::LeftButton, {}, QPoint(60, 19));
    }
    // Signs in through the login panel and waits until the first synchronisation is over.
    void SignIn(const QString& email = kEmail, const QString& password = kPassword) {
        TypeAndLogin(email, password);
        // Two waits: the first for the account to be accepted, the second for the first
        // synchronisation to finish and the panel to slide out of sight.
        QTRY_VERIFY_WITH_TIMEOUT(form_->Session.SignedIn(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(form_->Session.Idle() && !form_->LoginPanel->isVisible(), 30000);
    }
    // Searches the signed-in user's settings for an item with this name. On a match it switches to
    // the settings tab, selects that page's row and returns the shown cell whose section and row
    // equal the item's indices; if no cell matches, the search goes on. Returns null when nothing
    // matches.
    TSettingDetailsTableViewCell* SettingRow(const char* name) {
        const TSetting& setting = Context().CurrentUser->GetSetting();
        for (size_t p = 0; p < setting.Pages.size(); ++p)
            for (size_t s = 0; s < setting.Pages[p].Sections.size(); ++s)
                for (size_t i = 0; i < setting.Pages[p].Sections[s].Items.size(); ++i)
                    if (setting.Pages[p].Sections[s].Items[i].Name == name) {
                        form_->VaultTabBarButtonClick(form_->SettingTabBarButton);
                        form_->SettingPageTableView->SelectRow(0, static_cast<int>(p));
                        for (TTableViewCell* cell : form_->SettingDetailsTableView->Cells())
                            if (cell->Section == static_cast<int>(s) && cell->Row == static_cast<int>(i))
                                return static_cast<TSettingDetailsTableViewCell*>(cell);
                    }
        return nullptr;
    }
    void Tap(TSettingDetailsTableViewCell* cell) {
        // (200, 20) is a point inside the row.
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(200, 20));
    }
    // True once no connection thread is left; cleanup and the logout and hung-server tests wait on
    // it.
    static bool NoWorkers() { return TConnectionThread::Count() == 0; }

private slots:
    // One account server serves every test, started with the given limit options and holding the
    // single account the tests sign in with.
    void initTestCase() {
        InstallTopLevelHandlers();
        server_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--account-limit", "1000", "--address-limit", "1000"});
        server_->AddAccount(kEmail.toStdString(), kPassword.toStdString());
    }
    void cleanupTestCase() { server_.reset(); }
    // Each test gets a fresh program folder, a fresh recorder and a settings file aimed at the
    // shared server.
    void init() {
        folder_ = std::make_unique<ProgramFolder>();
        desktop_ = std::make_unique<DesktopRecorder>();
        PointAt(server_->BaseUrl());
    }
    void cleanup() {
        // Clears the probes some tests install, so the next test sees the real network and tray
        // state.
        TReachability::SetProbe(nullptr);
        TCoolTrayIcon::SetAvailabilityProbe(nullptr);
        // Every request's worker ends, and its reply is delivered, before the next test.
        QTRY_VERIFY_WITH_TIMEOUT(NoWorkers(), 60000);
        // Delivers the replies the last workers posted while the form still exists.
        QCoreApplication::processEvents();
        // The form goes first, so the recorder's hooks stay in place for anything it shows while
        // being destroyed.
        form_.reset();
        desktop_.reset();
        folder_.reset();
    }

    void SignsInOnlineAndTheLoginPanelSlidesAway() {
        Open();
        TMainForm& form = *form_;
        MoveRecorder moves;
        form.LoginPanel->installEventFilter(&moves);
        form.RememberEmailCheckBox->setChecked(true);
        TypeAndLogin(kEmail, kPassword);
        // The server is being asked: the progress shows and the panel cannot be used.
        QVERIFY(form.LoginProgressHud->isVisible());
        QVERIFY(!form.LoginPanel->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(form.Session.SignedIn(), 30000);
        QVERIFY(!form.LoginProgressHud->isVisible());
        QVERIFY(form.LoginPanel->isEnabled());
        QCOMPARE(QString::fromStdString(Context().CurrentUser->Email), kEmail);
        QCOMPARE(QString::fromStdString(Context().CurrentUser->MasterPassword), kPassword);
        // One page row for each page of the downloaded settings.
        QCOMPARE(form.SettingPageTableView->Cells().size(), Context().CurrentUser->GetSetting().Pages.size());

        // The panel slides 30 pixels a tick and stops exactly at the window's height, then
        // leaves the focus chain.
        const int height = form.frameGeometry().height();
        QTRY_VERIFY_WITH_TIMEOUT(!form.LoginPanel->isVisible(), 10000);
        QVERIFY(moves.Tops.size() >= height / 30);
        // Every move but the last must be exactly 30 further than the one before.
        for (int i = 0; i + 1 < moves.Tops.size(); ++i)
            QCOMPARE(moves.Tops[i], 30 * (i + 1));
        QCOMPARE(moves.Tops.last(), height);
        QCOMPARE(form.MainPageControl->currentIndex(), 0);

        // The automatic synchronisation after the login ends with the plain caption.
        QTRY_VERIFY_WITH_TIMEOUT(form.Session.CompletedQueues() == 1, 30000);
        QCOMPARE(form.Session.SucceededSyncs(), 1);
        QCOMPARE(form.windowTitle(), kCaption);
        // The title status timer stops when the queue ends.
        QVERIFY(!form.MainWindowTitleStatusTextTimer.Enabled());
        QVERIFY(desktop_->Boxes.isEmpty());
    }

    // The Enter key in either field is the login button.
    void EnterSignsIn() {
        Open();
        form_->EmailTextField->SetTextString(kEmail);
        form_->PasswordTextField->setFocus();
        QTest::keyClicks(form_->PasswordTextField, kPassword);
        QTest::keyClick(form_->PasswordTextField, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(form_->Session.SignedIn(), 30000);
    }

    void ARefusalShowsTheServersText() {
        Open();
        // Asks the server directly with the same wrong password to get the refusal text for
        // comparison; the refusal itself comes back with status 200.
        const auto reply = server_->Login(kEmail.toStdString(), "wrong password");
        QVERIFY(reply && reply->status == 200);
        TypeAndLogin(kEmail, "wrong password");
        QTRY_VERIFY_WITH_TIMEOUT(!desktop_->Boxes.isEmpty(), 30000);
        const TMessageBoxRequest box = desktop_->Boxes.first();
        QCOMPARE(box.Title, QString("Login Failed"));
        QCOMPARE(box.Icon, QMessageBox::Information);
        QVERIFY(!box.Text.isEmpty());
        // The box text must appear in the server's reply body.
        QVERIFY2(QString::fromStdString(reply->body).contains(box.Text), qPrintable(box.Text));
        // Back to signed out, with the fields as they were.
        QVERIFY(!form_->Session.SignedIn());
        QVERIFY(form_->LoginPanel->isEnabled());
        QVERIFY(!form_->LoginProgressHud->isVisible());
        QCOMPARE(form_->EmailTextField->TextString(), kEmail);
        QCOMPARE(form_->PasswordTextField->TextString(), QString("wrong password"));
    }

    // A server that accepts the request and never answers: the wait ends, the panel is free.
    void AHungServerFreesTheLoginPanel() {
        ScriptedServer hung;
        // The handler blocks until released, so the login request never gets an answer; with a
        // stall timeout of 1 the window gives up on its own.
        hung.On(TServerConfiguration::LoginPath, [&](const httplib::Request&, httplib::Response& response) {
            hung.WaitForRelease();
            response.status = 500;
        });
        PointAt(hung.BaseUrl(), 1);
        Open();
        TypeAndLogin(kEmail, kPassword);
        QVERIFY(!form_->LoginPanel->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!desktop_->Boxes.isEmpty(), 30000);
        QCOMPARE(desktop_->Boxes.first().Title, QString("Login Failed"));
        QVERIFY(form_->LoginPanel->isEnabled());
        QVERIFY(!form_->LoginProgressHud->isVisible());
        QVERIFY(!form_->Session.SignedIn());
        // Releases the blocked handler so the server can finish the request and the login worker
        // can end before cleanup.
        hung.Release();
        QTRY_VERIFY_WITH_TIMEOUT(NoWorkers(), 30000);
    }

    // A stored account with "locallogin" on signs in without asking the server and without the
    // progress display.
    void LocalLoginSendsNoLoginRequest() {
        ScriptedServer recorder;
        PointAt(recorder.BaseUrl());
        {
            // The fields of a stored account, written to disk before the window opens so that it
            // finds the account locally.
            TAccountFields fields = {{"uniqueid", "41"},
                                     {"email", kEmail.toStdString()},
                                     {"encryptionkey", "k41"},
                                     {"level", "1"},
                                     {"creationdate", "1600000000"},
                                     {"expirydate", "0"},
                                     {"status", "1"},
                                     {"lastsynctime", "0"}};
            auto user = TUser::CreateFromFields(fields, kPassword.toStdString());
            TUser::Save(*user);
            // locallogin is set to "1" and the settings are saved under the user's id and key, the
            // way the window will read them.
            TSettingItem::Find("locallogin", user->GetSetting())->Value = "1";
            TSetting::Save(user->GetSetting(), user->UniqueId, user->EncryptionKey);
        }
        Open();
        bool progressShown = false;
        // Records every Show event on the progress display, so even one that was shown and hidden
        // again before the check is caught.
        struct ShowWatcher : QObject {
            bool* shown;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Show)
                    *shown = true;
                return false;
            }
        } watcher;
        watcher.shown = &progressShown;
        form_->LoginProgressHud->installEventFilter(&watcher);
        TypeAndLogin(kEmail, kPassword);
        // Signed in within the click.
        QVERIFY(form_->Session.SignedIn());
        QVERIFY(!progressShown);
        QTRY_VERIFY_WITH_TIMEOUT(form_->Session.Idle(), 30000);
        // No request the recorder received may be a login.
        for (const auto& request : recorder.Requests())
            QVERIFY(request.Path != TServerConfiguration::LoginPath);
        // The synchronisation that follows failed (the recorder knows no paths): silently.
        QVERIFY(desktop_->Boxes.isEmpty());
    }

    // The address is remembered across a restart only with the box checked.
    void TheAddressIsRememberedAcrossARestart_data() {
        QTest::addColumn<bool>("remember");
        QTest::newRow("checked") << true;
        QTest::newRow("unchecked") << false;
    }
    void TheAddressIsRememberedAcrossARestart() {
        QFETCH(bool, remember);
        Open();
        form_->RememberEmailCheckBox->setChecked(remember);
        SignIn();
        // Destroying the window and clearing the shared current user imitates a restart, so the
        // new window opens signed out.
        form_.reset();
        Context().CurrentUser.reset();
        Open();
        QCOMPARE(form_->RememberEmailCheckBox->isChecked(), remember);
        QCOMPARE(form_->EmailTextField->TextString(), remember ? kEmail : QString());
        QVERIFY(form_->PasswordTextField->TextString().isEmpty());
    }

    // Requests during a running cycle are counted and run one after another; the queue
    // completes once.
    void ThreeRequestsDuringACycleGiveThreeMoreCycles() {
        Open();
        SignIn();
        // Registered after SignIn, so the sign-in's own cycle is not counted.
        SyncCounter counter;
        form_->Session.AddObserver(counter);
        const int queues = form_->Session.CompletedQueues();
        // With nothing running, the first request starts a cycle at once and the title status
        // begins.
        form_->RequestSync(false);
        QVERIFY(form_->Session.Syncing());
        QVERIFY(form_->MainWindowTitleStatusTextTimer.Enabled());
        for (int i = 0; i < 3; ++i)
            form_->RequestSync(false);
        // The three requests are queued separately, not merged into one.
        QCOMPARE(form_->Session.PendingSyncCount(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(form_->Session.Idle(), 60000);
        // Four cycles: the one started at once plus the three queued.
        QCOMPARE(counter.Started, 4);
        QCOMPARE(counter.Finished, 4);
        // All four cycles belong to a single queue, which completes once.
        QCOMPARE(form_->Session.CompletedQueues(), queues + 1);
        QCOMPARE(form_->windowTitle(), kCaption);
        form_->Session.RemoveObserver(counter);
    }

    // Standalone mode stops the automatic requests, not the manual one; a manual one disables
    // the window with the progress in front until the queue completes. The switch is saved at once.
    void StandaloneModeAndTheManualSynchronisation() {
        Open();
        SignIn();
        TSettingDetailsTableViewCell* standalone = SettingRow("standalonemode");
        QVERIFY(standalone);
        QVERIFY(!standalone->Switch->IsOn());
        QTest::mouseClick(standalone->Switch, Qt::LeftButton, {}, QPoint(10, 10));
        const TUser& user = *Context().CurrentUser;
        // Loads the settings back from disk to show the switch was saved at the click.
        const auto stored = TSetting::Load(user.UniqueId, user.EncryptionKey);
        QVERIFY(stored);
        QCOMPARE(TSettingItem::Find("standalonemode", *stored)->Value, std::string("1"));

        form_->RequestSync(false);
        // The automatic request is ignored in standalone mode.
        QVERIFY(!form_->Session.Syncing());

        TSettingDetailsTableViewCell* syncNow = SettingRow("syncnow");
        Tap(syncNow);
        QVERIFY(form_->Session.Syncing());
        QVERIFY(!form_->isEnabled());
        QVERIFY(form_->ManualSyncingHud->isVisible());
        // A 170 by 150 display centred in a 704 by 654 area sits at (267, 252).
        QCOMPARE(form_->ManualSyncingHud->pos(), QPoint((704 - 170) / 2, (654 - 150) / 2));
        QTRY_VERIFY_WITH_TIMEOUT(form_->Session.Idle(), 30000);
        QVERIFY(form_->isEnabled());
        QVERIFY(!form_->ManualSyncingHud->isVisible());
        QVERIFY(desktop_->Boxes.isEmpty());
    }

    // Without a network connection a manual request shows nothing and leaves the window enabled.
    void AManualSynchronisationWithoutANetworkShowsNothing() {
        Open();
        SignIn();
        // The probe reports no network, so the tap finds the network missing.
        TReachability::SetProbe([] { return false; });
        Tap(SettingRow("syncnow"));
        QVERIFY(!form_->Session.Syncing());
        QVERIFY(form_->isEnabled());
        QVERIFY(!form_->ManualSyncingHud->isVisible());
    }

    void TheDashboardShowsTheAccount() {
        Open();
        SignIn();
        TMainForm& form = *form_;
        QTest::mouseClick(form.DashboardTabBarButton, Qt::LeftButton, {}, QPoint(38, 10));
        QCOMPARE(form.MainPageControl->currentIndex(), 2);
        const TUser& user = *Context().CurrentUser;
        QCOMPARE(form.AccountLabel->text(), "Account: " + kEmail);
        // CreationDate counts days. It is shifted by 25569 days, scaled by 86400 seconds a day and
        // rounded to the nearest second by the added 0.5, then read as a UTC date.
        const QDate created = QDateTime::fromSecsSinceEpoch(
                                  static_cast<qint64>((user.CreationDate - 25569.0) * 86400 + 0.5), Qt::UTC)
                                  .date();
        QCOMPARE(form.CreatedOnLabel->text(),
                 "Created on: " + QLocale::system().toString(created, QLocale::ShortFormat));
        // Computes the percentage the way the label should: strength times 100, rounded half to
        // even.
        const auto percent = [](const std::string& password) {
            return QString::number(RoundHalfToEven(TPasswordGenerator::Strength(password) * 100)) + "%";
        };
        QCOMPARE(form.MasterPasswordStrengthLabel->text(),
                 "Master password strength: " + percent(kPassword.toStdString()));

        // Rebuilt at every opening.
        Context().CurrentUser->MasterPassword = "abc";
        form.VaultTabBarButtonClick(form.VaultTabBarButton);
        form.VaultTabBarButtonClick(form.DashboardTabBarButton);
        QCOMPARE(form.MasterPasswordStrengthLabel->text(), "Master password strength: " + percent("abc"));
    }

    // Halves go to the even neighbour: 0.375 shows 38, 0.125 shows 12.
    void StrengthPercentRoundsHalvesToEven() {
        // 37.5 goes to 38 and 12.5 goes to 12, the even neighbour each time.
        QCOMPARE(RoundHalfToEven(0.375 * 100), 38.0);
        QCOMPARE(RoundHalfToEven(0.125 * 100), 12.0);
    }

    void TheTrayMenuFollowsTheSignIn() {
        Open();
        form_->TrayIconPopupMenuPopup();
        // "-" stands for a separator among the visible menu items.
        QCOMPARE(VisibleItems(form_->TrayIconPopupMenu),
                 (QStringList{"Open Tessarine", "-", "Free Sign up", "-", "Exit"}));
        SignIn();
        form_->TrayIconPopupMenuPopup();
        QCOMPARE(VisibleItems(form_->TrayIconPopupMenu),
                 (QStringList{"Open Tessarine", "Synchronizing", "-", "Change Master Password", "-", "Logout",
                              "Exit"}));
        // "Logout" signs out at once: the panel is back in place without a slide.
        form_->LogoutMenuItem->trigger();
        QVERIFY(!form_->Session.SignedIn());
        QCOMPARE(form_->LoginPanel->pos(), QPoint(0, 0));
        QVERIFY(form_->LoginPanel->isVisible());
        QVERIFY(!form_->LoginPanelAnimationTimer.Enabled());
        form_->TrayIconPopupMenuPopup();
        QCOMPARE(VisibleItems(form_->TrayIconPopupMenu),
                 (QStringList{"Open Tessarine", "-", "Free Sign up", "-", "Exit"}));
    }

    // The count goes on from where it was: 1, 2, 3, 0, 1, 2.
    void TheCaptionAfterSixTicks() {
        Open();
        for (int i = 0; i < 6; ++i)
            form_->MainWindowTitleStatusTextTimerTimer();
        // The final count of 2 gives two dots after the word.
        QCOMPARE(form_->windowTitle(), kCaption + " - Synchronizing..");
        QCOMPARE(form_->TitleDotCount, 2);
    }

    // A logout while a cycle runs: the cycle's reply touches nothing, the queue ends, the title
    // status stops and the window is usable; the next sign-in starts clean.
    void LogoutDuringASynchronisation() {
        Open();
        SignIn();
        form_->VaultTabBarButtonClick(form_->SettingTabBarButton);
        // The settings tab's sync item is a manual synchronisation, so the window is disabled
        // while it runs.
        form_->SyncMenuItem->trigger();
        QVERIFY(form_->Session.Syncing());
        QVERIFY(!form_->isEnabled());
        form_->LogoutMenuItem->trigger();
        QVERIFY(!form_->Session.SignedIn());
        QVERIFY(!form_->Session.Syncing());
        QCOMPARE(form_->Session.PendingSyncCount(), 0);
        QVERIFY(!form_->MainWindowTitleStatusTextTimer.Enabled());
        QCOMPARE(form_->windowTitle(), kCaption);
        QVERIFY(form_->isEnabled());
        QVERIFY(!form_->ManualSyncingHud->isVisible());
        // Lets the cancelled cycle's worker end and its reply arrive; the state checked before
        // must not change.
        QTRY_VERIFY_WITH_TIMEOUT(NoWorkers(), 30000);
        QCoreApplication::processEvents();
        QVERIFY(!form_->Session.SignedIn());
        QVERIFY(!form_->Session.Syncing());
        QVERIFY(desktop_->Boxes.isEmpty());

        SignIn();
        QCOMPARE(form_->Session.CompletedQueues(), 2);
    }

    // Nothing of the previous session stays for the next user; the Dashboard's logout slides the
    // panel up 30 pixels a tick.
    void LogoutClearsTheSessionsScreens() {
        Open();
        SignIn();
        // Opening a settings page fills the details view, so there is something for the logout to
        // clear.
        QVERIFY(SettingRow("version"));
        QVERIFY(!form_->SettingDetailsTableView->Cells().empty());
        // Search text typed in the signed-in session, which the logout must clear.
        form_->SearchCredentialTextField->setText("bank");
        form_->VaultTabBarButtonClick(form_->DashboardTabBarButton);
        QTest::mouseClick(form_->LogoutButton, Qt::LeftButton, {}, QPoint(45, 12));

        QVERIFY(!form_->Session.SignedIn());
        QVERIFY(form_->SettingPageTableView->Cells().empty());
        QVERIFY(form_->SettingDetailsTableView->Cells().empty());
        QVERIFY(!form_->SettingDetailsTableView->Page());
        QVERIFY(form_->SearchCredentialTextField->text().isEmpty());
        QVERIFY(form_->PasswordTextField->ShowingPlaceholder());
        QCOMPARE(form_->PasswordTextField->displayText(), QString("Master Password"));
        QCOMPARE(form_->EmailTextField->TextString(), kEmail);
        QCOMPARE(form_->MainPageControl->currentIndex(), 0);

        const int height = form_->frameGeometry().height();
        QVERIFY(form_->LoginPanelAnimationTimer.Enabled());
        // The timer's Tag is -1 for this upward slide.
        QCOMPARE(form_->LoginPanelAnimationTimer.Tag, -1);
        // Stopped so that one tick can be stepped by hand: the panel starts at the window's height
        // and one tick brings it 30 pixels up; the timer is then restarted to finish at 0.
        form_->LoginPanelAnimationTimer.Stop(false);
        QCOMPARE(form_->LoginPanel->y(), height);
        form_->LoginPanelAnimationTimerTimer();
        QCOMPARE(form_->LoginPanel->y(), height - 30);
        form_->LoginPanelAnimationTimer.Start();
        QTRY_COMPARE_WITH_TIMEOUT(form_->LoginPanel->y(), 0, 10000);
        QVERIFY(!form_->LoginPanelAnimationTimer.Enabled());
    }

    // The settings cell "logout" signs out with the slide too.
    void TheLogoutCell() {
        Open();
        SignIn();
        Tap(SettingRow("logout"));
        QVERIFY(!form_->Session.SignedIn());
        QCOMPARE(form_->LoginPanelAnimationTimer.Tag, -1);
        QTRY_COMPARE_WITH_TIMEOUT(form_->LoginPanel->y(), 0, 10000);
    }

    // Each link opens its page of the configured web site (or the sharer's) in the browser.
    void Links() {
        Open();
        TMainForm& form = *form_;
        const QString site = QString::fromStdString(server_->BaseUrl()) + "/site";
        // The first address opened, the sign-up page.
        QTest::mouseClick(form.SignupButton, Qt::LeftButton, {}, QPoint(80, 19));

        // "Forgot Password" looks like a link.
        const auto colour = [&] { return form.ForgotPasswordLabel->palette().color(QPalette::WindowText); };
        QCOMPARE(form.ForgotPasswordLabel->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(colour(), QColor(0x32, 0x4F, 0x85));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(form.ForgotPasswordLabel, &enter);
        QCOMPARE(colour(), QColor(0x56, 0x7B, 0xC0));
        QTest::mousePress(form.ForgotPasswordLabel, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(colour(), QColor(0x32, 0x4F, 0x85));
        // The press and release together make a click, which opens the forgot-password page.
        QTest::mouseRelease(form.ForgotPasswordLabel, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(colour(), QColor(0x56, 0x7B, 0xC0));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(form.ForgotPasswordLabel, &leave);
        QCOMPARE(colour(), QColor(0x32, 0x4F, 0x85));

        form.FreeSignupMenuItem->trigger();
        form.ChangePasswordMenuItem->trigger();
        // Hides the login panel so that clicks reach the page buttons behind it.
        form.LoginPanel->hide();
        for (TPNGButton* button : {form.ChangePasswordButton, form.LearnMoreButton, form.AboutHomepageButton,
                                   form.AboutFeedbackButton}) {
            // Switches to the tab holding each button before clicking it.
            form.VaultTabBarButtonClick(
                form.TabBarButtons[button == form.ChangePasswordButton || button == form.LearnMoreButton
                                       ? 2
                                       : 3]);
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 12));
        }
        // In order: the sign-up button, the forgot-password click, the sign-up item, the
        // change-password item, then the change-password, learn-more, homepage and feedback
        // buttons.
        QCOMPARE(desktop_->Opened,
                 (QStringList{site + "/signup/", site + "/forgot-password/", site + "/signup/",
                              site + "/change-password/", site + "/change-password/", site + "/help-us/",
                              site, site + "/contact/"}));
    }

    // The share popover: centred on the page control, the Share button off while it shows, and
    // every share action ends with it hidden. Texts go into the addresses as they are.
    void TheSharePopover() {
        // Adds a Share section with a Facebook address to the settings file written by init; the
        // Twitter address is fixed.
        folder_->WriteFile("tessarine.ini", folder_->ReadFile("tessarine.ini") +
                                                "[Share]\nfacebook=https://fb.example/share\n");
        Open();
        TMainForm& form = *form_;
        const QString site = QString::fromStdString(server_->BaseUrl()) + "/site";
        const QString title = "Tessarine - Free and secure cloud password management solution.";
        form.LoginPanel->hide();
        form.VaultTabBarButtonClick(form.AboutTabBarButton);
        TPNGButton* const actions[] = {form.ShareFacebookButtton, form.ShareTwitterButton,
                                       form.ShareEmailButton, form.ShareCancelButton};
        for (TPNGButton* action : actions) {
            QTest::mouseClick(form.AboutShareButton, Qt::LeftButton, {}, QPoint(100, 20));
            QVERIFY(form.SharePopoverView->isVisible());
            QVERIFY(!form.AboutShareButton->isEnabled());
            // A 285 by 242 popover centred in 1032 by 730 sits at (373, 244).
            QCOMPARE(form.SharePopoverView->geometry(), QRect((1032 - 285) / 2, (730 - 242) / 2, 285, 242));
            QTest::mouseClick(action, Qt::LeftButton, {}, QPoint(100, 20));
            QVERIFY(!form.SharePopoverView->isVisible());
            QVERIFY(form.AboutShareButton->isEnabled());
        }
        // Cancel opens nothing, so four actions give three addresses, each with its texts
        // unescaped.
        QCOMPARE(
            desktop_->Opened,
            (QStringList{"https://fb.example/share?u=" + site,
                         "https://twitter.com/home?status=" + title + " " + site,
                         "mailto:?subject=" + title +
                             "&body=Check out Tessarine for managing and protecting credentials. It is free "
                             "and secure. You can access your credentials anywhere secure with military "
                             "encryption. - " +
                             site}));
    }

    // A "url" settings row opens its address.
    void AUrlRowOpensItsAddress() {
        Open();
        SignIn();
        Tap(SettingRow("website"));
        // The tap opens exactly this one address and nothing else.
        QCOMPARE(desktop_->Opened, (QStringList{"http://127.0.0.1:8787/"}));
    }

    // While the panel covers the window, Tab cycles through its own controls and the focus never
    // rests on a page behind it.
    void FocusStaysOnTheLoginPanel() {
        Open();
        TMainForm& form = *form_;
        form.activateWindow();
        form.PasswordTextField->setFocus();
        QStringList order;
        // Tab cycles only through the panel's three controls, wrapping from the check box back to
        // the email field.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, (QStringList{"RememberEmailCheckBox", "EmailTextField", "PasswordTextField",
                                     "RememberEmailCheckBox"}));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), form.PasswordTextField);

        // Focus given to a field behind the panel ends up inside the panel, and typing does not
        // reach the search field.
        form.SearchCredentialTextField->setFocus();
        QVERIFY(form.LoginPanel->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClicks(QApplication::focusWidget(), "x");
        QVERIFY(form.SearchCredentialTextField->text().isEmpty());

        // Signed in, the panel is out of the focus chain.
        SignIn();
        form.SearchCredentialTextField->setFocus();
        QCOMPARE(QApplication::focusWidget(), form.SearchCredentialTextField);
        // Ten tabs from the search field never land inside the hidden panel.
        for (int i = 0; i < 10; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(!form.LoginPanel->isAncestorOf(QApplication::focusWidget()));
        }
    }

    // The icon appears when a notification area appears after the start.
    void TheTrayIconWaitsForANotificationArea() {
        bool available = false;
        // The probe reads the local by reference, so the test can make the area appear later by
        // setting it.
        TCoolTrayIcon::SetAvailabilityProbe([&] { return available; });
        Open();
        // The icon is wanted but not yet shown, since no area exists.
        QVERIFY(form_->TrayIcon->IconVisible());
        QVERIFY(!form_->TrayIcon->Shown());
        available = true;
        // Allows three waiting periods for the icon to notice the area.
        QTRY_VERIFY_WITH_TIMEOUT(form_->TrayIcon->Shown(), 3 * TCoolTrayIcon::WaitForAreaMilliseconds);
    }

    // A failure that escapes a finished request's handler is shown, and the program goes on.
    void AnEscapedFailureIsShownAndTheProgramGoesOn() {
        bool later = false;
        // The first posted task throws; the second must still run, showing the dispatcher went on
        // after the failure.
        MainThreadDispatcher()->Post([] { throw std::runtime_error("The disk is full"); });
        MainThreadDispatcher()->Post([&] { later = true; });
        QTRY_VERIFY_WITH_TIMEOUT(later, 5000);
        // Exactly one box, carrying the exception's text with the critical icon.
        QCOMPARE(desktop_->Boxes.size(), 1);
        QCOMPARE(desktop_->Boxes[0].Text, QString("The disk is full"));
        QCOMPARE(desktop_->Boxes[0].Icon, QMessageBox::Critical);
    }
};

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The application name is set before the tests run, so every window is created under it.
    QApplication::setApplicationName("Tessarine");
    MainFormSessionTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "MainFormSessionTest.moc"
