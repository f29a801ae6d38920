#pragma once
// The main window: a fixed 1024 x 748 client area holding the four pages (Vault, Settings,
// Dashboard, About) under the tab bar, with the login panel over everything at start. Every
// control carries its layout name as its object name.

#include "session/Session.h"
#include "views/SimpleTimer.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QStackedWidget;
class TCoolTrayIcon;
class TCredential;
class TCredentialGroup;
class TCredentialGroupTableView;
class TCredentialListing;
class TCredentialTableView;
class TField;
class TFieldsBoxView;
class TValueItem;
class TGlass;
class TImage;
class TPNGButton;
class TPlaceholderEdit;
class TSettingDetailsTableView;
class TSettingItem;
class TSettingPage;
class TSettingPageTableView;
class TTableView;

class TMainForm : public QWidget, public TSessionObserver {
    Q_OBJECT
public:
    // Builds the window in the given program folder (the executable's folder when empty).
    // A failure while creating it raises the failure's error and leaves nothing behind: the
    // controls are destroyed and the application context released.
    explicit TMainForm(const std::string& applicationFolder = {});
    ~TMainForm() override;

    // The click handler of the four tab-bar buttons: shows the page whose index is the
    // sender's tag and gives the buttons their plain or selected icons.
    void VaultTabBarButtonClick(TImage* sender);
    // Turns a wheel notch into a page request for the list or editor under the pointer.
    void FormMouseWheel(QPoint position, int distance);
    // Restores a minimised window and gives it the focus.
    void TrayIconClick();
    // Shows the tray menu's items for a signed-in or signed-out user.
    void TrayIconPopupMenuPopup();

    // The tab-bar buttons in page order; each one's tag is its index. The controls belong to
    // the window.
    std::vector<TImage*> TabBarButtons;
    // The session: start-up, sign-in, the synchronisation queue and sign-out, with the
    // application info and the preference file. The window follows it as an observer.
    TSession Session;

    // Page control and pages.
    QStackedWidget* MainPageControl;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    QWidget* TabSheet4;

    // Vault page.
    QWidget* CredentialLeftContainerPanel;
    TImage* CredentialLeftTitleBarPanel;
    QLabel* CredentialNavigationBarTitleLabelShadow;
    QLabel* CredentialNavigationBarTitleLabel;
    TPNGButton* BackToCredentialGroupTableViewButton;
    TGlass* SortingSegmentControlPanel;
    TPNGButton* SortByAlphabeticButton;
    TPNGButton* SortByMostViewButton;
    TPNGButton* AddCredentialButton;
    TCredentialGroupTableView* CredentialGroupTableView;
    TImage* SearchCredentialPanel;
    QLineEdit* SearchCredentialTextField;
    TImage* ClearSearchBarButton;
    TCredentialTableView* CredentialTableView;
    QWidget* CredentialRightContainerPanel;
    TImage* DetailBackgroundImage;
    TImage* CredentialRightTitleBarPanel;
    QLabel* DetailToolBarTitleLabel;
    TPNGButton* SaveCredentialButton;
    TPNGButton* DeleteCredentialButton;
    TFieldsBoxView* FieldsBoxView;
    TGlass* SavedProgressHud;
    TImage* SavedProgressHudBackgroundImage;
    TImage* SavedProgressHudTickImage;
    QLabel* SavedProgressHudTextLabel;

    // Settings page.
    QWidget* SettingLeftContainerPanel;
    TImage* SettingLeftTitleBarPanel;
    QLabel* SettingNavigationBarTitleLabelShadow;
    QLabel* SettingNavigationBarTitleLabel;
    TSettingPageTableView* SettingPageTableView;
    QWidget* SettingRightContainerPanel;
    TImage* SettingRightTitleBarPanel;
    TSettingDetailsTableView* SettingDetailsTableView;
    TGlass* ManualSyncingHud;
    TImage* ManualSyncingHudBackgroundImage;
    TImage* ManualSyncingHudSpinnerImage;
    QLabel* ManualSyncingHudTextLabel;

