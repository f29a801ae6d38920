/*
 * Checks TApplicationPreference, which keeps the remember flag and the last e-mail address in
 * preference.txt. The file holds a one-line JSON object whose values are TEncryptor ciphertexts
 * under TApplicationPreference::Key. Load gives the defaults (not remembering, empty address) for
 * a missing or damaged file, and each setter rewrites the file at once. The address is written
 * only while the flag is set. The tests build the expected text themselves from Encrypt and
 * Escaped, so they pin the exact bytes, including the CRLF ending and the escaped slashes.
 */
#include "model/ApplicationPreference.h"
#include "base/Errors.h"
#include "security/Encryptor.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const std::string Key = TApplicationPreference::Key;

// Mirrors the file's escaping, which puts a backslash before each '/', so "a/b" becomes "a\/b"; no
// other character is changed.
std::string Escaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

class ApplicationPreferenceTest : public ProgramFolderTest {
protected:
    std::string Path() const { return folder.File("preference.txt"); }
    std::string Text() const { return folder.ReadFile("preference.txt"); }
};

TEST_F(ApplicationPreferenceTest, RememberingWritesBothMembersOnOneLine) {
    // An address whose encrypted text holds a "/", which the file escapes.
    std::string email;
    for (int i = 0; email.empty() || TEncryptor::Encrypt(email, Key).find('/') == std::string::npos; ++i)
        email = "user" + std::to_string(i) + "@example.com";

    auto preference = TApplicationPreference::Load(Path());
    preference->SetLastEmail(email);
    preference->SetRememberLastEmail(true);
    // The flag member comes first, with true stored as the encrypted text "-1", and the object is
    // followed by CRLF.
    const std::string expected = R"({"rememberlastemail":")" + Escaped(TEncryptor::Encrypt("-1", Key)) +
                                 R"(","lastemail":")" + Escaped(TEncryptor::Encrypt(email, Key)) + "\"}\r\n";
    EXPECT_EQ(Text(), expected);
    // Guards the test itself: without an escaped slash in the expected text, this case would prove
    // nothing about escaping.
    EXPECT_NE(expected.find("\\/"), std::string::npos);

    const auto loaded = TApplicationPreference::Load(Path());
    EXPECT_TRUE(loaded->RememberLastEmail());
    EXPECT_EQ(loaded->LastEmail(), email);
}

TEST_F(ApplicationPreferenceTest, NotRememberingWritesTheFlagOnly) {
    auto preference = TApplicationPreference::Load(Path());
    preference->SetRememberLastEmail(true);
    preference->SetLastEmail("someone@example.com");
    // Clearing the flag after setting the address keeps the address in memory but leaves it out of
    // the file, so a later Load sees an empty address.
    preference->SetRememberLastEmail(false);
    EXPECT_EQ(preference->LastEmail(), "someone@example.com");
    EXPECT_EQ(Text(), R"({"rememberlastemail":")" + Escaped(TEncryptor::Encrypt("0", Key)) + "\"}\r\n");

    const auto loaded = TApplicationPreference::Load(Path());
    EXPECT_FALSE(loaded->RememberLastEmail());
    EXPECT_EQ(loaded->LastEmail(), "");
}

struct DamageCase {
    const char* label;
    std::string content; // empty: no file at all
};

class DamagedPreferenceTest : public ApplicationPreferenceTest,
                              public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedPreferenceTest, GivesTheDefaults) {
    // Empty content stands for no file, so nothing is written and Load meets a missing path.
    if (!GetParam().content.empty())
        folder.WriteFile("preference.txt", GetParam().content);
    const auto preference = TApplicationPreference::Load(Path());
    EXPECT_FALSE(preference->RememberLastEmail());
    EXPECT_EQ(preference->LastEmail(), "");
    // Even after falling back to the defaults the object keeps its path, so later setters write to
    // the same file.
    EXPECT_EQ(preference->FileName(), Path());
}

// Builds one "name":"ciphertext" member. Passing another key gives a ciphertext that the
// AnotherKey case expects to be read as damaged.
std::string Member(const std::string& name, const std::string& plain, const std::string& key = Key) {
    return "\"" + name + "\":\"" + TEncryptor::Encrypt(plain, key) + "\"";
}

// The lambda turns each case's label into the test name, so a failure names the damage, such as
// FlagNotEncrypted.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedPreferenceTest,
    ::testing::Values(DamageCase{"NoFile", ""}, DamageCase{"Blank", " \r\n"}, DamageCase{"EmptyObject", "{}"},
                      DamageCase{"NotJson", "remember me"}, DamageCase{"AnArray", "[]"},
                      DamageCase{"AnotherKey", "{" + Member("rememberlastemail", "-1", "another key") + "}"},
                      DamageCase{"FlagNotAString", R"({"rememberlastemail":true})"},
                      DamageCase{"FlagNotBoolean", "{" + Member("rememberlastemail", "yes") + "}"},
                      DamageCase{"FlagNotEncrypted", R"({"rememberlastemail":"-1"})"},
                      DamageCase{"AddressNotAString", "{" + Member("rememberlastemail", "-1") +
                                                          R"(,"lastemail":["a@example.com"]})"},
                      DamageCase{"AddressNotEncrypted",
                                 "{" + Member("rememberlastemail", "-1") + R"(,"lastemail":"0000"})"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ApplicationPreferenceTest, ReadsEveryBooleanText) {
    // Numeric flag texts are true unless zero, so "-1", "1" and "2" are true while "0" and "0.0"
    // are false. The words "TRUE" and "false" are accepted too.
    const std::pair<const char*, bool> flags[] = {{"-1", true},  {"0", false},   {"1", true},
                                                  {"2", true},   {"TRUE", true}, {"false", false},
                                                  {"0.0", false}};
    for (const auto& [text, value] : flags) {
        // A leading CRLF and space before the object and a trailing CRLF after it must be
        // tolerated by Load.
        folder.WriteFile("preference.txt", "\r\n {" + Member("rememberlastemail", text) + "," +
                                               Member("lastemail", "a@b.c") + "}\r\n");
        const auto preference = TApplicationPreference::Load(Path());
        EXPECT_EQ(preference->RememberLastEmail(), value) << text;
        EXPECT_EQ(preference->LastEmail(), "a@b.c") << text;
    }
}

TEST_F(ApplicationPreferenceTest, AFileThatCannotBeWrittenRaises) {
    // A directory at the file's path lets Load succeed with the defaults but makes the first write
    // fail.
    std::filesystem::create_directory(Path());
    auto preference = TApplicationPreference::Load(Path());
    EXPECT_FALSE(preference->RememberLastEmail());
    try {
        preference->SetLastEmail("a@example.com");
        FAIL() << "no error";
    } catch (const EFOpenError& error) {
        // rfind at position 0 checks only that the message starts with the fixed prefix; the
        // system's reason after it varies and is not compared.
        EXPECT_EQ(error.Message().rfind("Cannot create file \"" + Path() + "\". ", 0), 0u) << error.Message();
    }
}

} // namespace
