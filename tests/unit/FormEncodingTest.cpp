/*
 * Checks TFormBody: Encode turns a value into form-encoded text, and Add and Text join name and
 * value pairs into one body. Letters, digits and - . _ * stay as they are, a space becomes '+',
 * and every other byte, including '~' and bytes above 0x7F, becomes '%' followed by two uppercase
 * hex digits.
 */
#include "net/FormEncoding.h"

#include <gtest/gtest.h>

namespace {

struct EncodingCase {
    std::string Text;
    std::string Encoded;
};

class FormEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(FormEncodingTest, EncodesValue) {
    EXPECT_EQ(TFormBody::Encode(GetParam().Text), GetParam().Encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FormEncodingTest,
    ::testing::Values(EncodingCase{"", ""}, EncodingCase{"a b", "a+b"}, EncodingCase{"&", "%26"},
                      EncodingCase{"=", "%3D"}, EncodingCase{"+", "%2B"}, EncodingCase{"%", "%25"},
                      EncodingCase{"*-._", "*-._"}, EncodingCase{"~!'()", "%7E%21%27%28%29"},
                      EncodingCase{"AZaz09", "AZaz09"},
                      EncodingCase{"\xC3\xA9\xE2\x82\xAC", "%C3%A9%E2%82%AC"},
                      EncodingCase{std::string("\0\n\r\x7F\xFF", 5), "%00%0A%0D%7F%FF"},
                      EncodingCase{"[{\"name\":\"a/b\"}]", "%5B%7B%22name%22%3A%22a%2Fb%22%7D%5D"}));

TEST(FormEncodingTest, EveryByteHasOneForm) {
    for (int byte = 0; byte < 256; ++byte) {
        const std::string encoded = TFormBody::Encode(std::string(1, static_cast<char>(byte)));
        const bool kept = std::isalnum(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '*';
        if (kept)
            EXPECT_EQ(encoded, std::string(1, static_cast<char>(byte)));
        else if (byte == ' ')
            EXPECT_EQ(encoded, "+");
        else
            EXPECT_EQ(encoded.size(), 3u) << byte;
    }
}

TEST(FormBodyTest, JoinsPairsInOrderAndEncodesValuesOnly) {
    TFormBody body;
    // Add returns the body itself so calls can chain. Names go in as given while values are
    // encoded, so '+' becomes %2B and '@' becomes %40.
    body.Add("email", "a+b@example.com").Add("masterpassword", "p&s=s w").Add("param", "[]");
    EXPECT_EQ(body.Text(), "email=a%2Bb%40example.com&masterpassword=p%26s%3Ds+w&param=%5B%5D");
    EXPECT_EQ(TFormBody().Add("empty", "").Text(), "empty=");
}

} // namespace
