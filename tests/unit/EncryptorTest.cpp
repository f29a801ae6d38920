/*
 * Exercises TEncryptor end to end: Encrypt returns text that TConverter turns into a binary frame,
 * which is a four-byte little-endian plaintext length followed by 16-byte blocks, and Decrypt
 * reverses it. The tests pin the frame layout and sizes, how keys are cut or zero-padded to 32
 * bytes, and that results stay the same across repeated calls, Forget and threads. They also pin
 * the errors raised for truncated or malformed input. Several tests decode the result with
 * TConverter::TextToBinary so they can inspect or rewrite the frame bytes before decrypting again.
 */
#include "security/Encryptor.h"
#include "security/Converter.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;

// The key sizes 0, 1, 28, 32, 80 and 7 lie below, at and above 32 bytes. The last key uses the s
// suffix so its embedded zero byte stays in the string instead of ending it.
const std::vector<std::string> kKeys = {
    "", "k", "correct horse battery staple", std::string(32, 'K'), std::string(80, 'L'), "\0\xff key"s};

class RoundTripTest : public ::testing::TestWithParam<std::string> {};

TEST_P(RoundTripTest, DecryptGivesBackTheTextExactly) {
    for (const auto& key : kKeys) {
        const std::string encrypted = TEncryptor::Encrypt(GetParam(), key);
        EXPECT_EQ(TEncryptor::Decrypt(encrypted, key), GetParam()) << "key size " << key.size();
    }
}

// Blanks and control characters at the ends and inside are part of the text.
INSTANTIATE_TEST_SUITE_P(Texts, RoundTripTest,
                         ::testing::Values("a", "abc", "abc ", " abc", " abc ", "\tsecret\n", "x\0\0y"s,
                                           "\0\0\0"s, "      ", std::string(16, 'p'), std::string(17, 'q'),
                                           "{\"valuejson\":[1,2,3]} ", std::string(1000, '\x1f'),
                                           "caf\xc3\xa9 \xe2\x82\xac"));

struct SizeCase {
    size_t plaintext;
    size_t characters;
};

class EncryptedSizeTest : public ::testing::TestWithParam<SizeCase> {};

