#include "app/MainForm.h"

#include "model/ApplicationInfo.h"
#include "model/ApplicationPreference.h"
#include "session/ApplicationContext.h"
#include "views/CoolTrayIcon.h"
#include "views/Glass.h"
#include "views/Image.h"
#include "views/PlaceholderEdit.h"
#include "views/TableView.h"
#include "views/UserAction.h"

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QWheelEvent>

#include <filesystem>

TMainForm::TMainForm(const std::string& applicationFolder) {
    BuildLayout();
    try {
        FormCreate(applicationFolder);
    } catch (...) {
        // The destructor does not run for a window that failed to build: release what the
        // steps before the failure set up, and let the controls go with the base class.
        FormDestroy();
        throw;
    }
}

TMainForm::~TMainForm() {
    FormDestroy();
}

void TMainForm::FormCreate(const std::string& applicationFolder) {
    // Folders, database, the installation's version step, the clock offset and the preference
    // file: the same start-up as the command line's.
    Session.Start(applicationFolder);
    LoadWindowPictures();

    CredentialGroupTableView->ReloadData();

    FieldsBoxBackgroundImage->LoadFromFile(
        QString::fromStdString(Context().ImagesFolder + "credential_detial_view_bkg.bmp"));

    TabBarButtons = {VaultTabBarButton, SettingTabBarButton, DashboardTabBarButton, AboutTabBarButton};

    VaultTabBarButtonClick(VaultTabBarButton);

    if (Session.Preference->RememberLastEmail())
        RememberEmailCheckBox->setChecked(true);
    EmailTextField->SetTextString(QString::fromStdString(Session.Preference->LastEmail()));

    // The window's outer size, by truncating division.
    const QSize outer = frameGeometry().size();
    LoginProgressHud->move((outer.width() - LoginProgressHud->width()) / 2,
                           (outer.height() - LoginProgressHud->height()) / 2);

    // Qt paints every widget through a backing store, so the detail editor is double-buffered
    // already.

    setWindowTitle(QString::fromStdString("Tessarine V" + Session.ApplicationInfo->GetGlobalVersion()));

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    TrayIcon->SetPopupMenu(TrayIconPopupMenu);
    TrayIcon->OnClick = [this] { TrayIconClick(); };
    connect(TrayIconPopupMenu, &QMenu::aboutToShow, this,
            [this] { RunUserAction([this] { TrayIconPopupMenuPopup(); }); });
    connect(OpenMenuItem, &QAction::triggered, this, [this] { RunUserAction([this] { TrayIconClick(); }); });
    connect(ExitMenuItem, &QAction::triggered, this, [this] { close(); });
    TrayIcon->SetIconVisible(true);
}

void TMainForm::FormDestroy() {
    TabBarButtons.clear();
    // The database, the user, the preference file and the application info.
    Session.Stop();
}

void TMainForm::VaultTabBarButtonClick(TImage* sender) {
    // Switching this way raises no page-change signal of its own.
    MainPageControl->setCurrentIndex(sender->Tag);
    for (size_t i = 0; i < TabBarButtons.size(); ++i) {
        TImage* button = TabBarButtons[i];
        const std::string file = Context().ImagesFolder +
                                 (button->Tag == sender->Tag ? "tab_icon_selected_" : "tab_icon_") +
                                 std::to_string(i) + ".bmp";
        // A missing icon leaves the button with the picture it has.
        if (std::filesystem::exists(file))
            button->LoadFromFile(QString::fromStdString(file));
    }
}

void TMainForm::wheelEvent(QWheelEvent* event) {
    // A high-resolution wheel reports parts of a notch; a page turns per whole notch.
    wheelRemainder_ += event->angleDelta().y();
    const QPoint position = event->position().toPoint();
    while (wheelRemainder_ >= QWheelEvent::DefaultDeltasPerStep ||
           wheelRemainder_ <= -QWheelEvent::DefaultDeltasPerStep) {
        const int notch =
            wheelRemainder_ > 0 ? QWheelEvent::DefaultDeltasPerStep : -QWheelEvent::DefaultDeltasPerStep;
        wheelRemainder_ -= notch;
        RunUserAction([&] { FormMouseWheel(position, notch); });
    }
    event->accept();
}

void TMainForm::FormMouseWheel(QPoint position, int distance) {
    QScrollBar* target = nullptr;
    if (position.x() > CredentialLeftContainerPanel->width()) {
        if (FieldsBoxView->isVisible())
            target = FieldsBoxView->verticalScrollBar();
    } else if (CredentialGroupTableView->x() == 0) {
        target = CredentialGroupTableView->ScrollArea()->verticalScrollBar();
    } else {
        target = CredentialTableView->ScrollArea()->verticalScrollBar();
    }
    if (target)
        target->triggerAction(distance > 0 ? QAbstractSlider::SliderPageStepSub
                                           : QAbstractSlider::SliderPageStepAdd);
}

void TMainForm::TrayIconClick() {
    if (!isMinimized())
        return;
    showNormal();
    raise();
    activateWindow();
}

void TMainForm::TrayIconPopupMenuPopup() {
    const bool signedIn = Session.SignedIn();
    SyncMenuItem->setVisible(signedIn);
    FreeSignupMenuItem->setVisible(!signedIn);
    ChangePasswordMenuItem->setVisible(signedIn);
    LogoutMenuItem->setVisible(signedIn);
}
