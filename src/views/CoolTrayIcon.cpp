#include "views/CoolTrayIcon.h"

#include "views/UserAction.h"

#include <QMenu>
#include <QSystemTrayIcon>

TCoolTrayIcon::TCoolTrayIcon(QObject* owner) : QObject(owner) {
    // Qt registers the icon again by itself when the notification area comes back.
    if (Available()) {
        icon_ = std::make_unique<QSystemTrayIcon>();
        connect(icon_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) { Activated(reason); });
    }
}

TCoolTrayIcon::~TCoolTrayIcon() {
    if (icon_)
        icon_->hide();
}

bool TCoolTrayIcon::Available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TCoolTrayIcon::SetIcon(const QIcon& icon) {
    if (icon_)
        icon_->setIcon(icon);
}

void TCoolTrayIcon::SetIconVisible(bool visible) {
    iconVisible_ = visible;
    if (icon_)
        icon_->setVisible(visible);
}

void TCoolTrayIcon::SetPopupMenu(QMenu* menu) {
    if (icon_)
        icon_->setContextMenu(menu);
}

void TCoolTrayIcon::Activated(int reason) {
    if (reason == QSystemTrayIcon::Trigger && OnClick)
        RunUserAction(OnClick);
}
