/*
 * Checks TCredentialGroup, which builds groups from the .txt files of the schemas folder and reads
 * each group's TSchema on demand. LoadAll lists only regular .txt files, in name order in these
 * tests, and FindById returns the first listed group with a matching id. Nothing is kept between
 * calls, so each call rereads the folder. Structural errors end a load with an ESchemaError naming
 * the file, and members of the wrong JSON type raise EInvalidCast. GetSchema opens
 * schemas/<groupname>.txt, so a group whose named file is absent fails with EFOpenError.
 */
#include "model/CredentialGroup.h"
#include "session/ApplicationContext.h"
#include "base/Errors.h"
#include "model/Schema.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

// Title and icon are derived from the name, so "x" gets the title "T x" and the icon "x.png";
// fields defaults to an empty list.
std::string GroupText(int id, const std::string& name, const std::string& fields = "[]") {
    return "{\"uniqueid\":" + std::to_string(id) + ",\"groupname\":\"" + name + "\",\"title\":\"T " + name +
           "\",\"icon\":\"" + name + ".png\",\"version\":1.5,\"fields\":" + fields + "}";
}

class CredentialGroupTest : public ProgramFolderTest {
protected:
    // An empty schemas folder for the test's own files.
    void ClearSchemas() const {
        // Removing and recreating the folder drops the installed schema files, so only the files
        // the test writes are seen.
        fs::remove_all(folder.File("schemas"));
        fs::create_directory(folder.File("schemas"));
    }
};

TEST_F(CredentialGroupTest, InstalledSchemasDefineSevenGroupsWithANameField) {
    const auto groups = TCredentialGroup::LoadAll();
    std::set<int32_t> ids;
    for (const auto& group : groups) {
        ids.insert(group->UniqueId);
        // GetSchema reads the file named after the group, so the schema's Name has to equal
        // GroupName.
        const auto schema = group->GetSchema();
        EXPECT_EQ(schema->Name, group->GroupName);
        EXPECT_TRUE(std::any_of(schema->Fields.begin(), schema->Fields.end(), [](const TField& field) {
            return field.FieldName == "name";
        })) << group->GroupName;
    }
    EXPECT_EQ(ids, (std::set<int32_t>{1, 2, 3, 4, 5, 6, 7}));
    const auto login = TCredentialGroup::FindById(1);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->GroupName, "login");
}

TEST_F(CredentialGroupTest, ReadsMembersAndFieldsInFileOrder) {
    ClearSchemas();
    folder.WriteFile(
        "schemas/cards.txt",
        GroupText(12, "cards",
                  R"([{"fieldname":"name","title":"Name","datatype":"string","placeholder":"","tag":0},
                                   {"fieldname":"kind","title":"Kind","datatype":"combobox","placeholder":"a;b;c",
                                    "tag":7},{"fieldname":"pin"}])"));
    const auto group = TCredentialGroup::FindById(12);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->GroupName, "cards");
    EXPECT_EQ(group->Title, "T cards");
    EXPECT_EQ(group->Icon, "cards.png");
    EXPECT_DOUBLE_EQ(group->Version, 1.5);

    // The schema comes from the same cards.txt, because that file name matches the group name
    // "cards".
    const auto schema = group->GetSchema();
    ASSERT_EQ(schema->Fields.size(), 3u);
    EXPECT_EQ(schema->Fields[1].FieldName, "kind");
    EXPECT_EQ(schema->Fields[1].Title, "Kind");
    EXPECT_EQ(schema->Fields[1].DataType, "combobox");
    EXPECT_EQ(schema->Fields[1].Placeholder, "a;b;c");
    EXPECT_EQ(schema->Fields[1].Tag, 7);
    // Missing members read as empty texts and zero.
    EXPECT_EQ(schema->Fields[2].FieldName, "pin");
    EXPECT_EQ(schema->Fields[2].DataType, "");
    EXPECT_EQ(schema->Fields[2].Tag, 0);
}

TEST_F(CredentialGroupTest, ListsTextFilesInTheFileSystemsOrderAndSkipsFolders) {
    ClearSchemas();
    // Written out of order: the groups come in the order of their file names.
    for (int id : {4, 1, 6, 3, 5, 2})
        folder.WriteFile("schemas/g" + std::to_string(id) + ".txt", GroupText(id, "g" + std::to_string(id)));
    // readme.md is not a .txt file, so it is ignored.
    folder.WriteFile("schemas/readme.md", "not a schema");
    // A directory named x.txt must be skipped rather than read, and inner.txt inside it must not
    // be found either, so the scan does not descend into subfolders.
    fs::create_directory(folder.File("schemas/x.txt"));
    folder.WriteFile("schemas/x.txt/inner.txt", GroupText(99, "inner"));

    const std::vector<std::string> expected = {"g1", "g2", "g3", "g4", "g5", "g6"};
    std::vector<std::string> listed;
    for (const auto& group : TCredentialGroup::LoadAll())
        listed.push_back(group->GroupName);
    EXPECT_EQ(listed, expected);
    EXPECT_FALSE(TCredentialGroup::FindById(99));
}

TEST_F(CredentialGroupTest, FindByIdReturnsTheFirstListedOfTwoEqualIdentifiers) {
    ClearSchemas();
    // second.txt is written before first.txt, yet "first" wins, so the listing follows names and
    // not write order.
    folder.WriteFile("schemas/second.txt", GroupText(5, "second"));
    folder.WriteFile("schemas/first.txt", GroupText(5, "first"));

    const auto group = TCredentialGroup::FindById(5);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->GroupName, "first");
    EXPECT_FALSE(TCredentialGroup::FindById(6));
}

