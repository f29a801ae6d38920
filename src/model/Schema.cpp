/*
 * Loads schemas and offers shared helpers for reading a schema file and its integer members, with
 * errors that name the file.
 */
#include "model/Schema.h"

#include "base/JSON.h"
#include "base/TextFile.h"

#include <limits>

std::unique_ptr<TSchema> TSchema::Load(const std::string& name) {
    auto schema = std::make_unique<TSchema>();
    schema->Name = name;
    schema->Fields = TField::LoadFields(name);
    return schema;
}

std::unique_ptr<TlkJSONobject> TSchema::ReadFile(const std::string& path) {
    auto object = TlkJSON::DecodeObject(TTextFile::Read(path));
    if (!object)
        throw ESchemaError("Schema file \"" + path + "\" is not a valid JSON object");
    return object;
}

int32_t TSchema::ReadInt32(const TlkJSONobject& object, const char* member, const std::string& path) {
    const int64_t value = object.IntegerOf(member);
    // Checked before narrowing: a member of 3000000000 would otherwise wrap to a negative int32_t
    // instead of raising.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw ESchemaError("Schema file \"" + path + "\" has an out-of-range \"" + member + "\"");
    return static_cast<int32_t>(value);
}
