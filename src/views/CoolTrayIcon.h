#pragma once
// The program's icon in the desktop's notification area, with its pop-up menu and click
// action. Where the desktop offers no notification area, the icon simply does not appear.

#include <QIcon>
#include <QObject>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

class TCoolTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TCoolTrayIcon(QObject* owner);
    ~TCoolTrayIcon() override;

    void SetIcon(const QIcon& icon);
    // Shows or hides the icon (never with a tooltip); nothing shows where there is no
    // notification area.
    void SetIconVisible(bool visible);
    bool IconVisible() const { return iconVisible_; }
    // The menu shown when the right button is pressed on the icon; its aboutToShow runs first.
    void SetPopupMenu(QMenu* menu);
    // Run by a left click on the icon.
    std::function<void()> OnClick;

    // Whether the desktop has a notification area the icon can show in.
    static bool Available();

private:
    void Activated(int reason);

    std::unique_ptr<QSystemTrayIcon> icon_;
    bool iconVisible_ = false;
};
