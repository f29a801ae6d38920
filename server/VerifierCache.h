#pragma once
// Remembers, in memory only, that a password was right for an account, so that the requests a
// client repeats with the same master password (every sync and done notice) skip the scrypt
// check. An entry is an HMAC-SHA256 of the stored hash and the password under a key drawn at
// process start: it reveals nothing about the password, dies with the process, follows the
// stored hash (a new hash makes old entries useless) and is dropped after an idle time.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

class TVerifierCache {
public:
    using Clock = std::chrono::steady_clock;

    explicit TVerifierCache(std::chrono::seconds idleTime = std::chrono::minutes(30),
                            size_t capacity = 10000);
    ~TVerifierCache();
    TVerifierCache(const TVerifierCache&) = delete;
    TVerifierCache& operator=(const TVerifierCache&) = delete;

    // Whether the password is the one last remembered for this account and stored hash.
    bool Matches(int64_t account, std::string_view storedHash, std::string_view password,
                 Clock::time_point now);
    void Remember(int64_t account, std::string_view storedHash, std::string_view password,
                  Clock::time_point now);
    void Forget(int64_t account);
    size_t Size();

    // Whether this password already failed against this stored hash, for the account's e-mail
    // key (unknown addresses are checked against the dummy hash and remembered the same way).
    bool IsKnownWrong(std::string_view accountKey, std::string_view storedHash, std::string_view password,
                      Clock::time_point now);
    void RememberWrong(std::string_view accountKey, std::string_view storedHash, std::string_view password,
                       Clock::time_point now);

private:
    using Mac = std::array<unsigned char, 32>;
    Mac Compute(std::string_view storedHash, std::string_view password) const;

    struct Entry {
        Mac mac;
        Clock::time_point lastUsed;
    };

    std::chrono::seconds idleTime_;
    size_t capacity_;
    unsigned char key_[32];
    std::mutex mutex_;
    std::unordered_map<int64_t, Entry> entries_;

    // The latest few failed passwords per account key.
    static constexpr size_t kWrongPerAccount = 4;
    struct WrongEntries {
        std::deque<Mac> macs;
        Clock::time_point lastUsed;
    };
    std::unordered_map<std::string, WrongEntries> wrong_;
};
