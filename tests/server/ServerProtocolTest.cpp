// Reading the request forms and the change list, and writing replies as the JSON model writes.

#include "base/JSON.h"
#include "net/FormEncoding.h"
#include "server/ChangeList.h"
#include "server/FormFields.h"
#include "server/JsonText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(ServerForm, DecodesAsTheFormMediaTypeSays) {
    // '+' decodes to a space and %XX to its byte; "&&" yields an empty segment that is not a
    // field, so Count is 4: email, masterpassword, empty and bare.
    const auto form =
        TFormFields::Parse("email=ann%40example.org&masterpassword=a+b%2Bc%26d%3De%25&&empty=&bare");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->Value("email"), "ann@example.org");
    // Traced: "a+b%2Bc%26d%3De%25" gives "a b+c&d=e%", because only an escaped plus stays a plus,
    // and escaped '&', '=' and '%' no longer act as separators.
    EXPECT_EQ(form->Value("masterpassword"), "a b+c&d=e%");
    EXPECT_TRUE(form->Has("empty"));
    EXPECT_EQ(form->Value("empty"), "");
    // A name with no '=' still counts as present.
    EXPECT_TRUE(form->Has("bare"));
    EXPECT_FALSE(form->Has("missing"));
    EXPECT_EQ(form->Count(), 4u);
}

TEST(ServerForm, RefusesBrokenEscapesAndRepeatedNames) {
    // Each body is refused whole: an escape cut short after zero or one digit, a non-hex digit in
    // either place, a broken escape in a name, and a name given twice, whether or not the repeat
    // carries a value.
    for (const char* body : {"a=%", "a=%4", "a=%4g", "a=%g4", "%zz=1", "a=1&b=2&a=3", "a=1&a"}) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(TFormFields::Parse(body));
    }
}

TEST(ServerForm, EveryByteSurvivesTheProgramsEncoding) {
    std::string all;
    // All 256 byte values, NUL and the separator characters included, go through TFormBody::Encode
    // and must come back from Parse unchanged, so the encoder and this parser agree.
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    const auto form =
        TFormFields::Parse("param=" + TFormBody::Encode(all) + "&x=" + TFormBody::Encode("a b&c=d+e"));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->Value("param"), all);
    EXPECT_EQ(form->Value("x"), "a b&c=d+e");
}

TEST(ServerChangeList, ReadsEveryMemberAndKeepsTheValuesInTheModelsForm) {
    const TChangeList list = ParseChangeList(
        R"( [ {"uniqueid":"pc-ann-1","groupid":3,"valuejson":[ {"name":"Bank\u0020A"} , {"url":"http://b/"} ],)"
        R"("modificationtime":1700000000,"status":0,"extra":true},)"
        R"({"status":1,"modificationtime":-5,"valuejson":[],"groupid":-2147483648,"uniqueid":"\u00e9"}])");
    ASSERT_TRUE(list.Valid) << list.Error;
    ASSERT_EQ(list.Credentials.size(), 2u);
    const auto& first = list.Credentials[0];
    EXPECT_EQ(first.UniqueId, "pc-ann-1");
    EXPECT_EQ(first.GroupId, 3);
    EXPECT_EQ(first.ValueJson, R"([{"name":"Bank A"},{"url":"http:\/\/b\/"}])");
    EXPECT_EQ(first.ModificationTime, 1700000000);
    EXPECT_EQ(first.Status, 0);
    const auto& second = list.Credentials[1];
    EXPECT_EQ(second.UniqueId, "\xc3\xa9");
    // -2147483648, the least int32 value, is accepted.
    EXPECT_EQ(second.GroupId, INT32_MIN);
    EXPECT_EQ(second.ValueJson, "[]");
    EXPECT_EQ(second.ModificationTime, -5);
    EXPECT_EQ(second.Status, 1);

    const TChangeList empty = ParseChangeList("[]");
    EXPECT_TRUE(empty.Valid);
    EXPECT_TRUE(empty.Credentials.empty());
}

