// The failure limiter, the verifier cache and password hashing, with time given by the tests
// and scrypt at a low cost.

#include "server/AccountStore.h"
#include "server/Authenticator.h"
#include "server/LoginLimiter.h"
#include "server/PasswordHasher.h"
#include "server/VerifierCache.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <future>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const TScryptCost kTestCost{10, 8, 1};

TEST(ServerLimiter, BlocksAnAccountAfterItsFailuresUntilTheWindowHasPassed) {
    TLoginLimiter limiter({3, 100, 900s});
    const auto start = Clock::time_point{} + 1000h;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(limiter.TryBegin("ann", "10.0.0.1", start + i * 1s));
        limiter.Fail("ann", "10.0.0.1", start + i * 1s);
    }
    EXPECT_TRUE(limiter.IsBlocked("ann", "10.0.0.2", start + 10s));
    EXPECT_FALSE(limiter.TryBegin("ann", "10.0.0.2", start + 10s));
    EXPECT_FALSE(limiter.IsBlocked("bob", "10.0.0.1", start + 10s));
    // The first failure leaves the window 900 s after it was made.
    EXPECT_TRUE(limiter.IsBlocked("ann", "10.0.0.1", start + 899s));
    EXPECT_FALSE(limiter.IsBlocked("ann", "10.0.0.1", start + 900s));
}

TEST(ServerLimiter, BlocksAnAddressWhateverAccountsItTries) {
    TLoginLimiter limiter({100, 3, 900s});
    const auto now = Clock::time_point{} + 1000h;
    for (const char* account : {"a", "b", "c"}) {
        ASSERT_TRUE(limiter.TryBegin(account, "10.0.0.1", now));
        limiter.Fail(account, "10.0.0.1", now);
    }
    EXPECT_TRUE(limiter.IsBlocked("d", "10.0.0.1", now));
    EXPECT_FALSE(limiter.IsBlocked("d", "10.0.0.2", now));
}

TEST(ServerLimiter, SuccessClearsTheAccountButNotTheAddress) {
    TLoginLimiter limiter({2, 3, 900s});
    const auto now = Clock::time_point{} + 1000h;
    ASSERT_TRUE(limiter.TryBegin("ann", "10.0.0.1", now));
    limiter.Fail("ann", "10.0.0.1", now);
    ASSERT_TRUE(limiter.TryBegin("ann", "10.0.0.1", now));
    limiter.Succeed("ann", "10.0.0.1");
    ASSERT_TRUE(limiter.TryBegin("ann", "10.0.0.1", now));
    limiter.Fail("ann", "10.0.0.1", now);
    EXPECT_FALSE(limiter.IsBlocked("ann", "10.0.0.2", now));
    ASSERT_TRUE(limiter.TryBegin("mallory", "10.0.0.1", now));
    limiter.Fail("mallory", "10.0.0.1", now);
    EXPECT_TRUE(limiter.IsBlocked("someone", "10.0.0.1", now));
}

TEST(ServerLimiter, ChecksStillRunningCountAgainstTheLimit) {
    TLoginLimiter limiter({3, 100, 900s});
    const auto now = Clock::time_point{} + 1000h;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(limiter.TryBegin("ann", "10.0.0.1", now));
    EXPECT_FALSE(limiter.TryBegin("ann", "10.0.0.1", now));
    limiter.Succeed("ann", "10.0.0.1");
    EXPECT_TRUE(limiter.TryBegin("ann", "10.0.0.1", now));
}

TEST(ServerVerifierCache, MatchesOnlyThePasswordAndHashItWasMadeFrom) {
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
    cache.Forget(7);
    EXPECT_FALSE(cache.Matches(7, "hash-1", "secret", now));
}

TEST(ServerVerifierCache, StaysWithinItsCapacity) {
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
    EXPECT_EQ(hash.rfind("scrypt$10$8$1$", 0), 0u) << hash;
    EXPECT_TRUE(hasher.Verify("correct horse", hash));
    EXPECT_FALSE(hasher.Verify("correct horse ", hash));
    EXPECT_FALSE(hasher.Verify("", hash));
    // A fresh salt every time.
    EXPECT_NE(hasher.Hash("correct horse"), hash);
    EXPECT_FALSE(hasher.Verify("", hasher.DummyHash()));
    EXPECT_FALSE(hasher.Verify("correct horse", hasher.DummyHash()));
}

TEST(ServerPasswordHasher, ADamagedStoredHashMatchesNothing) {
    TPasswordHasher hasher(kTestCost);
    const std::string good = hasher.Hash("pw");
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
    ASSERT_TRUE(hasher.Verify("pw", "scrypt$10$8$1$" + salt + "$" + key));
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
    EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "abcd"));
}

class ServerAuthenticator : public ::testing::Test {
protected:
    TemporaryFolder folder;
    TAccountStore store{folder.File("server.sqlite")};
};

TEST_F(ServerAuthenticator, ManyGuessesSentAtOnceGetNoMoreChecksThanTheLimit) {
    TAuthenticatorOptions options;
    options.Cost = kTestCost;
    options.Limits = {5, 100, 900s};
    TAuthenticator authenticator(store, options);
    authenticator.CreateAccount("ann@example.org", "right password", 1700000000);

    std::vector<std::future<TAuthOutcome>> guesses;
    for (int i = 0; i < 12; ++i) {
        guesses.push_back(std::async(std::launch::async, [&authenticator, i] {
            return authenticator.Check("ann@example.org", "guess " + std::to_string(i), "10.0.0.1").Outcome;
        }));
    }
    int refused = 0;
    int limited = 0;
    for (auto& guess : guesses) {
        const TAuthOutcome outcome = guess.get();
        refused += outcome == TAuthOutcome::Refused;
        limited += outcome == TAuthOutcome::Limited;
    }
    EXPECT_EQ(refused, 5);
    EXPECT_EQ(limited, 7);
    EXPECT_EQ(authenticator.Check("ann@example.org", "right password", "10.0.0.9").Outcome,
              TAuthOutcome::Limited);
}

TEST_F(ServerAuthenticator, AChangedPasswordEndsTheOldOnesVerifier) {
    TAuthenticatorOptions options;
    options.Cost = kTestCost;
    TAuthenticator authenticator(store, options);
    const TAccount account = authenticator.CreateAccount("ann@example.org", "old password", 1700000000);
    EXPECT_EQ(authenticator.Check("ann@example.org", "old password", "a").Outcome, TAuthOutcome::Accepted);

    const TAuthResult changed =
        authenticator.ChangePassword("ANN@example.org", "old password", "new password", "a");
    ASSERT_EQ(changed.Outcome, TAuthOutcome::Accepted);
    EXPECT_EQ(authenticator.Check("ann@example.org", "old password", "a").Outcome, TAuthOutcome::Refused);
    const TAuthResult now = authenticator.Check("ann@example.org", "new password", "a");
    ASSERT_EQ(now.Outcome, TAuthOutcome::Accepted);
    EXPECT_EQ(now.Account.UniqueId, account.UniqueId);
    EXPECT_EQ(now.Account.EncryptionKey, account.EncryptionKey);
    EXPECT_EQ(authenticator.Check("nobody@example.org", "new password", "a").Outcome, TAuthOutcome::Refused);
}

} // namespace
