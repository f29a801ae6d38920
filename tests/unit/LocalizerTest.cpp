/*
 * Checks how TLocalizer::Localize maps the program's texts through languages/english.ini, in a
 * folder the ProgramFolderTest fixture provides and each test may rewrite or remove. A text is
 * replaced by its entry in the file's Language section. With no folder, no entry or an empty
 * value, it comes back as it was.
 */
#include "base/Localizer.h"

#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Texts the program passes to the localizer.
const std::string kProgramTexts[] = {
    "Login Failed",
    "Please check your email and master password",
    "Error",
    "Error - 200",
    "Untitled",
    "Synchronizing",
    "Account",
    "Created on",
    "Master password strength",
    "Generate",
    "Strength",
    "Tessarine - Free and secure cloud password management solution.",
    "Check out Tessarine for managing and protecting credentials. It is free and secure. You can access your "
    "credentials anywhere secure with military encryption.",
};

using LocalizerTest = ProgramFolderTest;

// The shipped file must leave every program text in English.
TEST_F(LocalizerTest, TheInstalledFileShowsEnglish) {
    for (const std::string& text : kProgramTexts)
        EXPECT_EQ(TLocalizer::Localize(text), text);
}

TEST_F(LocalizerTest, WithoutALanguagesFolderEveryTextIsUnchanged) {
    // With the whole folder gone, Localize must still answer, giving each text back.
    std::filesystem::remove_all(folder.File("languages"));
    for (const std::string& text : kProgramTexts)
        EXPECT_EQ(TLocalizer::Localize(text), text);
}

TEST_F(LocalizerTest, AnEntryReplacesItsTextWhateverTheLetterCase) {
    // The header is written in lower case and still selects the Language section. Keys match
    // whatever their letter case, and blanks around the equals sign are trimmed from both key and
    // value.
    folder.WriteFile("languages/english.ini", "[language]\n"
                                              "untitled=New item\n"
                                              "LOGIN FAILED=\n"
                                              "Please check your email and master password = Wrong e-mail or "
                                              "password.\n"
                                              "Error=Problem\n"
                                              "[Other]\n"
                                              "Generate=Make\n");
    const std::pair<std::string, std::string> cases[] = {
        {"Untitled", "New item"},
        {"Login Failed", "Login Failed"}, // an empty value keeps the English text
        {"Please check your email and master password", "Wrong e-mail or password."},
        {"Error", "Problem"},
        {"Error - 200", "Error - 200"}, // a composed text is looked up whole
        {"Generate", "Generate"},       // only the "Language" section counts
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(TLocalizer::Localize(text), shown) << text;
}

TEST_F(LocalizerTest, AnEditedFileTakesEffectAtTheNextCall) {
    // Each write replaces the whole file, and Localize reads it again on every call. The final
    // file has the section but no entries, so the text falls back.
    folder.WriteFile("languages/english.ini", "[Language]\nUntitled=First\n");
    EXPECT_EQ(TLocalizer::Localize("Untitled"), "First");
    folder.WriteFile("languages/english.ini", "[Language]\nUntitled=Second\n");
    EXPECT_EQ(TLocalizer::Localize("Untitled"), "Second");
    folder.WriteFile("languages/english.ini", "[Language]\n");
    EXPECT_EQ(TLocalizer::Localize("Untitled"), "Untitled");
}

} // namespace
