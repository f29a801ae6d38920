/*
 * Wraps a QSystemTrayIcon that is created only once a notification area exists. The icon, menu and
 * visibility are kept in picture_, menu_ and iconVisible_ and applied to the system icon when it
 * exists, so setters may run before or after it appears; Attach copies them over on creation. The
 * constructor tries once and otherwise polls every WaitForAreaMilliseconds until Attach succeeds.
 */
#include "views/CoolTrayIcon.h"

#include "views/UserAction.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace {

std::function<bool()>& AvailabilityProbe() {
    static std::function<bool()> probe;
    return probe;
}

} // namespace

TCoolTrayIcon::TCoolTrayIcon(QObject* owner) : QObject(owner) {
    waitForArea_.setInterval(WaitForAreaMilliseconds);
    connect(&waitForArea_, &QTimer::timeout, this, [this] {
        if (Attach())
            waitForArea_.stop();
    });
    if (!Attach())
        waitForArea_.start();
}

TCoolTrayIcon::~TCoolTrayIcon() {
    if (icon_)
        icon_->hide();
}

bool TCoolTrayIcon::Available() {
    // A probe set by SetAvailabilityProbe answers instead of the desktop.
    if (AvailabilityProbe())
        return AvailabilityProbe()();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TCoolTrayIcon::SetAvailabilityProbe(std::function<bool()> probe) {
    AvailabilityProbe() = std::move(probe);
}

bool TCoolTrayIcon::Attach() {
    if (icon_)
        return true;
    if (!Available())
        return false;
    // Once created, Qt registers the icon again by itself when the notification area comes back.
    icon_ = std::make_unique<QSystemTrayIcon>();
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { Activated(reason); });
    icon_->setIcon(picture_);
    // menu_ is a QPointer, so a menu deleted in the meantime is not attached.
    if (menu_)
        icon_->setContextMenu(menu_);
    icon_->setVisible(iconVisible_);
    return true;
}

bool TCoolTrayIcon::Shown() const {
    return icon_ && iconVisible_;
}

void TCoolTrayIcon::SetIcon(const QIcon& icon) {
    picture_ = icon;
    if (icon_)
        icon_->setIcon(icon);
}

void TCoolTrayIcon::SetIconVisible(bool visible) {
    iconVisible_ = visible;
    if (icon_)
        icon_->setVisible(visible);
}

void TCoolTrayIcon::SetPopupMenu(QMenu* menu) {
    menu_ = menu;
    if (icon_)
        icon_->setContextMenu(menu);
}

void TCoolTrayIcon::Activated(int reason) {
    // Only a single click (Trigger) runs OnClick; other activations, such as a double click, do
    // nothing here.
    if (reason == QSystemTrayIcon::Trigger && OnClick)
        RunUserAction(OnClick);
}
