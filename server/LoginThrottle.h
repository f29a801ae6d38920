#pragma once
// Slows password guessing down without letting anyone lock an owner out. A lockout after a few
// failures hands every stranger who knows an e-mail address a way to shut its owner out, and
// a computer still sending an old master password would do the same by itself. So nothing is
// ever closed; guesses are made slow instead:
//
// - Failures are counted per account and client address together. After a few free ones, the
//   pair waits before its next check, twice as long after every further failure, up to a cap;
//   other addresses of the same account are not slowed.
// - The account as a whole takes guesses from addresses it has not signed in from at a fixed
//   rate (a burst, then about one a second). Addresses the account signed in from recently
//   skip that rate, so strangers spending it never refuse the owner at home or at work.
// - A client address takes a limited number of guesses from it across all accounts, so that
//   one address cannot try a password on every account in turn.
//
// A request that comes too early is refused at once, with the time to wait, and nothing is
// checked or counted. The counters live behind TThrottleStore, so that several servers can
// share them in a database; the rules stay here.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

struct TThrottleRules {
    // Failures of one account at one address before delays begin (typing mistakes).
    int FreeFailures = 2;
    std::chrono::seconds MaxDelay{15 * 60};
    // A pair's failures are forgotten after this long without a new one.
    std::chrono::seconds ForgetAfter{60 * 60};
    // Guesses an account takes at once from addresses it does not know, and then per second.
    int AccountBurst = 10;
    double AccountPerSecond = 1.0;
    // Guesses one address may make across all accounts within the window (refilled evenly).
    int AddressFailures = 20;
    std::chrono::seconds AddressWindow{15 * 60};
    // How long an address where the account signed in stays known to it.
    std::chrono::seconds KnownFor{30 * 24 * 60 * 60};
};

// Wall-clock time: counters kept in a database must mean the same to every process.
using TThrottleClock = std::chrono::system_clock;

// One account at one client address.
struct TPairRecord {
    int Failures = 0;
    TThrottleClock::time_point LastFailure{};
    TThrottleClock::time_point LastSuccess{}; // the address is known to the account until KnownFor after
    int Running = 0;                          // checks under way
};

// A leaky bucket: what has been used drains at the bucket's rate.
struct TBucketRecord {
    double Used = 0;
    TThrottleClock::time_point Updated{};
};

struct TThrottleRecords {
    TPairRecord& Pair;
    TBucketRecord& Account;
    TBucketRecord& Address;
};

// Where the counters are kept.
class TThrottleStore {
public:
    virtual ~TThrottleStore() = default;
    // Runs `change` on the records of this account, this address and the two together (records
    // not kept yet start empty), atomically with respect to every other call, and keeps the
    // result. Records left empty may be dropped.
    virtual void Update(std::string_view account, std::string_view address,
                        const std::function<void(TThrottleRecords&)>& change,
                        TThrottleClock::time_point now) = 0;
};

// The counters of one process, in memory. Records that no longer hold anything are swept out,
// so the maps stay bounded by what the rules can remember.
class TMemoryThrottleStore : public TThrottleStore {
public:
    explicit TMemoryThrottleStore(std::chrono::seconds keepFor = std::chrono::hours(24 * 31));
    void Update(std::string_view account, std::string_view address,
                const std::function<void(TThrottleRecords&)>& change,
                TThrottleClock::time_point now) override;
    size_t Size();

private:
    void Sweep(TThrottleClock::time_point now);

    std::chrono::seconds keepFor_;
    std::mutex mutex_;
    std::unordered_map<std::string, TPairRecord> pairs_;
    std::unordered_map<std::string, TBucketRecord> accounts_;
    std::unordered_map<std::string, TBucketRecord> addresses_;
    TThrottleClock::time_point lastSweep_{};
};

// Whether a password check may run now, and if not, how long to wait.
struct TThrottleVerdict {
    bool Allowed = false;
    std::chrono::seconds Wait{0};
    bool TookGuess = false; // the check was charged to the account's and address's rates
};

enum class TCheckEnd { Succeeded, Failed, Abandoned };

class TLoginThrottle {
public:
    explicit TLoginThrottle(TThrottleStore& store, TThrottleRules rules = {});

    // Claims one password check for the account at the address; an allowed check must be ended
    // with End. A refused one is not counted.
    TThrottleVerdict Begin(std::string_view account, std::string_view address,
                           TThrottleClock::time_point now);
    // Success clears the pair's failures, makes the address known to the account and gives the
    // charged guess back. A failure counts and keeps the guess. Abandoned (the server failed)
    // neither counts nor gives back.
    void End(std::string_view account, std::string_view address, const TThrottleVerdict& verdict,
             TCheckEnd end, TThrottleClock::time_point now);

    // How long a pair waits after its n-th failure in a row.
    std::chrono::seconds DelayAfter(int failures) const;
    const TThrottleRules& Rules() const { return rules_; }

private:
    TThrottleStore& store_;
    TThrottleRules rules_;
};
