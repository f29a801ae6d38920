#include "server/VerifierCache.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <string>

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
    message.append(storedHash).append(1, '\0').append(password);
    Mac mac{};
    unsigned int length = 0;
    const auto* result =
        HMAC(EVP_sha256(), key_, sizeof key_, reinterpret_cast<const unsigned char*>(message.data()),
             message.size(), mac.data(), &length);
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
    if (now - found->second.lastUsed > idleTime_) {
        entries_.erase(found);
        return false;
    }
    if (CRYPTO_memcmp(mac.data(), found->second.mac.data(), mac.size()) != 0)
        return false;
    found->second.lastUsed = now;
    return true;
}

void TVerifierCache::Remember(int64_t account, std::string_view storedHash, std::string_view password,
                              Clock::time_point now) {
    const Mac mac = Compute(storedHash, password);
    std::lock_guard lock(mutex_);
    if (entries_.size() >= capacity_ && !entries_.count(account)) {
        DropIdle(now);
        if (entries_.size() >= capacity_) {
            auto oldest = entries_.begin();
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->second.lastUsed < oldest->second.lastUsed)
                    oldest = it;
            }
            entries_.erase(oldest);
        }
    }
    entries_[account] = Entry{mac, now};
}

void TVerifierCache::Forget(int64_t account) {
    std::lock_guard lock(mutex_);
    entries_.erase(account);
}

size_t TVerifierCache::Size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void TVerifierCache::DropIdle(Clock::time_point now) {
    for (auto it = entries_.begin(); it != entries_.end();)
        it = now - it->second.lastUsed > idleTime_ ? entries_.erase(it) : std::next(it);
}
