#pragma once
// The schema of a credential group: the fields its credentials have, in display order. Schema
// files are read afresh on every call, so a file changed while the program runs takes effect at
// the next call.

#include "base/Errors.h"
#include "model/Field.h"

#include <memory>
#include <string>
#include <vector>

class TlkJSONobject;

// A schema file that is not a JSON object, or whose members do not have the expected shape. The
// text names the file.
class ESchemaError : public Exception {
public:
    using Exception::Exception;
};

class TSchema {
public:
    std::string Name;
    std::vector<TField> Fields;

    // The schema of the group named name (the file SchemasFolder + name + ".txt").
    static std::unique_ptr<TSchema> Load(const std::string& name);

    // Reads a schema file and parses it as one JSON object. Raises EFOpenError when the file
    // cannot be read and ESchemaError when its text is not a JSON object.
    static std::unique_ptr<TlkJSONobject> ReadFile(const std::string& path);
    // A member read as a 32-bit integer; ESchemaError naming the file when it does not fit.
    static int32_t ReadInt32(const TlkJSONobject& object, const char* member, const std::string& path);
};
