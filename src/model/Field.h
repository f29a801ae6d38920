#pragma once
// One field of a credential group's schema: the key under which a credential stores the value,
// its label and the kind of editor it gets.

#include <cstdint>
#include <string>
#include <vector>

class TField {
public:
    std::string FieldName;
    std::string Title;
    std::string DataType;
    std::string Placeholder;
    int32_t Tag = 0;

    // The fields of the schema file SchemasFolder + name + ".txt", in file order. Raises
    // EFOpenError for a missing file and ESchemaError for a file that is not a JSON object or
    // whose "fields" is not a list of objects.
    static std::vector<TField> LoadFields(const std::string& name);
};
