/*
 * Checks the JSON node classes through their public calls. Writer cases build a tree and compare
 * what TlkJSON::Encode prints. Reader cases feed text to TlkJSON::Decode and show the tree it
 * returns through Encode again, so one expected string checks both directions. Typed readers on
 * objects and lists follow one rule: a missing name or index gives an empty value, and a node of
 * another kind throws EInvalidCast. Name lookups are compared with a plain scan while members are
 * added twice and deleted, and the UTF-8 and UTF-16 converters are checked on valid, broken and
 * surrogate input.
 */
#include "base/JSON.h"
#include "base/Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace {

// Hands the node back as the base pointer, the type every case's make function returns.
std::unique_ptr<TlkJSONbase> Number(double value) {
    return std::make_unique<TlkJSONnumber>(value);
}

// Builds a string node from UTF-8 bytes, so the cases can spell their input as plain literals.
std::unique_ptr<TlkJSONbase> Text(std::string_view utf8) {
    return TlkJSONstring::FromText(utf8);
}

// Gives depth opening brackets followed by as many closing ones: Nested(3) is "[[[]]]".
std::string Nested(int depth) {
    return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

// Nests depth objects, each holding the next under the name a: NestedObjects(2) is {"a":{"a":1}}.
std::string NestedObjects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "{\"a\":";
    return text + "1" + std::string(static_cast<size_t>(depth), '}');
}

// ---- Writer -------------------------------------------------------------------------------

struct WriteCase {
    // Label shown for the case in test names and failure messages.
    const char* what;
    // A function rather than a node, because nodes are held by unique_ptr, which cannot be copied,
    // while test parameters are copied; each run therefore builds its own fresh tree.
    std::function<std::unique_ptr<TlkJSONbase>()> make;
    std::string expected;
};

// GoogleTest finds this through argument lookup, so a case prints as its label rather than as the
// raw bytes of the struct.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.what;
}

class WriterTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriterTest, WritesTheExpectedText) {
    // The built tree is a temporary that lives until the end of this statement, long enough for
    // Encode to read it.
    EXPECT_EQ(TlkJSON::Encode(*GetParam().make()), GetParam().expected) << GetParam().what;
}

// Integers print plainly up to 999999999999999 and in exponent form from 10^15 on. Every number
// keeps at most 15 significant digits, which is why 0.1 + 0.2 prints as 0.3 and 1/3 stops after
// fifteen 3s. Negative zero prints as 0, and NaN and both infinities, which JSON cannot hold,
// print as null.
INSTANTIATE_TEST_SUITE_P(
    Numbers, WriterTest,
    ::testing::Values(
        WriteCase{"ten-digit integer", [] { return Number(1767225600); }, "1767225600"},
        WriteCase{"largest plain integer", [] { return Number(999999999999999); }, "999999999999999"},
        WriteCase{"10^15 takes the exponent form", [] { return Number(1e15); }, "1e+15"},
        WriteCase{"beyond 15 digits", [] { return Number(12345678901234567.0); }, "1.23456789012346e+16"},
        WriteCase{"negative integer", [] { return Number(-42); }, "-42"},
        WriteCase{"negative zero", [] { return Number(-0.0); }, "0"},
        WriteCase{"0.1 + 0.2", [] { return Number(0.1 + 0.2); }, "0.3"},
        WriteCase{"15 significant digits", [] { return Number(1.0 / 3); }, "0.333333333333333"},
        WriteCase{"negative fraction", [] { return Number(-2.5); }, "-2.5"},
        WriteCase{"tiny", [] { return Number(1.5e-7); }, "1.5e-07"},
        WriteCase{"small but fixed", [] { return Number(0.0001); }, "0.0001"},
        WriteCase{"huge", [] { return Number(-1e300); }, "-1e+300"},
        WriteCase{"NaN", [] { return Number(std::nan("")); }, "null"},
        WriteCase{"infinity", [] { return Number(-HUGE_VAL); }, "null"}));

