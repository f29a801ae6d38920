// Reads arbitrary bytes as the account server reads a request: as a form body, and its
// "param", "device" and "lastsynctime" fields (and the bytes themselves as a change list).
// Whatever is read must survive the way back: a form written again with the program's encoding
// reads as the same fields, and an accepted change list written as a sync reply reads back with
// the same credentials.
#include "base/JSON.h"
#include "net/FormEncoding.h"
#include "server/ChangeList.h"
#include "server/FormFields.h"
#include "server/JsonText.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

void CheckChangeList(std::string_view param) {
    const TChangeList list = ParseChangeList(param);
    Require(list.Valid != !list.Error.empty());
    if (!list.Valid)
        return;
    TJsonText reply;
    reply.BeginObject().Member("successful", 1).Key("credentials").BeginArray();
    for (const auto& record : list.Credentials) {
        Require(!record.UniqueId.empty() && record.UniqueId.size() <= kMaxCredentialIdBytes);
        Require(record.Status == 0 || record.Status == 1);
        WriteCredential(reply, record);
    }
    reply.EndArray().EndObject();

    const auto read = TlkJSON::DecodeObject(reply.Text());
    Require(read != nullptr);
    const TlkJSONlist* credentials = read->ListOf("credentials");
    Require(credentials && credentials->Count() == static_cast<int>(list.Credentials.size()));
    for (int i = 0; i < credentials->Count(); ++i) {
        const TlkJSONobject& item = *credentials->ObjectAt(i);
        const auto& record = list.Credentials[static_cast<size_t>(i)];
        Require(item.TextOf("uniqueid") == record.UniqueId);
        Require(item.IntegerOf("groupid") == record.GroupId);
        Require(item.IntegerOf("modificationtime") == record.ModificationTime);
        Require(TlkJSON::Encode(*item.Field("valuejson")) == record.ValueJson);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    CheckChangeList(text);

    const auto form = TFormFields::Parse(text);
    if (!form)
        return 0;
    static const char* const names[] = {"email", "masterpassword", "lastsynctime",
                                        "param", "device",         "secretkey"};
    std::string again;
    for (const char* name : names) {
        if (const std::string* value = form->Find(name)) {
            if (!again.empty())
                again += '&';
            again.append(name).append("=").append(TFormBody::Encode(*value));
        }
    }
    const auto reread = TFormFields::Parse(again);
    Require(reread.has_value());
    for (const char* name : names)
        Require(reread->Value(name) == form->Value(name) && reread->Has(name) == form->Has(name));

    if (const std::string* param = form->Find("param"))
        CheckChangeList(*param);
    if (const auto device = ParseDevice(form->Value("device")))
        Require(device->LastSyncTime == 0);
    if (const auto time = ParseUnixSeconds(form->Value("lastsynctime")))
        Require(*time > -1000000000000000 && *time < 1000000000000000);
    return 0;
}
