/*
 * Tests TSetting, a tree of pages, sections and items read from a JSON settings document, and the
 * per-account copy stored encrypted in the setting table. The parsing tests cover how an item's
 * inputtype text maps to a numeric code, how Find picks an item by name, and which members are
 * written back and in what order. The storage tests cover the save, load and fallback path through
 * the account's row and the installed default file.
 */
#include "model/Setting.h"
#include "session/ApplicationContext.h"
#include "base/Errors.h"
#include "base/SQLiteDatabase.h"
#include "security/Encryptor.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The same key encrypts the stored row in Save and decrypts it in Load, and is used directly in
// tests that write or check raw rows.
const std::string Key = "data-key-of-the-account";
constexpr int32_t UserId = 42;

// Two pages; the item "number" appears in two sections, and one item has an unknown type.
const char* Document = R"({"pages":[
    {"title":"One","extra":1,"sections":[
        {"header":"H1","footer":"F1","items":[
            {"name":"locallogin","title":"Local","inputtype":"switch","defaultvalue":"0","hint":"x"},
            {"name":"number","title":"First","inputtype":"numeric","defaultvalue":"1"}]}]},
    {"title":"Two","sections":[
        {"header":"H2","footer":"F2","items":[
            {"name":"number","title":"Second","inputtype":"checkbox","defaultvalue":"2"},
            {"name":"site","title":"Site","inputtype":"url","defaultvalue":"http://a/b"}]}]}]})";

struct InputTypeCase {
    std::string text;
    uint8_t code;
    std::string written;
};

