/*
 * Tests TUser, from the account server's text fields to the local user row. The conversions round
 * times to whole seconds and reject malformed numbers with fixed messages. A saved row's e-mail
 * column carries a scrypt cost, a salt and the address sealed under a key derived from the master
 * password, while the other columns are encrypted with the data key. FindByEmail derives that key
 * again and opens a row only with the matching address and password; rows in an earlier build's
 * form are read too and rewritten by Save. The last tests cover the last synchronisation time and
 * settings loaded on first use.
 */
#include "model/User.h"
#include "base/Errors.h"
#include "base/SQLiteDatabase.h"
#include "model/Setting.h"
#include "security/Converter.h"
#include "security/Encryptor.h"
#include "security/MasterKey.h"
#include "session/ApplicationContext.h"
#include "support/EarlierBuild.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

namespace {

const std::string Password = "correct horse";
// The account's data key: sealed under the derived key in the row, and the key that encrypts
// level, dates, status and last sync time.
const std::string Key = "the-account-data-key";

// The fields the account server sends for account 17, all as text; lastSync and created are Unix
// seconds, 500 apart by default.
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

// gtest prints a failing parameter with this, showing the input text only.
void PrintTo(const ConversionCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class TimeConversionTest : public ::testing::TestWithParam<ConversionCase> {};

// Halves go to the even second: 0.5 and -0.5 give 0, and 1.5 and 2.5 give 2; .49 rounds down, and
// ".5", "+7" and "1e3" are read as numbers.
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

// ToInteger takes an optional sign and decimal digits within the 32-bit range. Blanks, a decimal
// point, hex, an exponent, doubled signs and 2147483648, one past INT32_MAX, are refused, while
// -2147483648 and "+12" are read.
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
    // ToDateTime refuses a comma as the decimal mark, hex, inf, nan, a bare exponent or dot, a
    // leading blank, and 1e999, which overflows a double.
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
    // The raw stored row, with its columns still sealed or encrypted.
    std::optional<RowValues> StoredRow(int64_t id) const {
        return Context().Database->QueryFirstRow("SELECT * FROM user WHERE uniqueid = ?", {id});
    }
};

TEST_F(UserTest, CreateFromFieldsFillsEveryMember) {
    auto fields = Fields();
    // With rounding half to even, "1.5" becomes second 2 and "0.5" second 0.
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

// Each numeric field in turn is made malformed, and then level is left out: every time,
// CreateFromFields raises EConvertError instead of returning a user.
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
    // A last sync time of 1600000000, before the creation at 1700000000, is raised to 1700000000.
    const auto user = TUser::CreateFromFields(Fields(1600000000, 1700000000), Password);
    EXPECT_EQ(Unix(user->LastSyncTime), 1700000000);
}

// The key the row's e-mail column records, derived again from a password.
std::unique_ptr<TMasterKey> KeyOfRow(const RowValues& row, const std::string& password) {
    // Parse gives nothing when the column is not in the sealed form; otherwise the key is derived
    // from the password with the row's own salt and cost.
    const auto sealed = TSealedText::Parse(row.Value("email"));
    if (!sealed)
        return nullptr;
    return TMasterKey::Derive(password, sealed->Salt, sealed->Cost);
}

TEST_F(UserTest, TheRowIsSealedUnderADerivedKeyAndFoundWithTheRightPairOnly) {
    auto user = TUser::CreateFromFields(Fields(), Password);
    TUser::Save(*user);

    const auto row = StoredRow(17);
    ASSERT_TRUE(row);
    // The e-mail column holds the cost, a salt of TMasterKey::SaltSize bytes and the encrypted
    // address.
    const auto sealed = TSealedText::Parse(row->Value("email"));
    ASSERT_TRUE(sealed) << row->Value("email");
    EXPECT_EQ(sealed->Cost, TestKeyCost);
    EXPECT_EQ(sealed->Salt.size(), TMasterKey::SaltSize);
    const auto key = KeyOfRow(*row, Password);
    EXPECT_EQ(key->Decrypt(sealed->Encrypted), "Someone@Example.com");
    // The data key is sealed under the same derived key as the address.
    EXPECT_EQ(key->Decrypt(row->Value("encryptionkey")), Key);
    // What the data key encrypts is written exactly as before.
    EXPECT_EQ(row->Value("level"), TEncryptor::Encrypt("3", Key));
    EXPECT_EQ(row->Value("creationdate"), TEncryptor::Encrypt("1700000000", Key));
    EXPECT_EQ(row->Value("expirydate"), TEncryptor::Encrypt("1900000000", Key));
    EXPECT_EQ(row->Value("status"), TEncryptor::Encrypt("1", Key));
    EXPECT_EQ(row->Value("lastsynctime"), TEncryptor::Encrypt("1700000500", Key));

    // Finding the user gives back every member that was saved, including the exact dates and last
    // sync time.
    const auto found = TUser::FindByEmail("Someone@Example.com", Password);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->UniqueId, 17);
    EXPECT_EQ(found->Email, "Someone@Example.com");
    EXPECT_EQ(found->EncryptionKey, Key);
    EXPECT_EQ(found->Level, 3);
    EXPECT_EQ(found->CreationDate, user->CreationDate);
    EXPECT_EQ(found->ExpiryDate, user->ExpiryDate);
    EXPECT_EQ(found->Status, 1);
    EXPECT_EQ(found->LastSyncTime, user->LastSyncTime);

