#include "server/Authenticator.h"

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

TAuthenticator::TAuthenticator(TAccountStore& store, const TAuthenticatorOptions& options)
    : store_(store), hasher_(options.Cost, options.MaxConcurrentHashes), limiter_(options.Limits),
      verifiers_(options.VerifierIdleTime) {}

TAuthResult TAuthenticator::Check(std::string_view email, std::string_view password,
                                  std::string_view address) {
    const std::string key = EmailKey(email);
    TAuthResult result;
    if (limiter_.IsBlocked(key, address, Clock::now())) {
        result.Outcome = TAuthOutcome::Limited;
        return result;
    }
    auto account = store_.FindByEmail(email);
    if (account && verifiers_.Matches(account->UniqueId, account->PasswordHash, password, Clock::now())) {
        limiter_.ClearAccount(key);
        result.Outcome = TAuthOutcome::Accepted;
        result.Account = std::move(*account);
        return result;
    }
    if (!limiter_.TryBegin(key, address, Clock::now())) {
        result.Outcome = TAuthOutcome::Limited;
        return result;
    }
    bool matches = false;
    try {
        // An unknown account is checked against a hash no password matches, at the same cost.
        matches = hasher_.Verify(password, account ? account->PasswordHash : hasher_.DummyHash()) && account;
    } catch (...) {
        limiter_.Fail(key, address, Clock::now());
        throw;
    }
    if (!matches) {
        limiter_.Fail(key, address, Clock::now());
        return result;
    }
    limiter_.Succeed(key, address);
    verifiers_.Remember(account->UniqueId, account->PasswordHash, password, Clock::now());
    result.Outcome = TAuthOutcome::Accepted;
    result.Account = std::move(*account);
    return result;
}

TAccount TAuthenticator::CreateAccount(std::string_view email, std::string_view password, int64_t now) {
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
    verifiers_.Forget(result.Account.UniqueId);
    verifiers_.Remember(result.Account.UniqueId, hash, newPassword, Clock::now());
    result.Account.PasswordHash = hash;
    return result;
}
