#pragma once
// A small INI reader and writer: "[Section]" lines and "key=value" lines. Sections and keys
// match without regard to letter case. Writing a value rewrites the file at once and keeps
// every other line as it was.

#include "base/Errors.h"

#include <string>
#include <string_view>
#include <vector>

class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

class TIniFile {
public:
    // Reads the file if it exists; a missing or unreadable file reads as empty.
    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return fileName_; }
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue = {}) const;
    // Creates the file, the section or the key as needed. Raises EIniFileException when the
    // file cannot be written.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

private:
    std::string fileName_;
    std::vector<std::string> lines_;
};
