/*
 * Builds a throwaway program folder for one test and points the global application context at it.
 * Key cost is lowered first, so every key derived later in the process uses the cheap cost. The
 * installed data entries are copied when they exist, and the template database is copied as
 * tn.sqlite. The context is then reset, aimed at the folder and made to open the database, in that
 * order. Destruction resets the context before deleting the files it used.
 */
#include "support/ProgramFolder.h"

#include "session/ApplicationContext.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

ProgramFolder::ProgramFolder() {
    TMasterKey::SetCostForNewKeys(TestKeyCost);
    std::string pattern = (fs::temp_directory_path() / "tessarine-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern + "/";

    const fs::path installed = TESSARINE_PROGRAM_DIR;
    for (const char* entry : {"schemas", "languages", "images", "setting.txt", "tessarine.ini"}) {
        // Recursive copy handles both folders such as schemas and single files; a missing entry is
        // skipped, not an error.
        if (fs::exists(installed / entry))
            fs::copy(installed / entry, path_ + entry, fs::copy_options::recursive);
    }
    fs::copy_file(TESSARINE_TEMPLATE_DB, path_ + "tn.sqlite");

    // Reset comes first so state from an earlier test's folder cannot leak into this one.
    Context().Reset();
    Context().SetFolders(path_);
    Context().OpenDatabase();
}

ProgramFolder::~ProgramFolder() {
    // The context is reset before the folder goes, so it no longer refers to files that are about
    // to be deleted.
    Context().Reset();
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void ProgramFolder::WriteFile(const std::string& relative, const std::string& content) const {
    // Unlike TemporaryFolder, this creates any missing parent folders, so nested paths can be
    // written directly.
    fs::create_directories(fs::path(path_ + relative).parent_path());
    std::ofstream out(path_ + relative, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string ProgramFolder::ReadFile(const std::string& relative) const {
    std::ifstream in(path_ + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
