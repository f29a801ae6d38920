#pragma once
// Wiping secrets held in strings: the master password, data keys, derived keys.

#include <openssl/crypto.h>

#include <string>

// Overwrites the whole buffer, the spare capacity included (a shorter value may have been
// assigned over a longer one), then empties the string.
inline void WipeText(std::string& secret) {
    secret.resize(secret.capacity());
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}
