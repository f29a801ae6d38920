/*
 * Converts a settings document between JSON text and a tree of pages, sections and items, and
 * keeps it per account in the setting table, encrypted with the given key. Load and Save work with
 * the database. LoadOrDefault falls back to the installed default document when nothing usable is
 * stored, and Save chooses between UPDATE and INSERT through Exists.
 */
#include "model/Setting.h"

#include "base/Runtime.h"
#include "base/JSON.h"
#include "base/SQLiteDatabase.h"
#include "base/TextFile.h"
#include "security/Encryptor.h"

TSetting::TSetting(std::string_view jsonText) {
    const auto root = TlkJSON::DecodeObject(jsonText);
    if (!root)
        throw ESettingError("The settings document is not a JSON object");
    for (const TlkJSONobject* pageObject : root->ObjectsOf("pages")) {
        TSettingPage& page = Pages.emplace_back();
        page.Title = pageObject->TextOf("title");
        for (const TlkJSONobject* sectionObject : pageObject->ObjectsOf("sections")) {
            TSettingSection& section = page.Sections.emplace_back();
            section.Header = sectionObject->TextOf("header");
            section.Footer = sectionObject->TextOf("footer");
            for (const TlkJSONobject* itemObject : sectionObject->ObjectsOf("items")) {
                TSettingItem& item = section.Items.emplace_back();
                item.Name = itemObject->TextOf("name");
                item.Title = itemObject->TextOf("title");
                // Unknown input-type texts become Switch here, so reading a document and writing
                // it back turns such texts into "switch".
                item.InputType = TSettingItem::InputTypeCode(itemObject->TextOf("inputtype"));
                item.Value = itemObject->TextOf("defaultvalue");
            }
        }
    }
}

std::string TSetting::ToJSONText() const {
    // Each list is filled before it is moved into its parent, so the tree is put together from the
    // items upward.
    TlkJSONobject root;
    auto pages = std::make_unique<TlkJSONlist>();
    for (const TSettingPage& page : Pages) {
        auto pageObject = std::make_unique<TlkJSONobject>();
        pageObject->PutText("title", page.Title);
        auto sections = std::make_unique<TlkJSONlist>();
        for (const TSettingSection& section : page.Sections) {
            auto sectionObject = std::make_unique<TlkJSONobject>();
            sectionObject->PutText("header", section.Header);
            sectionObject->PutText("footer", section.Footer);
            auto items = std::make_unique<TlkJSONlist>();
            for (const TSettingItem& item : section.Items) {
                auto itemObject = std::make_unique<TlkJSONobject>();
                itemObject->PutText("name", item.Name);
                itemObject->PutText("title", item.Title);
                itemObject->PutText("inputtype", TSettingItem::InputTypeText(item.InputType));
                itemObject->PutText("defaultvalue", item.Value);
                items->Append(std::move(itemObject));
            }
            sectionObject->Put("items", std::move(items));
            sections->Append(std::move(sectionObject));
        }
        pageObject->Put("sections", std::move(sections));
        pages->Append(std::move(pageObject));
    }
    root.Put("pages", std::move(pages));
    return TlkJSON::Encode(root);
}

std::unique_ptr<TSetting> TSetting::Load(int32_t userId, const std::string& key) {
    const auto row = Runtime().OpenedDatabase().QueryFirstRow("SELECT * FROM setting WHERE userid = ?", {int64_t{userId}});
    if (!row)
        return nullptr;
    // Decryption and parsing can both raise, so a row whose text does not decrypt or parse gives
    // an exception here, not a null result.
    return std::make_unique<TSetting>(TEncryptor::Decrypt(row->Value("valuejson"), key));
}

bool TSetting::Exists(int32_t userId, const std::string& /*key*/) {
    // A row is enough: Save must be able to replace a stored document that no longer reads.
    return Runtime().OpenedDatabase().QueryFirstRow("SELECT * FROM setting WHERE userid = ?", {int64_t{userId}}).has_value();
}

std::unique_ptr<TSetting> TSetting::LoadDefault() {
    return std::make_unique<TSetting>(TTextFile::Read(Runtime().ApplicationFolder + "setting.txt"));
}

std::unique_ptr<TSetting> TSetting::LoadOrDefault(int32_t userId, const std::string& key) {
    std::unique_ptr<TSetting> stored;
    try {
        // Only these decryption, reading and parsing errors are treated as an unreadable document;
        // any other exception passes on to the caller.
        stored = Load(userId, key);
    } catch (const ESettingError&) {
    } catch (const EAESError&) {
    } catch (const EReadError&) {
    } catch (const EInvalidCast&) {
    }
    // A stored document with no pages also counts as absent, so an empty "pages" list never takes
    // the place of the defaults.
    if (stored && !stored->Pages.empty())
        return stored;
    return LoadDefault();
}

void TSetting::Save(const TSetting& setting, int32_t userId, const std::string& key) {
    // Encryption happens before the row is looked up, so if encryption fails the stored row is
    // left as it was.
    const std::string valueJson = TEncryptor::Encrypt(setting.ToJSONText(), key);
    if (Exists(userId, key))
        Runtime().OpenedDatabase().Execute("UPDATE setting SET valuejson=? WHERE userid=?", {valueJson, int64_t{userId}});
    else
        Runtime().OpenedDatabase().Execute("INSERT INTO setting (valuejson, userid) VALUES (?, ?)",
                           {valueJson, int64_t{userId}});
}
