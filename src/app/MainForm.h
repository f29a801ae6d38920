#pragma once
// The main window: a fixed 1024 x 748 client area holding the four pages (Vault, Settings,
// Dashboard, About) under the tab bar, with the login panel over everything at start. Every
// control carries its layout name as its object name.

#include "session/Session.h"
#include "views/SimpleTimer.h"

#include <QWidget>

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
class TGlass;
class TImage;
class TPNGButton;
class TPlaceholderEdit;
class TTableView;

class TMainForm : public QWidget {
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
    TTableView* CredentialGroupTableView;
    TImage* SearchCredentialPanel;
    QLineEdit* SearchCredentialTextField;
    TImage* ClearSearchBarButton;
    TTableView* CredentialTableView;
    QWidget* CredentialRightContainerPanel;
    TImage* DetailBackgroundImage;
    TImage* CredentialRightTitleBarPanel;
    QLabel* DetailToolBarTitleLabel;
    TPNGButton* SaveCredentialButton;
    TPNGButton* DeleteCredentialButton;
    QScrollArea* FieldsBoxView;
    TImage* FieldsBoxBackgroundImage;
    TGlass* SavedProgressHud;
    TImage* SavedProgressHudBackgroundImage;
    TImage* SavedProgressHudTickImage;
    QLabel* SavedProgressHudTextLabel;

    // Settings page.
    QWidget* SettingLeftContainerPanel;
    TImage* SettingLeftTitleBarPanel;
    QLabel* SettingNavigationBarTitleLabelShadow;
    QLabel* SettingNavigationBarTitleLabel;
    TTableView* SettingPageTableView;
    QWidget* SettingRightContainerPanel;
    TImage* SettingRightTitleBarPanel;
    TTableView* SettingDetailsTableView;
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

protected:
    void wheelEvent(QWheelEvent* event) override;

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
};
