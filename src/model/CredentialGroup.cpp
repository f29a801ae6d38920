#include "model/CredentialGroup.h"

#include "base/Runtime.h"
#include "base/JSON.h"
#include "model/Schema.h"

#include <algorithm>
#include <dirent.h>
#include <filesystem>

namespace {

struct TDirectory {
    explicit TDirectory(const std::string& path) : Handle(::opendir(path.c_str())) {}
    ~TDirectory() {
        if (Handle)
            ::closedir(Handle);
    }
    TDirectory(const TDirectory&) = delete;
    TDirectory& operator=(const TDirectory&) = delete;
    DIR* Handle;
};

bool HasTextExtension(std::string_view name) {
    return name.size() >= 4 && name.ends_with(".txt");
}

// The names of the schema files in the order of their names' bytes. The folder's own listing
// order is no order on Linux (ext4 lists by hash), and the group list and the choice between two
// files declaring the same identifier must not change from one machine to the next.
std::vector<std::string> ListSchemaFiles(const std::string& folder) {
    std::vector<std::string> names;
    TDirectory directory(folder);
    if (!directory.Handle)
        return names;
    while (const dirent* entry = ::readdir(directory.Handle)) {
        const std::string_view name = entry->d_name;
        if (!HasTextExtension(name))
            continue;
        bool folderEntry = entry->d_type == DT_DIR;
        // Links and file systems that do not report the type need a look at the entry itself.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            std::error_code error;
            folderEntry = std::filesystem::is_directory(folder + std::string(name), error);
        }
        if (!folderEntry)
            names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string SchemasFolder() {
    std::string folder = Runtime().SchemasFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

std::vector<std::unique_ptr<TCredentialGroup>> TCredentialGroup::LoadAll() {
    const std::string folder = SchemasFolder();
    std::vector<std::unique_ptr<TCredentialGroup>> groups;
    for (const std::string& name : ListSchemaFiles(folder)) {
        const std::string path = folder + name;
        const auto object = TSchema::ReadFile(path);
        auto group = std::make_unique<TCredentialGroup>();
        group->UniqueId = TSchema::ReadInt32(*object, "uniqueid", path);
        group->GroupName = object->TextOf("groupname");
        group->Icon = object->TextOf("icon");
        group->Title = object->TextOf("title");
        group->Version = object->NumberOf("version");
        groups.push_back(std::move(group));
    }
    return groups;
}

std::unique_ptr<TCredentialGroup> TCredentialGroup::FindById(int32_t id) {
    for (auto& group : LoadAll()) {
        if (group->UniqueId == id)
            return std::move(group);
    }
    return nullptr;
}

std::unique_ptr<TSchema> TCredentialGroup::GetSchema() const {
    return TSchema::Load(GroupName);
}
