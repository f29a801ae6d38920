/*
 * Clears a copied text from the clipboard after a delay read from the ini file at each copy,
 * unless the clipboard has changed since. One shared PendingClear holds a single-shot timer,
 * created on the first copy and parented to the application, and the text it waits for; each copy
 * replaces the text and restarts the timer, whose timeout runs ClearIfStillCopied.
 */
#include "views/ClipboardGuard.h"

#include "base/IniFile.h"
#include "base/Runtime.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include <cmath>
#include <memory>

namespace {

struct PendingClear {
    QTimer* timer = nullptr;
    QString text;
};

PendingClear& Pending() {
    static PendingClear pending;
    return pending;
}

void ClearIfStillCopied() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString& text = Pending().text;
    if (clipboard->text(QClipboard::Clipboard) == text)
        clipboard->clear(QClipboard::Clipboard);
    // Selecting the text may also have put it in the desktop's selection.
    if (clipboard->supportsSelection() && clipboard->text(QClipboard::Selection) == text)
        clipboard->clear(QClipboard::Selection);
    Pending().text.clear();
}

} // namespace

int TClipboardGuard::ClearDelay() {
    const TIniFile ini(Runtime().ApplicationFolder + "tessarine.ini");
    const QString text = QString::fromStdString(ini.ReadString("Clipboard", "clearseconds")).trimmed();
    bool ok = false;
    // Example: "1.5" gives 1500 ms; "abc" or "-2" fall back to the default 30 s, 30000 ms.
    double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0)
        seconds = DefaultClearSeconds;
    // A timer runs for at most about 24 days.
    return static_cast<int>(std::lround(std::min(seconds, 2e6) * 1000));
}

void TClipboardGuard::Copied(const QString& text) {
    const int delay = ClearDelay();
    // A zero delay or an empty text leaves any earlier pending clear running as it was.
    if (delay == 0 || text.isEmpty())
        return;
    PendingClear& pending = Pending();
    if (!pending.timer) {
        pending.timer =
            std::make_unique<QTimer>(QGuiApplication::instance()).release(); // the application owns it
        pending.timer->setSingleShot(true);
        QObject::connect(pending.timer, &QTimer::timeout, ClearIfStillCopied);
        // When the application deletes the timer, the pointer is cleared, so the next copy creates
        // a new one.
        QObject::connect(pending.timer, &QObject::destroyed, [] { Pending().timer = nullptr; });
    }
    pending.text = text;
    pending.timer->start(delay);
}

bool TClipboardGuard::ClearPending() {
    return Pending().timer && Pending().timer->isActive();
}