INSTANTIATE_TEST_SUITE_P(
    Strings, WriterTest,
    ::testing::Values(WriteCase{"slash", [] { return Text("a/b"); }, R"("a\/b")"},
                      WriteCase{"quote and backslash", [] { return Text(R"(say "\")"); }, R"("say \"\\\"")"},
                      WriteCase{"named controls", [] { return Text("\b\t\n\f\r"); }, R"("\b\t\n\f\r")"},
                      WriteCase{"other controls upper-case hex",
                                [] { return Text(std::string("\x01\x1f\0", 3)); }, R"("\u0001\u001F\u0000")"},
                      WriteCase{"DEL and apostrophe unchanged", [] { return Text("\x7f'"); }, "\"\x7f'\""},
                      WriteCase{"non-ASCII as raw UTF-8", [] { return Text("é€😀"); }, "\"é€😀\""},
                      WriteCase{"empty", [] { return Text(""); }, R"("")"}));

// Output has no blanks, and object members come out in the order they were put. Member names are
// escaped like string values, as the quote and slash in the last name show, and a bare base node
// writes as null.
INSTANTIATE_TEST_SUITE_P(
    Structures, WriterTest,
    ::testing::Values(WriteCase{"literals",
                                [] {
                                    auto list = std::make_unique<TlkJSONlist>();
                                    list->Append(std::make_unique<TlkJSONboolean>(true));
                                    list->Append(std::make_unique<TlkJSONboolean>(false));
                                    list->Append(std::make_unique<TlkJSONnull>());
                                    return list;
                                },
                                "[true,false,null]"},
                      WriteCase{"nested, no blanks",
                                [] {
                                    auto inner = std::make_unique<TlkJSONlist>();
                                    inner->Append(Number(1));
                                    inner->Append(std::make_unique<TlkJSONobject>());
                                    auto object = std::make_unique<TlkJSONobject>();
                                    object->PutText("url", "https://x/");
                                    object->Put("list", std::move(inner));
                                    object->PutInteger("n", -7);
                                    // Put also accepts a UTF-16 name; its quote and slash are
                                    // escaped on output like any other text.
                                    object->Put(u"a\"/", std::make_unique<TlkJSONlist>());
                                    return object;
                                },
                                R"({"url":"https:\/\/x\/","list":[1,{}],"n":-7,"a\"\/":[]})"},
                      WriteCase{"bare base node", [] { return std::make_unique<TlkJSONbase>(); }, "null"}));

// ---- Reader: texts that give nothing ------------------------------------------------------

class InvalidTextTest : public ::testing::TestWithParam<std::string> {};

TEST_P(InvalidTextTest, GivesNothing) {
    // Each text below must make Decode return a null pointer; a thrown exception would fail the
    // test instead.
    EXPECT_EQ(TlkJSON::Decode(GetParam()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Reader, InvalidTextTest,
                         ::testing::Values("", "\xEF\xBB\xBF", " \t\r\n", "1.", ".5", "[1.]", "[.5]", "-",
                                           "+", "1e", "1e+", "1.e5", "tru", "nul", "[1", "[1,", "{\"a\":1",
                                           "{\"a\" 1}", "{a:1}", "{\"a\":}", "{1:2}", "[,]", "[1,,2]", "]",
                                           "\"abc", "\"abc\\\"", "\"\\", "\"\\u12\"", "\"\\u12G4\"",
                                           "\"\\uD83D", Nested(513), std::string(100000, '['),
                                           "[" + std::string(3000, '{')));

// ---- Reader: what valid texts read as (shown through the writer) --------------------------

struct ReadCase {
    // Input text handed to Decode.
    std::string text;
    // What Encode prints for the decoded tree; this is how the reading is checked.
    std::string written;
};

// PrintToString escapes control and NUL bytes, so such inputs stay legible in test names.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text);
}

class ReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReaderTest, ReadsAsExpected) {
    const auto node = TlkJSON::Decode(GetParam().text);
    // ASSERT stops the test here, before Encode would dereference a null node.
    ASSERT_NE(node, nullptr) << GetParam().text;
    EXPECT_EQ(TlkJSON::Encode(*node), GetParam().written);
}

