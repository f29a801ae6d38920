// The failure limiter, the verifier cache and password hashing, with time given by the tests
// and scrypt at a low cost.

#include "server/Authenticator.h"
#include "server/LoginLimiter.h"
#include "server/LoginThrottle.h"
#include "server/PasswordHasher.h"
#include "server/SQLiteAccountStore.h"
#include "server/VerifierCache.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <future>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Kept low so each hash in these tests is quick; its three numbers reappear in the
// "scrypt$10$8$1$" prefix checked below.
const TScryptCost kTestCost{10, 8, 1};

TEST(ServerLimiter, CountsEventsPerKeyWithinTheWindow) {
    // With a window of 900 s, three records from one address are enough to block a fourth, unseen
    // account from that address; another address stays free, and at exactly start + 900 s the
    // records have left the window.
    TLoginLimiter limiter({100, 3, 900s});
    const auto start = Clock::time_point{} + 1000h;
    for (const char* account : {"a", "b", "c"})
        limiter.Record(account, "10.0.0.1", start);
    EXPECT_TRUE(limiter.IsBlocked("d", "10.0.0.1", start + 899s));
    EXPECT_FALSE(limiter.IsBlocked("d", "10.0.0.2", start));
    EXPECT_FALSE(limiter.IsBlocked("d", "10.0.0.1", start + 900s));
}

// The throttle, with time given by the test.
class ServerThrottle : public ::testing::Test {
protected:
    using Time = TThrottleClock::time_point;

    // Runs one check to its end; the verdict of its beginning.
    TThrottleVerdict Check(std::string_view account, std::string_view address, Time when, TCheckEnd end) {
        // Begin comes first and End gets back the very verdict Begin gave, at the same time point.
        const TThrottleVerdict verdict = throttle.Begin(account, address, when);
        throttle.End(account, address, verdict, end, when);
        return verdict;
    }

    // throttle keeps references to store and rules, so these two are declared above it and are
    // therefore built first.
    TMemoryThrottleStore store;
    TThrottleRules rules;
    TLoginThrottle throttle{store, rules};
    const Time start = Time{} + 1000000h;
};

TEST_F(ServerThrottle, AFailingAddressWaitsLongerAfterEachFailureWhileOthersDoNot) {
    // Two free failures, then 1 s, doubling, up to 15 minutes.
    const std::pair<int, int> delays[] = {{1, 0}, {2, 0},    {3, 1},    {4, 2},
                                          {5, 4}, {12, 512}, {13, 900}, {60, 900}};
    for (const auto& [failures, seconds] : delays)
        EXPECT_EQ(throttle.DelayAfter(failures).count(), seconds) << failures << " failures";

    Time now = start;
    // Each check waits exactly the delay the previous failure earned, so all four are allowed; the
    // fourth runs at start + 1 s, and now ends at start + 3 s.
    for (int failure = 1; failure <= 4; ++failure) {
        const auto verdict = Check("ann", "10.0.0.1", now, TCheckEnd::Failed);
        ASSERT_TRUE(verdict.Allowed) << failure;
        now += throttle.DelayAfter(failure);
    }
    // Four failures: the next check waits 2 s; a request before then is refused uncounted.
    const auto early = throttle.Begin("ann", "10.0.0.1", now - 1s);
    EXPECT_FALSE(early.Allowed);
    EXPECT_EQ(early.Wait, 1s);
    // The same account from a different address is not held back by this pair's delay.
    EXPECT_TRUE(throttle.Begin("ann", "10.0.0.2", now - 1s).Allowed);
    EXPECT_TRUE(throttle.Begin("ann", "10.0.0.1", now).Allowed);
}

TEST_F(ServerThrottle, OneCheckAtATimeOnceAPairHasFailed) {
    Check("ann", "10.0.0.1", start, TCheckEnd::Failed);
    // After one failure, a second Begin for the pair is refused while this one is still open.
    const auto running = throttle.Begin("ann", "10.0.0.1", start + 1s);
    ASSERT_TRUE(running.Allowed);
    EXPECT_FALSE(throttle.Begin("ann", "10.0.0.1", start + 1s).Allowed);
    // Ending the open check as a success is what resets the pair.
    throttle.End("ann", "10.0.0.1", running, TCheckEnd::Succeeded, start + 1s);
    // A success clears the pair: its free failures are free again.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Check("ann", "10.0.0.1", start + 2s, TCheckEnd::Failed).Allowed) << i;
}

