/*
 * Tests TIniFile against real files in a TemporaryFolder. Reading matches section and key names in
 * any letter case, trims blanks, skips comments and lines without '=', and returns the default
 * when nothing matches. Writing rewrites one line or adds one while keeping the rest of the file,
 * its line endings and its byte order mark. Each write reads the file afresh, and bad input or an
 * unwritable path raises EIniFileException naming the file.
 */
#include "base/IniFile.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace {

// The sample starts with a UTF-8 byte order mark and uses CRLF endings. Comments use ';' or '#',
// one key sits before any section, blanks surround a key, a value and a section name, and [server]
// repeats [Server] in another letter case.
const std::string kSample = "\xEF\xBB\xBF; settings written by hand\r\n"
                            "top=before any section\r\n"
                            "[Server]\r\n"
                            "  API = http://127.0.0.1:8787  \r\n"
                            "# another comment\r\n"
                            "website=\r\n"
                            "query=a=b=c\r\n"
                            "\r\n"
                            "  [ Language ]  \r\n"
                            "Please check your email and master password=Check your e-mail, please.\r\n"
                            "Error - 200=\r\n"
                            "no equals sign here\r\n"
                            "[server]\r\n"
                            "extra=from the second block\r\n";

struct ReadCase {
    const char* section;
    const char* key;
    std::string expected;
};

TEST(IniFileRead, MatchesSectionsAndKeysInAnyLetterCase) {
    TemporaryFolder folder;
    folder.WriteFile("sample.ini", kSample);
    const TIniFile ini(folder.File("sample.ini"));
    // A value splits at the first '=' only, and keys may contain blanks and dashes. A later block
    // of the same section is still searched, while a key before the first section and an empty key
    // are not found.
    const ReadCase cases[] = {
        {"Server", "api", "http://127.0.0.1:8787"},
        {"SERVER", "Api", "http://127.0.0.1:8787"},
        {"server", "query", "a=b=c"},
        {"Server", "website", ""}, // an empty value reads as empty, not as the default
        {"Server", "extra", "from the second block"},
        {"Language", "PLEASE CHECK YOUR EMAIL AND MASTER PASSWORD", "Check your e-mail, please."},
        {"language", "Error - 200", ""},
        {"Language", "Error - 404", "default"},
        {"Language", "no equals sign here", "default"},
        {"Language", "api", "default"},
        {"Missing", "api", "default"},
        {"", "top", "default"},
        {"Server", "", "default"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected);
    }
}

TEST(IniFileRead, AMissingFileGivesTheDefault) {
    TemporaryFolder folder;
    const TIniFile ini(folder.File("none.ini"));
    EXPECT_EQ(ini.ReadString("Server", "api", "fallback"), "fallback");
    // Without a default argument, the fallback is the empty string.
    EXPECT_EQ(ini.ReadString("Server", "api"), "");
}

struct WriteCase {
    const char* name;
    std::string before; // empty: no file
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

class IniFileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniFileWrite, KeepsEveryOtherLine) {
    const WriteCase& c = GetParam();
    TemporaryFolder folder;
    if (!c.before.empty())
        folder.WriteFile("file.ini", c.before);
    TIniFile ini(folder.File("file.ini"));
    ini.WriteString(c.section, c.key, c.value);
    EXPECT_EQ(folder.ReadFile("file.ini"), c.after);
    // Reading through the same object and through a fresh one shows that the write reached the
    // file and left no stale view behind.
    EXPECT_EQ(ini.ReadString(c.section, c.key), c.value);
    EXPECT_EQ(TIniFile(folder.File("file.ini")).ReadString(c.section, c.key), c.value);
}

// The first case finds [A] and x through other letter cases and keeps the line's spacing around
// '='. New keys go after the section's last key, before its comments and blank lines. A new
// section follows a blank line, except in a new file.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniFileWrite,
    ::testing::Values(
        WriteCase{"ReplacesInPlace", "; top\n[A]\nx = 1\ny=2\n[B]\nx=3\n", "a", "X", "9",
                  "; top\n[A]\nx = 9\ny=2\n[B]\nx=3\n"},
        WriteCase{"AppendsAtTheEndOfItsSection", "[A]\nx=1\n; note\n\n[B]\ny=2\n", "A", "z", "5",
                  "[A]\nx=1\nz=5\n; note\n\n[B]\ny=2\n"},
        WriteCase{"FillsAnEmptySection", "[A]\n[B]\ny=2\n", "A", "k", "v", "[A]\nk=v\n[B]\ny=2\n"},
        WriteCase{"CreatesTheSection", "[A]\nx=1\n", "Application Info", "globalversion", "1.8.2",
                  "[A]\nx=1\n\n[Application Info]\nglobalversion=1.8.2\n"},
        WriteCase{"CreatesTheFile", "", "Server", "api", "http://127.0.0.1:8787",
                  "[Server]\napi=http://127.0.0.1:8787\n"},
        WriteCase{"KeepsCrLfAndTheByteOrderMark", "\xEF\xBB\xBF[A]\r\nx=1\r\n", "A", "y", "2",
                  "\xEF\xBB\xBF[A]\r\nx=1\r\ny=2\r\n"},
        WriteCase{"KeysMayBeSentences", "[Language]\nUntitled=\n", "Language",
                  "Please check your email and master password", "Try again.",
                  "[Language]\nUntitled=\nPlease check your email and master password=Try again.\n"},
        WriteCase{"EmptiesAValue", "[A]\nx=1\n", "A", "x", "", "[A]\nx=\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each write starts from the file as it is, so two objects on one file do not undo each other.
TEST(IniFileWrite, KeepsWhatAnotherWriterAdded) {
    TemporaryFolder folder;
    TIniFile first(folder.File("shared.ini"));
    TIniFile second(folder.File("shared.ini"));
    first.WriteString("A", "one", "1");
    second.WriteString("A", "two", "2");
    const TIniFile reread(folder.File("shared.ini"));
    EXPECT_EQ(reread.ReadString("A", "one"), "1");
    EXPECT_EQ(reread.ReadString("A", "two"), "2");
}

TEST(IniFileWrite, FailuresNameTheFile) {
    TemporaryFolder folder;
    const std::string missingFolder = folder.File("missing/file.ini");
    const std::string isFolder = folder.Path() + "folder.ini";
    std::filesystem::create_directory(isFolder);
    const std::string plain = folder.File("plain.ini");
    // A missing folder and a path that is a directory cannot be written. A key with '=' or a value
    // with a line break is refused before plain.ini is created, as the check below confirms.
    struct Case {
        std::string file;
        const char* key;
        const char* value;
    } cases[] = {
        {missingFolder, "k", "v"},
        {isFolder, "k", "v"},
        {plain, "a=b", "v"},        // would read back as key "a"
        {plain, "k", "two\nlines"}, // would read back as two lines
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.key);
        TIniFile ini(c.file);
        try {
            ini.WriteString("S", c.key, c.value);
            ADD_FAILURE() << "written";
        } catch (const EIniFileException& error) {
            EXPECT_NE(error.Message().find(c.file), std::string::npos) << error.Message();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(plain));
    // The one entry left is the directory made for the second case.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1); // no leftovers
}

} // namespace
