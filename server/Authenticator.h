#pragma once
// Everything that touches master passwords: checking one (with the throttle and the verifier
// cache in front of scrypt), creating an account and changing its password.

#include "server/AccountStore.h"
#include "server/LoginThrottle.h"
#include "server/PasswordHasher.h"
#include "server/VerifierCache.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

struct TAuthenticatorOptions {
    TScryptCost Cost;
    int MaxConcurrentHashes = 2;
    TThrottleRules Throttle;
    std::chrono::seconds VerifierIdleTime{30 * 60};
};

enum class TAuthOutcome {
    Accepted,
    Refused, // wrong password or unknown account: the two are never told apart
    Limited, // too early after failures; no password was checked
};

struct TAuthResult {
    TAuthOutcome Outcome = TAuthOutcome::Refused;
    TAccount Account;             // when accepted
    std::chrono::seconds Wait{0}; // when limited: how long until the next check may run
};

// Shortest and longest master password that an account may be given.
constexpr size_t kMinPasswordLength = 8;
constexpr size_t kMaxPasswordLength = 1024;

// Whether the text may serve as an account's e-mail address: a name, "@" and a domain, with no
// blank or control character, at most 254 bytes.
bool IsPlausibleEmail(std::string_view email);

class TAuthenticator {
public:
    using Clock = std::chrono::steady_clock;

    // The throttle keeps its counters in `throttleStore`, or in memory when none is given.
    TAuthenticator(TAccountStore& store, const TAuthenticatorOptions& options = {},
                   TThrottleStore* throttleStore = nullptr);

    TAuthResult Check(std::string_view email, std::string_view password, std::string_view address);

    // Creates the account (raises EAccountExists) and remembers the password as verified.
    TAccount CreateAccount(std::string_view email, std::string_view password, int64_t now);

    // Checks the current password like Check; when accepted, stores a new hash of the new one.
    // Verifiers of the old password die with the old hash.
    TAuthResult ChangePassword(std::string_view email, std::string_view currentPassword,
                               std::string_view newPassword, std::string_view address);

    TLoginThrottle& Throttle() { return throttle_; }
    TVerifierCache& Verifiers() { return verifiers_; }
    const TPasswordHasher& Hasher() const { return hasher_; }

private:
    TAccountStore& store_;
    TPasswordHasher hasher_;
    std::unique_ptr<TThrottleStore> ownThrottleStore_;
    TLoginThrottle throttle_;
    TVerifierCache verifiers_;
};