TEST_F(ServerThrottle, StrangersShareTheAccountsRateWhileKnownAddressesSkipIt) {
    // This success makes "home" an address the account knows.
    ASSERT_TRUE(Check("ann", "home", start, TCheckEnd::Succeeded).Allowed);
    // Strangers, each from an address of their own, get the burst and then one a second.
    Time now = start + 1s;
    int allowed = 0;
    // Every stranger fails from a fresh address, so any refusal here comes from the account-wide
    // rate rather than from a pair's own delay.
    for (int i = 0; i < rules.AccountBurst + 5; ++i)
        allowed += Check("ann", "stranger" + std::to_string(i), now, TCheckEnd::Failed).Allowed;
    EXPECT_EQ(allowed, rules.AccountBurst);
    const auto refused = throttle.Begin("ann", "stranger-late", now);
    EXPECT_FALSE(refused.Allowed);
    EXPECT_EQ(refused.Wait, 1s);
    // One second refills one check, which this stranger takes; the next stranger at the same
    // moment is refused.
    EXPECT_TRUE(Check("ann", "stranger-late", now + 1s, TCheckEnd::Failed).Allowed);
    EXPECT_FALSE(throttle.Begin("ann", "stranger-later", now + 1s).Allowed);

    // The owner's address is never held to that rate, and an owner's success costs nothing.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Check("ann", "home", now + 1s, TCheckEnd::Succeeded).Allowed) << i;
    // Another account is untouched.
    EXPECT_TRUE(throttle.Begin("bob", "stranger-later", now + 1s).Allowed);
    // An address stays known for a while only; then its checks take from the rate again.
    EXPECT_TRUE(throttle.Begin("ann", "home", now + 1s + rules.KnownFor + 1s).TookGuess);
}

TEST_F(ServerThrottle, AnAddressGetsLimitedGuessesAcrossAccounts) {
    // With AddressFailures 3, three failed accounts use up the address; the separate throttle
    // shares the fixture's store.
    TThrottleRules few;
    few.AddressFailures = 3;
    TLoginThrottle limited(store, few);
    const auto owner = limited.Begin("ann", "10.0.0.1", start);
    ASSERT_TRUE(owner.Allowed);
    limited.End("ann", "10.0.0.1", owner, TCheckEnd::Succeeded, start);
    for (const char* account : {"a", "b", "c"}) {
        const auto verdict = limited.Begin(account, "10.0.0.1", start);
        ASSERT_TRUE(verdict.Allowed) << account;
        limited.End(account, "10.0.0.1", verdict, TCheckEnd::Failed, start);
    }
    const auto refused = limited.Begin("d", "10.0.0.1", start);
    EXPECT_FALSE(refused.Allowed);
    EXPECT_EQ(refused.Wait, 300s); // the window refills one guess every 900 / 3 seconds
    EXPECT_TRUE(limited.Begin("d", "10.0.0.2", start).Allowed);
    // The account that signed in from there before is not refused.
    EXPECT_TRUE(limited.Begin("ann", "10.0.0.1", start).Allowed);
}

// Failures come 1000 s apart, so each is allowed, yet after the tenth a check 10 s later is still
// refused.
TEST_F(ServerThrottle, APairsFailuresAreForgottenAfterAQuietHour) {
    for (int i = 0; i < 10; ++i)
        Check("ann", "10.0.0.1", start + i * 1000s, TCheckEnd::Failed);
    const Time last = start + 9000s;
    EXPECT_FALSE(throttle.Begin("ann", "10.0.0.1", last + 10s).Allowed);
    const auto later = throttle.Begin("ann", "10.0.0.1", last + rules.ForgetAfter);
    ASSERT_TRUE(later.Allowed);
    // This failure after the quiet spell counts as a first one again, which is free, so the check
    // a second later is allowed.
    throttle.End("ann", "10.0.0.1", later, TCheckEnd::Failed, last + rules.ForgetAfter);
    EXPECT_TRUE(throttle.Begin("ann", "10.0.0.1", last + rules.ForgetAfter + 1s).Allowed);
}

