#include "server/LoginThrottle.h"

#include <algorithm>
#include <cmath>

namespace {

using Seconds = std::chrono::duration<double>;

// Drains the bucket to `now` at `perSecond`.
void Drain(TBucketRecord& bucket, double perSecond, TThrottleClock::time_point now) {
    if (bucket.Updated != TThrottleClock::time_point{} && now > bucket.Updated)
        bucket.Used = std::max(0.0, bucket.Used - Seconds(now - bucket.Updated).count() * perSecond);
    bucket.Updated = now;
}

// Seconds until one more guess fits into the bucket, rounded up; 0 when it fits now.
std::chrono::seconds UntilRoom(const TBucketRecord& bucket, double capacity, double perSecond) {
    const double over = bucket.Used + 1 - capacity;
    if (over <= 0)
        return std::chrono::seconds(0);
    return std::chrono::seconds(static_cast<int64_t>(std::ceil(over / perSecond)));
}

std::chrono::seconds CeilSeconds(TThrottleClock::duration duration) {
    return std::chrono::ceil<std::chrono::seconds>(duration);
}

std::string PairKey(std::string_view account, std::string_view address) {
    // Neither part contains a zero byte: an e-mail key has no control characters, an address none.
    std::string key(account);
    key.append(1, '\0').append(address);
    return key;
}

} // namespace

TMemoryThrottleStore::TMemoryThrottleStore(std::chrono::seconds keepFor) : keepFor_(keepFor) {}

void TMemoryThrottleStore::Update(std::string_view account, std::string_view address,
                                  const std::function<void(TThrottleRecords&)>& change,
                                  TThrottleClock::time_point now) {
    std::lock_guard lock(mutex_);
    Sweep(now);
    TThrottleRecords records{pairs_[PairKey(account, address)], accounts_[std::string(account)],
                             addresses_[std::string(address)]};
    change(records);
}

size_t TMemoryThrottleStore::Size() {
    std::lock_guard lock(mutex_);
    return pairs_.size() + accounts_.size() + addresses_.size();
}

void TMemoryThrottleStore::Sweep(TThrottleClock::time_point now) {
    // Once an hour: buckets untouched for a day have drained, and pairs that hold neither a
    // recent failure nor a known address tell nothing. Each failure costs a password check, so
    // the maps grow slowly between sweeps.
    if (now - lastSweep_ < std::chrono::hours(1))
        return;
    lastSweep_ = now;
    const auto stale = [&](TThrottleClock::time_point time, std::chrono::seconds age) {
        return now - time > age;
    };
    for (auto* buckets : {&accounts_, &addresses_}) {
        for (auto it = buckets->begin(); it != buckets->end();)
            it = stale(it->second.Updated, std::chrono::hours(24)) ? buckets->erase(it) : std::next(it);
    }
    for (auto it = pairs_.begin(); it != pairs_.end();) {
        const auto& pair = it->second;
        const bool idle =
            pair.Running == 0 && stale(pair.LastFailure, keepFor_) && stale(pair.LastSuccess, keepFor_);
        it = idle ? pairs_.erase(it) : std::next(it);
    }
}

TLoginThrottle::TLoginThrottle(TThrottleStore& store, TThrottleRules rules) : store_(store), rules_(rules) {}

std::chrono::seconds TLoginThrottle::DelayAfter(int failures) const {
    const int doublings = failures - rules_.FreeFailures - 1;
    if (doublings < 0)
        return std::chrono::seconds(0);
    if (doublings >= 30)
        return rules_.MaxDelay;
    return std::min(rules_.MaxDelay, std::chrono::seconds(int64_t{1} << doublings));
}

TThrottleVerdict TLoginThrottle::Begin(std::string_view account, std::string_view address,
                                       TThrottleClock::time_point now) {
    TThrottleVerdict verdict;
    const double addressRate = rules_.AddressFailures / Seconds(rules_.AddressWindow).count();
    store_.Update(
        account, address,
        [&](TThrottleRecords& r) {
            Drain(r.Account, rules_.AccountPerSecond, now);
            Drain(r.Address, addressRate, now);
            auto& pair = r.Pair;
            if (pair.Failures > 0 && pair.Running == 0 && now - pair.LastFailure >= rules_.ForgetAfter)
                pair.Failures = 0;
            if (pair.Failures > 0) {
                // One check at a time once a pair has failed, or guesses sent together would all
                // pass before the first failure is counted.
                if (pair.Running > 0) {
                    verdict.Wait = std::chrono::seconds(1);
                    return;
                }
                const auto ready = pair.LastFailure + DelayAfter(pair.Failures);
                if (now < ready) {
                    verdict.Wait = CeilSeconds(ready - now);
                    return;
                }
            }
            const bool known =
                pair.LastSuccess != TThrottleClock::time_point{} && now - pair.LastSuccess < rules_.KnownFor;
            if (!known) {
                verdict.Wait = std::max(UntilRoom(r.Account, rules_.AccountBurst, rules_.AccountPerSecond),
                                        UntilRoom(r.Address, rules_.AddressFailures, addressRate));
                if (verdict.Wait.count() > 0)
                    return;
                // Charged before the check, so that checks under way count against the rates.
                r.Account.Used += 1;
                r.Address.Used += 1;
                verdict.TookGuess = true;
            }
            ++pair.Running;
            verdict.Allowed = true;
        },
        now);
    return verdict;
}

void TLoginThrottle::End(std::string_view account, std::string_view address, const TThrottleVerdict& verdict,
                         TCheckEnd end, TThrottleClock::time_point now) {
    if (!verdict.Allowed)
        return;
    store_.Update(
        account, address,
        [&](TThrottleRecords& r) {
            auto& pair = r.Pair;
            pair.Running = std::max(0, pair.Running - 1);
            if (end == TCheckEnd::Failed) {
                ++pair.Failures;
                pair.LastFailure = now;
            } else if (end == TCheckEnd::Succeeded) {
                pair.Failures = 0;
                pair.LastSuccess = now;
                if (verdict.TookGuess) {
                    r.Account.Used = std::max(0.0, r.Account.Used - 1);
                    r.Address.Used = std::max(0.0, r.Address.Used - 1);
                }
            }
        },
        now);
}
