/*
 * Checks TStringProcessor::Split against a table of option texts, one gtest instance per
 * SplitCase. The cases fix the list rule: semicolons separate items, blanks outside quotes are
 * skipped and also end an unquoted item, and double quotes keep blanks and delimiters, with a
 * doubled quote standing for one. Delimiters with nothing between them give empty items.
 */
#include "base/StringProcessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using Items = std::vector<std::string>;

struct SplitCase {
    const char* name;
    std::string text;
    Items items;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, SplitsByTheListRule) {
    // The whole vector is compared, so the count, the order and any empty items must all match.
    EXPECT_EQ(TStringProcessor::Split(GetParam().text), GetParam().items);
}

// The name lambda makes each case's name the test's suffix, so names must stay unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Options, SplitTest,
    ::testing::Values(
        SplitCase{"Plain", "Checking;Savings;Other", {"Checking", "Savings", "Other"}},
        SplitCase{"Empty", "", {}}, SplitCase{"OnlyBlanks", " \t\r\n", {}},
        SplitCase{"BlanksAroundItemsAreSkipped", "  a ;\tb ;  c", {"a", "b", "c"}},
        // An unquoted item ends at a blank: what follows is another item.
        SplitCase{"BlankSplitsAnItem", "Credit Card;Cash", {"Credit", "Card", "Cash"}},
        SplitCase{"QuotedItemKeepsBlanksAndDelimiters", "\"Credit Card\";\"a;b\"", {"Credit Card", "a;b"}},
        SplitCase{"DoubledQuoteStandsForOne", "\"say \"\"hi\"\"\";x", {"say \"hi\"", "x"}},
        SplitCase{"UnclosedQuoteRunsToTheEnd", "\"open; end", {"open; end"}},
        SplitCase{"TextAfterAClosingQuoteIsAnotherItem", "\"a\"b;c", {"a", "b", "c"}},
        SplitCase{"TwoDelimitersGiveAnEmptyItem", "a;;b", {"a", "", "b"}},
        SplitCase{"TrailingDelimiterGivesOneEmptyItem", "a;b;", {"a", "b", ""}},
        SplitCase{"TrailingDelimiterThenBlanks", "a; ", {"a"}},
        SplitCase{"LeadingDelimiter", ";a", {"", "a"}}, SplitCase{"OnlyDelimiters", ";;", {"", "", ""}},
        SplitCase{"QuotedEmptyItem", "\"\";a", {"", "a"}},
        SplitCase{"NonAsciiBytesBelongToTheItem", "Caf\xC3\xA9;\xC3\x9C", {"Caf\xC3\xA9", "\xC3\x9C"}},
        // The text ends at NUL, as the option texts always have.
        SplitCase{"NulEndsTheText", "a;b\0;c"s, {"a", "b"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
