#include "server/LoginLimiter.h"

TLoginLimiter::TLoginLimiter(TLoginLimits limits) : limits_(limits) {}

int TLoginLimiter::Used(Entries& entries, std::string_view key, Clock::time_point now) {
    const auto found = entries.find(std::string(key));
    if (found == entries.end())
        return 0;
    auto& entry = found->second;
    while (!entry.failures.empty() && entry.failures.front() + limits_.Window <= now)
        entry.failures.pop_front();
    if (entry.failures.empty() && entry.running == 0) {
        entries.erase(found);
        return 0;
    }
    return static_cast<int>(entry.failures.size()) + entry.running;
}

bool TLoginLimiter::IsBlocked(std::string_view account, std::string_view address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    return Used(accounts_, account, now) >= limits_.PerAccount ||
           Used(addresses_, address, now) >= limits_.PerAddress;
}

bool TLoginLimiter::TryBegin(std::string_view account, std::string_view address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    Sweep(now);
    if (Used(accounts_, account, now) >= limits_.PerAccount ||
        Used(addresses_, address, now) >= limits_.PerAddress)
        return false;
    ++accounts_[std::string(account)].running;
    ++addresses_[std::string(address)].running;
    return true;
}

void TLoginLimiter::EndCheck(Entries& entries, std::string_view key) {
    const auto found = entries.find(std::string(key));
    if (found == entries.end())
        return;
    if (found->second.running > 0)
        --found->second.running;
    if (found->second.running == 0 && found->second.failures.empty())
        entries.erase(found);
}

void TLoginLimiter::Fail(std::string_view account, std::string_view address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto& accountEntry = accounts_[std::string(account)];
    if (accountEntry.running > 0)
        --accountEntry.running;
    accountEntry.failures.push_back(now);
    auto& addressEntry = addresses_[std::string(address)];
    if (addressEntry.running > 0)
        --addressEntry.running;
    addressEntry.failures.push_back(now);
}

void TLoginLimiter::Succeed(std::string_view account, std::string_view address) {
    std::lock_guard lock(mutex_);
    EndCheck(addresses_, address);
    const auto found = accounts_.find(std::string(account));
    if (found == accounts_.end())
        return;
    found->second.failures.clear();
    if (found->second.running > 0)
        --found->second.running;
    if (found->second.running == 0)
        accounts_.erase(found);
}

void TLoginLimiter::ClearAccount(std::string_view account) {
    std::lock_guard lock(mutex_);
    const auto found = accounts_.find(std::string(account));
    if (found == accounts_.end())
        return;
    found->second.failures.clear();
    if (found->second.running == 0)
        accounts_.erase(found);
}

void TLoginLimiter::Record(std::string_view account, std::string_view address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    Sweep(now);
    accounts_[std::string(account)].failures.push_back(now);
    addresses_[std::string(address)].failures.push_back(now);
}

void TLoginLimiter::Sweep(Clock::time_point now) {
    // Every failure costs a full scrypt check, so the maps grow slowly; dropping expired keys
    // once a window keeps them bounded by what one window can hold.
    if (now - lastSweep_ < limits_.Window)
        return;
    lastSweep_ = now;
    for (Entries* entries : {&accounts_, &addresses_}) {
        for (auto it = entries->begin(); it != entries->end();) {
            auto& entry = it->second;
            while (!entry.failures.empty() && entry.failures.front() + limits_.Window <= now)
                entry.failures.pop_front();
            it = entry.failures.empty() && entry.running == 0 ? entries->erase(it) : std::next(it);
        }
    }
}
