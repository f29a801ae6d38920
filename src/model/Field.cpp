#include "model/Field.h"

#include "base/Runtime.h"
#include "base/JSON.h"
#include "model/Schema.h"

std::vector<TField> TField::LoadFields(const std::string& name) {
    const std::string path = Runtime().SchemasFolder + name + ".txt";
    const auto schema = TSchema::ReadFile(path);

    std::vector<TField> fields;
    const TlkJSONbase* list = schema->Field("fields");
    if (!list)
        return fields;
    if (list->SelfType() != TlkJSONtypes::jsList)
        throw ESchemaError("Schema file \"" + path +
                           "\" has a \"fields\" member that is not a list of objects");
    fields.reserve(static_cast<size_t>(list->Count()));
    for (int i = 0; i < list->Count(); ++i) {
        const TlkJSONbase* element = list->Child(i);
        if (element->SelfType() != TlkJSONtypes::jsObject)
            throw ESchemaError("Schema file \"" + path +
                               "\" has a \"fields\" member that is not a list of objects");
        const auto& object = static_cast<const TlkJSONobject&>(*element);
        TField& field = fields.emplace_back();
        field.FieldName = object.TextOf("fieldname");
        field.Title = object.TextOf("title");
        field.DataType = object.TextOf("datatype");
        field.Placeholder = object.TextOf("placeholder");
        field.Tag = TSchema::ReadInt32(object, "tag", path);
    }
    return fields;
}
