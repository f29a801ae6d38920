#pragma once
// The key the master password stands for in the user row: scrypt of the password with a random
// salt per account. It is memory-hard on purpose: whoever copies tn.sqlite pays about a quarter
// of a second and 64 MiB for every password guessed, instead of one AES key set-up.
//
// A text sealed under such a key is stored with everything needed to derive the key again in
// front of it, behind a mark that the program's base-64 alphabet ("0-9A-Za-z+/") never writes,
// so a reader tells it from a text encrypted under the password itself by its first character:
//
//     $scrypt$ln=16,r=8,p=1$<salt>$<encrypted text>
//
// ln is log2 of N; the salt is 16 random bytes in the program's base-64 form; the encrypted text
// is TEncryptor's under the 32 derived bytes.

#include "base/Errors.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class EKeyDerivationError : public Exception {
public:
    EKeyDerivationError() : Exception("The key could not be derived from the master password") {}
};

struct TScryptCost {
    int LogN = 16; // N = 2^LogN
    int R = 8;
    int P = 1;

    uint64_t N() const { return uint64_t{1} << LogN; }
    // The bytes one derivation works in: 128 × r × N.
    uint64_t Memory() const { return 128 * uint64_t(R) * N(); }
    bool operator==(const TScryptCost&) const = default;
};

// The parts of a stored sealed text.
struct TSealedText {
    TScryptCost Cost;
    std::string Salt;      // raw bytes
    std::string Encrypted; // TEncryptor's text, possibly empty

    // Whether a stored text is in the sealed form at all (it carries the mark).
    static bool IsMarked(std::string_view stored);
    // The parts of a sealed text; nothing for an unmarked or malformed one, or for a cost
    // outside what this program derives (a tampered file must not make sign-in allocate
    // gigabytes).
    static std::optional<TSealedText> Parse(std::string_view stored);
};

class TMasterKey {
public:
    static constexpr char Mark = '$';
    static constexpr size_t KeySize = 32;
    static constexpr size_t SaltSize = 16;

    // N = 2^16, r = 8, p = 1: 64 MiB and about a quarter of a second on an ordinary core.
    static TScryptCost DefaultCost();
    // The cost of keys derived with a new salt: DefaultCost() unless SetCostForNewKeys changed it.
    static TScryptCost CostForNewKeys();
    // For tests, which derive hundreds of keys: lowers the cost of new keys for this process.
    // Stored texts are always opened at the cost they record.
    static void SetCostForNewKeys(const TScryptCost& cost);
    // Whether a cost is within what this program derives: LogN 1 to 20, r 1 to 32, p 1 to 4,
    // and at most 256 MiB.
    static bool Acceptable(const TScryptCost& cost);

    // A key with a fresh random salt at CostForNewKeys().
    static std::unique_ptr<TMasterKey> DeriveNew(std::string_view password);
    // The key of a salt and cost, as a sealed text records them. Raises EKeyDerivationError when
    // OpenSSL refuses (out of memory, a cost outside Acceptable).
    static std::unique_ptr<TMasterKey> Derive(std::string_view password, std::string_view salt,
                                              const TScryptCost& cost);

    // Wipes the key, the password it was derived from and the encryptor's kept key schedules.
    ~TMasterKey();
    TMasterKey(const TMasterKey&) = delete;
    TMasterKey& operator=(const TMasterKey&) = delete;

    // The stored form: the mark, the cost, the salt, then the text encrypted under this key.
    std::string Seal(std::string_view text) const;
    // Whether this key, applied to the text, gives exactly the sealed text's encrypted part.
    bool Seals(std::string_view text, const TSealedText& sealed) const;
    // The encryptor under this key, for texts stored beside a sealed one.
    std::string Encrypt(std::string_view text) const;
    std::string Decrypt(std::string_view encrypted) const;

    // Whether the key was derived from this password (a changed password needs a new key).
    bool DerivedFrom(std::string_view password) const;
    const TScryptCost& Cost() const { return cost_; }
    const std::string& Salt() const { return salt_; }
    // The 32 derived bytes.
    std::string_view Bytes() const;

private:
    TMasterKey(std::string_view password, std::string_view salt, const TScryptCost& cost);

    TScryptCost cost_;
    std::string salt_;
    std::string password_;
    unsigned char key_[KeySize] = {};
};
