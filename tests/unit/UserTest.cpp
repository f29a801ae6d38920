#include "model/User.h"
#include "base/Errors.h"
#include "base/SQLiteDatabase.h"
#include "model/Setting.h"
#include "security/Converter.h"
#include "security/Encryptor.h"
#include "session/ApplicationContext.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

namespace {

const std::string Password = "correct horse";
const std::string Key = "the-account-data-key";

TAccountFields Fields(int64_t lastSync = 1700000500, int64_t created = 1700000000) {
    return {{"uniqueid", "17"}, {"email", "Someone@Example.com"},          {"encryptionkey", Key},
            {"level", "3"},     {"creationdate", std::to_string(created)}, {"expirydate", "1900000000"},
            {"status", "1"},    {"lastsynctime", std::to_string(lastSync)}};
}

int64_t Unix(TDateTime time) {
    return TConverter::DateTimeToUnix(time);
}

struct ConversionCase {
    std::string text;
    int64_t seconds;
};

void PrintTo(const ConversionCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class TimeConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(TimeConversionTest, RoundsToWholeSecondsHalvesToEven) {
    const TDateTime time = TUser::ToDateTime(GetParam().text);
    EXPECT_EQ(time, TConverter::UnixToDateTime(GetParam().seconds));
}

INSTANTIATE_TEST_SUITE_P(Texts, TimeConversionTest,
                         ::testing::Values(ConversionCase{"0.5", 0}, ConversionCase{"1.5", 2},
                                           ConversionCase{"2.5", 2}, ConversionCase{"-0.5", 0},
                                           ConversionCase{"1700000000", 1700000000},
                                           ConversionCase{"1700000000.49", 1700000000},
                                           ConversionCase{".5", 0}, ConversionCase{"+7", 7},
                                           ConversionCase{"1e3", 1000}));

TEST(UserConversion, MalformedFieldsRaiseFixedTexts) {
    for (const std::string text :
         {"x", "", " 1", "1 ", "1.0", "0x10", "+-1", "--1", "-", "2147483648", "1e3"}) {
        try {
            TUser::ToInteger(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.Message(), "'" + text + "' is not a valid integer value");
        }
    }
    for (const std::string text : {"abc", "", "1,5", "0x10", "inf", "nan", "1e", ".", " 1", "1e999"}) {
        try {
            TUser::ToDateTime(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.Message(), "'" + text + "' is not a valid floating point value");
        }
    }
    EXPECT_EQ(TUser::ToInteger("-2147483648"), INT32_MIN);
    EXPECT_EQ(TUser::ToInteger("+12"), 12);
}

class UserTest : public ProgramFolderTest {
protected:
    int64_t RowCount() const {
        return static_cast<int64_t>(Context().Database->QueryRows("SELECT * FROM user").size());
    }
};

TEST_F(UserTest, CreateFromFieldsFillsEveryMember) {
    auto fields = Fields();
    fields["creationdate"] = "1.5";
    fields["expirydate"] = "0.5";
    const auto user = TUser::CreateFromFields(fields, Password);
    EXPECT_EQ(user->UniqueId, 17);
    EXPECT_EQ(user->Email, "Someone@Example.com");
    EXPECT_EQ(user->MasterPassword, Password);
    EXPECT_EQ(user->EncryptionKey, Key);
    EXPECT_EQ(user->Level, 3);
    EXPECT_EQ(user->Status, 1);
    EXPECT_EQ(user->CreationDate, TConverter::UnixToDateTime(2));
    EXPECT_EQ(user->ExpiryDate, TConverter::UnixToDateTime(0));
    EXPECT_EQ(Unix(user->LastSyncTime), 1700000500);
}

TEST_F(UserTest, AMalformedFieldGivesNoUser) {
    for (const char* name : {"uniqueid", "level", "status", "creationdate", "lastsynctime"}) {
        auto fields = Fields();
        fields[name] = "12abc";
        EXPECT_THROW(TUser::CreateFromFields(fields, Password), EConvertError) << name;
    }
    auto fields = Fields();
    fields.erase("level");
    EXPECT_THROW(TUser::CreateFromFields(fields, Password), EConvertError);
}

TEST_F(UserTest, ALastSyncTimeBeforeTheCreationStartsAtTheCreation) {
    const auto user = TUser::CreateFromFields(Fields(1600000000, 1700000000), Password);
    EXPECT_EQ(Unix(user->LastSyncTime), 1700000000);
}

TEST_F(UserTest, TheRowKeepsTheTwoKeySchemeAndIsFoundWithTheRightPairOnly) {
    auto user = TUser::CreateFromFields(Fields(), Password);
    TUser::Save(*user);

    const auto row =
        Context().Database->QueryFirstRow("SELECT * FROM user WHERE uniqueid = ?", {int64_t{17}});
    ASSERT_TRUE(row);
    EXPECT_EQ(TEncryptor::Decrypt(row->Value("email"), Password), "Someone@Example.com");
    EXPECT_EQ(TEncryptor::Decrypt(row->Value("encryptionkey"), Password), Key);
    EXPECT_EQ(TEncryptor::Decrypt(row->Value("level"), Key), "3");
    EXPECT_EQ(TEncryptor::Decrypt(row->Value("creationdate"), Key), "1700000000");
    EXPECT_EQ(TEncryptor::Decrypt(row->Value("expirydate"), Key), "1900000000");
    EXPECT_EQ(TEncryptor::Decrypt(row->Value("status"), Key), "1");
    EXPECT_EQ(TEncryptor::Decrypt(row->Value("lastsynctime"), Key), "1700000500");

    const auto found = TUser::FindByEmail("Someone@Example.com", Password);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->UniqueId, 17);
    EXPECT_EQ(found->EncryptionKey, Key);
    EXPECT_EQ(found->Level, 3);
    EXPECT_EQ(found->CreationDate, user->CreationDate);
    EXPECT_EQ(found->ExpiryDate, user->ExpiryDate);
    EXPECT_EQ(found->Status, 1);
    EXPECT_EQ(found->LastSyncTime, user->LastSyncTime);

    EXPECT_FALSE(TUser::FindByEmail("Someone@Example.com", "wrong"));
    // The account server ignores the case of the address, and so does the offline check.
    EXPECT_TRUE(TUser::FindByEmail("someone@example.com", Password));
    EXPECT_FALSE(TUser::FindByEmail("someone@example.com", "wrong"));
    EXPECT_FALSE(TUser::FindByEmail("Someone@Example.com ", Password));
    EXPECT_FALSE(TUser::FindByEmail("", Password));
}

TEST_F(UserTest, ANewMasterPasswordRewritesTheRow) {
    TUser::Save(*TUser::CreateFromFields(Fields(), "old password"));
    TUser::Save(*TUser::CreateFromFields(Fields(), "new password"));
    EXPECT_EQ(RowCount(), 1);
    EXPECT_TRUE(TUser::FindByEmail("Someone@Example.com", "new password"));
    EXPECT_FALSE(TUser::FindByEmail("Someone@Example.com", "old password"));
}

TEST_F(UserTest, SavingTwiceLeavesOneRowPerAccount) {
    auto first = TUser::CreateFromFields(Fields(), Password);
    TUser::Save(*first);
    TUser::Save(*first);
    auto fields = Fields();
    fields["uniqueid"] = "18";
    fields["email"] = "other@example.com";
    TUser::Save(*TUser::CreateFromFields(fields, Password));
    EXPECT_EQ(RowCount(), 2);
}

TEST_F(UserTest, TheLastSyncTimeNeverGoesBackBehindTheStoredOne) {
    auto user = TUser::CreateFromFields(Fields(1700000500), Password);
    EXPECT_EQ(Unix(TUser::ReadStoredLastSyncTime(*user)), 1700000000); // no row: the creation date
    TUser::SaveLastSyncTime(*user);                                    // no row: nothing changes
    EXPECT_EQ(RowCount(), 0);

    TUser::Save(*user);
    // A stored time later than the one in memory wins.
    user->SetLastSyncTime(TConverter::UnixToDateTime(1700000100));
    EXPECT_EQ(Unix(user->GetLastSyncTime()), 1700000500);
    EXPECT_EQ(Unix(user->LastSyncTime), 1700000500);

    // A later time in memory stays and is what is stored.
    user->SetLastSyncTime(TConverter::UnixToDateTime(1700000900));
    EXPECT_EQ(Unix(user->GetLastSyncTime()), 1700000900);
    TUser::SaveLastSyncTime(*user);
    EXPECT_EQ(Unix(TUser::ReadStoredLastSyncTime(*user)), 1700000900);

    // A failed cycle restores the stored time.
    user->SetLastSyncTime(TConverter::UnixToDateTime(1700009999));
    user->SetLastSyncTime(TUser::ReadStoredLastSyncTime(*user));
    EXPECT_EQ(Unix(user->GetLastSyncTime()), 1700000900);

    // A new login starts from the later of the server's and the stored time.
    const auto again = TUser::CreateFromFields(Fields(1700000200), Password);
    EXPECT_EQ(Unix(again->LastSyncTime), 1700000900);
}

TEST_F(UserTest, SettingsAreLoadedOnFirstUse) {
    auto user = TUser::CreateFromFields(Fields(), Password);
    EXPECT_FALSE(user->Settings);
    TSetting& setting = user->GetSetting();
    EXPECT_EQ(&setting, user->Settings.get());
    EXPECT_EQ(setting.ToJSONText(), TSetting::LoadDefault()->ToJSONText());

    TSettingItem* item = TSettingItem::Find("standalonemode", setting);
    ASSERT_TRUE(item);
    item->Value = "1";
    TSetting::Save(setting, user->UniqueId, user->EncryptionKey);
    const auto again = TUser::CreateFromFields(Fields(), Password);
    EXPECT_EQ(TSettingItem::Find("standalonemode", again->GetSetting())->Value, "1");
}

} // namespace