    // The address's letter case may differ (TheAddressIsFoundWhateverItsLetterCase); nothing else.
    const std::pair<std::string, std::string> wrongPairs[] = {
        {"Someone@Example.com", "wrong"},        {"Someone@Example.com", ""},
        {"Someone@Example.com", Password + " "}, {"someone@example.com", "wrong"},
        {"Someone@Example.com ", Password},      {"", Password}};
    // Each wrong pair fails: a wrong, empty or blank-extended password, a trailing blank in the
    // address, or an empty address.
    for (const auto& [email, password] : wrongPairs)
        EXPECT_FALSE(TUser::FindByEmail(email, password)) << email << " / " << password;
}

TEST_F(UserTest, SavingAgainKeepsTheKeyUntilThePasswordChanges) {
    auto user = TUser::CreateFromFields(Fields(), Password);
    TUser::Save(*user);
    const std::string first = StoredRow(17)->Value("email");
    // Saving unchanged writes the e-mail column byte for byte as before, so the salt and key are
    // reused rather than drawn again.
    TUser::Save(*user);
    EXPECT_EQ(StoredRow(17)->Value("email"), first);

    // A found user is saved under the key it was found with.
    auto found = TUser::FindByEmail("Someone@Example.com", Password);
    // A user from FindByEmail carries its RowKey, and saving it writes the same column.
    ASSERT_TRUE(found && found->RowKey);
    TUser::Save(*found);
    EXPECT_EQ(StoredRow(17)->Value("email"), first);

    // Another password gets another salt.
    found->MasterPassword = "another password";
    TUser::Save(*found);
    // Changing MasterPassword makes Save draw a new salt, after which only the new password opens
    // the row.
    EXPECT_NE(TSealedText::Parse(StoredRow(17)->Value("email"))->Salt, TSealedText::Parse(first)->Salt);
    EXPECT_TRUE(TUser::FindByEmail("Someone@Example.com", "another password"));
    EXPECT_FALSE(TUser::FindByEmail("Someone@Example.com", Password));
}

TEST_F(UserTest, ARowOfAnEarlierBuildIsFoundAndRewrittenInTheDerivedForm) {
    // Other accounts on the same page of the file, so that the rewritten row leaves free space
    // among them; and a SQLite whose build does not zero freed space.
    for (const char* id : {"16", "17", "18"}) {
        auto fields = Fields();
        fields["uniqueid"] = id;
        if (id != std::string("17")) {
            fields["email"] = std::string("other") + id + "@example.com";
            fields["encryptionkey"] = Key + id;
        }
        WriteUserRowTheOldWay(fields, Password);
    }
    Context().Database->QueryFirstRow("PRAGMA secure_delete=0");
    // Kept to compare the columns and to search the file for the old e-mail and key texts.
    const auto before = StoredRow(17);

    EXPECT_FALSE(TUser::FindByEmail("Someone@Example.com", "wrong"));
    auto found = TUser::FindByEmail("Someone@Example.com", Password);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->EncryptionKey, Key);
    EXPECT_EQ(Unix(found->LastSyncTime), 1700000500);
    EXPECT_FALSE(found->RowKey); // read the old way

    TUser::Save(*found); // as a successful sign-in does
    EXPECT_EQ(RowCount(), 3);
    const auto after = StoredRow(17);
    EXPECT_TRUE(TSealedText::Parse(after->Value("email")));
    EXPECT_EQ(KeyOfRow(*after, Password)->Decrypt(after->Value("encryptionkey")), Key);
    // Columns encrypted with the data key are kept byte for byte; only the e-mail and key columns
    // change form.
    for (const char* column : {"level", "creationdate", "expirydate", "status", "lastsynctime"})
        EXPECT_EQ(after->Value(column), before->Value(column)) << column;

    // The old form is gone, from the row and from the file's free space.
    const std::string file = folder.ReadFile("tn.sqlite");
    // The search runs over the raw bytes of the whole file, so freed cells and pages are covered
    // as well as the live row.
    EXPECT_EQ(file.find(before->Value("email")), std::string::npos);
    EXPECT_EQ(file.find(before->Value("encryptionkey")), std::string::npos);
    EXPECT_TRUE(TUser::FindByEmail("Someone@Example.com", Password));
    EXPECT_FALSE(TUser::FindByEmail("Someone@Example.com", "wrong"));
}

