/*
 * Tests TServerConfiguration, which takes the API and website addresses and two time-outs in
 * seconds from tessarine.ini in the program folder. Current reads that file, and Load reads a
 * given path. Environment variables override the addresses. Missing or unusable values fall back
 * to defaults. Trailing slashes are dropped from addresses so that ApiUrl and WebsiteUrl can
 * append a path that begins with '/'. Time-outs must be whole positive numbers and are capped at
 * one day.
 */
#include "net/ServerConfiguration.h"

#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Sets or clears an environment variable for one test and puts it back afterwards.
class ScopedEnvironment {
public:
    // The old value is copied into old_ before setenv or unsetenv changes it, so the destructor
    // can restore it.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old, hadOld_ = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (hadOld_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; string literals do.
    const char* name_;
    std::string old_;
    bool hadOld_ = false;
};

class ServerConfigurationTest : public ProgramFolderTest {
protected:
    // Both variables are cleared for every test so that only the ini file decides the addresses,
    // unless a test sets them again.
    ScopedEnvironment api{"TESSARINE_API", nullptr};
    ScopedEnvironment website{"TESSARINE_WEBSITE", nullptr};
};

TEST_F(ServerConfigurationTest, InstalledFileNamesTheLocalServerAndTheTimeOuts) {
    const auto configuration = TServerConfiguration::Current();
    EXPECT_EQ(configuration.Api, "http://127.0.0.1:8787");
    EXPECT_EQ(configuration.Website, "http://127.0.0.1:8787");
    EXPECT_EQ(configuration.ConnectTimeout, 15);
    EXPECT_EQ(configuration.StallTimeout, 60);
    // ApiUrl appends the path to Api, so LoginPath yields the full login address.
    EXPECT_EQ(configuration.ApiUrl(TServerConfiguration::LoginPath),
              "http://127.0.0.1:8787/api/v1/login.php");
}

TEST_F(ServerConfigurationTest, MissingFileGivesTheDefaults) {
    // A path that does not exist gives DefaultAddress for both addresses and 15 and 60 seconds for
    // the time-outs.
    const auto configuration = TServerConfiguration::Load(folder.File("absent.ini"));
    EXPECT_EQ(configuration.Api, TServerConfiguration::DefaultAddress);
    EXPECT_EQ(configuration.Website, TServerConfiguration::DefaultAddress);
    EXPECT_EQ(configuration.ConnectTimeout, 15);
    EXPECT_EQ(configuration.StallTimeout, 60);
}

TEST_F(ServerConfigurationTest, ReadsKeysWithoutRegardToCaseAndDropsTrailingSlashes) {
    // Section names and key names differ in case from one another ("server" and "NETWORK", "API"
    // and "Website"), yet all are read.
    folder.WriteFile("tessarine.ini",
                     "[server]\nAPI=https://vault.example.com/base/\nWebsite=https://example.com\n"
                     "[NETWORK]\nConnectTimeout=3\nstalltimeout=2\n");
    const auto configuration = TServerConfiguration::Current();
    // The trailing '/' after "base" is dropped, so the appended "/api/v1/sync.php" does not double
    // the slash.
    EXPECT_EQ(configuration.Api, "https://vault.example.com/base");
    EXPECT_EQ(configuration.ApiUrl("/api/v1/sync.php"), "https://vault.example.com/base/api/v1/sync.php");
    // Only the address loses its slash; the slash at the end of the path is kept.
    EXPECT_EQ(configuration.WebsiteUrl("/signup/"), "https://example.com/signup/");
    EXPECT_EQ(configuration.ConnectTimeout, 3);
    EXPECT_EQ(configuration.StallTimeout, 2);
}

TEST_F(ServerConfigurationTest, TimeOutsThatAreNotWholePositiveSecondsKeepTheDefaults) {
    // Zero, signs, fractions, letters and empty text are all rejected. "00" is rejected too,
    // because its value is zero.
    for (const char* value : {"0", "-5", "abc", "1.5", "", "+3", "00"}) {
        folder.WriteFile("tessarine.ini", std::string("[Network]\nconnecttimeout=") + value +
                                              "\nstalltimeout=" + value + "\n");
        const auto configuration = TServerConfiguration::Current();
        EXPECT_EQ(configuration.ConnectTimeout, 15) << value;
        EXPECT_EQ(configuration.StallTimeout, 60) << value;
    }
}

TEST_F(ServerConfigurationTest, LongTimeOutsAreCutToOneDay) {
    // Beyond about 24 days the milliseconds overflow, which used to switch the limit off.
    const std::pair<const char*, int> cases[] = {{"86400", 86400},
                                                 {"86401", 86400},
                                                 {"3000000", 86400},
                                                 {"99999999999", 86400},
                                                 {"000000000000000000007", 7},
                                                 {"123456789012345678901234567890", 86400}};
    for (const auto& [value, expected] : cases) {
        folder.WriteFile("tessarine.ini", std::string("[Network]\nconnecttimeout=") + value +
                                              "\nstalltimeout=" + value + "\n");
        const auto configuration = TServerConfiguration::Current();
        EXPECT_EQ(configuration.ConnectTimeout, expected) << value;
        EXPECT_EQ(configuration.StallTimeout, expected) << value;
    }
}

TEST_F(ServerConfigurationTest, EnvironmentOverridesTheAddresses) {
    // The override's trailing slash is dropped, as a slash in the file would be.
    ScopedEnvironment apiOverride("TESSARINE_API", "http://127.0.0.1:9999/");
    ScopedEnvironment websiteOverride("TESSARINE_WEBSITE", "http://web.example.com");
    const auto configuration = TServerConfiguration::Current();
    EXPECT_EQ(configuration.Api, "http://127.0.0.1:9999");
    EXPECT_EQ(configuration.Website, "http://web.example.com");
}

} // namespace
