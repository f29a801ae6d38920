/*
 * Checks TApplicationInfo's version bookkeeping on a ProgramFolderTest folder. The global version
 * lives in globalapplicationinfo.ini under [Application Info], and each user's version is a row of
 * the applicationinfo table keyed by the signed-in user's UniqueId. Start and Login mimic the
 * program: they run the TPatcher step for the stored version and record the running version only
 * when that step reports success. A user with no row reads the running version, and reading or
 * writing a user version with nobody signed in throws.
 */
#include "model/ApplicationInfo.h"
#include "session/ApplicationContext.h"
#include "base/IniFile.h"
#include "model/Patcher.h"
#include "base/SQLiteDatabase.h"
#include "model/User.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class ApplicationInfoTest : public ProgramFolderTest {
protected:
    // Replacing CurrentUser switches which row GetUserVersion and SetUserVersion use; only the id
    // matters to these tests.
    void SignIn(int32_t id) {
        Context().CurrentUser = std::make_unique<TUser>();
        Context().CurrentUser->UniqueId = id;
    }
    // What the program does at start and after each login.
    void Start() {
        if (TPatcher::PatchGlobal(info.GetGlobalVersion()))
            info.SetGlobalVersion(info.GetApplicationVersion());
    }
    void Login() {
        if (TPatcher::PatchUser(info.GetUserVersion()))
            info.SetUserVersion(info.GetApplicationVersion());
    }
    std::vector<RowValues> Rows() const {
        return Context().Database->QueryRows("SELECT * FROM applicationinfo");
    }

    TApplicationInfo info;
};

TEST_F(ApplicationInfoTest, TheFirstStartCreatesTheGlobalVersionFile) {
    EXPECT_EQ(info.GetApplicationVersion(), "1.8.2");
    // With no ini file written yet, the global version reads as empty.
    EXPECT_EQ(info.GetGlobalVersion(), "");
    Start();
    EXPECT_EQ(info.GetGlobalVersion(), "1.8.2");
    EXPECT_EQ(info.GlobalVersion, "1.8.2");
    EXPECT_EQ(
        TIniFile(folder.File("globalapplicationinfo.ini")).ReadString("Application Info", "globalversion"),
        "1.8.2");
}

TEST_F(ApplicationInfoTest, AnOlderGlobalVersionIsBroughtToTheRunningOne) {
    folder.WriteFile("globalapplicationinfo.ini", "[Application Info]\nglobalversion=1.7.0\n");
    EXPECT_EQ(info.GetGlobalVersion(), "1.7.0");
    Start();
    // A fresh TApplicationInfo rereads the file, which proves the new version was written out and
    // not only held in info.
    EXPECT_EQ(TApplicationInfo().GetGlobalVersion(), "1.8.2");
}

TEST_F(ApplicationInfoTest, AnUnwritableVersionFileRaises) {
    // A directory in place of the ini file makes the write fail, and the failure surfaces as
    // EIniFileException.
    std::filesystem::create_directory(folder.File("globalapplicationinfo.ini"));
    EXPECT_THROW(info.SetGlobalVersion("1.8.2"), EIniFileException);
}

TEST_F(ApplicationInfoTest, AUserVersionRowIsInsertedOnceAndThenUpdated) {
    SignIn(5);
    // Before any row exists, the user version falls back to the running version 1.8.2.
    EXPECT_EQ(info.GetUserVersion(), "1.8.2");
    Login();
    Login();
    auto rows = Rows();
    // Two logins leave one row, because the second call updates the row the first one inserted.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Value("userid"), "5");
    EXPECT_EQ(rows[0].Value("version"), "1.8.2");

    info.SetUserVersion("1.0");
    EXPECT_EQ(info.GetUserVersion(), "1.0");
    EXPECT_EQ(info.UserVersion, "1.0");

    SignIn(6);
    // User 6 has no row yet, so it reads the running version even though user 5 is at 1.0.
    EXPECT_EQ(info.GetUserVersion(), "1.8.2");
    Login();
    rows = Rows();
    EXPECT_EQ(rows.size(), 2u);
    SignIn(5);
    EXPECT_EQ(info.GetUserVersion(), "1.0");
}

TEST_F(ApplicationInfoTest, UserVersionsNeedASignedInUser) {
    EXPECT_THROW(info.GetUserVersion(), Exception);
    EXPECT_THROW(info.SetUserVersion("1.8.2"), Exception);
    EXPECT_TRUE(Rows().empty());
}

} // namespace
