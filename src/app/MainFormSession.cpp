// The session side of the main window: the login panel and its slide, sign-in and sign-out as
// the session core reports them, the synchronisation progress, and the web site links of the
// login panel. The rules themselves live in the session core.

#include "app/MainForm.h"

#include "app/DesktopServices.h"
#include "app/MessageBox.h"
#include "base/Localizer.h"
#include "model/ApplicationInfo.h"
#include "net/ServerConfiguration.h"
#include "session/ApplicationContext.h"
#include "views/Glass.h"
#include "views/Graphics.h"
#include "views/Image.h"
#include "views/PNGButton.h"
#include "views/PlaceholderEdit.h"
#include "views/SettingDetailsTableView.h"
#include "views/SettingPageTableView.h"
#include "views/TableView.h"
#include "views/UserAction.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStackedWidget>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

const QColor kLinkNormal(0x32, 0x4F, 0x85);
const QColor kLinkLit(0x56, 0x7B, 0xC0);
// Pixels the login panel moves per tick of its timer.
constexpr int kLoginPanelStep = 30;

// Makes a label look and act like a link: lit while the pointer is over it, plain while a button
// is down on it, and a click (press and release on it) runs the action. The label takes its
// clicks; none reaches the panel under it.
class TLinkLabelBehaviour : public QObject {
public:
    TLinkLabelBehaviour(QLabel* label, std::function<void()> onClick)
        : QObject(label), label_(label), onClick_(std::move(onClick)) {
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Enter:
            SetTextColor(label_, kLinkLit);
            return false;
        case QEvent::Leave:
            SetTextColor(label_, kLinkNormal);
            return false;
        case QEvent::MouseButtonPress:
            SetTextColor(label_, kLinkNormal);
            return true;
        case QEvent::MouseButtonRelease: {
            SetTextColor(label_, kLinkLit);
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && label_->rect().contains(mouse->position().toPoint()))
                RunUserAction(onClick_);
            return true;
        }
        default:
            return false;
        }
    }

private:
    QLabel* label_;
    std::function<void()> onClick_;
};

} // namespace

void TMainForm::ConnectSessionControls() {
    Session.AddObserver(*this);
    LoginButton->OnClick = [this] { LoginButtonClick(); };
    for (TPlaceholderEdit* field : {EmailTextField, PasswordTextField})
        connect(field, &QLineEdit::returnPressed, this,
                [this] { RunUserAction([this] { LoginButtonClick(); }); });
    SignupButton->OnClick = [this] { SignupButtonClick(); };
    std::make_unique<TLinkLabelBehaviour>(ForgotPasswordLabel, [this] {
        ForgotPasswordLabelClick();
    }).release(); // owned by the label
    LoginPanelAnimationTimer.SetOnTimer([this] { LoginPanelAnimationTimerTimer(); });
    MainWindowTitleStatusTextTimer.SetOnTimer([this] { MainWindowTitleStatusTextTimerTimer(); });
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { KeepFocusOnLoginPanel(now); });
}

void TMainForm::LoginButtonClick() {
    Session.RememberEmail = RememberEmailCheckBox->isChecked();
    Session.Login(EmailTextField->TextString().toStdString(), PasswordTextField->TextString().toStdString());
}

// ---- what the session reports -----------------------------------------------------------------

void TMainForm::OnLoginPanelEnabled(bool enabled) {
    LoginPanel->setEnabled(enabled);
}

void TMainForm::OnLoginProgress(bool running) {
    if (running) {
        LoginProgressHud->raise();
        LoginProgressHud->show();
    } else {
        LoginProgressHud->hide();
    }
}

void TMainForm::OnLoginFailed(const std::string& message) {
    ShowMessageBox(this, QString::fromStdString(TLocalizer::Localize(message)),
                   QString::fromStdString(TLocalizer::Localize("Login Failed")), QMessageBox::Information);
}

void TMainForm::OnSignedIn() {
    SettingPageTableView->ReloadData();
    // The page shown on the right belonged to the previous user's settings.
    SettingDetailsTableView->ClearPage();
    LoginProgressHud->hide();
    HideLoginPanel(true);
}

void TMainForm::OnSignedOut(bool animated) {
    SettingPageTableView->Clear();
    SettingDetailsTableView->ClearPage();
    ClearVaultScreen();
    PasswordTextField->SetTextString(QString());
    ShowLoginPanel(animated);
    VaultTabBarButtonClick(VaultTabBarButton);
}

void TMainForm::OnTitleStatusRunning(bool running) {
    if (running) {
        MainWindowTitleStatusTextTimer.SetEnabled(true);
    } else {
        MainWindowTitleStatusTextTimer.SetEnabled(false);
        setWindowTitle(IdleCaption());
    }
}

void TMainForm::OnManualSyncRunning(bool running) {
    if (!running) {
        ManualSyncingHud->hide();
        setEnabled(true);
        return;
    }
    setEnabled(false);
    ManualSyncingHud->move((SettingDetailsTableView->width() - ManualSyncingHud->width()) / 2,
                           (SettingDetailsTableView->height() - ManualSyncingHud->height()) / 2);
    ManualSyncingHud->show();
    ManualSyncingHud->raise();
    MainPageControl->repaint();
    ManualSyncingHud->repaint();
}

