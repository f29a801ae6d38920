/*
 * Checks TConverter's text encoding of bytes and its conversion between Unix seconds and day-count
 * date values. The encoding packs bits six at a time, most significant first, into the 64
 * characters of kAlphabet, with no padding. Decoding stops at the first character outside that
 * alphabet and drops any leftover bits short of a byte. Fixed vectors pin exact outputs, a bitwise
 * reference encoder is compared over every length up to 300, and the date tests pin the epoch at
 * day 25569 with halves rounded to the even second.
 */
#include "security/Converter.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Index 0 is '0', 10 is 'A', 36 is 'a', 62 is '+' and 63 is '/'.
const std::string kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";

struct TextCase {
    std::string bytes;
    std::string text;
};

class EncodingTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(EncodingTest, EncodesAndDecodesBothWays) {
    EXPECT_EQ(TConverter::BinaryToText(GetParam().bytes), GetParam().text);
    EXPECT_EQ(TConverter::TextToBinary(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, EncodingTest,
    ::testing::Values(TextCase{"", ""}, TextCase{"abc", "OM9Z"}, TextCase{"a", "OG"}, TextCase{"\0"s, "00"},
                      TextCase{"ab", "OM8"}, TextCase{"\xFB\xEF", "++y"}, TextCase{"\xFF\xFF\xFF", "////"},
                      // Values 0 to 63 in order: digits first, then upper case, lower case, + and /.
                      TextCase{
                          FromHex("00108310518720928b30d38f41149351559761969b71d79f8218a39259a7a29aabb2db"
                                  "afc31cb3d35db7e39ebbf3dfbf"),
                          kAlphabet}));

struct PartialCase {
    std::string text;
    std::string bytes;
};

class PartialDecodingTest : public ::testing::TestWithParam<PartialCase> {};

TEST_P(PartialDecodingTest, StopsAtTheFirstForeignCharacterAndDropsPendingBits) {
    EXPECT_EQ(TConverter::TextToBinary(GetParam().text), GetParam().bytes);
}

// "OGx" gives 24, 16 and 59, which is 18 bits: the bytes 0x61 and 0x0E, with the last two bits
// dropped. "OM 9Z" stops at the space after 12 bits, which is one byte.
INSTANTIATE_TEST_SUITE_P(Texts, PartialDecodingTest,
                         ::testing::Values(PartialCase{"OM9Z=", "abc"}, PartialCase{"OM9Z=OM9Z", "abc"},
                                           PartialCase{"=OM9Z", ""}, PartialCase{"OM 9Z", "a"},
                                           PartialCase{"OM9Z\x80OM", "abc"}, PartialCase{"O", ""},
                                           PartialCase{"OGx", "a\x0E"}, PartialCase{"OM9Z\0OM"s, "abc"}));

// The bit-by-bit form of the encoding, as a reference for the table and vector paths, which
// take different routes for different lengths.
std::string ReferenceEncode(const std::string& bytes) {
    std::string text;
    uint32_t accumulator = 0;
    int pending = 0;
    for (unsigned char byte : bytes) {
        // The accumulator never holds more than 13 bits, at most 5 left over plus 8 new, because
        // each emitted character masks its six bits off.
        accumulator = (accumulator << 8) | byte;
        pending += 8;
        while (pending >= 6) {
            pending -= 6;
            text += kAlphabet[(accumulator >> pending) & 63];
            // Clearing the emitted bits keeps the accumulator small, so the next eight-bit shift
            // cannot push data out of 32 bits.
            accumulator &= (1u << pending) - 1;
        }
    }
    if (pending > 0)
        text += kAlphabet[(accumulator << (6 - pending)) & 63];
    return text;
}

TEST(Encoding, MatchesTheBitwiseFormForEveryLengthAndPath) {
    // A fixed seed makes the random inputs, and any failing size, the same on every run.
    std::mt19937 random(11);
    for (size_t size = 0; size <= 300; ++size) {
        std::string bytes(size, '\0');
        for (auto& byte : bytes)
            byte = static_cast<char>(random());
        const std::string text = TConverter::BinaryToText(bytes);
        ASSERT_EQ(text, ReferenceEncode(bytes)) << size;
        ASSERT_EQ(TConverter::TextToBinary(text), bytes) << size;
    }
}

TEST(Encoding, DecodingEndsExactlyAtAForeignCharacterAnywhere) {
    std::mt19937 random(5);
    std::string text(200, '0');
    for (auto& c : text)
        c = kAlphabet[random() % 64];
    const std::string whole = TConverter::TextToBinary(text);
    for (const char foreign : {'=', ' ', '\0', '\x80', '\xff', '-', '.', ':', '@', '[', '`', '{'}) {
        for (size_t at = 0; at < text.size(); ++at) {
            std::string damaged = text;
            damaged[at] = foreign;
            // Each full character before the foreign one supplies six bits, and only whole bytes
            // survive. A foreign character at position 5 leaves 30 bits, so the result is the
            // first 3 bytes of the undamaged result.
            ASSERT_EQ(TConverter::TextToBinary(damaged), whole.substr(0, at * 6 / 8))
                << at << " " << int(foreign);
        }
    }
}

TEST(Encoding, RoundTripsEveryLengthAndNeverPads) {
    std::mt19937 random(7);
    for (size_t size = 0; size <= 70; ++size) {
        std::string bytes(size, '\0');
        for (auto& byte : bytes)
            byte = static_cast<char>(random());
        const std::string text = TConverter::BinaryToText(bytes);
        // (size * 8 + 5) / 6 is the unpadded character count; 2 bytes are 16 bits, and (16 + 5) /
        // 6 = 3 characters.
        EXPECT_EQ(text.size(), (size * 8 + 5) / 6) << size;
        EXPECT_EQ(text.find_first_not_of(kAlphabet), std::string::npos) << size;
        EXPECT_EQ(TConverter::TextToBinary(text), bytes) << size;
    }
}

struct SecondsCase {
    double dateTime;
    int64_t seconds;
};

class DateTimeToUnixTest : public ::testing::TestWithParam<SecondsCase> {};

// Day 25569 is Unix time 0 and each day is 86400 seconds, so day 0 is -25569 * 86400 =
// -2209161600. The ties 337.5 and 1012.5 go to the even 338 and 1012, and likewise with the sign
// flipped.
TEST_P(DateTimeToUnixTest, RoundsToTheNearestSecondTiesToEven) {
    EXPECT_EQ(TConverter::DateTimeToUnix(GetParam().dateTime), GetParam().seconds);
}

// 1/256 of a day is exactly 337.5 seconds and 3/256 exactly 1012.5: true ties.
INSTANTIATE_TEST_SUITE_P(
    DateTimes, DateTimeToUnixTest,
    ::testing::Values(SecondsCase{25569.0, 0}, SecondsCase{25569.5, 43200}, SecondsCase{25570.0, 86400},
                      SecondsCase{25568.0, -86400}, SecondsCase{0.0, -2209161600},
                      SecondsCase{25569.0 + 1.0 / 256, 338}, SecondsCase{25569.0 + 3.0 / 256, 1012},
                      SecondsCase{25569.0 - 1.0 / 256, -338}, SecondsCase{25569.0 - 3.0 / 256, -1012},
                      SecondsCase{25569.0 + 0.4 / 86400, 0}, SecondsCase{25569.0 + 0.6 / 86400, 1},
                      SecondsCase{25569.0 - 0.4 / 86400, 0}, SecondsCase{25569.0 - 0.6 / 86400, -1},
                      SecondsCase{25569.0 + 2.6 / 86400, 3}));

TEST(UnixToDateTime, CountsDaysFromTheUnixEpoch) {
    // Exact equality holds because whole and half days are exactly representable as doubles.
    EXPECT_EQ(TConverter::UnixToDateTime(0), 25569.0);
    EXPECT_EQ(TConverter::UnixToDateTime(86400), 25570.0);
    EXPECT_EQ(TConverter::UnixToDateTime(-86400), 25568.0);
    EXPECT_EQ(TConverter::UnixToDateTime(43200), 25569.5);
}

TEST(UnixToDateTime, RoundTripsThroughDateTimeToUnix) {
    // The round trips span the whole 32-bit range, so the day value must keep enough sub-second
    // precision at those sizes for each result to come back exact.
    for (int64_t seconds : std::vector<int64_t>{std::numeric_limits<int32_t>::min(), -1234567, -1, 1, 59,
                                                1767225600, std::numeric_limits<int32_t>::max()})
        EXPECT_EQ(TConverter::DateTimeToUnix(TConverter::UnixToDateTime(seconds)), seconds) << seconds;
}

} // namespace
