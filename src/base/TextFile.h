#pragma once
// Whole-file reads and writes of the small text files beside the program (schema files, the
// default settings, the preference file), with the platform's file errors.

#include <string>
#include <string_view>

class TTextFile {
public:
    // The file's bytes as they are. Raises EFOpenError "Cannot open file "<path>". <reason>"
    // when the file cannot be read (missing, a folder, no permission).
    static std::string Read(const std::string& path);
    // Replaces the file's content. Raises EFOpenError "Cannot create file "<path>". <reason>"
    // when it cannot be written.
    static void Write(const std::string& path, std::string_view text);
};
