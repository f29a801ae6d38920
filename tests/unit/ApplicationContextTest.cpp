/*
 * Checks TApplicationContext. SetFolders must derive an application folder that ends in exactly
 * one slash, and the images, schemas and languages folders and the tn.sqlite path must hang off
 * it. AdjustedUnixNow and AdjustedNow must round the clock to whole seconds and add
 * ServerTimeOffset.
 */
#include "session/ApplicationContext.h"
#include "security/Converter.h"

#include <gtest/gtest.h>

namespace {

struct FolderCase {
    std::string given;
    std::string application;
};

class FolderTest : public ::testing::TestWithParam<FolderCase> {};

// Each case's expected application folder already ends in one slash, so every subfolder is a plain
// concatenation, and a doubled slash anywhere would fail.
TEST_P(FolderTest, FoldersEndWithOneSeparator) {
    TApplicationContext context;
    context.SetFolders(GetParam().given);
    EXPECT_EQ(context.ApplicationFolder, GetParam().application);
    EXPECT_EQ(context.ImagesFolder, GetParam().application + "images/");
    EXPECT_EQ(context.SchemasFolder, GetParam().application + "schemas/");
    EXPECT_EQ(context.LanguagesFolder, GetParam().application + "languages/");
    EXPECT_EQ(context.DatabasePath, GetParam().application + "tn.sqlite");
}

// The root "/" case checks that a path made only of a separator is not given a second one.
INSTANTIATE_TEST_SUITE_P(Separators, FolderTest,
                         ::testing::Values(FolderCase{"/opt/tessarine", "/opt/tessarine/"},
                                           FolderCase{"/opt/tessarine/", "/opt/tessarine/"},
                                           FolderCase{"/", "/"}));

TEST(AdjustedNow, AddsTheServerOffsetToWholeSeconds) {
    TApplicationContext context;
    // 2026-01-01 00:00:00.6 UTC: the fraction rounds to the next second.
    const int64_t unix = 1767225600;
    // The injected clock returns a day-fraction value, and 0.6 seconds is 0.6/86400 of a day, so
    // the adjusted Unix time is 1767225601 before any offset.
    context.SetClock([&] { return TConverter::UnixToDateTime(unix) + 0.6 / 86400.0; });
    EXPECT_EQ(context.AdjustedUnixNow(), unix + 1);
    // With an offset of -100 the result is 1767225601 - 100 = 1767225501, and AdjustedNow returns
    // the same instant as a day-fraction value.
    context.ServerTimeOffset = -100;
    EXPECT_EQ(context.AdjustedUnixNow(), unix + 1 - 100);
    EXPECT_DOUBLE_EQ(context.AdjustedNow(), TConverter::UnixToDateTime(unix + 1 - 100));
}

TEST(AdjustedNow, StartsAtTheLocalClock) {
    TApplicationContext context;
    EXPECT_EQ(context.ServerTimeOffset, 0);
    // Without SetClock the real clock is used. The two-second window allows for rounding up and
    // for the clock moving on between the two reads.
    const int64_t before = TConverter::DateTimeToUnix(context.UtcNow());
    const int64_t adjusted = context.AdjustedUnixNow();
    EXPECT_GE(adjusted, before);
    EXPECT_LE(adjusted, before + 2);
}

} // namespace
