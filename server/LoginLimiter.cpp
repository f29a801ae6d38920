/*
 * Keeps the times of recorded events per account and per address, and when asked counts those
 * younger than the window. All calls lock one mutex.
 */
#include "server/LoginLimiter.h"

TLoginLimiter::TLoginLimiter(TLoginLimits limits) : limits_(limits) {}

int TLoginLimiter::Used(Entries& entries, std::string_view key, Clock::time_point now) {
    const auto found = entries.find(std::string(key));
    if (found == entries.end())
        return 0;
    auto& events = found->second;
    // An event expires once a full window has passed: with a 15-minute window, one at 10:00 stops
    // counting at 10:15 exactly. Emptied keys are erased so the map shrinks.
    while (!events.empty() && events.front() + limits_.Window <= now)
        events.pop_front();
    if (events.empty()) {
        entries.erase(found);
        return 0;
    }
    return static_cast<int>(events.size());
}

bool TLoginLimiter::IsBlocked(std::string_view account, std::string_view address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // The address is only pruned and counted when the account is not already blocked.
    return Used(accounts_, account, now) >= limits_.PerAccount ||
           Used(addresses_, address, now) >= limits_.PerAddress;
}

void TLoginLimiter::Record(std::string_view account, std::string_view address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    Sweep(now);
    accounts_[std::string(account)].push_back(now);
    addresses_[std::string(address)].push_back(now);
}

void TLoginLimiter::Sweep(Clock::time_point now) {
    // Dropping expired keys once a window keeps the maps bounded by what one window can hold.
    if (now - lastSweep_ < limits_.Window)
        return;
    lastSweep_ = now;
    for (Entries* entries : {&accounts_, &addresses_}) {
        for (auto it = entries->begin(); it != entries->end();) {
            auto& events = it->second;
            while (!events.empty() && events.front() + limits_.Window <= now)
                events.pop_front();
            it = events.empty() ? entries->erase(it) : std::next(it);
        }
    }
}