// The reader is lenient: a blank may stand in for a comma, a trailing comma is dropped and a
// leading byte-order mark is skipped. Anything after the first complete value is ignored, so
// "trueish" reads as true. NUL and other control bytes before and inside a list read as blanks;
// that input is built with an explicit length of 12 so its NUL bytes survive. Depth 512 reads back
// intact for lists and objects alike.
INSTANTIATE_TEST_SUITE_P(
    Lenience, ReaderTest,
    ::testing::Values(ReadCase{"[1 2,]", "[1,2]"}, ReadCase{"{\"a\":1 \"b\":[],}", R"({"a":1,"b":[]})"},
                      ReadCase{"\xEF\xBB\xBF{\"a\":1}", R"({"a":1})"},
                      ReadCase{"{\"a\":1} trailing ]] junk", R"({"a":1})"}, ReadCase{"trueish", "true"},
                      ReadCase{std::string("\0\x01 \x1f[\0null\n]", 12), "[null]"},
                      ReadCase{"[ true , false ]", "[true,false]"}, ReadCase{"{\"\":0}", R"({"":0})"},
                      ReadCase{Nested(512), Nested(512)}, ReadCase{NestedObjects(512), NestedObjects(512)}));

// Numbers accept a leading plus, leading zeros and a capital E, and trailing zeros vanish on
// output. A 20-digit integer is written rounded to 15 significant digits, and the smallest
// subnormal keeps 15 digits of its value.
INSTANTIATE_TEST_SUITE_P(Numbers, ReaderTest,
                         ::testing::Values(ReadCase{"+5", "5"}, ReadCase{"-0.5e1", "-5"},
                                           ReadCase{"1E2", "100"}, ReadCase{"007", "7"},
                                           ReadCase{"2.50", "2.5"},
                                           ReadCase{"12345678901234567890", "1.23456789012346e+19"},
                                           ReadCase{"4.9e-324", "4.94065645841247e-324"},
                                           // Beyond the double range: saturates, or becomes 0.
                                           ReadCase{"1e400", "1.79769313486232e+308"},
                                           ReadCase{"-1000e99999999999", "-1.79769313486232e+308"},
                                           ReadCase{"1.79769313486232e+308", "1.79769313486232e+308"},
                                           ReadCase{"0.001e-400", "0"}));

INSTANTIATE_TEST_SUITE_P(
    Strings, ReaderTest,
    ::testing::Values(ReadCase{R"("a\/b")", R"("a\/b")"},
                      ReadCase{R"("\'\"\\\b\f\n\r\t")", R"("'\"\\\b\f\n\r\t")"},
                      ReadCase{R"("a\qb\%c")", R"("abc")"}, ReadCase{"\"a\\\xC3\xA9z\"", R"("az")"},
                      ReadCase{R"("\u00e9\u20AC")", "\"é€\""}, ReadCase{R"("\uD83D\uDE00")", "\"😀\""},
                      ReadCase{"\"\xF0\x9F\x98\x80\"", "\"😀\""}, ReadCase{R"("\u0001")", R"("\u0001")"},
                      // A lone surrogate keeps its three-byte form; invalid UTF-8 becomes U+FFFD.
                      ReadCase{R"("\uD800x")", "\"\xED\xA0\x80x\""},
                      ReadCase{"\"\xC3(\"", "\"\xEF\xBF\xBD(\""}, ReadCase{"\"raw\ttab\"", R"("raw\ttab")"}));

TEST(Reader, SlashReadsBackPlain) {
    // Slashes are escaped on the way out, and reading the text back gives the value without the
    // backslashes.
    auto object = std::make_unique<TlkJSONobject>();
    object->PutText("url", "https://example.com/login");
    const std::string text = TlkJSON::Encode(*object);
    EXPECT_EQ(text, R"({"url":"https:\/\/example.com\/login"})");
    EXPECT_EQ(TlkJSON::DecodeObject(text)->TextOf("url"), "https://example.com/login");
}

