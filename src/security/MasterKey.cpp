/*
 * Derives the scrypt master key and writes and reads the sealed text that records its cost and
 * salt. Parse splits a stored text into cost, salt and encrypted part, which Derive turns back
 * into a key; DeriveNew draws a fresh salt at the process-wide cost for new keys. A key holds its
 * password and derived bytes until it is destroyed, and all its encryption goes through TEncryptor
 * under the 32 derived bytes.
 */
#include "security/MasterKey.h"

#include "security/Converter.h"
#include "security/Encryptor.h"
#include "security/Secret.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>

namespace {

constexpr std::string_view kPrefix = "$scrypt$";
// Parse refuses a decoded salt longer than this.
constexpr size_t kMaxSaltSize = 64;
// Acceptable's memory ceiling: LogN 20 with r 32 needs 128 × 32 × 2^20 = 4 GiB, so it is refused
// though each part is in range.
constexpr uint64_t kMaxMemory = uint64_t{256} << 20;

// Set once by a test before any key is derived; the program never changes it.
TScryptCost& NewKeyCost() {
    // Initialised to DefaultCost on first use.
    static TScryptCost cost = TMasterKey::DefaultCost();
    return cost;
}

// Reads "<name><decimal>" from the front of text.
bool ReadNumber(std::string_view& text, std::string_view name, int& value) {
    if (!text.starts_with(name))
        return false;
    text.remove_prefix(name.size());
    // from_chars accepts a leading minus, so "ln=-3" reads -3 and is left for Acceptable to
    // refuse; a missing number, or one too large for int, fails here.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

bool ReadChar(std::string_view& text, char c) {
    if (!text.starts_with(c))
        return false;
    text.remove_prefix(1);
    return true;
}

const unsigned char* Raw(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

} // namespace

bool TSealedText::IsMarked(std::string_view stored) {
    return stored.starts_with(TMasterKey::Mark);
}

std::optional<TSealedText> TSealedText::Parse(std::string_view stored) {
    if (!stored.starts_with(kPrefix))
        return std::nullopt;
    std::string_view rest = stored.substr(kPrefix.size());
    TSealedText sealed;
    // The fields are read in a fixed order, each step consuming its text: "ln=16,r=8,p=1$" leaves
    // rest as "<salt>$<encrypted>".
    if (!ReadNumber(rest, "ln=", sealed.Cost.LogN) || !ReadChar(rest, ',') ||
        !ReadNumber(rest, "r=", sealed.Cost.R) || !ReadChar(rest, ',') ||
        !ReadNumber(rest, "p=", sealed.Cost.P) || !ReadChar(rest, TMasterKey::Mark))
        return std::nullopt;
    if (!TMasterKey::Acceptable(sealed.Cost))
        return std::nullopt;
    // The alphabet has no '$', so the first mark ends the salt, and everything after it is the
    // encrypted part, possibly empty.
    const size_t end = rest.find(TMasterKey::Mark);
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view saltText = rest.substr(0, end);
    sealed.Salt = TConverter::TextToBinary(saltText);
    // Only the encoder's own form: a decoding that stopped early or dropped bits is not a salt.
    if (sealed.Salt.size() < TMasterKey::SaltSize || sealed.Salt.size() > kMaxSaltSize ||
        TConverter::BinaryToText(sealed.Salt) != saltText)
        return std::nullopt;
    sealed.Encrypted = rest.substr(end + 1);
    return sealed;
}

TScryptCost TMasterKey::DefaultCost() {
    return TScryptCost{.LogN = 16, .R = 8, .P = 1};
}

TScryptCost TMasterKey::CostForNewKeys() {
    return NewKeyCost();
}

void TMasterKey::SetCostForNewKeys(const TScryptCost& cost) {
    NewKeyCost() = cost;
}

bool TMasterKey::Acceptable(const TScryptCost& cost) {
    return cost.LogN >= 1 && cost.LogN <= 20 && cost.R >= 1 && cost.R <= 32 && cost.P >= 1 && cost.P <= 4 &&
           cost.Memory() <= kMaxMemory;
}

std::unique_ptr<TMasterKey> TMasterKey::DeriveNew(std::string_view password) {
    unsigned char salt[SaltSize];
    // RAND_bytes reports success only by returning 1; any other result raises instead of deriving
    // a key.
    if (RAND_bytes(salt, sizeof salt) != 1)
        throw EKeyDerivationError();
    return Derive(password, std::string_view(reinterpret_cast<const char*>(salt), sizeof salt),
                  CostForNewKeys());
}

std::unique_ptr<TMasterKey> TMasterKey::Derive(std::string_view password, std::string_view salt,
                                               const TScryptCost& cost) {
    return std::unique_ptr<TMasterKey>(new TMasterKey(password, salt, cost));
}

TMasterKey::TMasterKey(std::string_view password, std::string_view salt, const TScryptCost& cost)
    : cost_(cost), salt_(salt), password_(password) {
    // OpenSSL refuses anything above 32 MiB unless told the larger bound it needs: the
    // N + 2 blocks of V and the p blocks of B, 128 × r bytes each.
    const uint64_t blocks = cost.N() + 2 + uint64_t(cost.P);
    // Acceptable is checked first, so a refused cost never reaches scrypt. For the default cost,
    // the bound is 128 × 8 × (65536 + 2 + 1) = 67,111,936 bytes.
    const bool derived =
        Acceptable(cost) &&
        EVP_PBE_scrypt(password.data(), password.size(), Raw(salt), salt.size(), cost.N(), uint64_t(cost.R),
                       uint64_t(cost.P), 128 * uint64_t(cost.R) * blocks, key_, KeySize) == 1;
    // A throwing constructor runs no destructor, so the key bytes and the password copy are wiped
    // here.
    if (!derived) {
        OPENSSL_cleanse(key_, sizeof key_);
        WipeText(password_);
        throw EKeyDerivationError();
    }
}

// The encryptor keeps its schedules per thread, so this wipe reaches those of the thread that
// destroys the key.
TMasterKey::~TMasterKey() {
    OPENSSL_cleanse(key_, sizeof key_);
    WipeText(password_);
    // The encryptor keeps the schedule of the last key it used.
    TEncryptor::Forget();
}

std::string TMasterKey::Seal(std::string_view text) const {
    // The salt is written by BinaryToText, the exact form that Parse's round-trip check accepts.
    return std::string(kPrefix) + "ln=" + std::to_string(cost_.LogN) + ",r=" + std::to_string(cost_.R) +
           ",p=" + std::to_string(cost_.P) + Mark + TConverter::BinaryToText(salt_) + Mark + Encrypt(text);
}

bool TMasterKey::Seals(std::string_view text, const TSealedText& sealed) const {
    // Encryption is deterministic, so re-encrypting the same text reproduces the stored part;
    // CRYPTO_memcmp then compares it in constant time once the lengths match.
    const std::string encrypted = Encrypt(text);
    return encrypted.size() == sealed.Encrypted.size() &&
           CRYPTO_memcmp(encrypted.data(), sealed.Encrypted.data(), encrypted.size()) == 0;
}

std::string TMasterKey::Encrypt(std::string_view text) const {
    return TEncryptor::Encrypt(text, Bytes());
}

std::string TMasterKey::Decrypt(std::string_view encrypted) const {
    return TEncryptor::Decrypt(encrypted, Bytes());
}

bool TMasterKey::DerivedFrom(std::string_view password) const {
    // The lengths are compared first, because CRYPTO_memcmp needs equal sizes.
    return password.size() == password_.size() &&
           CRYPTO_memcmp(password.data(), password_.data(), password.size()) == 0;
}

std::string_view TMasterKey::Bytes() const {
    return std::string_view(reinterpret_cast<const char*>(key_), KeySize);
}
