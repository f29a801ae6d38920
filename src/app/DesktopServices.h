#pragma once
// The desktop's "open" action for web and mailto: addresses. A test installs a hook to see what
// would have been opened instead of starting a browser.

#include <QString>

#include <functional>
#include <string>

using TOpenAddressHook = std::function<void(const QString& address)>;

// Installs a hook (an empty function removes it) and returns the one it replaces.
TOpenAddressHook SetOpenAddressHook(TOpenAddressHook hook);

// Opens the address with the desktop's default handler, without waiting for it. The text is
// passed as it is: nothing in it is percent-encoded here.
void OpenAddress(const std::string& address);
