#pragma once
// The one application context of the process: the folders of the installation, the database
// connection, the signed-in user and the account server's clock offset. The program fills it at
// start; tests fill it per fixture on a temporary program folder.

#include "model/DateTime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TSQLiteDatabase;
class TUser;

class TApplicationContext {
public:
    TApplicationContext();
    ~TApplicationContext();

    // Folder paths; each folder ends with "/". Computed by SetFolders and not changed after.
    std::string ApplicationFolder;
    std::string ImagesFolder;
    std::string SchemasFolder;
    std::string LanguagesFolder;
    std::string DatabasePath;

    // The one database connection, on DatabasePath.
    std::unique_ptr<TSQLiteDatabase> Database;
    // The signed-in account, or none.
    std::unique_ptr<TUser> CurrentUser;
    // Seconds to add to the local UTC clock to get the account server's clock.
    int32_t ServerTimeOffset = 0;

    // Sets ApplicationFolder (a "/" is added only when missing) and the folders inside it.
    void SetFolders(const std::string& applicationFolder);
    // Opens Database on DatabasePath.
    void OpenDatabase();
    // Releases the user and the database, and forgets the folders and the offset.
    void Reset();

    // The current UTC time; tests may replace the clock.
    TDateTime UtcNow() const;
    void SetClock(std::function<TDateTime()> clock);

    // The current UTC time as whole Unix seconds (low 32 bits) plus ServerTimeOffset.
    int32_t AdjustedUnixNow() const;
    TDateTime AdjustedNow() const;

private:
    std::function<TDateTime()> clock_;
};

// The process-wide context.
TApplicationContext& Context();

// The folder of the running executable, ending with "/".
std::string ExecutableFolder();