TEST_F(CredentialGroupTest, AnEmptyOrMissingFolderGivesNoGroup) {
    ClearSchemas();
    EXPECT_TRUE(TCredentialGroup::LoadAll().empty());
    // A missing folder gives an empty list rather than an error.
    fs::remove_all(folder.File("schemas"));
    EXPECT_TRUE(TCredentialGroup::LoadAll().empty());
}

TEST_F(CredentialGroupTest, FilesAreReadAfreshOnEveryCall) {
    ClearSchemas();
    folder.WriteFile("schemas/a.txt", GroupText(1, "a"));
    EXPECT_EQ(TCredentialGroup::FindById(1)->Title, "T a");
    // Rewriting the same file with id 2 takes effect at once, because no group list is kept
    // between calls.
    folder.WriteFile("schemas/a.txt", GroupText(2, "a"));
    EXPECT_FALSE(TCredentialGroup::FindById(1));
    EXPECT_TRUE(TCredentialGroup::FindById(2));
}

// Numbers read as integers are cut towards zero, as every integer read of the JSON model is.
TEST_F(CredentialGroupTest, IntegerMembersAreCutTowardsZero) {
    ClearSchemas();
    // 2.9 becomes 2 and -2.9 becomes -2: truncation, where flooring would give -3.
    folder.WriteFile("schemas/a.txt",
                     R"({"uniqueid":2.9,"groupname":"a","fields":[{"fieldname":"x","tag":-2.9}]})");
    const auto groups = TCredentialGroup::LoadAll();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->UniqueId, 2);
    EXPECT_EQ(groups[0]->GetSchema()->Fields.at(0).Tag, -2);
}

struct BadSchemaCase {
    const char* label;
    const char* text;
    const char* message; // the text after the file's path, or nullptr for a type error
};

class BadSchemaTest : public CredentialGroupTest, public ::testing::WithParamInterface<BadSchemaCase> {};

TEST_P(BadSchemaTest, EndsTheLoadWithAnErrorNamingTheFile) {
    ClearSchemas();
    folder.WriteFile("schemas/bad.txt", GetParam().text);
    const std::string path = folder.File("schemas/bad.txt");
    // The lambda runs LoadAll and then GetSchema for each group, so an error from either stage is
    // caught. GetSchema rereads bad.txt because the groupname is "bad".
    const auto load = [] {
        for (const auto& group : TCredentialGroup::LoadAll())
            group->GetSchema();
    };
    // A null message marks a wrong-type case; only the EInvalidCast exception type is checked, not
    // its text.
    if (!GetParam().message) {
        EXPECT_THROW(load(), EInvalidCast);
        return;
    }
    try {
        load();
        FAIL() << "no error";
    } catch (const ESchemaError& error) {
        EXPECT_EQ(error.Message(), "Schema file \"" + path + "\"" + GetParam().message);
    }
}

// Structural problems give ESchemaError with a fixed message. 4294967297 is 2^32 + 1, beyond the
// int32_t range of UniqueId. A member of the wrong JSON type, such as a quoted id, a numeric title
// or a text tag, gives EInvalidCast.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSchemaTest,
    ::testing::Values(
        BadSchemaCase{"NotJson", "uniqueid: 1", " is not a valid JSON object"},
        BadSchemaCase{"Empty", "", " is not a valid JSON object"},
        BadSchemaCase{"Array", R"([{"uniqueid":1}])", " is not a valid JSON object"},
        BadSchemaCase{"FieldsNotAList", R"({"uniqueid":1,"groupname":"bad","fields":{"a":1}})",
                      " has a \"fields\" member that is not a list of objects"},
        BadSchemaCase{"FieldNotAnObject", R"({"uniqueid":1,"groupname":"bad","fields":["name"]})",
                      " has a \"fields\" member that is not a list of objects"},
        BadSchemaCase{"IdOutOfRange", R"({"uniqueid":4294967297,"groupname":"bad"})",
                      " has an out-of-range \"uniqueid\""},
        BadSchemaCase{"IdAsText", R"({"uniqueid":"1","groupname":"bad"})", nullptr},
        BadSchemaCase{"TitleAsNumber", R"({"uniqueid":1,"groupname":"bad","title":3})", nullptr},
        BadSchemaCase{"TagAsText",
                      R"({"uniqueid":1,"groupname":"bad","fields":[{"fieldname":"a","tag":"1"}]})", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CredentialGroupTest, AGroupWithoutItsFileFailsWithTheFileOpenError) {
    ClearSchemas();
    folder.WriteFile("schemas/a.txt", GroupText(1, "missing"));
    // FindById succeeds because only a.txt is read; the failure waits until GetSchema opens
    // schemas/missing.txt.
    const auto group = TCredentialGroup::FindById(1);
    ASSERT_TRUE(group);
    try {
        group->GetSchema();
        FAIL() << "no error";
    } catch (const EFOpenError& error) {
        // The whole message is compared, including the system's text for a file that does not
        // exist.
        EXPECT_EQ(error.Message(), "Cannot open file \"" + folder.File("schemas/missing.txt") +
                                       "\". No such file or directory");
    }
}

} // namespace
