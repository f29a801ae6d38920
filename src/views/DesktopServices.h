#pragma once
// Opening web and mailto: addresses with the desktop's default handler. Everything the window
// opens goes through OpenAddress, so tests can put an opener of their own in the desktop's
// place and see what would have been opened without starting a browser.

#include <QString>

#include <functional>

// Opens an address; answers whether the desktop accepted it.
using TAddressOpener = std::function<bool(const QString& address)>;

bool OpenAddress(const QString& address);

// Replaces the opener and answers the one it replaces; an empty opener restores the desktop's.
TAddressOpener SetAddressOpener(TAddressOpener opener);
