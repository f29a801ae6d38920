/*
 * Checks the generator's three static calls. Pool turns a bit set into the characters to draw
 * from, Generate draws the requested number of them, and Strength scores a password from 0 to 1.
 * The pool cases fix the bit for each class and the order the classes join in. The generation
 * cases check length, pool membership, fresh results on each call and an even spread over the
 * pool, and the strength cases pin exact scores.
 */
#include "security/PasswordGenerator.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

// Reference classes, in the order Pool joins them.
const std::string kDigits = "0123456789";
const std::string kLower = "abcdefghijklmnopqrstuvwxyz";
const std::string kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Every printable ASCII character that is neither a letter nor a digit, in code order; the quote
// and backslash are escaped.
const std::string kPunctuation = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";

struct PoolCase {
    int bits;
    std::string pool;
};

class PoolTest : public ::testing::TestWithParam<PoolCase> {};

TEST_P(PoolTest, HoldsTheSelectedClassesInOrder) {
    EXPECT_EQ(TPasswordGenerator::Pool(GetParam().bits), GetParam().pool);
}

// Bit 1 selects digits, 2 lower case, 4 upper case and 8 punctuation. Selected classes join in
// that order whatever the bits, and 16 adds nothing.
INSTANTIATE_TEST_SUITE_P(Bits, PoolTest,
                         ::testing::Values(PoolCase{0, ""}, PoolCase{1, kDigits}, PoolCase{2, kLower},
                                           PoolCase{4, kUpper}, PoolCase{8, kPunctuation},
                                           PoolCase{6, kLower + kUpper}, PoolCase{9, kDigits + kPunctuation},
                                           PoolCase{15, kDigits + kLower + kUpper + kPunctuation},
                                           PoolCase{16 | 1, kDigits}));

TEST(PasswordGenerator, PunctuationIsEveryPrintableNonAlphanumeric) {
    EXPECT_EQ(kPunctuation.size(), 32u);
    // 10 digits, 26 + 26 letters and 32 punctuation marks make 94.
    EXPECT_EQ(TPasswordGenerator::Pool(15).size(), 94u);
}

struct GenerateCase {
    int length;
    int bits;
};

class GenerateTest : public ::testing::TestWithParam<GenerateCase> {};

TEST_P(GenerateTest, DrawsTheLengthFromThePool) {
    const std::string pool = TPasswordGenerator::Pool(GetParam().bits);
    const std::string password = TPasswordGenerator::Generate(GetParam().length, GetParam().bits);
    // A negative length gives an empty password, hence the clamp at 0.
    EXPECT_EQ(password.size(), static_cast<size_t>(std::max(GetParam().length, 0)));
    // npos means every character of the password is in the pool.
    EXPECT_EQ(password.find_first_not_of(pool), std::string::npos) << password;
}

// Zero or negative lengths with no class give an empty password without raising, unlike the
// positive length below.
INSTANTIATE_TEST_SUITE_P(Lengths, GenerateTest,
                         ::testing::Values(GenerateCase{12, 1}, GenerateCase{20, 2}, GenerateCase{1, 8},
                                           GenerateCase{64, 15}, GenerateCase{300, 12}, GenerateCase{0, 15},
                                           GenerateCase{0, 0}, GenerateCase{-3, 0}));

TEST(PasswordGenerator, NoClassWithAPositiveLengthRaises) {
    try {
        TPasswordGenerator::Generate(8, 0);
        // Reached only if Generate returns instead of raising.
        FAIL() << "no error";
    } catch (const EEmptyPoolError& error) {
        EXPECT_EQ(error.Message(), "No character class is selected for the password");
    }
}

TEST(PasswordGenerator, CallsInQuickSuccessionDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i)
        seen.insert(TPasswordGenerator::Generate(16, 15));
    // With 94^16 possible passwords, a chance repeat among 100 is negligible, so any repeat means
    // the calls share generator state.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(PasswordGenerator, EveryPoolCharacterIsEquallyLikely) {
    // 94 characters, 1000 expected draws each. A modulo-biased draw would give the first 68
    // characters half as many again as the others, a chi-square in the thousands; an unbiased
    // one stays near its 93 degrees of freedom, and 250 is beyond any plausible fluctuation.
    const std::string pool = TPasswordGenerator::Pool(15);
    // 94 × 1000 draws, so every character should appear about 1000 times.
    const std::string drawn = TPasswordGenerator::Generate(94000, 15);
    std::map<char, int> counts;
    for (char c : drawn)
        ++counts[c];
    // The sum below runs only over drawn characters, so a pool character that was never drawn must
    // be caught here.
    ASSERT_EQ(counts.size(), pool.size());
    double chiSquare = 0;
    for (const auto& [character, count] : counts)
        chiSquare += (count - 1000.0) * (count - 1000.0) / 1000.0;
    EXPECT_LT(chiSquare, 250.0);
}

struct StrengthCase {
    std::string password;
    double score;
};

class StrengthTest : public ::testing::TestWithParam<StrengthCase> {};

TEST_P(StrengthTest, ScoresByLengthClassesAndPenalties) {
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so scores such as 0.715 need not come
    // out exact.
    EXPECT_DOUBLE_EQ(TPasswordGenerator::Strength(GetParam().password), GetParam().score)
        << GetParam().password;
}

// Six characters score 0.225 for digits and 0.37 for upper case, and "Ab1!x" scores 0 although it
// has all four classes. A repeated s or backslash scores 0; both characters belong to the
// lower-case and to the digit set. "\xc3\xa9motion" counts 8 bytes, and since its first two are in
// no lower-case set it scores 0.28, like "abc-defg".
INSTANTIATE_TEST_SUITE_P(Passwords, StrengthTest,
                         ::testing::Values(StrengthCase{"", 0}, StrengthCase{"Ab1!x", 0},
                                           StrengthCase{"abcdefgh", 0.205}, StrengthCase{"123456", 0.225},
                                           StrengthCase{"ABCDEF", 0.37}, StrengthCase{"Abcdef1g", 0.715},
                                           StrengthCase{"Abcdef1g!", 1.0}, StrengthCase{"abc def", 0.265},
                                           StrengthCase{"ssssss", 0.0}, StrengthCase{"\\\\\\\\\\\\", 0.0},
                                           // The lower-case set is backslash, "s" and a to z: a backslash
                                           // keeps the penalty, a blank, a tab or a hyphen does not.
                                           StrengthCase{"abc\\defg", 0.205}, StrengthCase{"abc\tdefg", 0.28},
                                           StrengthCase{"abc-defg", 0.28}, StrengthCase{"abcdefg\n", 0.28},
                                           // The digit set is backslash, "s" and digits.
                                           StrengthCase{"s1s1s1", 0.225}, StrengthCase{"12\\456", 0.225},
                                           StrengthCase{"12 456", 0.4},
                                           // The comma is one of the special characters; the hyphen is not.
                                           StrengthCase{"abcdef,", 0.44}, StrengthCase{"ABCDEF12", 0.715},
                                           // Length counts bytes: "é" is two.
                                           StrengthCase{"\xc3\xa9motion", 0.28}));

TEST(Strength, LongPasswordsStayAtOne) {
    // Very long passwords of one repeated letter still score exactly 1.0, so length outweighs the
    // penalties that bring short ones to 0.
    EXPECT_EQ(TPasswordGenerator::Strength(std::string(100000, 'a')), 1.0);
    EXPECT_EQ(TPasswordGenerator::Strength(std::string(1000, 's')), 1.0);
}

} // namespace
