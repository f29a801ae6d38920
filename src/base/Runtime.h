#pragma once
// What records and requests need from the running program: the folders of the installation, the
// one database connection, the clock and the account server's clock offset. The layers below the
// session reach these through Runtime(); the session's application context is the runtime of a
// program (it derives from TRuntime and makes itself current when created), so nothing below it
// has to know the context, the window or the command line.

#include "base/DateTime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class TSQLiteDatabase;

class TRuntime {
public:
    TRuntime();
    virtual ~TRuntime();
    TRuntime(const TRuntime&) = delete;
    TRuntime& operator=(const TRuntime&) = delete;

    // Folder paths; each folder ends with "/". Computed by SetFolders and not changed after.
    std::string ApplicationFolder;
    std::string ImagesFolder;
    std::string SchemasFolder;
    std::string LanguagesFolder;
    std::string DatabasePath;

    // The one database connection, on DatabasePath.
    std::unique_ptr<TSQLiteDatabase> Database;
    // Seconds to add to the local UTC clock to get the account server's clock.
    int32_t ServerTimeOffset = 0;

    // Sets ApplicationFolder (a "/" is added only when missing) and the folders inside it.
    void SetFolders(const std::string& applicationFolder);
    // Opens Database on DatabasePath.
    void OpenDatabase();
    // The open database; raises "The database is not open" when there is none.
    TSQLiteDatabase& OpenedDatabase() const;
    // Releases the database, and forgets the folders, the offset and a replaced clock.
    virtual void Reset();

    // The identifier of the signed-in account, when one is signed in.
    virtual std::optional<int64_t> SignedInUserId() const;

    // The current UTC time; tests may replace the clock.
    TDateTime UtcNow() const;
    void SetClock(std::function<TDateTime()> clock);

    // The current UTC time as whole Unix seconds (low 32 bits) plus ServerTimeOffset.
    int32_t AdjustedUnixNow() const;
    TDateTime AdjustedNow() const;

protected:
    // Makes this runtime the one Runtime() returns.
    void MakeCurrent();

private:
    std::function<TDateTime()> clock_;
    // The runtime that was current before this one was made current.
    TRuntime* previous_ = nullptr;
};

// The program's runtime: its application context once one exists, else a plain runtime (the
// account server and the tools that use records without a session).
TRuntime& Runtime();

// The folder of the running executable, ending with "/".
std::string ExecutableFolder();