    // Dashboard page.
    TImage* DashboardBackgroundImage;
    QLabel* DashboardTitleLabel;
    QLabel* SummarySectionTitleLabel;
    QLabel* AccountLabel;
    QLabel* CreatedOnLabel;
    QLabel* MasterPasswordStrengthLabel;
    TPNGButton* LogoutButton;
    TPNGButton* ChangePasswordButton;
    QLabel* HelpUsLabel;
    QLabel* HelpUsDescriptionLabel;
    QLabel* HelpUsItem1;
    QLabel* HelpUsItem2;
    QLabel* HelpUsItem3;
    QLabel* HelpUsItem4;
    QLabel* HelpUsItem5;
    TPNGButton* LearnMoreButton;

    // About page.
    TImage* AboutBackgroundImage;
    TPNGButton* AboutHomepageButton;
    TPNGButton* AboutFeedbackButton;
    TPNGButton* AboutShareButton;
    TGlass* SharePopoverView;
    TImage* SharePopoverBackgroundImage;
    QLabel* SharePopoverTitle;
    TPNGButton* ShareFacebookButtton;
    TPNGButton* ShareTwitterButton;
    TPNGButton* ShareEmailButton;
    TPNGButton* ShareCancelButton;

    // Tab bar.
    QWidget* bottomTabBarPanel;
    TImage* TabBarBkgImage;
    TImage* VaultTabBarButton;
    TImage* SettingTabBarButton;
    TImage* DashboardTabBarButton;
    TImage* AboutTabBarButton;

    // Login panel.
    QWidget* LoginPanel;
    TImage* BackgroundImage;
    QLabel* LoginTitleLabel;
    TPlaceholderEdit* EmailTextField;
    TPlaceholderEdit* PasswordTextField;
    QCheckBox* RememberEmailCheckBox;
    TPNGButton* SignupButton;
    TPNGButton* LoginButton;
    QLabel* ForgotPasswordLabel;
    TGlass* LoginProgressHud;
    TImage* LoginProgressHudBackgroundImage;
    TImage* LoginProgressHudSpinnerImage;
    QLabel* LoginProgressHudTextLabel;

    // Timers, all disabled at start.
    TSimpleTimer LoginPanelAnimationTimer;
    TSimpleTimer CredentialGroupTableAnimationTimer;
    TSimpleTimer MainWindowTitleStatusTextTimer;

    // Notification-area icon and its menu.
    TCoolTrayIcon* TrayIcon;
    QMenu* TrayIconPopupMenu;
    QAction* OpenMenuItem;
    QAction* SyncMenuItem;
    QAction* N1;
    QAction* FreeSignupMenuItem;
    QAction* ChangePasswordMenuItem;
    QAction* N2;
    QAction* LogoutMenuItem;
    QAction* ExitMenuItem;

    // ---- The session, settings, Dashboard, About, share, tray and title status -------------
    // (MainFormSession.cpp, MainFormSettings.cpp, MainFormDashboard.cpp). The window holds no
    // session rule: it drives the session core and shows what the core reports.

    // Dot counter of the title status, 0 to 3; kept between synchronisations.
    int TitleDotCount = 0;

    // Session.
    void LoginButtonClick();
    void ShowLoginPanel(bool animated);
    void HideLoginPanel(bool animated);
    void LoginPanelAnimationTimerTimer();
    // Whether the login panel covers the window (or is on its way to): focus and keys stay on it.
    bool LoginPanelCovers() const { return loginPanelCovers_; }
    void Logout(bool animated);
    void LogoutButtonClick();
    void LogoutMenuItemClick();
    void RequestSync(bool manual);
    // Signs in as the login button would and waits for the outcome (with a deadline); the panel
    // is laid aside at once. For start-up options; answers whether a user is signed in.
    bool SignInAtStart(const std::string& email, const std::string& masterPassword);
    // Links to the web site.
    void SignupButtonClick();
    void ForgotPasswordLabelClick();
    void ChangePasswordButtonClick();
    // Settings.
    void SettingPageSelected(TSettingPage& page);
    void CellTapped(int section, int row, const std::string& value);
    void LinkTapped(int section, int row, const std::string& value);
    void ValueChanged(int section, int row, const std::string& value);
    // Dashboard, About and share.
    void MainPageControlChange();
    void AboutHomepageButtonClick();
    void AboutFeedbackButtonClick();
    void LearnMoreButtonClick();
    void AboutShareButtonClick();
    void ShareFacebookButttonClick();
    void ShareTwitterButtonClick();
    void ShareEmailButtonClick();
    void ShareCancelButtonClick();
    // Tray menu and title status.
    void SyncMenuItemClick();
    void ExitMenuItemClick();
    void MainWindowTitleStatusTextTimerTimer();