TEST(ServerVerifierCache, MatchesOnlyThePasswordAndHashItWasMadeFrom) {
    // An entry answers only for the same account id, stored hash and password; changing any one of
    // the three makes Matches false.
    TVerifierCache cache(60s, 100);
    const auto now = Clock::time_point{} + 1000h;
    cache.Remember(7, "hash-1", "secret", now);
    EXPECT_TRUE(cache.Matches(7, "hash-1", "secret", now + 10s));
    EXPECT_FALSE(cache.Matches(7, "hash-1", "Secret", now + 10s));
    EXPECT_FALSE(cache.Matches(7, "hash-2", "secret", now + 10s));
    EXPECT_FALSE(cache.Matches(8, "hash-1", "secret", now + 10s));
    // Use keeps an entry alive; idleness ends it.
    EXPECT_TRUE(cache.Matches(7, "hash-1", "secret", now + 70s));
    EXPECT_FALSE(cache.Matches(7, "hash-1", "secret", now + 131s));
    cache.Remember(7, "hash-1", "secret", now);
    // Forget drops the account's entry at once, even one remembered just now.
    cache.Forget(7);
    EXPECT_FALSE(cache.Matches(7, "hash-1", "secret", now));
}

TEST(ServerVerifierCache, StaysWithinItsCapacity) {
    // Five accounts are remembered at times 1 s to 5 s with room for three, so the earliest go:
    // account 1 no longer matches and account 5 does.
    TVerifierCache cache(3600s, 3);
    const auto now = Clock::time_point{} + 1000h;
    for (int account = 1; account <= 5; ++account)
        cache.Remember(account, "h", "p", now + account * 1s);
    EXPECT_EQ(cache.Size(), 3u);
    EXPECT_FALSE(cache.Matches(1, "h", "p", now + 10s));
    EXPECT_TRUE(cache.Matches(5, "h", "p", now + 10s));
}

TEST(ServerPasswordHasher, VerifiesOnlyTheHashedPassword) {
    TPasswordHasher hasher(kTestCost);
    const std::string hash = hasher.Hash("correct horse");
    // The stored form starts with the scheme and the three cost numbers, so Verify can read the
    // cost back from the hash itself.
    EXPECT_EQ(hash.rfind("scrypt$10$8$1$", 0), 0u) << hash;
    EXPECT_TRUE(hasher.Verify("correct horse", hash));
    EXPECT_FALSE(hasher.Verify("correct horse ", hash));
    EXPECT_FALSE(hasher.Verify("", hash));
    // A fresh salt every time.
    EXPECT_NE(hasher.Hash("correct horse"), hash);
    // DummyHash matches neither an empty password nor a real one.
    EXPECT_FALSE(hasher.Verify("", hasher.DummyHash()));
    EXPECT_FALSE(hasher.Verify("correct horse", hasher.DummyHash()));
}

TEST(ServerPasswordHasher, ADamagedStoredHashMatchesNothing) {
    TPasswordHasher hasher(kTestCost);
    const std::string good = hasher.Hash("pw");
    // Offsets follow the layout: a 14-character prefix, a 64-character salt, a '$' at index 78,
    // and the key from index 79.
    const std::string salt = good.substr(14, 64);
    const std::string key = good.substr(79);
    const std::string cases[] = {
        "",
        "scrypt",
        "bcrypt$10$8$1$" + salt + "$" + key,
        "scrypt$30$8$1$" + salt + "$" + key, // would need 128 GB
        "scrypt$10$0$1$" + salt + "$" + key,
        "scrypt$10$8$1$" + salt + "$" + key.substr(1),
        "scrypt$10$8$1$zz$" + key,
        "scrypt$10$8$1$" + salt + "$" + key + "$",
    };
    // The reassembled original verifies, so each case below fails only because of its own change.
    ASSERT_TRUE(hasher.Verify("pw", "scrypt$10$8$1$" + salt + "$" + key));
    // The damaged forms are: empty text, the scheme alone, another scheme name, an oversized cost,
    // a zero middle cost, a key one character short, a short non-hex salt, and a trailing '$'.
    for (const auto& stored : cases) {
        SCOPED_TRACE(stored);
        EXPECT_FALSE(hasher.Verify("pw", stored));
    }
}

TEST(ServerPasswordHasher, DataKeysAreRandomLettersAndDigits) {
    const std::string first = RandomAlphanumeric(32);
    EXPECT_EQ(first.size(), 32u);
    for (const char c : first)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
    EXPECT_NE(RandomAlphanumeric(32), first);
    // Unequal lengths compare false as well.
    EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "abcd"));
}