// Lets googletest show a case by its input text in test names and failure messages.
void PrintTo(const InputTypeCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class InputTypeTest : public ::testing::TestWithParam<InputTypeCase> {};

TEST_P(InputTypeTest, ReadsTheCodeAndWritesItsText) {
    const uint8_t code = TSettingItem::InputTypeCode(GetParam().text);
    EXPECT_EQ(code, GetParam().code);
    EXPECT_EQ(TSettingItem::InputTypeText(code), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Types, InputTypeTest,
    ::testing::Values(InputTypeCase{"switch", 0, "switch"}, InputTypeCase{"label", 1, "label"},
                      InputTypeCase{"cell", 2, "cell"}, InputTypeCase{"url", 3, "url"},
                      InputTypeCase{"numeric", 4, "numeric"}, InputTypeCase{"checkbox", 0, "switch"},
                      InputTypeCase{"", 0, "switch"}, InputTypeCase{"Numeric", 0, "switch"}));

TEST(Setting, BuildsTheTreeAndFindsTheLastItemOfAName) {
    TSetting setting(Document);
    ASSERT_EQ(setting.Pages.size(), 2u);
    EXPECT_EQ(setting.Pages[1].Title, "Two");
    EXPECT_EQ(setting.Pages[1].Sections.at(0).Footer, "F2");

    // "number" occurs on both pages, and Find returns the later one, "Second". Its "checkbox" type
    // was read as Switch.
    const TSettingItem* number = TSettingItem::Find("number", setting);
    ASSERT_TRUE(number);
    EXPECT_EQ(number->Title, "Second");
    EXPECT_EQ(number->InputType, TSettingItem::Switch);
    EXPECT_EQ(number->Value, "2");
    EXPECT_EQ(TSettingItem::Find("site", setting)->InputType, TSettingItem::Url);
    // The name match is case sensitive, so "Number" finds nothing.
    EXPECT_FALSE(TSettingItem::Find("Number", setting));
    EXPECT_FALSE(TSettingItem::Find("nothing", setting));
}

TEST(Setting, WritesMembersInTheirFixedOrderAndDropsOthers) {
    TSetting setting(Document);
    // Unknown members ("extra", "hint") are dropped, and each '/' in a value is written as "\/".
    // The expected text must also read back to itself.
    const std::string expected =
        R"({"pages":[{"title":"One","sections":[{"header":"H1","footer":"F1","items":[)"
        R"({"name":"locallogin","title":"Local","inputtype":"switch","defaultvalue":"0"},)"
        R"({"name":"number","title":"First","inputtype":"numeric","defaultvalue":"1"}]}]},)"
        R"({"title":"Two","sections":[{"header":"H2","footer":"F2","items":[)"
        R"({"name":"number","title":"Second","inputtype":"switch","defaultvalue":"2"},)"
        R"({"name":"site","title":"Site","inputtype":"url","defaultvalue":"http:\/\/a\/b"}]}]}]})";
    EXPECT_EQ(setting.ToJSONText(), expected);
    EXPECT_EQ(TSetting(expected).ToJSONText(), expected);
}

TEST(Setting, MissingListsAndTextsReadAsEmpty) {
    // The second page, {}, has no sections. The item has no title or value, and both read as "".
    TSetting setting(R"({"pages":[{"sections":[{"items":[{"name":"a"}]}]},{}]})");
    ASSERT_EQ(setting.Pages.size(), 2u);
    EXPECT_TRUE(setting.Pages[1].Sections.empty());
    const TSettingItem& item = setting.Pages[0].Sections.at(0).Items.at(0);
    EXPECT_EQ(item.Title, "");
    EXPECT_EQ(item.Value, "");
    EXPECT_TRUE(TSetting("{}").Pages.empty());
}

TEST(Setting, MalformedDocumentsRaise) {
    // Text that is not JSON, or a top level that is not an object, raises ESettingError. A member
    // of the wrong type raises EInvalidCast.
    EXPECT_THROW(TSetting("not json"), ESettingError);
    EXPECT_THROW(TSetting("[]"), ESettingError);
    EXPECT_THROW(TSetting(R"({"pages":"x"})"), EInvalidCast);
    EXPECT_THROW(TSetting(R"({"pages":[1]})"), EInvalidCast);
    EXPECT_THROW(TSetting(R"({"pages":[{"title":5}]})"), EInvalidCast);
}

class StoredSettingTest : public ProgramFolderTest {
protected:
    // Counts only this account's rows, so a repeated Save can be seen to replace the row rather
    // than add one.
    int64_t RowCount() const {
        return static_cast<int64_t>(
            Context()
                .Database->QueryRows("SELECT * FROM setting WHERE userid = ?", {int64_t{UserId}})
                .size());
    }
    // Writes valuejson exactly as given, letting a test plant any stored text, readable or not.
    void StoreText(const std::string& valueJson) const {
        Context().Database->Execute("INSERT INTO setting (valuejson, userid) VALUES (?, ?)",
                                    {valueJson, int64_t{UserId}});
    }
};

TEST_F(StoredSettingTest, AnAccountWithoutARowGetsTheDefaultAndKeepsItsChanges) {
    EXPECT_FALSE(TSetting::Exists(UserId, Key));
    EXPECT_FALSE(TSetting::Load(UserId, Key));
    auto setting = TSetting::LoadOrDefault(UserId, Key);
    EXPECT_EQ(setting->ToJSONText(), TSetting::LoadDefault()->ToJSONText());
    TSettingItem* localLogin = TSettingItem::Find("locallogin", *setting);
    ASSERT_TRUE(localLogin);
    // The new value is the opposite of whatever the default holds, so the check below cannot pass
    // by matching the default.
    const std::string changed = localLogin->Value == "1" ? "0" : "1";
    localLogin->Value = changed;

    TSetting::Save(*setting, UserId, Key);
    // Saving twice leaves a single row: the second Save replaces the first.
    TSetting::Save(*setting, UserId, Key);
    EXPECT_EQ(RowCount(), 1);
    EXPECT_TRUE(TSetting::Exists(UserId, Key));
    const auto row =
        Context().Database->QueryFirstRow("SELECT * FROM setting WHERE userid = ?", {int64_t{UserId}});
    // The stored valuejson is the document's JSON text encrypted with Key.
    EXPECT_EQ(TEncryptor::Decrypt(row->Value("valuejson"), Key), setting->ToJSONText());

    const auto loaded = TSetting::LoadOrDefault(UserId, Key);
    EXPECT_EQ(TSettingItem::Find("locallogin", *loaded)->Value, changed);
    EXPECT_FALSE(TSetting::Exists(UserId + 1, Key));
}

TEST_F(StoredSettingTest, AStoredDocumentWithoutPagesCountsAsAbsent) {
    StoreText(TEncryptor::Encrypt(R"({"pages":[]})", Key));
    const auto stored = TSetting::Load(UserId, Key);
    ASSERT_TRUE(stored);
    // Load returns a document with no pages, and LoadOrDefault treats it as absent by returning
    // the default.
    EXPECT_TRUE(stored->Pages.empty());
    EXPECT_EQ(TSetting::LoadOrDefault(UserId, Key)->ToJSONText(), TSetting::LoadDefault()->ToJSONText());
}

// A stored document that cannot be read would otherwise keep the account from signing in; the
// default is used, and the next save replaces the row.
TEST_F(StoredSettingTest, AStoredDocumentThatDoesNotReadFallsBackToTheDefault) {
    // Three unreadable rows: text that does not decrypt, decrypted text that is not JSON, and JSON
    // with a wrong member type.
    for (const std::string& stored : {std::string("0000"), TEncryptor::Encrypt("not json", Key),
                                      TEncryptor::Encrypt(R"({"pages":[{"title":1}]})", Key)}) {
        Context().Database->Execute("DELETE FROM setting");
        StoreText(stored);
        // Load raises, while LoadOrDefault gives the default. Saving that default then leaves one
        // row that loads again.
        EXPECT_ANY_THROW(TSetting::Load(UserId, Key));
        const auto setting = TSetting::LoadOrDefault(UserId, Key);
        EXPECT_EQ(setting->ToJSONText(), TSetting::LoadDefault()->ToJSONText());
        TSetting::Save(*setting, UserId, Key);
        EXPECT_EQ(RowCount(), 1);
        EXPECT_EQ(TSetting::Load(UserId, Key)->ToJSONText(), setting->ToJSONText());
    }
}

TEST_F(StoredSettingTest, AMissingDefaultFileRaisesTheFileOpenError) {
    // Without setting.txt, LoadOrDefault cannot build the default, so it raises EFOpenError
    // quoting the path and the system's reason.
    std::filesystem::remove(folder.File("setting.txt"));
    try {
        TSetting::LoadOrDefault(UserId, Key);
        FAIL() << "no error";
    } catch (const EFOpenError& error) {
        EXPECT_EQ(error.Message(),
                  "Cannot open file \"" + folder.File("setting.txt") + "\". No such file or directory");
    }
}

TEST_F(StoredSettingTest, TheInstalledDefaultHasTheItemsTheProgramUses) {
    const auto setting = TSetting::LoadDefault();
    const std::pair<const char*, uint8_t> items[] = {{"locallogin", TSettingItem::Switch},
                                                     {"standalonemode", TSettingItem::Switch},
                                                     {"logout", TSettingItem::Cell},
                                                     {"syncnow", TSettingItem::Cell},
                                                     {"passwordlength", TSettingItem::Numeric},
                                                     {"lowercasecharacter", TSettingItem::Switch},
                                                     {"uppercasecharacter", TSettingItem::Switch},
                                                     {"number", TSettingItem::Switch},
                                                     {"punctuation", TSettingItem::Switch}};
    // Each listed name must be in the installed default with exactly this input type.
    for (const auto& [name, type] : items) {
        const TSettingItem* item = TSettingItem::Find(name, *setting);
        ASSERT_TRUE(item) << name;
        EXPECT_EQ(item->InputType, type) << name;
    }
}

} // namespace
