/*
 * Handles everything that involves a master password, in front of the account store. Check works
 * in a fixed order: the list of known-wrong passwords, then the throttle's Begin, then a cached
 * verifier or a full hash check, then the throttle's End with the outcome. CreateAccount and
 * ChangePassword write hashes through the store and seed the verifier cache, so the next Check of
 * that password skips hashing.
 */
#include "server/Authenticator.h"

// Bytes 0 to 32 cover the space and every control character, and 127 is DEL. Bytes from 128 up
// pass, so UTF-8 is kept. The last "@" splits name from domain, and each side needs at least one
// byte: "a@b" passes, while "@b" and "a@" do not.
bool IsPlausibleEmail(std::string_view email) {
    if (email.size() < 3 || email.size() > 254)
        return false;
    for (const char c : email) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 32 || byte == 127)
            return false;
    }
    const size_t at = email.rfind('@');
    return at != std::string_view::npos && at > 0 && at + 1 < email.size();
}

namespace {

// Members are built in declaration order, so ownThrottleStore_ exists before throttle_ binds a
// reference to it.
std::unique_ptr<TThrottleStore> MemoryStoreUnless(TThrottleStore* given) {
    return given ? nullptr : std::make_unique<TMemoryThrottleStore>();
}

} // namespace

TAuthenticator::TAuthenticator(TAccountStore& store, const TAuthenticatorOptions& options,
                               TThrottleStore* throttleStore)
    : store_(store), hasher_(options.Cost, options.MaxConcurrentHashes),
      ownThrottleStore_(MemoryStoreUnless(throttleStore)),
      throttle_(throttleStore ? *throttleStore : *ownThrottleStore_, options.Throttle),
      verifiers_(options.VerifierIdleTime) {}

TAuthResult TAuthenticator::Check(std::string_view email, std::string_view password,
                                  std::string_view address) {
    const std::string key = EmailKey(email);
    TAuthResult result;
    auto account = store_.FindByEmail(email);
    // An unknown account is checked against a hash no password matches, at the same cost.
    const std::string& hash = account ? account->PasswordHash : hasher_.DummyHash();
    // A password that already failed is refused without a check and without counting: it is no
    // new guess, only a computer repeating an outdated password.
    if (verifiers_.IsKnownWrong(key, hash, password, Clock::now()))
        return result;

    const TThrottleVerdict verdict = throttle_.Begin(key, address, TThrottleClock::now());
    if (!verdict.Allowed) {
        result.Outcome = TAuthOutcome::Limited;
        result.Wait = verdict.Wait;
        return result;
    }
    bool matches = false;
    try {
        // A cached verifier for the account spares the scrypt run. The hasher runs only on a miss,
        // and `&& account` keeps a match against the dummy hash from ever counting as accepted.
        matches = account && verifiers_.Matches(account->UniqueId, hash, password, Clock::now());
        if (!matches) {
            matches = hasher_.Verify(password, hash) && account;
            if (matches)
                verifiers_.Remember(account->UniqueId, hash, password, Clock::now());
            else
                verifiers_.RememberWrong(key, hash, password, Clock::now());
        }
    } catch (...) {
        // Every Begin is closed by an End, even when hashing throws, so the throttle never keeps
        // counting a check as in progress.
        throttle_.End(key, address, verdict, TCheckEnd::Abandoned, TThrottleClock::now());
        throw;
    }
    throttle_.End(key, address, verdict, matches ? TCheckEnd::Succeeded : TCheckEnd::Failed,
                  TThrottleClock::now());
    if (!matches)
        return result;
    result.Outcome = TAuthOutcome::Accepted;
    result.Account = std::move(*account);
    return result;
}

TAccount TAuthenticator::CreateAccount(std::string_view email, std::string_view password, int64_t now) {
    // An early check before the costly hash; Create still raises EAccountExists if the address is
    // taken in between.
    if (store_.FindByEmail(email))
        throw EAccountExists();
    const std::string hash = hasher_.Hash(password);
    TAccount account = store_.Create(email, hash, now);
    verifiers_.Remember(account.UniqueId, account.PasswordHash, password, Clock::now());
    return account;
}

TAuthResult TAuthenticator::ChangePassword(std::string_view email, std::string_view currentPassword,
                                           std::string_view newPassword, std::string_view address) {
    TAuthResult result = Check(email, currentPassword, address);
    if (result.Outcome != TAuthOutcome::Accepted)
        return result;
    const std::string hash = hasher_.Hash(newPassword);
    store_.SetPasswordHash(result.Account.UniqueId, hash);
    // Forget comes before Remember, so only the verifier of the new password and hash stays for
    // the account.
    verifiers_.Forget(result.Account.UniqueId);
    verifiers_.Remember(result.Account.UniqueId, hash, newPassword, Clock::now());
    result.Account.PasswordHash = hash;
    return result;
}
