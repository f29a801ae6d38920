/*
 * Gives each test an empty temporary folder and removes it, with everything inside, when the
 * object is destroyed. Path and File return names under the folder, and WriteFile and ReadFile
 * handle whole files in binary mode, relative to it.
 */
#pragma once
// An empty temporary folder for one test, removed with its content when the test ends.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessarine-tmp-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        // The trailing slash lets File and the read and write helpers join relative names by
        // simple concatenation.
        path_ = pattern + "/";
    }
    ~TemporaryFolder() {
        // Removal errors are swallowed so that a destructor never throws during test teardown.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // The folder, ending with "/".
    const std::string& Path() const { return path_; }
    std::string File(const std::string& relative) const { return path_ + relative; }

    void WriteFile(const std::string& relative, const std::string& content) const {
        // Parent folders are not created here, so a nested path needs its folder made first; an
        // existing file is truncated.
        std::ofstream out(path_ + relative, std::ios::binary | std::ios::trunc);
        out << content;
    }
    std::string ReadFile(const std::string& relative) const {
        std::ifstream in(path_ + relative, std::ios::binary);
        std::ostringstream text;
        // When the file cannot be opened, nothing is copied and an empty string comes back.
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string path_;
};
