#pragma once
// A temporary copy of the program folder for one test: the installed data files (schemas,
// languages, default settings, configuration) and a fresh tn.sqlite. Creating it points the
// application context at it and opens the database; destroying it resets the context and
// removes the folder.

#include <gtest/gtest.h>

#include <string>

class ProgramFolder {
public:
    ProgramFolder();
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    // The folder, ending with "/".
    const std::string& Path() const { return path_; }
    std::string File(const std::string& relative) const { return path_ + relative; }
    void WriteFile(const std::string& relative, const std::string& content) const;
    std::string ReadFile(const std::string& relative) const;

private:
    std::string path_;
};

// A GoogleTest fixture that gives every test its own program folder.
class ProgramFolderTest : public ::testing::Test {
protected:
    ProgramFolder folder;
};
