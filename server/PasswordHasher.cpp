/*
 * Turns master passwords into stored scrypt hashes and checks them. Hash draws a fresh salt,
 * derives a key at the configured cost and formats the cost, salt and key into one text. Verify
 * splits that text, parses and bounds-checks the cost it names, derives again with that cost and
 * compares in constant time. Every derivation passes through Derive, whose semaphore caps how many
 * run at once.
 */
#include "server/PasswordHasher.h"

#include "base/HexDigit.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <semaphore>
#include <stdexcept>
#include <vector>

namespace {

constexpr size_t kSaltBytes = 32;
constexpr size_t kKeyBytes = 32;
constexpr const char* kScheme = "scrypt";

// Bounds on what a stored hash may ask for, so that a damaged database cannot make one check
// take gigabytes of memory.
constexpr int kMinLog2N = 10;
constexpr int kMaxLog2N = 20;
constexpr uint64_t kMaxR = 32;
constexpr uint64_t kMaxP = 16;

// Keeps empty fields, so "a$$b" gives three parts and a stored hash with an extra separator fails
// the count of six.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// Accepts only a whole, non-empty number that fits T: "17x", "" and overflowing digits all fail.
template <class T> bool ParseNumber(std::string_view text, T& value) {
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

std::string Format(const TScryptCost& cost, std::string_view salt, std::string_view key) {
    return std::string(kScheme) + "$" + std::to_string(cost.Log2N) + "$" + std::to_string(cost.R) + "$" +
           std::to_string(cost.P) + "$" + HexEncode(salt) + "$" + HexEncode(key);
}

} // namespace

struct TPasswordHasher::Gate {
    // The constructor clamps the count to 1..64, which keeps it within the semaphore's maximum of
    // 64.
    explicit Gate(int count) : semaphore(count) {}
    std::counting_semaphore<64> semaphore;
};

TPasswordHasher::TPasswordHasher(TScryptCost cost, int maxConcurrent)
    : cost_(cost), gate_(std::make_unique<Gate>(std::clamp(maxConcurrent, 1, 64))) {
    // The same bounds that Verify enforces, so every hash this object writes passes Verify's cost
    // checks.
    if (cost_.Log2N < kMinLog2N || cost_.Log2N > kMaxLog2N || cost_.R < 1 || cost_.R > kMaxR || cost_.P < 1 ||
        cost_.P > kMaxP)
        throw std::invalid_argument("scrypt cost out of range");
    // Built from a random salt and a random key rather than from any password.
    dummy_ = Format(cost_, RandomBytes(kSaltBytes), RandomBytes(kKeyBytes));
}

TPasswordHasher::~TPasswordHasher() = default;

bool TPasswordHasher::Derive(std::string_view password, std::string_view salt, const TScryptCost& cost,
                             unsigned char* key, size_t keyLength) const {
    const uint64_t n = uint64_t{1} << cost.Log2N;
    // What EVP_PBE_scrypt allocates (128 r (N + 2) plus 128 r p), with room to spare.
    const uint64_t maxmem = 128 * cost.R * (n + 2) + 128 * cost.R * cost.P + (uint64_t{1} << 20);
    // Held only around the scrypt call, so at most the gate's count of derivations hold their
    // memory at once.
    gate_->semaphore.acquire();
    const int ok =
        EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                       salt.size(), n, cost.R, cost.P, maxmem, key, keyLength);
    gate_->semaphore.release();
    return ok == 1;
}

std::string TPasswordHasher::Hash(std::string_view password) const {
    const std::string salt = RandomBytes(kSaltBytes);
    unsigned char key[kKeyBytes];
    if (!Derive(password, salt, cost_, key, sizeof key))
        throw std::runtime_error("scrypt failed");
    std::string result =
        Format(cost_, salt, std::string_view(reinterpret_cast<const char*>(key), sizeof key));
    // The raw key is wiped once its hex form is in the result.
    OPENSSL_cleanse(key, sizeof key);
    return result;
}

bool TPasswordHasher::Verify(std::string_view password, std::string_view stored) const {
    const auto parts = Split(stored, '$');
    if (parts.size() != 6 || parts[0] != kScheme)
        return false;
    TScryptCost cost;
    if (!ParseNumber(parts[1], cost.Log2N) || !ParseNumber(parts[2], cost.R) ||
        !ParseNumber(parts[3], cost.P))
        return false;
    if (cost.Log2N < kMinLog2N || cost.Log2N > kMaxLog2N || cost.R < 1 || cost.R > kMaxR || cost.P < 1 ||
        cost.P > kMaxP)
        return false;
    const auto salt = HexDecode(parts[4]);
    const auto expected = HexDecode(parts[5]);
    // Key lengths of 16 to 64 bytes are accepted, so the 64-byte buffer below always fits and
    // hashes with other key lengths still verify.
    if (!salt || !expected || salt->empty() || expected->size() < 16 || expected->size() > 64)
        return false;
    unsigned char key[64];
    if (!Derive(password, *salt, cost, key, expected->size()))
        return false;
    const bool same = CRYPTO_memcmp(key, expected->data(), expected->size()) == 0;
    OPENSSL_cleanse(key, sizeof key);
    return same;
}

std::string RandomBytes(size_t count) {
    std::string bytes(count, '\0');
    // A count of zero returns an empty string without calling RAND_bytes.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("the random generator failed");
    return bytes;
}

std::string RandomAlphanumeric(size_t length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr unsigned kAlphabetSize = sizeof alphabet - 1;
    // 248 is the largest multiple of 62 below 256: bytes at or above it are drawn again.
    constexpr unsigned kLimit = 256 - 256 % kAlphabetSize;
    std::string text;
    text.reserve(length);
    while (text.size() < length) {
        // Each round draws length bytes and keeps about 248 of every 256, so a round seldom fills
        // the text and the loop repeats; a length of zero draws nothing.
        for (const char c : RandomBytes(length)) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < kLimit && text.size() < length)
                text += alphabet[byte % kAlphabetSize];
        }
    }
    return text;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    // Unequal lengths return at once; only equal lengths reach the byte comparison.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string HexEncode(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // High nibble first and in lower case: byte 0xA7 gives "a7".
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::optional<std::string> HexDecode(std::string_view hex) {
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        // Reads pairs high digit first, so "0f" gives byte 15; any character that is not a hex
        // digit makes the whole decode return nothing.
        const int high = HexDigitValue(hex[i]);
        const int low = HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}
