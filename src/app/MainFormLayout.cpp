// The controls of the main window: their nesting, places, sizes, captions, fonts and colours.
// The pictures come later (LoadWindowPictures), once the images folder is known.

#include "app/MainForm.h"

#include "session/ApplicationContext.h"

#include "views/CoolTrayIcon.h"
#include "views/CredentialGroupTableView.h"
#include "views/CredentialTableView.h"
#include "views/FieldsBoxView.h"
#include "views/Glass.h"
#include "views/Graphics.h"
#include "views/Image.h"
#include "views/PNGButton.h"
#include "views/PlaceholderEdit.h"
#include "views/SettingDetailsTableView.h"
#include "views/SettingPageTableView.h"
#include "views/TableView.h"

#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QScrollArea>
#include <QStackedWidget>

namespace {

// Fixed colours for the window, each given as red, green and blue bytes.
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kTitleGrey(0x71, 0x78, 0x80);
const QColor kSegmentGrey(0x4F, 0x54, 0x59);
const QColor kDashboardButtonText(0x37, 0x37, 0x37);
const QColor kLinkBlue(0x32, 0x4F, 0x85);
const QColor kLinkHover(0x1C, 0x2C, 0x4A);
const QColor kSettingDetailsColor(0xE1, 0xE4, 0xE9);
// Background of the detail editor's viewport, behind the field boxes.
const QColor kFieldsBoxGrey(0x80, 0x80, 0x80);
// Text colour of the Dashboard captions, the share buttons and the remember-e-mail check box.
const QColor kSystemText(Qt::black);

// Creates a control owned by its parent and names it after the member it is kept in.
template <typename T> T* Create(QWidget* parent, const char* name) {
    // Per the comment above, CreateChild gives the widget to its parent. The object name lets code
    // and tests find the control by the member it is kept in.
    T* widget = CreateChild<T>(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}
// The # operator spells the member's name, so CREATE(LoginPanel, QWidget, this) assigns LoginPanel
// and names the widget "LoginPanel".
#define CREATE(member, Type, parent) (member = Create<Type>(parent, #member))

// Plain-text format stops a caption from being read as rich text, so a translated string
// containing < or & shows literally.
void Caption(QLabel* label, const QString& text, const QFont& font, const QColor& color,
             Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop) {
    label->setText(text);
    label->setFont(font);
    label->setAlignment(alignment);
    label->setTextFormat(Qt::PlainText);
    SetTextColor(label, color);
}

// A label sized to its text, at a given place.
void AutoSized(QLabel* label, int left, int top) {
    // adjustSize fits the label to its current text and font, so the caption and font must be set
    // before this is called.
    label->adjustSize();
    label->move(left, top);
}

void ButtonCaption(TPNGButton* button, const QString& caption, const TCaptionFont& font) {
    // Every captioned button has auto size turned off; its size comes from the setGeometry call
    // that follows.
    button->SetAutoSize(false);
    button->SetCaption(caption);
    button->SetFont(font);
}

TCaptionFont Bold(int pixelSize, const QColor& color) {
    // Bold Arial of the given pixel size, paired with a colour, as a button caption font.
    return {ArialFont(pixelSize, true), color};
}

// A title laid over its white shadow one pixel lower.
void TitleWithShadow(QLabel* shadow, QLabel* title, const QString& text, int height) {
    Caption(shadow, text, ArialFont(20, true), kWhite, Qt::AlignHCenter | Qt::AlignTop);
    shadow->setGeometry(79, 11, 178, height);
    Caption(title, text, ArialFont(20, true), kTitleGrey, Qt::AlignHCenter | Qt::AlignTop);
    title->setGeometry(79, 10, 178, height);
    // raise keeps the grey title above its shadow whichever of the two was created first.
    title->raise();
}

// A progress display: a see-through panel with its own dark background picture.
void HudLabel(QLabel* label, const QString& text, QRect geometry) {
    // Bold 27-pixel white text, centred horizontally inside the given rectangle of the HUD.
    Caption(label, text, ArialFont(27, true), kWhite, Qt::AlignHCenter | Qt::AlignTop);
    label->setGeometry(geometry);
}

} // namespace

void TMainForm::BuildLayout() {
    setObjectName(QStringLiteral("MainForm"));
    setFont(ArialFont(11));
    // The layout uses absolute coordinates throughout, so the window is kept at one size and
    // nothing reflows.
    setFixedSize(1024, 748);
    // CustomizeWindowHint with no maximize hint leaves the frame without a maximize button, which
    // suits the fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // From bottom to top: the pages, the tab bar, the login panel over everything.
    CREATE(MainPageControl, QStackedWidget, this);
    MainPageControl->setFrameShape(QFrame::NoFrame);
    // The page control's own tab strip would lie above the window's top edge: the pages
    // alone fill the client area above the tab bar.
    MainPageControl->setGeometry(-4, -27, 1032, 730);
    // The margins undo the negative offset. The page area starts at x -4+4 = 0 and y -27+27 = 0,
    // and is 1032-8 = 1024 wide and 730-27-5 = 698 tall. The tab bar, created later at y 696,
    // covers the last two rows.
    MainPageControl->setContentsMargins(4, 27, 4, 5);
    // The pages in tab order; a page's index in the stack equals the Tag of its tab-bar button,
    // from 0 (Vault) to 3 (About).
    CREATE(TabSheet1, QWidget, MainPageControl);
    CREATE(TabSheet2, QWidget, MainPageControl);
    CREATE(TabSheet3, QWidget, MainPageControl);
    CREATE(TabSheet4, QWidget, MainPageControl);
    for (QWidget* page : {TabSheet1, TabSheet2, TabSheet3, TabSheet4})
        MainPageControl->addWidget(page);

    // Order matters: later siblings stack above earlier ones. The tab bar therefore covers the
    // pages, and the login panel, the last widget made directly on the window, covers everything.
    BuildVaultPage();
    BuildSettingsPage();
    BuildDashboardPage();
    BuildAboutPage();
    BuildTabBar();
    BuildLoginPanel();
    BuildTrayIcon();

    // The slide ticks at the pace a desktop's message timer really gives (about 16 ms), so it
    // takes as long as it is meant to look: 30 pixels a tick, about 0.4 s for the whole window.
    LoginPanelAnimationTimer.SetInterval(16);
    // The group list's slide ticks at the same 16 ms pace.
    CredentialGroupTableAnimationTimer.SetInterval(16);
    // The title status ticks every half second.
    MainWindowTitleStatusTextTimer.SetInterval(500);
}

void TMainForm::BuildVaultPage() {
    CREATE(CredentialLeftContainerPanel, QWidget, TabSheet1);
    // The left column is 320 pixels wide and as tall as the page; the group list, the search bar
    // and the credential list all live in it.
    CredentialLeftContainerPanel->setGeometry(0, 0, 320, 698);

    CREATE(CredentialLeftTitleBarPanel, TImage, CredentialLeftContainerPanel);
    CredentialLeftTitleBarPanel->setGeometry(0, 0, 320, 44);
    CredentialLeftTitleBarPanel->SetStretch(true);
    CREATE(CredentialNavigationBarTitleLabelShadow, QLabel, CredentialLeftTitleBarPanel);
    CREATE(CredentialNavigationBarTitleLabel, QLabel, CredentialLeftTitleBarPanel);
    TitleWithShadow(CredentialNavigationBarTitleLabelShadow, CredentialNavigationBarTitleLabel, "Vault", 20);

    CREATE(BackToCredentialGroupTableViewButton, TPNGButton, CredentialLeftTitleBarPanel);
    ButtonCaption(BackToCredentialGroupTableViewButton, "Back", Bold(12, kWhite));
    BackToCredentialGroupTableViewButton->setGeometry(9, 8, 54, 30);
    // The Back button, the sort control and the add button start hidden, since the group list is
    // shown first.
    BackToCredentialGroupTableViewButton->hide();

    CREATE(SortingSegmentControlPanel, TGlass, CredentialLeftTitleBarPanel);
    // The two sort buttons split the 195 pixels: Alphabetic takes 98 from x 0, and Most Used takes
    // 97 from x 98.
    SortingSegmentControlPanel->setGeometry(73, 7, 195, 30);
    SortingSegmentControlPanel->hide();
    CREATE(SortByAlphabeticButton, TPNGButton, SortingSegmentControlPanel);
    ButtonCaption(SortByAlphabeticButton, "Alphabetic", Bold(12, kWhite));
    SortByAlphabeticButton->setGeometry(0, 0, 98, 30);
    CREATE(SortByMostViewButton, TPNGButton, SortingSegmentControlPanel);
    // Most Used starts grey as the unselected segment and turns white while hot or pressed;
    // Alphabetic is white as the selected one.
    ButtonCaption(SortByMostViewButton, "Most Used", Bold(12, kSegmentGrey));
    SortByMostViewButton->SetFontHot(Bold(12, kWhite));
    SortByMostViewButton->SetFontPress(Bold(12, kWhite));
    SortByMostViewButton->setGeometry(98, 0, 97, 30);

    CREATE(AddCredentialButton, TPNGButton, CredentialLeftTitleBarPanel);
    AddCredentialButton->SetAutoSize(false);
    AddCredentialButton->setGeometry(277, 7, 33, 29);
    AddCredentialButton->hide();

    CREATE(CredentialGroupTableView, TCredentialGroupTableView, CredentialLeftContainerPanel);
    // Below the 44-pixel title bar; 44 + 655 = 699, one pixel past the column's 698.
    CredentialGroupTableView->setGeometry(0, 44, 320, 655);

    // The search bar and the credential list wait right of the column until a group opens.
    CREATE(SearchCredentialPanel, TImage, CredentialLeftContainerPanel);
    // Placed at x 320, just past the column's right edge, so the 320-wide parent clips it out of
    // view until it is moved in.
    SearchCredentialPanel->setGeometry(320, 44, 320, 44);
    CREATE(SearchCredentialTextField, QLineEdit, SearchCredentialPanel);
    SearchCredentialTextField->setFrame(false);
    SearchCredentialTextField->setGeometry(40, 16, 239, 20);
    CREATE(ClearSearchBarButton, TImage, SearchCredentialPanel);
    ClearSearchBarButton->setGeometry(284, 13, 19, 19);
    ClearSearchBarButton->setCursor(Qt::PointingHandCursor);
    // Hidden at start.
    ClearSearchBarButton->hide();

    CREATE(CredentialTableView, TCredentialTableView, CredentialLeftContainerPanel);
    // Under the search bar at 88 = 44 + 44; its height of 611 makes it end at 699, like the group
    // list.
    CredentialTableView->setGeometry(320, 88, 320, 611);

    CREATE(CredentialRightContainerPanel, QWidget, TabSheet1);
    // The right pane takes the rest of the width: 320 + 704 = 1024.
    CredentialRightContainerPanel->setGeometry(320, 0, 704, 698);
    SetBackgroundColor(CredentialRightContainerPanel, Qt::black);

    CREATE(DetailBackgroundImage, TImage, CredentialRightContainerPanel);
    // The empty-detail picture lies beneath the editor at nearly the same place, one pixel further
    // left.
    DetailBackgroundImage->setGeometry(0, 44, 703, 650);

    CREATE(CredentialRightTitleBarPanel, TImage, CredentialRightContainerPanel);
    CredentialRightTitleBarPanel->setGeometry(0, 0, 704, 44);
    CredentialRightTitleBarPanel->SetStretch(true);
    CREATE(DetailToolBarTitleLabel, QLabel, CredentialRightTitleBarPanel);
    Caption(DetailToolBarTitleLabel, QString(), ArialFont(20, true), kTitleGrey,
            Qt::AlignHCenter | Qt::AlignTop);
    // The title spans x 24 to 577, leaving room for Save at 594 and Delete at 656 on the right.
    DetailToolBarTitleLabel->setGeometry(24, 10, 553, 20);
    DetailToolBarTitleLabel->hide();
    CREATE(SaveCredentialButton, TPNGButton, CredentialRightTitleBarPanel);
    ButtonCaption(SaveCredentialButton, "Save", Bold(12, kWhite));
    SaveCredentialButton->setGeometry(594, 5, 50, 30);
    SaveCredentialButton->hide();
    CREATE(DeleteCredentialButton, TPNGButton, CredentialRightTitleBarPanel);
    DeleteCredentialButton->SetAutoSize(false);
    DeleteCredentialButton->setGeometry(656, 5, 36, 29);
    DeleteCredentialButton->hide();

    CREATE(FieldsBoxView, TFieldsBoxView, CredentialRightContainerPanel);
    FieldsBoxView->setFrameShape(QFrame::NoFrame);
    // Covers the empty-detail picture while it is shown; hidden at start, so the picture shows
    // until a credential opens.
    FieldsBoxView->setGeometry(1, 44, 703, 650);
    // Only vertical scrolling; FormMouseWheel turns wheel notches into page steps on this scroll
    // bar.
    FieldsBoxView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetBackgroundColor(FieldsBoxView->viewport(), kFieldsBoxGrey);
    FieldsBoxView->hide();

    CREATE(SavedProgressHud, TGlass, CredentialRightContainerPanel);
    SavedProgressHud->SetStyle(TGlassStyle::gsSrcCopy);
    // Only sized here, not placed. All three HUDs share this 170-by-150 size and their background
    // picture.
    SavedProgressHud->resize(170, 150);
    CREATE(SavedProgressHudBackgroundImage, TImage, SavedProgressHud);
    SavedProgressHudBackgroundImage->setGeometry(0, 0, 170, 150);
    CREATE(SavedProgressHudTickImage, TImage, SavedProgressHud);
    // The tick picture takes the upper 100 pixels, and the caption sits below it from y 105.
    SavedProgressHudTickImage->setGeometry(16, 0, 138, 100);
    SavedProgressHudTickImage->SetStretch(true);
    CREATE(SavedProgressHudTextLabel, QLabel, SavedProgressHud);
    HudLabel(SavedProgressHudTextLabel, "Saved", QRect(24, 105, 129, 32));
    SavedProgressHud->hide();
}

void TMainForm::BuildSettingsPage() {
    CREATE(SettingLeftContainerPanel, QWidget, TabSheet2);
    SettingLeftContainerPanel->setGeometry(0, 0, 320, 698);
    CREATE(SettingLeftTitleBarPanel, TImage, SettingLeftContainerPanel);
    SettingLeftTitleBarPanel->setGeometry(0, 0, 320, 44);
    SettingLeftTitleBarPanel->SetStretch(true);
    CREATE(SettingNavigationBarTitleLabelShadow, QLabel, SettingLeftTitleBarPanel);
    CREATE(SettingNavigationBarTitleLabel, QLabel, SettingLeftTitleBarPanel);
    TitleWithShadow(SettingNavigationBarTitleLabelShadow, SettingNavigationBarTitleLabel, "Settings", 24);
    CREATE(SettingPageTableView, TSettingPageTableView, SettingLeftContainerPanel);
    // 44 + 654 = 698, so the page list fills the column exactly.
    SettingPageTableView->setGeometry(0, 44, 320, 654);

    CREATE(SettingRightContainerPanel, QWidget, TabSheet2);
    SettingRightContainerPanel->setGeometry(320, 0, 704, 698);
    CREATE(SettingRightTitleBarPanel, TImage, SettingRightContainerPanel);
    SettingRightTitleBarPanel->setGeometry(0, 0, 704, 44);
    SettingRightTitleBarPanel->SetStretch(true);
    CREATE(SettingDetailsTableView, TSettingDetailsTableView, SettingRightContainerPanel);
    SettingDetailsTableView->setGeometry(0, 44, 704, 654);
    SettingDetailsTableView->SetColor(kSettingDetailsColor);

    CREATE(ManualSyncingHud, TGlass, SettingRightContainerPanel);
    // Same HUD layout as the login one. The 90-pixel spinner at x 40 is centred in the 170 width,
    // since 40 + 45 = 85.
    ManualSyncingHud->resize(170, 150);
    CREATE(ManualSyncingHudBackgroundImage, TImage, ManualSyncingHud);
    ManualSyncingHudBackgroundImage->setGeometry(0, 0, 170, 150);
    CREATE(ManualSyncingHudSpinnerImage, TImage, ManualSyncingHud);
    ManualSyncingHudSpinnerImage->setGeometry(40, 10, 90, 90);
    CREATE(ManualSyncingHudTextLabel, QLabel, ManualSyncingHud);
    // The caption spans 169 of the 170 pixels from x 0 and is centred horizontally.
    HudLabel(ManualSyncingHudTextLabel, "Syncing", QRect(0, 105, 169, 32));
    ManualSyncingHud->hide();
}

void TMainForm::BuildDashboardPage() {
    CREATE(DashboardBackgroundImage, TImage, TabSheet3);
    // The Dashboard picture fills the whole 1024-by-698 page and is the parent of every Dashboard
    // control.
    DashboardBackgroundImage->setGeometry(0, 0, 1024, 698);

    CREATE(DashboardTitleLabel, QLabel, DashboardBackgroundImage);
    Caption(DashboardTitleLabel, "Dashboard", ArialFont(47, true), kSystemText);
    DashboardTitleLabel->setGeometry(26, 77, 353, 65);
    CREATE(SummarySectionTitleLabel, QLabel, DashboardBackgroundImage);
    Caption(SummarySectionTitleLabel, "Summary", ArialFont(19, true, true), kSystemText,
            Qt::AlignHCenter | Qt::AlignTop);
    SummarySectionTitleLabel->setGeometry(65, 177, 369, 23);

    CREATE(AccountLabel, QLabel, DashboardBackgroundImage);
    CREATE(CreatedOnLabel, QLabel, DashboardBackgroundImage);
    CREATE(MasterPasswordStrengthLabel, QLabel, DashboardBackgroundImage);
    // Three summary rows, 68 pixels apart, with tops at 235, 303 and 371.
    int top = 235;
    for (QLabel* label : {AccountLabel, CreatedOnLabel, MasterPasswordStrengthLabel}) {
        // Left empty here; MainPageControlChange fills these labels for the signed-in user.
        Caption(label, QString(), ArialFont(16), kSystemText);
        label->setGeometry(76, top, 310, 19);
        top += 68;
    }

    CREATE(LogoutButton, TPNGButton, DashboardBackgroundImage);
    CREATE(ChangePasswordButton, TPNGButton, DashboardBackgroundImage);
    ButtonCaption(LogoutButton, "Log out", Bold(13, kDashboardButtonText));
    ButtonCaption(ChangePasswordButton, "Change", Bold(13, kDashboardButtonText));
    for (TPNGButton* button : {LogoutButton, ChangePasswordButton}) {
        button->SetFontHot(Bold(13, Qt::black));
        button->SetFontPress(Bold(13, Qt::black));
        button->SetStretch(true);
    }
    // Log out lines up with the Account row (232 against 235), and Change with the strength row
    // (369 against 371).
    LogoutButton->setGeometry(408, 232, 90, 25);
    ChangePasswordButton->setGeometry(408, 369, 90, 25);

    CREATE(HelpUsLabel, QLabel, DashboardBackgroundImage);
    Caption(HelpUsLabel, "Help Us", ArialFont(19, true, true), kSystemText, Qt::AlignHCenter | Qt::AlignTop);
    HelpUsLabel->setGeometry(65, 441, 369, 23);
    CREATE(HelpUsDescriptionLabel, QLabel, DashboardBackgroundImage);
    Caption(HelpUsDescriptionLabel, "Help us to improve by spreading the word.", ArialFont(16), kSystemText);
    // Auto-sized, because the sentence's width depends on its text and font.
    AutoSized(HelpUsDescriptionLabel, 76, 484);

    CREATE(HelpUsItem1, QLabel, DashboardBackgroundImage);
    CREATE(HelpUsItem2, QLabel, DashboardBackgroundImage);
    CREATE(HelpUsItem3, QLabel, DashboardBackgroundImage);
    CREATE(HelpUsItem4, QLabel, DashboardBackgroundImage);
    CREATE(HelpUsItem5, QLabel, DashboardBackgroundImage);
    const struct {
        QLabel* label;
        const char* text;
    } items[] = {{HelpUsItem1, "1. Invite your friends to use our services."},
                 {HelpUsItem2, "2. Tell us your opinions and report bugs."},
                 {HelpUsItem3, "3. Share on your Facebook, Twitter, etc."},
                 {HelpUsItem4, "4. Write reviews about our services"},
                 {HelpUsItem5, "5. Backlink to our website."}};
    // Five items, 24 pixels apart: 521, 545, 569, 593 and 617. Learn More follows at 640.
    top = 521;
    for (const auto& item : items) {
        Caption(item.label, item.text, ArialFont(16), kSystemText);
        AutoSized(item.label, 76, top);
        top += 24;
    }

    CREATE(LearnMoreButton, TPNGButton, DashboardBackgroundImage);
    ButtonCaption(LearnMoreButton, "Learn More", Bold(13, kLinkBlue));
    // Learn More is drawn as a link: blue, darker while hot, right-aligned, with a pointing-hand
    // cursor.
    LearnMoreButton->SetFontHot({ArialFont(13, true, false, true), kLinkHover});
    LearnMoreButton->SetFontPress({ArialFont(13, true, false, true), kLinkBlue});
    LearnMoreButton->SetCaptionAlignment(TObjectAlignment::tp_Right_Middle);
    LearnMoreButton->setCursor(Qt::PointingHandCursor);
    // 351 + 147 = 498, the same right edge as the Dashboard buttons (408 + 90).
    LearnMoreButton->setGeometry(351, 640, 147, 25);
}

void TMainForm::BuildAboutPage() {
    CREATE(AboutBackgroundImage, TImage, TabSheet4);
    AboutBackgroundImage->setGeometry(0, 0, 1024, 698);

    CREATE(AboutHomepageButton, TPNGButton, AboutBackgroundImage);
    CREATE(AboutFeedbackButton, TPNGButton, AboutBackgroundImage);
    CREATE(AboutShareButton, TPNGButton, AboutBackgroundImage);
    ButtonCaption(AboutHomepageButton, "Homepage", Bold(27, kWhite));
    ButtonCaption(AboutFeedbackButton, "Feedback", Bold(27, kWhite));
    ButtonCaption(AboutShareButton, "Share", Bold(27, kWhite));
    // Three About buttons 116 pixels apart: 256, 372 and 488.
    AboutHomepageButton->setGeometry(730, 256, 232, 56);
    AboutFeedbackButton->setGeometry(730, 372, 232, 56);
    AboutShareButton->setGeometry(730, 488, 232, 56);

    CREATE(SharePopoverView, TGlass, AboutBackgroundImage);
    // Only sized here; AboutShareButtonClick centres the popover on the page control each time it
    // opens.
    SharePopoverView->resize(285, 242);
    CREATE(SharePopoverBackgroundImage, TImage, SharePopoverView);
    SharePopoverBackgroundImage->setGeometry(0, 0, 285, 242);
    SharePopoverBackgroundImage->SetStretch(true);
    CREATE(SharePopoverTitle, QLabel, SharePopoverView);
    Caption(SharePopoverTitle, "Share", ArialFont(13), kWhite);
    AutoSized(SharePopoverTitle, 126, 14);

    CREATE(ShareFacebookButtton, TPNGButton, SharePopoverView);
    CREATE(ShareTwitterButton, TPNGButton, SharePopoverView);
    CREATE(ShareEmailButton, TPNGButton, SharePopoverView);
    CREATE(ShareCancelButton, TPNGButton, SharePopoverView);
    const struct {
        TPNGButton* button;
        const char* caption;
    } shares[] = {{ShareFacebookButtton, "Facebook"},
                  {ShareTwitterButton, "Twitter"},
                  {ShareEmailButton, "Email"},
                  {ShareCancelButton, "Cancel"}};
    // Four 43-pixel buttons, 50 apart from 42: 42, 92, 142 and 192. The last ends at 235, inside
    // the 242-pixel popover.
    int top = 42;
    for (const auto& share : shares) {
        ButtonCaption(share.button, share.caption, Bold(19, kSystemText));
        share.button->SetFontPress(Bold(19, kWhite));
        share.button->setGeometry(6, top, 273, 43);
        top += 50;
    }
    SharePopoverView->hide();
}

void TMainForm::BuildTabBar() {
    CREATE(bottomTabBarPanel, QWidget, this);
    // The bar's 52 pixels end at the window's bottom edge: 696 + 52 = 748.
    bottomTabBarPanel->setGeometry(0, 696, 1024, 52);
    SetBackgroundColor(bottomTabBarPanel, QColor(0x1B, 0x20, 0x27));
    CREATE(TabBarBkgImage, TImage, bottomTabBarPanel);
    // Inset by one pixel on each side, so a one-pixel frame of the bar's dark colour shows around
    // the picture.
    TabBarBkgImage->setGeometry(1, 1, 1022, 50);
    TabBarBkgImage->SetStretch(true);

    const struct {
        TImage** button;
        const char* name;
        const char* caption;
        int left;
    } tabs[] = {{&VaultTabBarButton, "VaultTabBarButton", "Vault", 347},
                {&SettingTabBarButton, "SettingTabBarButton", "Settings", 431},
                {&DashboardTabBarButton, "DashboardTabBarButton", "Dashboard", 516},
                {&AboutTabBarButton, "AboutTabBarButton", "About", 601}};
    // Tags follow the table order, 0 to 3. Each tag is both the page index and the number in the
    // tab icon file names that VaultTabBarButtonClick loads.
    int tag = 0;
    for (const auto& tab : tabs) {
        const QString name = QLatin1String(tab.name);
        // Each tab gets a 76-by-44 panel named after its button plus "Panel", for example
        // VaultTabBarButtonPanel.
        auto* panel = Create<QWidget>(bottomTabBarPanel, qPrintable(name + "Panel"));
        panel->setGeometry(tab.left, 3, 76, 44);
        TImage* button = *tab.button = Create<TImage>(panel, tab.name);
        // The button is 46 pixels tall inside a 44-pixel panel, so its bottom two rows are
        // clipped.
        button->setGeometry(0, 0, 76, 46);
        button->Tag = tag++;
        button->setCursor(Qt::PointingHandCursor);
        // All four buttons share one handler, which tells them apart by their Tag.
        button->OnClick = [this](TImage* sender) { VaultTabBarButtonClick(sender); };
        auto* caption = Create<QLabel>(panel, qPrintable(name + "Label"));
        Caption(caption, tab.caption, ArialFont(11, true), kWhite, Qt::AlignHCenter | Qt::AlignTop);
        // The caption lies over the lower part of the icon, from y 31 to 45.
        caption->setGeometry(0, 31, 76, 14);
        // A click on the caption is a click on its tab.
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void TMainForm::BuildLoginPanel() {
    CREATE(LoginPanel, QWidget, this);
    // Covers the whole client area, the tab bar included, because it is created after both.
    LoginPanel->setGeometry(0, 0, 1024, 748);
    SetBackgroundColor(LoginPanel, QColor(0x1F, 0x33, 0x4D));
    CREATE(BackgroundImage, TImage, LoginPanel);
    BackgroundImage->setGeometry(1, 1, 1022, 746);

    CREATE(LoginTitleLabel, QLabel, LoginPanel);
    Caption(LoginTitleLabel, "Login", ArialFont(20, true), kWhite);
    AutoSized(LoginTitleLabel, 304, 270);

    CREATE(EmailTextField, TPlaceholderEdit, LoginPanel);
    CREATE(PasswordTextField, TPlaceholderEdit, LoginPanel);
    EmailTextField->SetPlaceholder("Email");
    PasswordTextField->SetIsPasswordEdit(true);
    PasswordTextField->SetPlaceholder("Master Password");
    // The e-mail box sits at 343 and the password box 58 pixels lower, at 401.
    int top = 343;
    for (TPlaceholderEdit* field : {EmailTextField, PasswordTextField}) {
        field->setFrame(false);
        field->setFont(ArialFont(19));
        field->setGeometry(346, top, 325, 24);
        top += 58;
        // While a login runs the panel is disabled; the boxes keep the white of the field picture
        // around them instead of turning into grey patches inside it.
        QPalette palette = field->palette();
        palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Active, QPalette::Base));
        field->setPalette(palette);
    }

    CREATE(RememberEmailCheckBox, QCheckBox, LoginPanel);
    RememberEmailCheckBox->setText("Remember my Email on the next login");
    RememberEmailCheckBox->setFont(ArialFont(13));
    SetTextColor(RememberEmailCheckBox, kSystemText);
    // Placed below the password box at 443, with the buttons following at 480.
    RememberEmailCheckBox->setGeometry(344, 443, 329, 17);

    CREATE(SignupButton, TPNGButton, LoginPanel);
    ButtonCaption(SignupButton, "Free Sign Up", Bold(16, kWhite));
    SignupButton->SetStretch(true);
    SignupButton->setGeometry(336, 480, 160, 38);
    CREATE(LoginButton, TPNGButton, LoginPanel);
    ButtonCaption(LoginButton, "Login", Bold(16, kWhite));
    LoginButton->SetStretch(true);
    LoginButton->setGeometry(560, 480, 122, 38);

    CREATE(ForgotPasswordLabel, QLabel, LoginPanel);
    Caption(ForgotPasswordLabel, "Forgot Password", ArialFont(13, true), kLinkBlue);
    ForgotPasswordLabel->setGeometry(336, 533, 106, 16);
    ForgotPasswordLabel->setCursor(Qt::PointingHandCursor);

    CREATE(LoginProgressHud, TGlass, LoginPanel);
    // Only sized here; FormCreate centres it on the window's outer frame size.
    LoginProgressHud->resize(170, 150);
    CREATE(LoginProgressHudBackgroundImage, TImage, LoginProgressHud);
    LoginProgressHudBackgroundImage->setGeometry(0, 0, 170, 150);
    CREATE(LoginProgressHudSpinnerImage, TImage, LoginProgressHud);
    LoginProgressHudSpinnerImage->setGeometry(40, 10, 90, 90);
    CREATE(LoginProgressHudTextLabel, QLabel, LoginProgressHud);
    HudLabel(LoginProgressHudTextLabel, "Logging in", QRect(0, 105, 169, 32));
    LoginProgressHud->hide();

    // Tab order: the check box, then the e-mail box, then the password box.
    setTabOrder(RememberEmailCheckBox, EmailTextField);
    setTabOrder(EmailTextField, PasswordTextField);
    // The window opens with the check box focused, so the e-mail box keeps its placeholder.
    RememberEmailCheckBox->setFocus();
}

void TMainForm::BuildTrayIcon() {
    TrayIcon = CreateChild<TCoolTrayIcon>(this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    CREATE(TrayIconPopupMenu, QMenu, this);
    // Stores the new action in the member passed by reference and names it after that member, as
    // CREATE does for widgets.
    const auto item = [this](QAction*& action, const char* name, const QString& caption) {
        action = TrayIconPopupMenu->addAction(caption);
        action->setObjectName(QLatin1String(name));
    };
    const auto separator = [this](QAction*& action, const char* name) {
        action = TrayIconPopupMenu->addSeparator();
        action->setObjectName(QLatin1String(name));
    };
    // This order is the menu's order. TrayIconPopupMenuPopup only shows or hides these items; it
    // never reorders them.
    item(OpenMenuItem, "OpenMenuItem", "Open Tessarine");
    item(SyncMenuItem, "SyncMenuItem", "Synchronizing");
    separator(N1, "N1");
    item(FreeSignupMenuItem, "FreeSignupMenuItem", "Free Sign up");
    item(ChangePasswordMenuItem, "ChangePasswordMenuItem", "Change Master Password");
    separator(N2, "N2");
    item(LogoutMenuItem, "LogoutMenuItem", "Logout");
    item(ExitMenuItem, "ExitMenuItem", "Exit");
}

void TMainForm::LoadWindowPictures() {
    // Every picture path is the images folder plus a file name, so this must run after the folders
    // are set; FormCreate calls it after Session.Start.
    const auto picture = [](const char* name) { return LoadPicture(Context().ImagesFolder + name); };
    const auto segment = [](const char* name) {
        return LoadPicture(Context().ImagesFolder + "navigation_bar_segment_control_" + name + ".png");
    };

    // Loaded once and shared by the four title bars.
    const QPixmap titleBar = picture("title_bar_bkg.png");
    for (TImage* bar : {CredentialLeftTitleBarPanel, CredentialRightTitleBarPanel, SettingLeftTitleBarPanel,
                        SettingRightTitleBarPanel})
        bar->SetPicture(titleBar);

    BackToCredentialGroupTableViewButton->SetPictureDefault(picture("button_back.png"));
    BackToCredentialGroupTableViewButton->SetPicturePress(picture("button_back_pressed.png"));
    // The sort control opens in alphabetic order.
    SortByAlphabeticButton->SetPictureDefault(segment("left_button_selected"));
    // The default and pressed pictures are the same selected segment, so pressing the already
    // selected sort shows no change.
    SortByAlphabeticButton->SetPicturePress(segment("left_button_selected"));
    SortByMostViewButton->SetPictureDefault(segment("right_button"));
    SortByMostViewButton->SetPicturePress(segment("right_button_highlighted"));
    AddCredentialButton->SetPictureDefault(picture("button_add.png"));
    AddCredentialButton->SetPicturePress(picture("button_add_pressed.png"));
    SearchCredentialPanel->SetPicture(picture("search_bar_bkg.png"));
    ClearSearchBarButton->SetPicture(picture("search_clear.png"));
    DetailBackgroundImage->SetPicture(picture("detail_empty_bkg.png"));
    SaveCredentialButton->SetPictureDefault(picture("button_save.png"));
    SaveCredentialButton->SetPicturePress(picture("button_save_pressed.png"));
    DeleteCredentialButton->SetPictureDefault(picture("button_delete.png"));
    DeleteCredentialButton->SetPicturePress(picture("button_delete_pressed.png"));

    // The HUD background and spinner are each loaded once and shared by the HUDs.
    const QPixmap hud = picture("hud_bkg.png");
    const QPixmap spinner = picture("hud_spinner.png");
    for (TImage* background :
         {SavedProgressHudBackgroundImage, ManualSyncingHudBackgroundImage, LoginProgressHudBackgroundImage})
        background->SetPicture(hud);
    SavedProgressHudTickImage->SetPicture(picture("hud_tick.png"));
    ManualSyncingHudSpinnerImage->SetPicture(spinner);
    LoginProgressHudSpinnerImage->SetPicture(spinner);

    DashboardBackgroundImage->SetPicture(picture("dashboard_bkg.png"));
    for (TPNGButton* button : {LogoutButton, ChangePasswordButton}) {
        // Each pass of the loop loads its own copy of both pictures.
        button->SetPictureDefault(picture("button_dashboard.png"));
        button->SetPicturePress(picture("button_dashboard_pressed.png"));
    }

    AboutBackgroundImage->SetPicture(picture("about_bkg.png"));
    for (TPNGButton* button : {AboutHomepageButton, AboutFeedbackButton, AboutShareButton}) {
        button->SetPictureDefault(picture("button_about.png"));
        button->SetPictureHot(picture("button_about_hot.png"));
        button->SetPicturePress(picture("button_about_pressed.png"));
    }
    SharePopoverBackgroundImage->SetPicture(picture("share_popover_bkg.png"));
    for (TPNGButton* button :
         {ShareFacebookButtton, ShareTwitterButton, ShareEmailButton, ShareCancelButton}) {
        button->SetPictureDefault(picture("share_button.png"));
        button->SetPicturePress(picture("share_button_pressed.png"));
    }

    TabBarBkgImage->SetPicture(picture("tab_bar_bkg.png"));

    BackgroundImage->SetPicture(picture("login_bkg.png"));
    SignupButton->SetPictureDefault(picture("button_signup.png"));
    SignupButton->SetPictureHot(picture("button_signup_hot.png"));
    SignupButton->SetPicturePress(picture("button_signup_pressed.png"));
    LoginButton->SetPictureDefault(picture("button_login.png"));
    LoginButton->SetPictureHot(picture("button_login_hot.png"));
    LoginButton->SetPicturePress(picture("button_login_pressed.png"));

    // One icon serves both the window and the tray.
    const QIcon icon(picture("tray_icon.png"));
    setWindowIcon(icon);
    TrayIcon->SetIcon(icon);
}
