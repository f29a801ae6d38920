/*
 * Holds the program's folders, database, current user, server time offset and a replaceable clock
 * in one process-wide context reached through Context(). SetFolders derives every path from the
 * program folder and must come before OpenDatabase, which opens the file at DatabasePath. Reset
 * empties all of it. Times are TDateTime day counts, and the adjusted times add the server offset
 * in Unix seconds.
 */
#include "app/ApplicationContext.h"

#include "model/SQLiteDatabase.h"
#include "model/User.h"
#include "security/Converter.h"

#include <chrono>
#include <filesystem>

TApplicationContext::TApplicationContext() = default;
TApplicationContext::~TApplicationContext() = default;

void TApplicationContext::SetFolders(const std::string& applicationFolder) {
    ApplicationFolder = applicationFolder;
    // Appends the missing slash: "/opt/tn" becomes "/opt/tn/", and an empty folder becomes "/",
    // giving "/tn.sqlite".
    if (ApplicationFolder.empty() || ApplicationFolder.back() != '/')
        ApplicationFolder += '/';
    ImagesFolder = ApplicationFolder + "images/";
    SchemasFolder = ApplicationFolder + "schemas/";
    LanguagesFolder = ApplicationFolder + "languages/";
    DatabasePath = ApplicationFolder + "tn.sqlite";
}

void TApplicationContext::OpenDatabase() { Database = std::make_unique<TSQLiteDatabase>(DatabasePath); }

void TApplicationContext::Reset() {
    // The current user is dropped before the database it may refer to.
    CurrentUser.reset();
    Database.reset();
    ApplicationFolder.clear();
    ImagesFolder.clear();
    SchemasFolder.clear();
    LanguagesFolder.clear();
    DatabasePath.clear();
    ServerTimeOffset = 0;
    clock_ = nullptr;
}

TDateTime TApplicationContext::UtcNow() const {
    // A clock set through SetClock replaces system time entirely.
    if (clock_)
        return clock_();
    using namespace std::chrono;
    const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
    // Seconds become days plus 25569: 43200 seconds past the Unix epoch give 0.5 + 25569 =
    // 25569.5.
    return seconds / 86400.0 + 25569.0;
}

void TApplicationContext::SetClock(std::function<TDateTime()> clock) { clock_ = std::move(clock); }

int32_t TApplicationContext::AdjustedUnixNow() const {
    // The low 32 bits of the local clock, then the offset, as a signed 32-bit sum.
    const auto local = static_cast<uint32_t>(TConverter::DateTimeToUnix(UtcNow()));
    // Unsigned addition wraps, so a negative offset subtracts: local 100 with offset -30 gives 70.
    return static_cast<int32_t>(local + static_cast<uint32_t>(ServerTimeOffset));
}

TDateTime TApplicationContext::AdjustedNow() const { return TConverter::UnixToDateTime(AdjustedUnixNow()); }

TApplicationContext& Context() {
    // Built on first use and shared by every caller for the rest of the process.
    static TApplicationContext context;
    return context;
}

std::string ExecutableFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // When /proc/self/exe cannot be read, the current working directory stands in for the
    // executable's folder.
    if (error)
        return std::filesystem::current_path().string() + "/";
    std::string folder = exe.parent_path().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}
