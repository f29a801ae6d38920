/*
 * Reads a group's schema file and turns each object of its "fields" list into a TField, in file
 * order.
 */
#include "model/Field.h"

#include "base/Runtime.h"
#include "base/JSON.h"
#include "model/Schema.h"

std::vector<TField> TField::LoadFields(const std::string& name) {
    const std::string path = Runtime().SchemasFolder + name + ".txt";
    const auto schema = TSchema::ReadFile(path);

    std::vector<const TlkJSONobject*> objects;
    try {
        // A "fields" member of the wrong type comes out of ObjectsOf as EInvalidCast, which the
        // handler below turns into ESchemaError.
        objects = schema->ObjectsOf("fields");
    } catch (const EInvalidCast&) {
        // Named with its file: a schema is edited by hand, so say where to look.
        throw ESchemaError("Schema file \"" + path +
                           "\" has a \"fields\" member that is not a list of objects");
    }
    std::vector<TField> fields;
    fields.reserve(objects.size());
    for (const TlkJSONobject* object : objects) {
        TField& field = fields.emplace_back();
        field.FieldName = object->TextOf("fieldname");
        field.Title = object->TextOf("title");
        field.DataType = object->TextOf("datatype");
        field.Placeholder = object->TextOf("placeholder");
        // Range-checked, so a tag outside 32 bits raises ESchemaError instead of wrapping.
        field.Tag = TSchema::ReadInt32(*object, "tag", path);
    }
    return fields;
}