TEST_F(UserTest, TwoAccountsOnOneComputerEachOpenWithTheirOwnPair) {
    // Same-length addresses, so that each look-up has to try both rows.
    struct Account {
        const char* id;
        const char* email;
        const char* password;
        const char* key;
    };
    const Account accounts[] = {{"21", "ann@example.org", "ann's password", "key-of-ann"},
                                {"22", "bob@example.org", "bob's password", "key-of-bob"},
                                {"23", "old@example.org", "old password", "key-of-old"}};
    for (const Account& account : accounts) {
        auto fields = Fields();
        fields["uniqueid"] = account.id;
        fields["email"] = account.email;
        fields["encryptionkey"] = account.key;
        if (account.id == std::string("23"))
            WriteUserRowTheOldWay(fields, account.password);
        else
            TUser::Save(*TUser::CreateFromFields(fields, account.password));
    }
    EXPECT_NE(TSealedText::Parse(StoredRow(21)->Value("email"))->Salt,
              TSealedText::Parse(StoredRow(22)->Value("email"))->Salt);

    // Every address is tried with every password, nine look-ups; only the three matching pairs
    // open, the old-form row included.
    for (const Account& account : accounts) {
        for (const Account& password : accounts) {
            const auto found = TUser::FindByEmail(account.email, password.password);
            // The same array element, compared by address, means the matching password.
            if (&account == &password) {
                ASSERT_TRUE(found) << account.email;
                EXPECT_EQ(found->UniqueId, std::stoi(account.id));
                EXPECT_EQ(found->EncryptionKey, account.key);
            } else {
                EXPECT_FALSE(found) << account.email << " with " << password.password;
            }
        }
    }
    // An address with no row fails, even with a valid password of another account.
    EXPECT_FALSE(TUser::FindByEmail("eve@example.org", "ann's password"));
}

TEST_F(UserTest, TheStoredFileCarriesNoPartOfThePasswordOrTheKeys) {
    const std::string password = "Tr0ub4dor&3-horse";
    auto user = TUser::CreateFromFields(Fields(), password);
    TUser::Save(*user);
    // RowKey->Bytes() is the derived key itself, searched for raw and in its text form.
    const std::string derived(user->RowKey->Bytes());

    const std::string file = folder.ReadFile("tn.sqlite");
    std::vector<std::string> secrets = {derived, TConverter::BinaryToText(derived), Key};
    // Every six characters of the password, so that no part of it shows either.
    for (size_t i = 0; i + 6 <= password.size(); ++i)
        secrets.push_back(password.substr(i, 6));
    // The 17-character password gives 12 six-character pieces, i from 0 to 11, each searched for
    // alongside the derived key and the data key.
    for (const std::string& secret : secrets)
        EXPECT_EQ(file.find(secret), std::string::npos) << TConverter::BinaryToText(secret);
}

TEST_F(UserTest, EverySignInHasASyncTagOfItsOwnThatIsNeverStored) {
    // A stored tag would travel with a copied vault, and the copy would miss what the tag hides.
    const std::string password = "a password";
    auto online = TUser::CreateFromFields(Fields(), password);
    TUser::Save(*online);
    const auto local = TUser::FindByEmail(Fields()["email"], password);
    ASSERT_TRUE(local);
    // The tag is 32 characters long, differs between the user built from server fields and the one
    // found locally, and is absent from the file.
    EXPECT_EQ(online->SyncTag.size(), 32u);
    EXPECT_NE(online->SyncTag, local->SyncTag);
    EXPECT_EQ(folder.ReadFile("tn.sqlite").find(online->SyncTag), std::string::npos);
}