class ServerAuthenticator : public ::testing::Test {
protected:
    // Declared before store, so the temporary folder exists when the store opens its file inside
    // it.
    TemporaryFolder folder;
    TSQLiteAccountStore store{folder.File("server.sqlite")};
};

TEST_F(ServerAuthenticator, ManyGuessesSentAtOnceGetNoMoreChecksThanTheRate) {
    TAuthenticatorOptions options;
    options.Cost = kTestCost;
    // A burst of 5 lets a handful of the twelve guesses through; the first Check then makes "home"
    // a known address.
    options.Throttle.AccountBurst = 5;
    TAuthenticator authenticator(store, options);
    authenticator.CreateAccount("ann@example.org", "right password", 1700000000);
    ASSERT_EQ(authenticator.Check("ann@example.org", "right password", "home").Outcome,
              TAuthOutcome::Accepted);

    std::vector<std::future<TAuthOutcome>> guesses;
    // Twelve wrong guesses from twelve addresses run at once; Refused means a guess was checked
    // and found wrong, and Limited means the throttle turned it away.
    for (int i = 0; i < 12; ++i) {
        guesses.push_back(std::async(std::launch::async, [&authenticator, i] {
            return authenticator
                .Check("ann@example.org", "guess " + std::to_string(i), "10.0.1." + std::to_string(i))
                .Outcome;
        }));
    }
    int refused = 0;
    int limited = 0;
    for (auto& guess : guesses) {
        const TAuthOutcome outcome = guess.get();
        refused += outcome == TAuthOutcome::Refused;
        limited += outcome == TAuthOutcome::Limited;
    }
    // The guesses take the burst (and the odd one the rate refilled while scrypt ran).
    EXPECT_GE(refused, 5);
    // At most two more than the burst can slip in while the others wait on scrypt.
    EXPECT_LE(refused, 7);
    // Each guess ends as one of these two outcomes, so none was accepted.
    EXPECT_EQ(refused + limited, 12);
    // The owner, at an address the account knows, is not refused.
    EXPECT_EQ(authenticator.Check("ann@example.org", "right password", "home").Outcome,
              TAuthOutcome::Accepted);
}

TEST_F(ServerAuthenticator, ARepeatedWrongPasswordIsRefusedWithoutCountingAgain) {
    TAuthenticatorOptions options;
    options.Cost = kTestCost;
    TAuthenticator authenticator(store, options);
    authenticator.CreateAccount("ann@example.org", "new password", 1700000000);
    // A computer still sending the old password, from the owner's address, as often as it likes.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(authenticator.Check("ann@example.org", "old password", "home").Outcome,
                  TAuthOutcome::Refused)
            << i;
    // Ten repeats of the old password left the owner able to sign in at once.
    EXPECT_EQ(authenticator.Check("ann@example.org", "new password", "home").Outcome, TAuthOutcome::Accepted);
    // Unknown accounts are treated alike.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(authenticator.Check("nobody@example.org", "guess", "home").Outcome, TAuthOutcome::Refused)
            << i;
}

TEST_F(ServerAuthenticator, AChangedPasswordEndsTheOldOnesVerifier) {
    TAuthenticatorOptions options;
    options.Cost = kTestCost;
    TAuthenticator authenticator(store, options);
    const TAccount account = authenticator.CreateAccount("ann@example.org", "old password", 1700000000);
    EXPECT_EQ(authenticator.Check("ann@example.org", "old password", "a").Outcome, TAuthOutcome::Accepted);

    // The address is given in different case and still finds the account.
    const TAuthResult changed =
        authenticator.ChangePassword("ANN@example.org", "old password", "new password", "a");
    ASSERT_EQ(changed.Outcome, TAuthOutcome::Accepted);
    // The old password no longer verifies, even though it had just been accepted and so might have
    // been cached.
    EXPECT_EQ(authenticator.Check("ann@example.org", "old password", "a").Outcome, TAuthOutcome::Refused);
    const TAuthResult now = authenticator.Check("ann@example.org", "new password", "a");
    ASSERT_EQ(now.Outcome, TAuthOutcome::Accepted);
    // The account keeps its unique id and encryption key across the change; only the password
    // differs.
    EXPECT_EQ(now.Account.UniqueId, account.UniqueId);
    EXPECT_EQ(now.Account.EncryptionKey, account.EncryptionKey);
    EXPECT_EQ(authenticator.Check("nobody@example.org", "new password", "a").Outcome, TAuthOutcome::Refused);
}

} // namespace
