#pragma once
// The program's icon in the desktop's notification area, with its pop-up menu and click
// action. Where the desktop offers no notification area yet (the program may start before the
// desktop's panel), the icon waits and appears as soon as one shows up.

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

class TCoolTrayIcon : public QObject {
    Q_OBJECT
public:
    // How often the icon looks for a notification area while there is none.
    static constexpr int WaitForAreaMilliseconds = 2000;

    explicit TCoolTrayIcon(QObject* owner);
    ~TCoolTrayIcon() override;

    void SetIcon(const QIcon& icon);
    // Shows or hides the icon (never with a tooltip); where there is no notification area yet
    // it shows once one appears.
    void SetIconVisible(bool visible);
    bool IconVisible() const { return iconVisible_; }
    // The menu shown when the right button is pressed on the icon; its aboutToShow runs first.
    void SetPopupMenu(QMenu* menu);
    // Run by a left click on the icon.
    std::function<void()> OnClick;

    // Whether the icon is in a notification area now.
    bool Shown() const;

    // Whether the desktop has a notification area the icon can show in.
    static bool Available();
    // Replaces the desktop's answer to Available(), for tests; an empty function restores it.
    static void SetAvailabilityProbe(std::function<bool()> probe);

private:
    // Creates the system icon once a notification area exists; true when it exists.
    bool Attach();
    void Activated(int reason);

    std::unique_ptr<QSystemTrayIcon> icon_;
    QIcon picture_;
    QPointer<QMenu> menu_;
    bool iconVisible_ = false;
    QTimer waitForArea_;
};
