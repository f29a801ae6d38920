#pragma once
// A credential group (logins, cards, notes...), defined by one schema file in SchemasFolder.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TSchema;

class TCredentialGroup {
public:
    int32_t UniqueId = 0;
    std::string GroupName;
    std::string Title;
    std::string Icon;
    double Version = 0;

    // One group per "*.txt" file directly in SchemasFolder, in the byte order of the file names
    // (the same list on every machine). Folders are skipped; a missing or empty folder gives an
    // empty list.
    static std::vector<std::unique_ptr<TCredentialGroup>> LoadAll();
    // A copy of the first group of LoadAll() with this identifier, or nothing.
    static std::unique_ptr<TCredentialGroup> FindById(int32_t id);

    // The schema whose file is named after GroupName.
    std::unique_ptr<TSchema> GetSchema() const;
};