TEST_F(UserTest, MalformedOrTooCostlyRowsAreNotTried) {
    TUser::Save(*TUser::CreateFromFields(Fields(), Password));
    const std::string sealed = StoredRow(17)->Value("email");
    // Searching from index 8 skips the 8 characters of "$scrypt$", so the '$' found ends the cost
    // part and tail starts at the salt.
    const std::string tail = sealed.substr(sealed.find('$', 8)); // the salt and the e-mail
    for (const std::string header :
         {"$scrypt$ln=21,r=8,p=1", "$scrypt$ln=16,r=64,p=1", "$scrypt$ln=16,r=8,p=9", "$scrypt$ln=0,r=8,p=1",
          "$scrypt$ln=-1,r=8,p=1", "$scrypt$ln=10,r=1", "$argon2$ln=10,r=1,p=1"}) {
        // With memory = 128 · r · 2^ln, ln=21,r=8 asks for 2 GiB and ln=16,r=64 for 512 MiB; the
        // others have p=9, an ln of 0 or -1, no p, or another algorithm name. Parse refuses each,
        // and FindByEmail then finds no user.
        Context().Database->Execute("UPDATE user SET email=? WHERE uniqueid=17", {header + tail});
        EXPECT_FALSE(TSealedText::Parse(header + tail)) << header;
        EXPECT_FALSE(TUser::FindByEmail("Someone@Example.com", Password)) << header;
    }
    // Putting back the original column opens the row again, so only the header caused the
    // failures.
    Context().Database->Execute("UPDATE user SET email=? WHERE uniqueid=17", {sealed});
    EXPECT_TRUE(TUser::FindByEmail("Someone@Example.com", Password));
}

// The floor is 64 MiB, 64 << 20; memory is 128 · R · 2^LogN bytes, so R = 8 with LogN = 16 gives
// exactly 64 MiB.
TEST(MasterKey, TheDefaultCostMeetsTheMemoryFloor) {
    const TScryptCost cost = TMasterKey::DefaultCost();
    EXPECT_GE(cost.Memory(), uint64_t{64} << 20);
    EXPECT_EQ(cost.Memory(), 128 * uint64_t(cost.R) * (uint64_t{1} << cost.LogN));
    EXPECT_TRUE(TMasterKey::Acceptable(cost));
}

TEST_F(UserTest, TheAddressIsFoundWhateverItsLetterCase) {
    // The account server ignores the case of the address, and so does the offline check, for rows
    // in the derived form and in the old one.
    TUser::Save(*TUser::CreateFromFields(Fields(), Password));
    auto old = Fields();
    old["uniqueid"] = "18";
    old["email"] = "Other@Example.org";
    WriteUserRowTheOldWay(old, "other password");

    EXPECT_TRUE(TUser::FindByEmail("someone@example.com", Password));
    EXPECT_FALSE(TUser::FindByEmail("someone@example.com", "wrong"));
    EXPECT_FALSE(TUser::FindByEmail("Someone@Example.com ", Password));
    EXPECT_FALSE(TUser::FindByEmail("", Password));
    const auto other = TUser::FindByEmail("other@example.ORG", "other password");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->UniqueId, 18);
    EXPECT_FALSE(TUser::FindByEmail("other@example.org", Password));
}

// A second user of the same account built with a new password replaces the row: one row remains,
// and only the new password opens it.
TEST_F(UserTest, ANewMasterPasswordRewritesTheRow) {
    TUser::Save(*TUser::CreateFromFields(Fields(), "old password"));
    TUser::Save(*TUser::CreateFromFields(Fields(), "new password"));
    EXPECT_EQ(RowCount(), 1);
    EXPECT_TRUE(TUser::FindByEmail("Someone@Example.com", "new password"));
    EXPECT_FALSE(TUser::FindByEmail("Someone@Example.com", "old password"));
}

// Saving the same user twice and then another account leaves two rows, one per unique id.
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
    // With no stored row, the read falls back to the creation date, and saving the time writes
    // nothing.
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
    // After 1700009999 in memory, setting the stored 1700000900 brings it back, since the given
    // time is taken when the stored one is not later.
    user->SetLastSyncTime(TUser::ReadStoredLastSyncTime(*user));
    EXPECT_EQ(Unix(user->GetLastSyncTime()), 1700000900);

    // A new login starts from the later of the server's and the stored time.
    const auto again = TUser::CreateFromFields(Fields(1700000200), Password);
    // CreateFromFields starts from the later of the server's 1700000200 and the stored 1700000900.
    EXPECT_EQ(Unix(again->LastSyncTime), 1700000900);
}

TEST_F(UserTest, SettingsAreLoadedOnFirstUse) {
    auto user = TUser::CreateFromFields(Fields(), Password);
    // Settings stays empty until GetSetting loads it; with nothing saved, it equals the defaults.
    EXPECT_FALSE(user->Settings);
    TSetting& setting = user->GetSetting();
    EXPECT_EQ(&setting, user->Settings.get());
    EXPECT_EQ(setting.ToJSONText(), TSetting::LoadDefault()->ToJSONText());

    TSettingItem* item = TSettingItem::Find("standalonemode", setting);
    ASSERT_TRUE(item);
    item->Value = "1";
    // Saved under the user's id and data key, the value is found by a new user of the same
    // account.
    TSetting::Save(setting, user->UniqueId, user->EncryptionKey);
    const auto again = TUser::CreateFromFields(Fields(), Password);
    EXPECT_EQ(TSettingItem::Find("standalonemode", again->GetSetting())->Value, "1");
}

} // namespace
