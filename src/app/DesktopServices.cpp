/*
 * Opens addresses with the desktop's default handler unless a test hook is installed. The hook
 * lives in one function-local static, so every call shares the same slot.
 */
#include "app/DesktopServices.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

TOpenAddressHook& Hook() {
    static TOpenAddressHook hook;
    return hook;
}

} // namespace

TOpenAddressHook SetOpenAddressHook(TOpenAddressHook hook) {
    // Moving the old hook out first lets the caller get it back before the new one takes the slot.
    TOpenAddressHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

void OpenAddress(const std::string& address) {
    const QString text = QString::fromStdString(address);
    if (Hook()) {
        Hook()(text);
        return;
    }
    QDesktopServices::openUrl(QUrl(text, QUrl::TolerantMode));
}
