#pragma once
// Counts events per account and per client address over a sliding window, and says when either
// has had its fill: sign-ups per address, for one. Unknown e-mail addresses are counted like
// known ones: the limit must not tell them apart.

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

    // Whether the account or the address has had its fill of events within the window. Refused
    // attempts are not recorded, so a blocked key opens again one window after its last event.
    bool IsBlocked(std::string_view account, std::string_view address, Clock::time_point now);
    // Counts one event against both keys.
    void Record(std::string_view account, std::string_view address, Clock::time_point now);

    const TLoginLimits& Limits() const { return limits_; }

private:
    using Entries = std::unordered_map<std::string, std::deque<Clock::time_point>>;

    int Used(Entries& entries, std::string_view key, Clock::time_point now);
    void Sweep(Clock::time_point now);

    TLoginLimits limits_;
    std::mutex mutex_;
    Entries accounts_;
    Entries addresses_;
    Clock::time_point lastSweep_{};
};