    // TSessionObserver
    void OnSignedIn() override;
    void OnSignedOut(bool animated) override;
    void OnLoginFailed(const std::string& message) override;
    void OnLoginPanelEnabled(bool enabled) override;
    void OnLoginProgress(bool running) override;
    void OnTitleStatusRunning(bool running) override;
    void OnManualSyncRunning(bool running) override;

    // ---- Vault (MainFormVault.cpp) ------------------------------------------------------------
    // Where the open credential came from: a row of one load of the credential list, or none
    // (a credential just added).
    struct TCredentialSource {
        uint64_t Listing = 0;
        size_t Row = 0;
        bool operator==(const TCredentialSource&) const = default;
    };

    // The group list's report: the group becomes current and its credentials slide into view.
    void GroupSelected(const TCredentialGroup& group);
    // The credential list's report: opens the row's credential unless it is the open one.
    void CredentialSelected(TCredentialListing& listing, size_t row);
    // Opens the credential in the detail pane and counts the view.
    void ShowCredential(std::unique_ptr<TCredential> credential, TCredentialSource source);
    void HideCredentialDetail();
    // What the detail editor shows: the current group's fields and the open credential's values.
    std::vector<TField> CurrentSchemaFields() const;
    const std::vector<TValueItem>& CurrentCredentialValues() const;
    // Selects, as a click would, the first listed row with exactly this identifier.
    void SelectCredentialRow(const std::string& uniqueId);
    void BackToCredentialGroupTableViewButtonClick();
    void SearchCredentialTextFieldChange();
    void ClearSearchBarButtonClick();
    void SortByAlphabeticButtonClick();
    void SortByMostViewButtonClick();
    void AddCredentialButtonClick();
    void SaveCredentialButtonClick();
    void DeleteCredentialButtonClick();
    void CredentialGroupTableAnimationTimerTimer();
    // Empties the vault screen: no group, no open credential, no list, no search text; the
    // group list in view.
    void ResetVaultScreen();
    // For start-up options: chooses the group whose name or title is `group` (any case), with its
    // list already slid into view, then opens its first credential named `credential` when that
    // is not empty, as clicks would. Raises an error naming what is not there.
    void OpenAtStart(const std::string& group, const std::string& credential);

    // The group whose credentials are listed, a copy of the group list's; none at first.
    std::unique_ptr<TCredentialGroup> CurrentGroup;
    // The open credential. The window owns it, so that no load of the list can take it away.
    std::unique_ptr<TCredential> CurrentCredential;
    // 0 alphabetic, 1 most used.
    int SortMode = 0;
    // Shows "Saved" for a second after a save, while the pages are disabled.
    TSimpleTimer SavedProgressHudTimer;

private:
    void ConnectVault();
    void LoadCredentialList();
    void ShowSortMode();
    void SortCredentialList(int sortMode);
    void SavedProgressHudTimerTimer();
    TCredentialSource currentSource_;
    std::string savedUniqueId_;
    // ---- end of Vault ----------------------------------------------------------------------------

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The controls, their places, captions, fonts and colours (MainFormLayout.cpp).
    void BuildLayout();
    void BuildVaultPage();
    void BuildSettingsPage();
    void BuildDashboardPage();
    void BuildAboutPage();
    void BuildTabBar();
    void BuildLoginPanel();
    void BuildTrayIcon();
    // The window's own pictures, from the images folder of the installation.
    void LoadWindowPictures();

    void FormCreate(const std::string& applicationFolder);
    void FormDestroy();

    int wheelRemainder_ = 0;

    // Session, settings, Dashboard, About and tray wiring.
    void ConnectSessionControls();
    void ConnectSettingsControls();
    void ConnectDashboardControls();
    // The window's caption while no synchronisation runs.
    QString IdleCaption();
    // An item of the signed-in user's settings: the page chosen on the left, then section and row.
    TSettingItem* SettingItemAt(int section, int row);
    // Keeps the focus on the login panel while it covers the window.
    void KeepFocusOnLoginPanel(QWidget* now);
    bool loginPanelCovers_ = true;
};