// Replies are read on one thread and may be released on another.
TEST(Reader, DocumentsOutliveTheirThreadAndAreReleasedElsewhere) {
    // Declared outside the thread so the decoded tree outlives it.
    std::unique_ptr<TlkJSONobject> object;
    std::thread reader([&] { object = TlkJSON::DecodeObject(R"({"list":[1,"two",{"three":3}],"n":4})"); });
    reader.join();
    ASSERT_NE(object, nullptr);
    // Removes the list. The last member, n, moves into its place, which is why n comes before the
    // member added next.
    object->Delete(0);
    object->PutText("added", "later");
    EXPECT_EQ(TlkJSON::Encode(*object), R"({"n":4,"added":"later"})");
    // Releases the tree on this thread, after the thread that built it has ended.
    object.reset();
}

// The typed decoders return null both for a root of the other kind and for text that does not
// parse.
TEST(Reader, DecodeObjectAndListCheckTheRootKind) {
    EXPECT_NE(TlkJSON::DecodeObject("{}"), nullptr);
    EXPECT_EQ(TlkJSON::DecodeObject("[]"), nullptr);
    EXPECT_NE(TlkJSON::DecodeList("[]"), nullptr);
    EXPECT_EQ(TlkJSON::DecodeList("{}"), nullptr);
    EXPECT_EQ(TlkJSON::DecodeList("[1."), nullptr);
}

TEST(Reader, KindsAndNames) {
    const auto list = TlkJSON::DecodeList(R"([1,"s",true,null,[],{}])");
    ASSERT_NE(list, nullptr);
    const char* names[] = {"jsNumber", "jsString", "jsBoolean", "jsNull", "jsList", "jsObject"};
    ASSERT_EQ(list->Length(), 6);
    for (int i = 0; i < 6; ++i) {
        // Kinds are numbered 1 for a number through 6 for an object, in the order the test list
        // holds them.
        EXPECT_EQ(static_cast<int>(list->ItemAt(i)->SelfType()), i + 1);
        EXPECT_EQ(list->ItemAt(i)->SelfTypeName(), names[i]);
    }
    EXPECT_EQ(TlkJSONbase().SelfTypeName(), "jsBase");
    // Indexes past either end give null instead of throwing.
    EXPECT_EQ(list->ItemAt(6), nullptr);
    EXPECT_EQ(list->ItemAt(-1), nullptr);
}

// ---- Typed reads --------------------------------------------------------------------------

class TypedReadTest : public ::testing::Test {
protected:
    // Builds the shared object before each test: ten members, with dup appearing twice, values of
    // every kind and numbers far beyond the 64-bit range.
    void SetUp() override {
        object =
            TlkJSON::DecodeObject(R"({"up":2.9,"down":-2.9,"text":"a\/b","flag":true,"none":null,)"
                                  R"("big":1e300,"small":-1e300,"dup":1,"dup":2,"list":[3.7,"x",false]})");
        // An ASSERT in SetUp ends the test before its body runs, so the bodies can use object
        // without checking it.
        ASSERT_NE(object, nullptr);
    }
    std::unique_ptr<TlkJSONobject> object;
};