TEST(ServerChangeList, RefusesNumbersOutsideWhatTheProgramCanHold) {
    // Each case spoils one member: a groupid one past the int32 maximum, a modificationtime above
    // 2^53 where doubles stop holding every integer, 1e300, a negative status, a boolean status,
    // and a valuejson array holding an empty object.
    const char* cases[] = {
        R"([{"uniqueid":"x","groupid":2147483648,"valuejson":[],"modificationtime":1,"status":0}])",
        R"([{"uniqueid":"x","groupid":1,"valuejson":[],"modificationtime":9007199254740994,"status":0}])",
        R"([{"uniqueid":"x","groupid":1,"valuejson":[],"modificationtime":1e300,"status":0}])",
        R"([{"uniqueid":"x","groupid":1,"valuejson":[],"modificationtime":1,"status":-1}])",
        R"([{"uniqueid":"x","groupid":1,"valuejson":[],"modificationtime":1,"status":true}])",
        R"([{"uniqueid":"x","groupid":1,"valuejson":[{}],"modificationtime":1,"status":0}])",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const TChangeList list = ParseChangeList(text);
        EXPECT_FALSE(list.Valid);
        // The error text must start with the credential's position, counted from 1.
        EXPECT_EQ(list.Error.rfind("credential 1 of the list", 0), 0u) << list.Error;
    }
    // A uniqueid one byte longer than kMaxCredentialIdBytes makes the whole list invalid.
    const std::string longId(kMaxCredentialIdBytes + 1, 'x');
    EXPECT_FALSE(ParseChangeList(R"([{"uniqueid":")" + longId +
                                 R"(","groupid":1,"valuejson":[],"modificationtime":1,"status":0}])")
                     .Valid);
}

TEST(ServerChangeList, ReadsTimesAndDevicesAsTheProgramSendsThem) {
    // ParseUnixSeconds takes an optional minus sign and digits, dropping a fractional part
    // (1700000000.75 gives 1700000000); the empty string, a lone sign, trailing letters, a dot
    // with no digits after it, a leading space, an exponent and the 16-digit value are all
    // refused.
    const std::pair<const char*, std::optional<int64_t>> times[] = {
        {"1700000000", 1700000000},
        {"0", 0},
        {"-12", -12},
        {"1700000000.75", 1700000000},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"12a", std::nullopt},
        {"1.", std::nullopt},
        {" 1", std::nullopt},
        {"1e9", std::nullopt},
        {"9999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : times) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseUnixSeconds(text), expected);
    }

    // devicetype and serialnumber are read as strings, with their text kept as sent.
    const auto device = ParseDevice(R"({"name":"ANN-PC","devicetype":"2","serialnumber":"00AA"})");
    ASSERT_TRUE(device);
    EXPECT_EQ(device->Name, "ANN-PC");
    EXPECT_EQ(device->DeviceType, "2");
    EXPECT_EQ(device->SerialNumber, "00AA");
    // Empty text, an array, a bare string and an object with only a numeric devicetype are all
    // refused.
    for (const char* bad : {"", "[]", "\"x\"", R"({"devicetype":2})"})
        EXPECT_FALSE(ParseDevice(bad)) << bad;
}

TEST(ServerReply, TextsAreEscapedExactlyAsTheJsonModelWritesThem) {
    std::string controls;
    // Bytes 1 through 31 cover every control character after NUL.
    for (int byte = 1; byte < 32; ++byte)
        controls += static_cast<char>(byte);
    const std::string cases[] = {
        "plain", "", "a/b\\c\"d", controls, "\x7f", "caf\xc3\xa9 \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x94\x92",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        std::string ours;
        AppendJsonString(ours, text);
        // AppendJsonString must write exactly the bytes TlkJSON::Encode writes for the same text,
        // for quotes, backslash, slash, control bytes, DEL and multi-byte UTF-8 alike.
        EXPECT_EQ(ours, TlkJSON::Encode(*TlkJSONstring::FromText(text)));
    }
}

TEST(ServerReply, WritesNestedObjectsAndArraysWithCommasInPlace) {
    TJsonText json;
    // TJsonText methods return the writer, so calls chain; it places commas itself, between
    // members and elements and after a nested object closes.
    json.BeginObject().Member("successful", 1).Key("credentials").BeginArray();
    // Raw pastes its text in place without escaping or quoting it.
    json.BeginObject().Member("uniqueid", "a").Key("valuejson").Raw("[]").EndObject();
    json.BeginObject().Member("uniqueid", "b").Member("status", -1).EndObject();
    json.EndArray().Key("empty").BeginArray().EndArray().EndObject();
    EXPECT_EQ(json.Text(), R"({"successful":1,"credentials":[{"uniqueid":"a","valuejson":[]},)"
                           R"({"uniqueid":"b","status":-1}],"empty":[]})");
    // The written text also has to parse back as an object.
    EXPECT_TRUE(TlkJSON::DecodeObject(json.Text()));
}

} // namespace
