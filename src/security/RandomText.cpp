/*
 * Fills a buffer with random bytes from OpenSSL's generator and writes each byte as two lower-case
 * hex digits, high nibble first, so the text is twice as long.
 */
#include "security/RandomText.h"

#include <openssl/rand.h>

#include <vector>

std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> random(bytes);
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
        throw ERandomError("No random numbers are available");
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes * 2);
    for (const unsigned char byte : random) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}