// Worked sizes: 1 to 16 bytes give a 4-byte length plus one block, 20 bytes or 160 bits, which at
// six bits per character is 26.67, so 27 characters. 17 to 32 bytes give 36 bytes, exactly 48
// characters. The result must also carry no '=' fill.
TEST_P(EncryptedSizeTest, TextLengthFollowsTheBlockCount) {
    const std::string encrypted = TEncryptor::Encrypt(std::string(GetParam().plaintext, 'x'), "key");
    EXPECT_EQ(encrypted.size(), GetParam().characters);
    EXPECT_EQ(encrypted.find('='), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EncryptedSizeTest,
                         ::testing::Values(SizeCase{1, 27}, SizeCase{16, 27}, SizeCase{17, 48},
                                           SizeCase{32, 48}, SizeCase{33, 70}, SizeCase{48, 70},
                                           SizeCase{49, 91}, SizeCase{64, 91}));

TEST(Encryptor, EmptyTextGivesEmptyResultUnderAnyKey) {
    for (const auto& key : kKeys) {
        EXPECT_EQ(TEncryptor::Encrypt("", key), "");
        EXPECT_EQ(TEncryptor::Decrypt("", key), "");
    }
}

TEST(Encryptor, TiesToAes256OfFips197) {
    // FIPS-197 appendix C.3: AES-256 of this block under the key 00 01 .. 1f.
    const std::string key = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const std::string plain = FromHex("00112233445566778899aabbccddeeff");
    // Decoded back to bytes, the frame is the length 16 in its first four bytes followed by the
    // single cipher block, with nothing else added.
    const std::string frame = TConverter::TextToBinary(TEncryptor::Encrypt(plain, key));
    EXPECT_EQ(frame, "\x10\0\0\0"s + FromHex("8ea2b7ca516745bfeafc49904b496089"));
    EXPECT_EQ(TEncryptor::Decrypt(TConverter::BinaryToText(frame), key), plain);
}

TEST(Encryptor, FrameStartsWithTheLengthAndPadsTheLastBlockWithZeros) {
    // Three bytes padded with zeros encrypt as the first block of the same bytes zero-padded.
    const std::string key = "frame key";
    const std::string shortFrame = TConverter::TextToBinary(TEncryptor::Encrypt("abc", key));
    const std::string padded =
        TConverter::TextToBinary(TEncryptor::Encrypt("abc"s + std::string(13, '\0'), key));
    // The frame is 20 bytes: the 4-byte length 3 and one zero-padded block, so only the prefix
    // tells the 3-byte text from the 16-byte one.
    ASSERT_EQ(shortFrame.size(), 20u);
    EXPECT_EQ(shortFrame.substr(0, 4), "\x03\0\0\0"s);
    EXPECT_EQ(padded.substr(0, 4), "\x10\0\0\0"s);
    EXPECT_EQ(shortFrame.substr(4), padded.substr(4));
    // Each block on its own: equal blocks give equal cipher blocks.
    const std::string twice = TConverter::TextToBinary(TEncryptor::Encrypt(std::string(32, 'z'), key));
    EXPECT_EQ(twice.substr(4, 16), twice.substr(20, 16));
}

TEST(Encryptor, IsDeterministicAndDependsOnTheKey) {
    const std::string text = "someone@example.com";
    EXPECT_EQ(TEncryptor::Encrypt(text, "password"), TEncryptor::Encrypt(text, "password"));
    EXPECT_NE(TEncryptor::Encrypt(text, "password"), TEncryptor::Encrypt(text, "Password"));
}

TEST(Encryptor, KeysAreCutAfter32BytesAndPaddedWithZeros) {
    const std::string text = "credential values";
    const std::string first32(32, 'a');
    // Only the first 32 key bytes count, so different tails after them give the same result, and a
    // short key gives the same result as that key followed by zero bytes.
    EXPECT_EQ(TEncryptor::Encrypt(text, first32 + "tail one"), TEncryptor::Encrypt(text, first32 + "other"));
    EXPECT_EQ(TEncryptor::Encrypt(text, first32 + "tail"), TEncryptor::Encrypt(text, first32));
    EXPECT_EQ(TEncryptor::Encrypt(text, "short"), TEncryptor::Encrypt(text, "short\0\0\0"s));
    EXPECT_EQ(TEncryptor::Encrypt(text, "short"),
              TEncryptor::Encrypt(text, "short"s + std::string(27, '\0')));
    EXPECT_EQ(TEncryptor::Encrypt(text, ""), TEncryptor::Encrypt(text, std::string(40, '\0')));
    // A difference inside the first 32 bytes still changes the result.
    EXPECT_NE(TEncryptor::Encrypt(text, std::string(31, 'a') + "b"), TEncryptor::Encrypt(text, first32));
}

TEST(Encryptor, SwitchingKeysGivesEachKeysOwnResult) {
    const std::string text = "same text, three keys";
    const std::string underA = TEncryptor::Encrypt(text, "key A");
    const std::string underB = TEncryptor::Encrypt(text, "key B");
    EXPECT_NE(underA, underB);
    EXPECT_EQ(TEncryptor::Encrypt(text, "key A"), underA);
    EXPECT_EQ(TEncryptor::Decrypt(underB, "key B"), text);
    EXPECT_EQ(TEncryptor::Decrypt(underA, "key A"), text);
    // Forget is called between uses to show that neither decrypting nor encrypting afterwards
    // depends on anything it clears.
    TEncryptor::Forget();
    EXPECT_EQ(TEncryptor::Decrypt(underA, "key A"), text);
    EXPECT_EQ(TEncryptor::Encrypt(text, "key B"), underB);
}

TEST(Encryptor, ThreadsWithTheirOwnKeysDoNotDisturbEachOther) {
    const std::string text = "value of a credential";
    const std::string keys[2] = {"first thread's key", "second thread's key"};
    std::string expected[2];
    for (int k = 0; k < 2; ++k)
        expected[k] = TEncryptor::Encrypt(text, keys[k]);
    // Each thread counts into its own element, so no two threads write the same counter.
    int failures[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; ++k)
        threads.emplace_back([&, k] {
            for (int i = 0; i < 2000; ++i) {
                const std::string encrypted = TEncryptor::Encrypt(text, keys[k]);
                if (encrypted != expected[k] || TEncryptor::Decrypt(encrypted, keys[k]) != text)
                    ++failures[k];
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
}

TEST(Encryptor, StopsDecodingAtAForeignCharacter) {
    const std::string encrypted = TEncryptor::Encrypt("pass word", "key");
    // Decoding stops at '=', so the text after it is ignored and the frame before it decrypts
    // normally.
    EXPECT_EQ(TEncryptor::Decrypt(encrypted + "=trailing", "key"), "pass word");
}

// A frame whose length prefix does not fit its blocks: the plaintext is recovered by trimming
// blank and control bytes at both ends.
class LengthPrefixTest : public ::testing::TestWithParam<std::pair<uint32_t, std::string>> {};

TEST_P(LengthPrefixTest, UsesTheLengthWhenItFitsAndTrimsOtherwise) {
    // Five bytes of plaintext give one 16-byte block whose last 11 bytes are zero padding.
    std::string frame = TConverter::TextToBinary(TEncryptor::Encrypt(" a b\t", "key"));
    const uint32_t length = GetParam().first;
    for (int i = 0; i < 4; ++i)
        frame[i] = static_cast<char>(length >> (8 * i));
    EXPECT_EQ(TEncryptor::Decrypt(TConverter::BinaryToText(frame), "key"), GetParam().second);
}

// Prefixes 5, 2 and 16 fit within the 16 decrypted bytes and cut the text at that length, so 16
// keeps the zero padding. Prefixes 0, 17 and 0xFFFFFFFF do not fit and give the trimmed "a b".
INSTANTIATE_TEST_SUITE_P(
    Prefixes, LengthPrefixTest,
    ::testing::Values(std::pair<uint32_t, std::string>{5, " a b\t"},
                      std::pair<uint32_t, std::string>{2, " a"},
                      std::pair<uint32_t, std::string>{16, " a b\t" + std::string(11, '\0')},
                      std::pair<uint32_t, std::string>{0, "a b"}, std::pair<uint32_t, std::string>{17, "a b"},
                      std::pair<uint32_t, std::string>{0xFFFFFFFF, "a b"}));

TEST(Encryptor, WrongKeyIsNotDetected) {
    const std::string encrypted = TEncryptor::Encrypt("the real text", "right");
    std::string decrypted;
    // Decrypting under a wrong key must not throw. It returns some other text, which the test only
    // requires to differ from the original.
    EXPECT_NO_THROW(decrypted = TEncryptor::Decrypt(encrypted, "wrong"));
    EXPECT_NE(decrypted, "the real text");
}

struct MalformedCase {
    std::string text;
    std::string message;
    bool readError;
};

class MalformedTest : public ::testing::TestWithParam<MalformedCase> {};

// EReadError and EAESError are caught separately so that each case's readError flag checks which
// of the two was raised; the message is then compared exactly.
TEST_P(MalformedTest, RaisesItsDefinedError) {
    try {
        TEncryptor::Decrypt(GetParam().text, "key");
        FAIL() << "no error for " << GetParam().text;
    } catch (const EReadError& error) {
        EXPECT_TRUE(GetParam().readError);
        EXPECT_EQ(error.Message(), GetParam().message);
    } catch (const EAESError& error) {
        EXPECT_FALSE(GetParam().readError);
        EXPECT_EQ(error.Message(), GetParam().message);
    }
}

// Sixteen bytes give one block, so this text is 27 characters long, as the size cases show.
const std::string kEncrypted27 = TEncryptor::Encrypt("sixteen bytes!!!", "key");

// Worked numbers: at six bits per character, "0000" and "OM9Z" give 3 bytes and "OG" gives 1, too
// few for the 4-byte length, hence a read error. The first 26 of the 27 characters give 19 bytes,
// the length plus 15, which is not a whole block; the same holds for the 0, 15 and 33 byte block
// parts built below.
INSTANTIATE_TEST_SUITE_P(
    Texts, MalformedTest,
    ::testing::Values(MalformedCase{"0000", "Stream read error", true},
                      MalformedCase{"OG", "Stream read error", true},
                      MalformedCase{"OM9Z=", "Stream read error", true},
                      MalformedCase{kEncrypted27.substr(0, 26), "Invalid buffer size for decryption", false},
                      // The length alone, then the length and 15 bytes.
                      MalformedCase{TConverter::BinaryToText("\x01\0\0\0"s),
                                    "Invalid buffer size for decryption", false},
                      MalformedCase{TConverter::BinaryToText("\x01\0\0\0"s + std::string(15, 'x')),
                                    "Invalid buffer size for decryption", false},
                      MalformedCase{TConverter::BinaryToText("\x01\0\0\0"s + std::string(33, 'x')),
                                    "Invalid buffer size for decryption", false}));

} // namespace
