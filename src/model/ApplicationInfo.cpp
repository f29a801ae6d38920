/*
 * Keeps two version strings: one for the installation in an INI file in the application folder,
 * and one per signed-in account in the table applicationinfo. The getters also copy what they read
 * into the public fields.
 */
#include "model/ApplicationInfo.h"

#include "base/Runtime.h"
#include "base/Errors.h"
#include "base/IniFile.h"
#include "base/SQLiteDatabase.h"
#include "model/User.h"

namespace {

constexpr const char* Section = "Application Info";
constexpr const char* Key = "globalversion";

std::string GlobalVersionFile() {
    return Runtime().ApplicationFolder + "globalapplicationinfo.ini";
}


// Throws Exception when no one is signed in, so both account methods fail before touching the
// database.
int64_t SignedInUserId() {
    const auto id = Runtime().SignedInUserId();
    if (!id)
        throw Exception("No user is signed in");
    return *id;
}

} // namespace

TApplicationInfo::TApplicationInfo() : ApplicationVersion("1.8.2") {}

// Reads the file anew on every call and overwrites the field. SetGlobalVersion does not update
// GlobalVersion, so the field changes only here.
std::string TApplicationInfo::GetGlobalVersion() {
    GlobalVersion = TIniFile(GlobalVersionFile()).ReadString(Section, Key, "");
    return GlobalVersion;
}

std::string TApplicationInfo::GetApplicationVersion() const {
    return ApplicationVersion;
}

std::string TApplicationInfo::GetUserVersion() {
    const auto row =
        Runtime().OpenedDatabase().QueryFirstRow("SELECT version FROM applicationinfo WHERE userid = ?", {SignedInUserId()});
    // A missing row and a stored empty version both fall back to ApplicationVersion.
    UserVersion = row ? row->Value("version") : std::string();
    if (UserVersion.empty())
        UserVersion = ApplicationVersion;
    return UserVersion;
}

void TApplicationInfo::SetGlobalVersion(const std::string& version) {
    TIniFile(GlobalVersionFile()).WriteString(Section, Key, version);
}

void TApplicationInfo::SetUserVersion(const std::string& version) {
    const int64_t userId = SignedInUserId();
    TSQLiteDatabase& database = Runtime().OpenedDatabase();
    // Queries first and then updates or inserts, so an account that already has a row gets it
    // changed rather than a second row added.
    if (database.QueryFirstRow("SELECT version FROM applicationinfo WHERE userid=?", {userId}))
        database.Execute("UPDATE applicationinfo SET version=? WHERE userid=?", {version, userId});
    else
        database.Execute("INSERT INTO applicationinfo (userid, version) VALUES (?, ?)", {userId, version});
}
