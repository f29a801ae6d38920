/*
 * Remembers, per account number, an HMAC-SHA256 over a stored password hash and the password that
 * matched it. Per account key text it also keeps up to kWrongPerAccount MACs of passwords known to
 * be wrong, all under a random key made per instance and wiped on destruction. Each lookup
 * computes its MAC before taking the mutex that guards both maps. An entry idle longer than
 * idleTime_ is dropped when found, and MakeRoom keeps each map within capacity_ when a new key
 * arrives. A hit refreshes the entry's lastUsed time.
 */
#include "server/VerifierCache.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <string>

namespace {

// Makes room for one more key in a map of entries with a lastUsed time: idle entries go first,
// then the least recently used one.
template <class Map, class Key>
void MakeRoom(Map& entries, const Key& key, size_t capacity, std::chrono::seconds idleTime,
              TVerifierCache::Clock::time_point now) {
    // A key already present is overwritten in place, so it needs no room.
    if (entries.size() < capacity || entries.count(key))
        return;
    // Example with capacity 2, idle time 60 and now 100: an entry last used at 10 is swept. With
    // idle time 120 none is, and the scan below evicts the entry with the smallest lastUsed.
    for (auto it = entries.begin(); it != entries.end();)
        it = now - it->second.lastUsed > idleTime ? entries.erase(it) : std::next(it);
    if (entries.size() < capacity)
        return;
    auto oldest = entries.begin();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->second.lastUsed < oldest->second.lastUsed)
            oldest = it;
    }
    entries.erase(oldest);
}

} // namespace

// A capacity of 0 is raised to 1. The MAC key is drawn per instance, and failing to draw it throws
// rather than leaving the key unset.
TVerifierCache::TVerifierCache(std::chrono::seconds idleTime, size_t capacity)
    : idleTime_(idleTime), capacity_(capacity == 0 ? 1 : capacity) {
    if (RAND_bytes(key_, sizeof key_) != 1)
        throw std::runtime_error("the random generator failed");
}

TVerifierCache::~TVerifierCache() {
    OPENSSL_cleanse(key_, sizeof key_);
}

TVerifierCache::Mac TVerifierCache::Compute(std::string_view storedHash, std::string_view password) const {
    // The stored hash never contains a zero byte, so the separator keeps the two parts apart.
    std::string message;
    message.reserve(storedHash.size() + 1 + password.size());
    // Stored hash, one zero byte, then the password.
    message.append(storedHash).append(1, '\0').append(password);
    Mac mac{};
    unsigned int length = 0;
    const auto* result =
        HMAC(EVP_sha256(), key_, sizeof key_, reinterpret_cast<const unsigned char*>(message.data()),
             message.size(), mac.data(), &length);
    // The message holds the password, so it is wiped before returning or throwing.
    OPENSSL_cleanse(message.data(), message.size());
    if (!result || length != mac.size())
        throw std::runtime_error("HMAC failed");
    return mac;
}

bool TVerifierCache::Matches(int64_t account, std::string_view storedHash, std::string_view password,
                             Clock::time_point now) {
    const Mac mac = Compute(storedHash, password);
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(account);
    if (found == entries_.end())
        return false;
    // An idle entry is removed on sight and counts as no match.
    if (now - found->second.lastUsed > idleTime_) {
        entries_.erase(found);
        return false;
    }
    // A mismatch leaves the entry and its lastUsed untouched.
    if (CRYPTO_memcmp(mac.data(), found->second.mac.data(), mac.size()) != 0)
        return false;
    found->second.lastUsed = now;
    return true;
}

void TVerifierCache::Remember(int64_t account, std::string_view storedHash, std::string_view password,
                              Clock::time_point now) {
    const Mac mac = Compute(storedHash, password);
    std::lock_guard lock(mutex_);
    MakeRoom(entries_, account, capacity_, idleTime_, now);
    // Replaces any earlier MAC for the account and restarts its idle time.
    entries_[account] = Entry{mac, now};
}

void TVerifierCache::Forget(int64_t account) {
    std::lock_guard lock(mutex_);
    entries_.erase(account);
}

// Counts only the entries of the match map, including idle ones not yet swept.
size_t TVerifierCache::Size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

bool TVerifierCache::IsKnownWrong(std::string_view accountKey, std::string_view storedHash,
                                  std::string_view password, Clock::time_point now) {
    const Mac mac = Compute(storedHash, password);
    std::lock_guard lock(mutex_);
    const auto found = wrong_.find(std::string(accountKey));
    if (found == wrong_.end())
        return false;
    if (now - found->second.lastUsed > idleTime_) {
        wrong_.erase(found);
        return false;
    }
    for (const Mac& known : found->second.macs) {
        if (CRYPTO_memcmp(mac.data(), known.data(), mac.size()) == 0) {
            found->second.lastUsed = now;
            return true;
        }
    }
    return false;
}

void TVerifierCache::RememberWrong(std::string_view accountKey, std::string_view storedHash,
                                   std::string_view password, Clock::time_point now) {
    const Mac mac = Compute(storedHash, password);
    std::lock_guard lock(mutex_);
    const std::string key(accountKey);
    MakeRoom(wrong_, key, capacity_, idleTime_, now);
    auto& entry = wrong_[key];
    entry.macs.push_back(mac);
    // Keeps the newest kWrongPerAccount MACs by dropping the oldest from the front.
    if (entry.macs.size() > kWrongPerAccount)
        entry.macs.pop_front();
    entry.lastUsed = now;
}
