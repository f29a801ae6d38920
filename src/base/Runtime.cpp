/*
 * Keeps the current runtime in one function-local pointer. MakeCurrent sets it and the destructor
 * hands it back to the previous runtime, while Runtime() falls back to a standalone instance when
 * none is set. Around that sit the folder layout under the application folder, the opening of the
 * database, and a clock that tests may replace. The clock's time is turned into Unix seconds
 * shifted by the server offset.
 */
#include "base/Runtime.h"

#include "base/Errors.h"
#include "base/SQLiteDatabase.h"

#include <chrono>
#include <filesystem>

namespace {

TRuntime*& CurrentRuntime() {
    static TRuntime* current = nullptr;
    return current;
}

} // namespace

TRuntime::TRuntime() = default;

TRuntime::~TRuntime() {
    // A runtime made current for a while (a test's own context) hands back to the one before it.
    if (CurrentRuntime() == this)
        CurrentRuntime() = previous_;
}

void TRuntime::MakeCurrent() {
    // Only a different runtime is remembered as the previous one, so calling MakeCurrent twice on
    // the same runtime never makes it its own predecessor.
    if (CurrentRuntime() != this)
        previous_ = CurrentRuntime();
    CurrentRuntime() = this;
}

void TRuntime::SetFolders(const std::string& applicationFolder) {
    ApplicationFolder = applicationFolder;
    // An empty path gets the slash too, so "" becomes "/" and "/opt/app" becomes "/opt/app/".
    if (ApplicationFolder.empty() || ApplicationFolder.back() != '/')
        ApplicationFolder += '/';
    ImagesFolder = ApplicationFolder + "images/";
    SchemasFolder = ApplicationFolder + "schemas/";
    LanguagesFolder = ApplicationFolder + "languages/";
    DatabasePath = ApplicationFolder + "tn.sqlite";
}

void TRuntime::OpenDatabase() { Database = std::make_unique<TSQLiteDatabase>(DatabasePath); }

TSQLiteDatabase& TRuntime::OpenedDatabase() const {
    if (!Database)
        throw Exception("The database is not open");
    return *Database;
}

void TRuntime::Reset() {
    Database.reset();
    ApplicationFolder.clear();
    ImagesFolder.clear();
    SchemasFolder.clear();
    LanguagesFolder.clear();
    DatabasePath.clear();
    ServerTimeOffset = 0;
    clock_ = nullptr;
}

std::optional<int64_t> TRuntime::SignedInUserId() const { return std::nullopt; }

TDateTime TRuntime::UtcNow() const {
    if (clock_)
        return clock_();
    using namespace std::chrono;
    const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
    // The result counts days, with the Unix epoch at 25569.0, so a clock 86400 seconds past the
    // epoch gives 25570.0.
    return seconds / 86400.0 + 25569.0;
}

void TRuntime::SetClock(std::function<TDateTime()> clock) { clock_ = std::move(clock); }

int32_t TRuntime::AdjustedUnixNow() const {
    // The low 32 bits of the local clock, then the offset, as a signed 32-bit sum.
    const auto local = static_cast<uint32_t>(DateTimeToUnix(UtcNow()));
    // The sum is taken in uint32, where wrapping is defined: an offset of -5 becomes 4294967291,
    // and the addition wraps round to the local value minus 5.
    return static_cast<int32_t>(local + static_cast<uint32_t>(ServerTimeOffset));
}

TDateTime TRuntime::AdjustedNow() const { return UnixToDateTime(AdjustedUnixNow()); }

TRuntime& Runtime() {
    if (TRuntime* current = CurrentRuntime())
        return *current;
    static TRuntime standalone;
    return standalone;
}

std::string ExecutableFolder() {
    std::error_code error;
    // The link is read through /proc, so when it cannot be read the working directory is used,
    // which need not be the executable's folder.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::filesystem::current_path().string() + "/";
    std::string folder = exe.parent_path().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}