TEST_F(TypedReadTest, WantedKindGivesTheValue) {
    // Integers are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
    EXPECT_EQ(object->IntegerOf("up"), 2);
    EXPECT_EQ(object->IntegerOf("down"), -2);
    EXPECT_DOUBLE_EQ(object->NumberOf("up"), 2.9);
    // The escaped slash was already removed on reading.
    EXPECT_EQ(object->TextOf("text"), "a/b");
    EXPECT_EQ(object->WideTextOf("text"), u"a/b");
    EXPECT_TRUE(object->BooleanOf("flag"));
    // Beyond the 64-bit range the integer saturates.
    EXPECT_EQ(object->IntegerOf("big"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(object->IntegerOf("small"), std::numeric_limits<int64_t>::min());

    // The list stays owned by the object; the pointer is only a view into it.
    const TlkJSONlist* list = object->ListOf("list");
    // 3.7 gives 3, the same truncation as for members.
    EXPECT_EQ(list->IntegerAt(0), 3);
    EXPECT_EQ(list->TextAt(1), "x");
    EXPECT_FALSE(list->BooleanAt(2));
}

// A missing name or an out-of-range index gives 0, an empty text or false, and nothing is thrown.
TEST_F(TypedReadTest, MissingGivesEmptyValues) {
    EXPECT_EQ(object->IntegerOf("missing"), 0);
    EXPECT_EQ(object->NumberOf("missing"), 0);
    EXPECT_EQ(object->TextOf("missing"), "");
    EXPECT_EQ(object->WideTextOf("missing"), u"");
    EXPECT_FALSE(object->BooleanOf("missing"));
    EXPECT_EQ(object->IntegerOf("UP"), 0); // names match exactly

    const TlkJSONlist* list = object->ListOf("list");
    EXPECT_EQ(list->IntegerAt(3), 0);
    EXPECT_EQ(list->TextAt(-1), "");
    EXPECT_FALSE(list->BooleanAt(99));
}

TEST_F(TypedReadTest, OtherKindRaisesInvalidCast) {
    EXPECT_THROW(object->TextOf("up"), EInvalidCast);
    EXPECT_THROW(object->IntegerOf("text"), EInvalidCast);
    EXPECT_THROW(object->NumberOf("flag"), EInvalidCast);
    // A null member is not a boolean, so this throws rather than giving false.
    EXPECT_THROW(object->BooleanOf("none"), EInvalidCast);
    EXPECT_THROW(object->WideTextOf("list"), EInvalidCast);
    const TlkJSONlist* list = object->ListOf("list");
    EXPECT_THROW(list->TextAt(0), EInvalidCast);
    EXPECT_THROW(list->IntegerAt(1), EInvalidCast);
    // The catch runs only if TextOf throws a type derived from Exception; the EXPECT_THROW above
    // already requires that.
    try {
        object->TextOf("up");
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Invalid class typecast");
    }
}

// Lists and objects follow the rule of the typed readers: nothing when missing, the node when it
// is of that kind, the invalid cast error otherwise.
TEST(ContainerRead, ListsAndObjectsByTheTypedReadersRule) {
    // Covers a list of objects, a lone object, a list mixing an object and a number, a text that
    // looks like a list and an empty list.
    const auto object = TlkJSON::DecodeObject(
        R"({"rows":[{"a":1},{"a":2}],"inner":{"b":"x"},"mixed":[{"a":1},2],"text":"[]","empty":[]})");
    ASSERT_NE(object, nullptr);

    const TlkJSONlist* rows = object->ListOf("rows");
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->ObjectAt(1)->IntegerOf("a"), 2);
    // Past the end gives null, as with the other typed list readers.
    EXPECT_EQ(rows->ObjectAt(2), nullptr);
    EXPECT_EQ(object->ObjectOf("inner")->TextOf("b"), "x");
    // ObjectsOf gives one entry per list element and nothing for an empty or missing list. It
    // throws when the member is not a list or when any element is not an object.
    EXPECT_EQ(object->ObjectsOf("rows").size(), 2u);
    EXPECT_TRUE(object->ObjectsOf("empty").empty());

    EXPECT_EQ(object->ListOf("missing"), nullptr);
    EXPECT_EQ(object->ObjectOf("missing"), nullptr);
    EXPECT_TRUE(object->ObjectsOf("missing").empty());
    // The free conversion passes a null node through as null.
    EXPECT_EQ(AsList(nullptr), nullptr);

    EXPECT_THROW(object->ListOf("inner"), EInvalidCast);
    EXPECT_THROW(object->ListOf("text"), EInvalidCast);
    EXPECT_THROW(object->ObjectOf("rows"), EInvalidCast);
    EXPECT_THROW(object->ObjectsOf("inner"), EInvalidCast);
    EXPECT_THROW(object->ObjectsOf("mixed"), EInvalidCast);
    // The second element is the number 2, so asking for it as an object throws.
    EXPECT_THROW(object->ListOf("mixed")->ObjectAt(1), EInvalidCast);
    EXPECT_THROW(AsObject(object->ListOf("rows")), EInvalidCast);
}

TEST_F(TypedReadTest, DuplicateNamesKeepBothAndFindTheFirst) {
    // Both dup members are kept, so the count is 10. A lookup by name stops at the first one, at
    // zero-based position 7.
    EXPECT_EQ(object->Count(), 10);
    EXPECT_EQ(object->IntegerOf("dup"), 1);
    EXPECT_EQ(object->MemberIndex("dup"), 7);
    EXPECT_EQ(object->MemberName(8), "dup");
    // Position 10 is one past the end, and out-of-range positions give an empty name.
    EXPECT_EQ(object->MemberName(10), "");
    EXPECT_EQ(object->WideMemberName(-1), u"");
    // Output keeps both duplicates in their original order.
    EXPECT_EQ(TlkJSON::Encode(*object).find(R"("dup":1,"dup":2)") != std::string::npos, true);
}

// ---- Members, the name index and Delete ---------------------------------------------------

// The first position holding the name, found the slow way.
int FirstPosition(const TlkJSONobject& object, const std::string& name) {
    // Linear scan used as the reference that the object's own lookups must match.
    for (int i = 0; i < object.Count(); ++i)
        if (object.MemberName(i) == name)
            return i;
    return -1;
}

// Checks the names m0 through m(names - 1). A failing ASSERT here returns only from this helper,
// so the calling test goes on.
void ExpectLookupsRight(const TlkJSONobject& object, int names) {
    for (int n = 0; n < names; ++n) {
        const std::string name = std::string("m") + std::to_string(n);
        const int position = FirstPosition(object, name);
        ASSERT_EQ(object.MemberIndex(name), position) << name;
        // Member must return the very node stored at the first matching position.
        ASSERT_EQ(object.Member(name), position < 0 ? nullptr : object.Child(position)) << name;
    }
}

// Small objects are scanned, larger ones use the index: both must agree with a plain scan while
// members are added (some twice) and deleted.
class MemberIndexTest : public ::testing::TestWithParam<int> {};

TEST_P(MemberIndexTest, LookupsStayRightThroughPutAndDelete) {
    const int names = GetParam();
    TlkJSONobject object;
    // Unique names come first: m0 sits at position 0, m1 at 1, and so on.
    for (int n = 0; n < names; ++n)
        object.PutInteger(std::string("m") + std::to_string(n), n);
    ExpectLookupsRight(object, names);
    // Second members with names already present, added after the index exists.
    for (int n = 0; n < names; n += 2)
        object.PutInteger(std::string("m") + std::to_string(n), 1000 + n);
    ExpectLookupsRight(object, names);
    // Each delete moves the last member into the freed place, sometimes a duplicate ahead of
    // the member it used to follow.
    for (int position : {0, 1, names / 2, 0, object.Count() - 1, 3}) {
        object.Delete(position);
        ExpectLookupsRight(object, names);
    }
    // Positions before the start and at the end must leave lookups consistent.
    object.Delete(-1);
    object.Delete(object.Count());
    ExpectLookupsRight(object, names);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MemberIndexTest, ::testing::Values(4, 7, 40));

// Deleting position 0 of {a,b,c,a} moves the last member, the second a, to the front, so a now
// reads as 4.
TEST(Members, DeleteMovesTheLastChildIn) {
    auto object = TlkJSON::DecodeObject(R"({"a":1,"b":2,"c":3,"a":4})");
    ASSERT_NE(object, nullptr);
    object->Delete(0);
    EXPECT_EQ(TlkJSON::Encode(*object), R"({"a":4,"b":2,"c":3})");
    EXPECT_EQ(object->IntegerOf("a"), 4);

    auto list = TlkJSON::DecodeList("[1,2,3]");
    // A node keeps its identity when Delete moves it: the third element is found at 0 afterwards.
    TlkJSONbase* third = list->Child(2);
    list->Delete(0);
    EXPECT_EQ(list->IndexOfObject(third), 0);
    EXPECT_EQ(TlkJSON::Encode(*list), "[3,2]");
    list->Delete(1);
    EXPECT_EQ(TlkJSON::Encode(*list), "[3]");
    // A null pointer is never found.
    EXPECT_EQ(list->IndexOfObject(nullptr), -1);
}

TEST(Members, MissingNodesAddNothing) {
    TlkJSONobject object;
    // A null node adds no member, whether the name comes as UTF-8 or UTF-16.
    object.Put("a", nullptr);
    object.Put(u"b", nullptr);
    EXPECT_EQ(object.Count(), 0);
    TlkJSONlist list;
    // Append returns the new element's index, or -1 when nothing was added.
    EXPECT_EQ(list.Append(nullptr), -1);
    EXPECT_EQ(list.Append(Number(1)), 0);
    EXPECT_EQ(list.Append(Number(2)), 1);
}

TEST(Members, NonAsciiNamesMatchWhateverWayTheyCame) {
    auto object = TlkJSON::DecodeObject(R"({"caf\u00e9":1,"😀":2})");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->IntegerOf("café"), 1);
    EXPECT_EQ(object->IntegerOf("\xF0\x9F\x98\x80"), 2);
    // The emoji name comes back in UTF-16 as a surrogate pair.
    EXPECT_EQ(object->WideMemberName(1), u"\U0001F600");
    // A member put under a UTF-16 name is found by its UTF-8 spelling and written as raw UTF-8.
    object->Put(u"na\u00efve", Number(3));
    EXPECT_EQ(object->IntegerOf("naïve"), 3);
    EXPECT_EQ(TlkJSON::Encode(*object), R"({"café":1,"😀":2,"naïve":3})");
}

