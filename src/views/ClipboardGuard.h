#pragma once
// A copied secret does not stay on the clipboard: some time after the copy, the clipboard is
// cleared if it still holds that text (something copied since is left alone). The time is
// "clearseconds" in section [Clipboard] of tessarine.ini, read at each copy; 0 keeps copies.

#include <QString>

class TClipboardGuard {
public:
    static constexpr double DefaultClearSeconds = 30;

    // Call after the text has been put on the clipboard. A later copy replaces the pending one.
    static void Copied(const QString& text);
    // The configured time in milliseconds; 0 when clearing is off. A missing, malformed or
    // negative value gives the default.
    static int ClearDelay();
    // Whether a copied text is still waiting to be cleared.
    static bool ClearPending();
};
