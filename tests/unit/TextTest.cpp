// The small text rules that several layers share: ASCII case folding and the boolean text.

#include "base/Text.h"
#include "model/SettingItem.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(AsciiCase, FoldsAsciiLettersOnly) {
    EXPECT_EQ(AsciiLower("Bank-Card_1 @X.COM"), "bank-card_1 @x.com");
    EXPECT_EQ(AsciiUpper("valuejson, Name"), "VALUEJSON, NAME");
    // Bytes of UTF-8 characters stay as they are.
    EXPECT_EQ(AsciiLower("ÄÖÜ É"), "ÄÖÜ É");
    EXPECT_EQ(AsciiUpper("äöü"), "äöü");
    EXPECT_EQ(AsciiLower('['), '[');
    EXPECT_EQ(AsciiUpper('@'), '@');

    EXPECT_TRUE(EqualsIgnoringAsciiCase("GlobalVersion", "globalVERSION"));
    EXPECT_TRUE(EqualsIgnoringAsciiCase("", ""));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("key", "keys"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("Ä", "ä"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("@", "`")); // one bit apart, not letters
}

TEST(Trimming, TakesTheGivenCharactersOrControlsFromBothEnds) {
    EXPECT_EQ(TrimChars(" \t key = a b \t", " \t"), "key = a b");
    EXPECT_EQ(TrimChars("\r\nx\r", " \t"), "\r\nx\r");
    EXPECT_EQ(TrimChars(" \t ", " \t"), "");
    EXPECT_EQ(TrimChars("", " "), "");
    using namespace std::string_view_literals;
    EXPECT_EQ(TrimControls("\0\x01 \r\n{\"a\":1}\x1f \0"sv), R"({"a":1})");
    // Bytes above the blank stay, UTF-8 included.
    EXPECT_EQ(TrimControls("\x7f\xC3\xA4 "), "\x7f\xC3\xA4");
    EXPECT_EQ(TrimControls("\0\0"sv), "");
}

TEST(BooleanText, ReadsWordsAndNumbers) {
    const std::pair<const char*, std::optional<bool>> cases[] = {
        // The words, in any letter case.
        {"true", true},
        {"TRUE", true},
        {"False", false},
        // Numbers: zero is false, any other true.
        {"1", true},
        {"-1", true},
        {"2", true},
        {"0", false},
        {"0.0", false},
        {"-0", false},
        {"+1", true},
        {"1e3", true},
        {"0.5", true},
        // Blanks around it do not count.
        {" 1\t", true},
        {"\ttrue ", true},
        // Not a boolean text.
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"yes", std::nullopt},
        {"on", std::nullopt},
        {"truely", std::nullopt},
        {"1 0", std::nullopt},
        {"+", std::nullopt},
        {"+-1", std::nullopt},
        {"nan", std::nullopt},
        {"0x1", std::nullopt},
        {"1\n", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ReadBoolean(text), expected) << '"' << text << '"';
        // A switch is on only for a boolean text that reads true.
        EXPECT_EQ(SettingIsOn(text), expected.value_or(false)) << '"' << text << '"';
    }
}

} // namespace
