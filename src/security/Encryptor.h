#pragma once
// Text encryption at rest: AES-256 in ECB mode under a key text cut or zero-padded to 32
// bytes, framed with the plaintext length and written in the program's own base-64 form.
// Deterministic: equal texts under equal keys give equal results.

#include "base/Errors.h"

#include <string>
#include <string_view>

class EAESError : public Exception {
public:
    using Exception::Exception;
};

class TEncryptor {
public:
    // An empty text gives an empty result.
    static std::string Encrypt(std::string_view text, std::string_view key);
    // An empty text gives an empty result. Raises EReadError ("Stream read error") for one to
    // three decoded bytes and EAESError ("Invalid buffer size for decryption") when the blocks
    // after the length are missing or not whole.
    static std::string Decrypt(std::string_view text, std::string_view key);
    // The calling thread keeps the last key of each direction set up between calls; this
    // wipes them. Call it when the keys' owner signs out.
    static void Forget();
};

// Overwrites the whole buffer of a text that held a secret (a password, a key), then empties it:
// the memory is not left for a later allocation to reveal.
void WipeSecret(std::string& text);
