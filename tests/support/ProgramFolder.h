#pragma once
// A temporary copy of the program folder for one test: the installed data files (schemas,
// languages, default settings, configuration) and a fresh tn.sqlite. Creating it points the
// application context at it and opens the database; destroying it resets the context and
// removes the folder.
//
// It also lowers the cost of the master password's key for the test process: the real cost
// takes a quarter of a second and 64 MiB per derivation, and the tests derive hundreds of keys.
// Stored rows record their cost, so a row written here opens at the same cost anywhere.

#include "security/MasterKey.h"

#include <gtest/gtest.h>

#include <string>

// 128 KiB, well under a millisecond.
constexpr TScryptCost TestKeyCost{.LogN = 10, .R = 1, .P = 1};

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