QString TMainForm::IdleCaption() {
    return QString::fromStdString("Tessarine V" + Session.ApplicationInfo->GetGlobalVersion());
}

void TMainForm::MainWindowTitleStatusTextTimerTimer() {
    TitleDotCount = (TitleDotCount + 1) % 4;
    setWindowTitle(IdleCaption() + " - " + QString::fromStdString(TLocalizer::Localize("Synchronizing")) +
                   QString(TitleDotCount, '.'));
}

// ---- the login panel --------------------------------------------------------------------------

void TMainForm::ShowLoginPanel(bool animated) {
    loginPanelCovers_ = true;
    LoginPanel->show();
    LoginPanel->raise();
    // Whatever had the focus behind the panel loses it now, not when the slide ends. The check box
    // takes it, as at start, so both boxes show their placeholders while empty.
    RememberEmailCheckBox->setFocus();
    if (!animated) {
        LoginPanelAnimationTimer.SetEnabled(false);
        LoginPanelAnimationTimer.Tag = 0;
        LoginPanel->move(0, 0);
        return;
    }
    LoginPanelAnimationTimer.Tag = -1;
    LoginPanelAnimationTimer.SetEnabled(true);
}

void TMainForm::HideLoginPanel(bool animated) {
    loginPanelCovers_ = false;
    if (!animated) {
        LoginPanelAnimationTimer.SetEnabled(false);
        LoginPanelAnimationTimer.Tag = 0;
        LoginPanel->move(0, frameGeometry().height());
        // Out of the window it takes no focus and no keys.
        LoginPanel->hide();
        return;
    }
    LoginPanelAnimationTimer.Tag = 1;
    LoginPanelAnimationTimer.SetEnabled(true);
}

void TMainForm::LoginPanelAnimationTimerTimer() {
    const int height = frameGeometry().height();
    const int tag = LoginPanelAnimationTimer.Tag;
    int top = LoginPanel->y() + tag * kLoginPanelStep;
    if (tag == 1) {
        top = std::min(top, height);
    } else if (tag == -1) {
        top = std::max(top, 0);
    } else {
        LoginPanelAnimationTimer.SetEnabled(false);
        LoginPanelAnimationTimer.Tag = 0;
        return;
    }
    LoginPanel->move(0, top);
    if (top == 0 || top == height) {
        LoginPanelAnimationTimer.SetEnabled(false);
        if (top == height)
            LoginPanel->hide();
    }
}

bool TMainForm::focusNextPrevChild(bool next) {
    if (!loginPanelCovers_)
        return QWidget::focusNextPrevChild(next);
    // Tab cycles through the panel's own controls only.
    QWidget* const order[] = {RememberEmailCheckBox, EmailTextField, PasswordTextField};
    const int count = static_cast<int>(std::size(order));
    const auto current = std::find(std::begin(order), std::end(order), focusWidget());
    int index = current == std::end(order) ? (next ? -1 : 0) : static_cast<int>(current - std::begin(order));
    index = (index + (next ? 1 : count - 1)) % count;
    if (!LoginPanel->isEnabled())
        return false;
    order[index]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void TMainForm::KeepFocusOnLoginPanel(QWidget* now) {
    if (!loginPanelCovers_ || !now || now->window() != this || LoginPanel->isAncestorOf(now))
        return;
    // While a login runs the panel is disabled: then nothing has the focus.
    if (LoginPanel->isEnabled())
        RememberEmailCheckBox->setFocus();
    else
        now->clearFocus();
}

// ---- sign-out and synchronisation ---------------------------------------------------------------

void TMainForm::Logout(bool animated) {
    Session.Logout(animated);
}

void TMainForm::LogoutButtonClick() {
    Logout(true);
}

void TMainForm::LogoutMenuItemClick() {
    Logout(false);
}

void TMainForm::RequestSync(bool manual) {
    Session.RequestSync(manual);
}

void TMainForm::ClearVaultScreen() {
    // The vault screen's own reset belongs to the vault screen; until it has one, the search
    // text at least must not carry over to the next user.
    SearchCredentialTextField->clear();
}

bool TMainForm::SignInAtStart(const std::string& email, const std::string& masterPassword) {
    EmailTextField->SetTextString(QString::fromStdString(email));
    PasswordTextField->SetTextString(QString::fromStdString(masterPassword));
    LoginButtonClick();
    const QDeadlineTimer deadline(60000);
    while (Session.LoginRunning() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (!Session.SignedIn())
        return false;
    HideLoginPanel(false);
    return true;
}

// ---- links --------------------------------------------------------------------------------------

void TMainForm::SignupButtonClick() {
    OpenAddress(TServerConfiguration::Current().WebsiteUrl("/signup/"));
}

void TMainForm::ForgotPasswordLabelClick() {
    OpenAddress(TServerConfiguration::Current().WebsiteUrl("/forgot-password/"));
}

void TMainForm::ChangePasswordButtonClick() {
    OpenAddress(TServerConfiguration::Current().WebsiteUrl("/change-password/"));
}
