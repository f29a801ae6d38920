// The Dashboard, About and share popover of the main window, its tray menu and the title status.

#include "app/MainForm.h"

#include "app/DesktopServices.h"
#include "base/DateTime.h"
#include "base/IniFile.h"
#include "base/Localizer.h"
#include "base/Numbers.h"
#include "model/User.h"
#include "net/ServerConfiguration.h"
#include "security/PasswordGenerator.h"
#include "session/ApplicationContext.h"
#include "views/CoolTrayIcon.h"
#include "views/Glass.h"
#include "views/PNGButton.h"
#include "views/UserAction.h"

#include <QAction>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QStackedWidget>

namespace {

// Index of the Dashboard in MainPageControl: the third page added, TabSheet3, which is also the
// Dashboard tab button's Tag of 2.
constexpr int kDashboardPage = 2;

// Both texts go through TLocalizer, so these English strings are also the keys looked up in the
// language file.
const char* const kShareTitle = "Tessarine - Free and secure cloud password management solution.";
const char* const kShareBody = "Check out Tessarine for managing and protecting credentials. It is free and "
                               "secure. You can access your credentials anywhere secure with military "
                               "encryption.";

// The sharer pages: configuration in tessarine.ini, section [Share], with working defaults.
std::string SharerAddress(const char* key, const char* defaultAddress) {
    // The file is read again on every share; an empty or missing key falls back to the built-in
    // address.
    const TIniFile file(Context().ApplicationFolder + "tessarine.ini");
    const std::string address = file.ReadString("Share", key, "");
    return address.empty() ? defaultAddress : address;
}

std::string HomePage() {
    // The website address with an empty path; the share links append it as it is.
    return TServerConfiguration::Current().WebsiteUrl("");
}

} // namespace

void TMainForm::ConnectDashboardControls() {
    LogoutButton->OnClick = [this] { LogoutButtonClick(); };
    ChangePasswordButton->OnClick = [this] { ChangePasswordButtonClick(); };
    LearnMoreButton->OnClick = [this] { LearnMoreButtonClick(); };
    AboutHomepageButton->OnClick = [this] { AboutHomepageButtonClick(); };
    AboutFeedbackButton->OnClick = [this] { AboutFeedbackButtonClick(); };
    AboutShareButton->OnClick = [this] { AboutShareButtonClick(); };
    ShareFacebookButtton->OnClick = [this] { ShareFacebookButttonClick(); };
    ShareTwitterButton->OnClick = [this] { ShareTwitterButtonClick(); };
    ShareEmailButton->OnClick = [this] { ShareEmailButtonClick(); };
    ShareCancelButton->OnClick = [this] { ShareCancelButtonClick(); };

    // Each tray item's trigger runs its handler through RunUserAction, so an error escaping the
    // handler is shown in a message box instead of ending the program.
    const auto menuItem = [this](QAction* item, void (TMainForm::*handler)()) {
        connect(item, &QAction::triggered, this,
                [this, handler] { RunUserAction([this, handler] { (this->*handler)(); }); });
    };
    menuItem(SyncMenuItem, &TMainForm::SyncMenuItemClick);
    menuItem(FreeSignupMenuItem, &TMainForm::SignupButtonClick);
    menuItem(ChangePasswordMenuItem, &TMainForm::ChangePasswordButtonClick);
    menuItem(LogoutMenuItem, &TMainForm::LogoutMenuItemClick);
}

void TMainForm::MainPageControlChange() {
    // The labels are filled only when the Dashboard is the current page and a user is signed in;
    // otherwise they keep their last text.
    if (MainPageControl->currentIndex() != kDashboardPage || !Session.SignedIn())
        return;
    const TUser& user = *Context().CurrentUser;
    AccountLabel->setText(QString::fromStdString(TLocalizer::Localize("Account") + ": " + user.Email));
    // The creation date becomes a UTC calendar day, which is then shown in the system locale's
    // short date format.
    const QDate created = QDateTime::fromSecsSinceEpoch(DateTimeToUnix(user.CreationDate), Qt::UTC).date();
    CreatedOnLabel->setText(QString::fromStdString(TLocalizer::Localize("Created on") + ": ") +
                            QLocale::system().toString(created, QLocale::ShortFormat));
    const double strength = TPasswordGenerator::Strength(user.MasterPassword);
    // The strength is scaled by 100 and rounded to a whole percent; for example, 0.734 becomes
    // 73.4 and is shown as 73%.
    MasterPasswordStrengthLabel->setText(
        QString::fromStdString(TLocalizer::Localize("Master password strength") + ": ") +
        QString::number(static_cast<long long>(RoundHalfToEven(strength * 100))) + "%");
}

void TMainForm::AboutHomepageButtonClick() {
    OpenAddress(HomePage());
}

void TMainForm::AboutFeedbackButtonClick() {
    OpenAddress(TServerConfiguration::Current().WebsiteUrl("/contact/"));
}

void TMainForm::LearnMoreButtonClick() {
    OpenAddress(TServerConfiguration::Current().WebsiteUrl("/help-us/"));
}

void TMainForm::AboutShareButtonClick() {
    // The share button stays disabled while the popover is open; ShareCancelButtonClick enables it
    // again, and every share button ends by calling it.
    AboutShareButton->setEnabled(false);
    // The popover lies on the About page's picture; centred on the page control.
    SharePopoverView->move((MainPageControl->width() - SharePopoverView->width()) / 2,
                           (MainPageControl->height() - SharePopoverView->height()) / 2);
    SharePopoverView->show();
    SharePopoverView->raise();
    // repaint draws the page and the popover at once, before the handler returns.
    MainPageControl->repaint();
    SharePopoverView->repaint();
}

void TMainForm::ShareFacebookButttonClick() {
    // The home page address follows ?u= without encoding, because OpenAddress passes its text on
    // unchanged.
    OpenAddress(SharerAddress("facebook", "https://www.facebook.com/sharer/sharer.php") + "?u=" + HomePage());
    ShareCancelButtonClick();
}

void TMainForm::ShareTwitterButtonClick() {
    // The localized title and the home page follow ?status=, separated by one space, and nothing
    // is encoded.
    OpenAddress(SharerAddress("twitter", "https://twitter.com/home") +
                "?status=" + TLocalizer::Localize(kShareTitle) + " " + HomePage());
    ShareCancelButtonClick();
}

void TMainForm::ShareEmailButtonClick() {
    // A mailto: address with no recipient, so the mail client opens with the subject and body
    // filled in.
    OpenAddress("mailto:?subject=" + TLocalizer::Localize(kShareTitle) +
                "&body=" + TLocalizer::Localize(kShareBody) + " - " + HomePage());
    ShareCancelButtonClick();
}

void TMainForm::ShareCancelButtonClick() {
    SharePopoverView->hide();
    AboutShareButton->setEnabled(true);
}

void TMainForm::SyncMenuItemClick() {
    // A manual synchronisation is requested only while a user is signed in; otherwise the click
    // does nothing.
    if (Session.SignedIn())
        RequestSync(true);
}

void TMainForm::ExitMenuItemClick() {
    // Closing the window is how the program exits.
    close();
}
