#pragma once
// The versions of the program that last brought stored data up to date: once for the
// installation ("globalapplicationinfo.ini" beside the program) and once per account (the table
// "applicationinfo").

#include <string>

class TApplicationInfo {
public:
    TApplicationInfo();

    std::string GlobalVersion;
    std::string ApplicationVersion;
    std::string UserVersion;

    // The stored global version; empty when the file, the section or the key is missing.
    std::string GetGlobalVersion();
    // The running program's version, "1.8.2".
    std::string GetApplicationVersion() const;
    // The signed-in account's version; the running version when it has none.
    std::string GetUserVersion();
    // Raises EIniFileException when the file cannot be written.
    void SetGlobalVersion(const std::string& version);
    // Writes the signed-in account's version, inserting its row when there is none.
    void SetUserVersion(const std::string& version);
};