// ---- UTF conversions ----------------------------------------------------------------------

struct Utf8Case {
    std::string utf8;
    std::u16string utf16;
};

// Prints the input with escapes so broken byte sequences stay legible.
void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.utf8);
}

class Utf8ToUtf16Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16Test, Decodes) {
    EXPECT_EQ(Utf8ToUtf16(GetParam().utf8), GetParam().utf16);
}

// The three-byte form of a lone surrogate decodes to that single unit, as the JSON reader expects.
// Bytes that begin a valid sequence but are cut short share one U+FFFD, as \xE2\x82 before A does.
// A byte that can neither begin nor continue a sequence at its point is replaced on its own, so
// \xC0\xAF gives two and \xF4\x90\x80\x80 gives four. Literals are split where the next letter is
// a hex digit, because \x82A would otherwise read as one escape.
INSTANTIATE_TEST_SUITE_P(
    Conversions, Utf8ToUtf16Test,
    ::testing::Values(Utf8Case{"plain ASCII, longer than a word", u"plain ASCII, longer than a word"},
                      Utf8Case{"é€😀", u"é€\U0001F600"},
                      Utf8Case{"\xED\xA0\x80", std::u16string(1, char16_t(0xD800))},
                      // One U+FFFD per longest valid beginning of a broken sequence.
                      Utf8Case{"\xC3", u"\uFFFD"},
                      Utf8Case{"\xE2\x82"
                               "A",
                               u"\uFFFDA"},
                      Utf8Case{"\xC0\xAF", u"\uFFFD\uFFFD"}, Utf8Case{"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
                      Utf8Case{"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                      Utf8Case{"\xF0\x9F\x98", u"\uFFFD"},
                      Utf8Case{"\xFF"
                               "a\x80",
                               u"\uFFFDa\uFFFD"}));

TEST(Conversions, Utf16RoundTripsEveryUnitSequence) {
    // Units that form no valid pair must still survive a trip to UTF-8 and back: a lone low
    // surrogate, a low surrogate before a high one, and a high surrogate at the end.
    const std::u16string cases[] = {u"é€\U0001F600", std::u16string(1, char16_t(0xDC00)) + u"x",
                                    std::u16string{char16_t(0xDE00), char16_t(0xD83D)},
                                    std::u16string(1, char16_t(0xD83D))};
    for (const auto& text : cases)
        EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
    // A character beyond the 16-bit range becomes four UTF-8 bytes.
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(Conversions, EmojiReadTheSameFromEscapesAndRawUtf8) {
    const auto escaped = TlkJSON::DecodeList(R"(["\uD83D\uDE00"])");
    const auto raw = TlkJSON::DecodeList("[\"\xF0\x9F\x98\x80\"]");
    ASSERT_NE(escaped, nullptr);
    ASSERT_NE(raw, nullptr);
    // Both spellings give the same surrogate pair in UTF-16.
    EXPECT_EQ(escaped->WideTextAt(0), u"\U0001F600");
    EXPECT_EQ(raw->WideTextAt(0), u"\U0001F600");
    // TextAt gives the same character as UTF-8.
    EXPECT_EQ(escaped->TextAt(0), "😀");
}

} // namespace
