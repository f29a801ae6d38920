#pragma once
// Counts failed password checks per account and per client address over a sliding window, so
// that guessing a master password costs the guesser time and not the server memory. Unknown
// e-mail addresses are counted like known ones: the limit must not tell them apart.

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

struct TLoginLimits {
    int PerAccount = 5;
    int PerAddress = 20;
    std::chrono::seconds Window{15 * 60};
};

class TLoginLimiter {
public:
    using Clock = std::chrono::steady_clock;

    explicit TLoginLimiter(TLoginLimits limits = {});

    // Whether the account or the address has used up its attempts. A refused attempt is not
    // counted, so a blocked account opens again one window after its last counted failure.
    bool IsBlocked(std::string_view account, std::string_view address, Clock::time_point now);

    // Claims one full password check. Checks still running count against the limit, so that
    // many requests sent at once cannot all pass before the first failure is recorded. False
    // when the limit is reached; otherwise the caller ends the check with Fail or Succeed.
    bool TryBegin(std::string_view account, std::string_view address, Clock::time_point now);
    void Fail(std::string_view account, std::string_view address, Clock::time_point now);
    // A correct password clears the account's failures; the address keeps its count, or one
    // account of one's own would reset the counter between guesses at another.
    void Succeed(std::string_view account, std::string_view address);
    // A correct password that needed no claimed check.
    void ClearAccount(std::string_view account);
    // Counts one event against both keys without a claimed check (used to limit sign-ups).
    void Record(std::string_view account, std::string_view address, Clock::time_point now);

    const TLoginLimits& Limits() const { return limits_; }

private:
    struct Entry {
        std::deque<Clock::time_point> failures;
        int running = 0;
    };
    using Entries = std::unordered_map<std::string, Entry>;

    int Used(Entries& entries, std::string_view key, Clock::time_point now);
    void EndCheck(Entries& entries, std::string_view key);
    void Sweep(Clock::time_point now);

    TLoginLimits limits_;
    std::mutex mutex_;
    Entries accounts_;
    Entries addresses_;
    Clock::time_point lastSweep_{};
};
