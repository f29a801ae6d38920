// The start-up the window and the command line share: folders, database, the installation's
// version step, the clock offset and the preference file; and what a failed start or a stop
// leaves behind.

#include "session/Session.h"

#include "base/IniFile.h"
#include "base/SQLiteDatabase.h"
#include "model/ApplicationInfo.h"
#include "model/ApplicationPreference.h"
#include "session/ApplicationContext.h"

#include "support/NetworkTest.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class SessionStartTest : public ProgramFolderTest {
protected:
    std::string StoredGlobalVersion() const {
        return TIniFile(folder.File("globalapplicationinfo.ini"))
            .ReadString("Application Info", "globalversion");
    }
    // The folder as given on a command line: without the closing separator.
    std::string GivenFolder() const { return folder.Path().substr(0, folder.Path().size() - 1); }

    TSession session;
};

TEST_F(SessionStartTest, StartBringsTheInstallationUpToDateAndReadsThePreferenceFile) {
    const char* const stored[] = {nullptr, "1.7.0", "1.8.2"};
    for (const char* version : stored) {
        std::filesystem::remove(folder.File("globalapplicationinfo.ini"));
        if (version)
            TIniFile(folder.File("globalapplicationinfo.ini"))
                .WriteString("Application Info", "globalversion", version);
        auto preference = TApplicationPreference::Load(folder.File("preference.txt"));
        preference->SetLastEmail("ann@example.com");
        preference->SetRememberLastEmail(true);
        Context().Reset();
        Context().ServerTimeOffset = 42;

        session.Start(GivenFolder());
        EXPECT_TRUE(session.Started());
        EXPECT_EQ(Context().ApplicationFolder, folder.Path());
        EXPECT_EQ(Context().DatabasePath, folder.File("tn.sqlite"));
        ASSERT_TRUE(Context().Database);
        EXPECT_NO_THROW(Context().Database->QueryRows("SELECT * FROM applicationinfo"));
        EXPECT_EQ(StoredGlobalVersion(), "1.8.2");
        ASSERT_TRUE(session.ApplicationInfo);
        EXPECT_EQ(session.ApplicationInfo->GetGlobalVersion(), "1.8.2");
        EXPECT_EQ(Context().ServerTimeOffset, 0);
        ASSERT_TRUE(session.Preference);
        EXPECT_TRUE(session.Preference->RememberLastEmail());
        EXPECT_EQ(session.Preference->LastEmail(), "ann@example.com");
        session.Stop();
    }
}

// A step that fails raises its error and leaves no half-started session: no open database, no
// preference file or application info.
TEST_F(SessionStartTest, AFailedStartLeavesNothingOpen) {
    const char* const broken[] = {"tn.sqlite", "globalapplicationinfo.ini"};
    for (const char* file : broken) {
        Context().Reset();
        std::filesystem::remove(folder.File(file));
        std::filesystem::create_directory(folder.File(file));
        EXPECT_ANY_THROW(session.Start(folder.Path())) << file;
        EXPECT_FALSE(session.Started()) << file;
        EXPECT_FALSE(Context().Database) << file;
        EXPECT_FALSE(session.Preference) << file;
        EXPECT_FALSE(session.ApplicationInfo) << file;
        std::filesystem::remove(folder.File(file));
        if (std::string(file) == "tn.sqlite")
            std::filesystem::copy_file(TESSARINE_TEMPLATE_DB, folder.File(file));
    }
}

TEST_F(SessionStartTest, StopReleasesTheUserAndWhatStartSetUp) {
    session.Start(folder.Path());
    StoreAccount("ann@example.com", "secret");
    session.SyncAfterLogin = false;
    session.StartLocalLogin("ann@example.com", "secret");
    ASSERT_TRUE(session.SignedIn());

    session.Stop();
    EXPECT_FALSE(session.Started());
    EXPECT_FALSE(session.SignedIn());
    EXPECT_FALSE(Context().Database);
    EXPECT_FALSE(session.Preference);
    EXPECT_FALSE(session.ApplicationInfo);

    // And it starts again.
    session.Start(folder.Path());
    EXPECT_TRUE(Context().Database);
}

} // namespace
