/*
 * Sends every address through a single replaceable opener held in a function-local static. The
 * opener starts as the desktop's handler, and setting an empty opener puts the desktop's handler
 * back.
 */
#include "views/DesktopServices.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

bool OpenWithDesktop(const QString& address) {
    return QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

TAddressOpener& CurrentOpener() {
    static TAddressOpener opener = OpenWithDesktop;
    return opener;
}

} // namespace

bool OpenAddress(const QString& address) {
    return CurrentOpener()(address);
}

TAddressOpener SetAddressOpener(TAddressOpener opener) {
    TAddressOpener previous = std::move(CurrentOpener());
    CurrentOpener() = opener ? std::move(opener) : TAddressOpener(OpenWithDesktop);
    return previous;
}
