#pragma once
// Master passwords are kept only as scrypt hashes with a random salt per account. A stored hash
// is one text, "scrypt$<log2 N>$<r>$<p>$<salt hex>$<key hex>", so that the cost can be raised
// later without touching the accounts hashed before.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct TScryptCost {
    int Log2N = 17; // N = 2^17, r = 8, p = 1: the OWASP setting, about 128 MB per hash
    uint64_t R = 8;
    uint64_t P = 1;
};

class TPasswordHasher {
public:
    // At most maxConcurrent hashes run at once: each one holds 128 * r * N bytes, and more of
    // them than there are cores only makes every caller wait longer.
    explicit TPasswordHasher(TScryptCost cost = {}, int maxConcurrent = 2);
    ~TPasswordHasher();
    TPasswordHasher(const TPasswordHasher&) = delete;
    TPasswordHasher& operator=(const TPasswordHasher&) = delete;

    // A new stored hash with a fresh random salt.
    std::string Hash(std::string_view password) const;
    // Whether the password matches the stored hash; a malformed stored hash matches nothing.
    bool Verify(std::string_view password, std::string_view stored) const;
    // A stored hash that no password matches, with the same cost as real ones: checking an
    // unknown account against it takes as long as checking a known one.
    const std::string& DummyHash() const { return dummy_; }

private:
    struct Gate;
    bool Derive(std::string_view password, std::string_view salt, const TScryptCost& cost, unsigned char* key,
                size_t keyLength) const;

    TScryptCost cost_;
    std::unique_ptr<Gate> gate_;
    std::string dummy_;
};

// Bytes from the system's random generator (RAND_bytes); raises std::runtime_error when it
// fails, since no secret may ever come from a weaker source.
std::string RandomBytes(size_t count);
// A random text of letters and digits, drawn without bias from RandomBytes.
std::string RandomAlphanumeric(size_t length);
// Comparison whose time depends only on the lengths (CRYPTO_memcmp).
bool ConstantTimeEquals(std::string_view a, std::string_view b);
std::string HexEncode(std::string_view bytes);
// Nothing when the input is not an even count of hexadecimal digits.
std::optional<std::string> HexDecode(std::string_view hex);
