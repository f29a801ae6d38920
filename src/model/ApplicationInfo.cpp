#include "model/ApplicationInfo.h"

#include "app/ApplicationContext.h"
#include "model/Errors.h"
#include "model/IniFile.h"
#include "model/SQLiteDatabase.h"
#include "model/User.h"

namespace {

constexpr const char* Section = "Application Info";
constexpr const char* Key = "globalversion";

std::string GlobalVersionFile() {
    return Context().ApplicationFolder + "globalapplicationinfo.ini";
}

TSQLiteDatabase& Database() {
    if (!Context().Database)
        throw Exception("The database is not open");
    return *Context().Database;
}

int64_t SignedInUserId() {
    if (!Context().CurrentUser)
        throw Exception("No user is signed in");
    return Context().CurrentUser->UniqueId;
}

} // namespace

TApplicationInfo::TApplicationInfo() : ApplicationVersion("1.8.2") {}

std::string TApplicationInfo::GetGlobalVersion() {
    GlobalVersion = TIniFile(GlobalVersionFile()).ReadString(Section, Key, "");
    return GlobalVersion;
}

std::string TApplicationInfo::GetApplicationVersion() const {
    return ApplicationVersion;
}

std::string TApplicationInfo::GetUserVersion() {
    const auto row =
        Database().QueryFirstRow("SELECT version FROM applicationinfo WHERE userid = ?", {SignedInUserId()});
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
    TSQLiteDatabase& database = Database();
    if (database.QueryFirstRow("SELECT version FROM applicationinfo WHERE userid=?", {userId}))
        database.Execute("UPDATE applicationinfo SET version=? WHERE userid=?", {version, userId});
    else
        database.Execute("INSERT INTO applicationinfo (userid, version) VALUES (?, ?)", {userId, version});
}
