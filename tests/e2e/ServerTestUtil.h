#pragma once
// Reading the server's JSON replies and writing change lists, for the server's end-to-end tests.

#include "base/JSON.h"
#include "support/ServerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

inline int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The reply's JSON object; a failed test expectation and nothing when the exchange failed, the
// status is not 200 or the body is not an object.
inline std::unique_ptr<TlkJSONobject> JsonReply(const httplib::Result& result) {
    if (!result) {
        ADD_FAILURE() << "no reply: " << httplib::to_string(result.error());
        return nullptr;
    }
    EXPECT_EQ(result->status, 200) << result->body;
    auto json = TlkJSON::DecodeObject(result->body);
    EXPECT_TRUE(json) << "not a JSON object: " << result->body;
    return json;
}

using ValueList = std::vector<std::pair<std::string, std::string>>;

// One element of a change list, as the program writes it.
inline std::string CredentialJson(const std::string& uniqueId, int groupId, const ValueList& values,
                                  int64_t modificationTime, int status) {
    TlkJSONobject item;
    item.PutText("uniqueid", uniqueId);
    item.PutInteger("groupid", groupId);
    auto list = std::make_unique<TlkJSONlist>();
    for (const auto& [name, value] : values) {
        auto pair = std::make_unique<TlkJSONobject>();
        pair->PutText(name, value);
        list->Append(std::move(pair));
    }
    item.Put("valuejson", std::move(list));
    item.PutInteger("modificationtime", modificationTime);
    item.PutInteger("status", status);
    return TlkJSON::Encode(item);
}

inline std::string JsonArray(const std::vector<std::string>& items) {
    std::string text = "[";
    for (size_t i = 0; i < items.size(); ++i)
        text += (i ? "," : "") + items[i];
    return text + "]";
}

// The element of the reply's "credentials" with this identifier, or nothing.
inline const TlkJSONobject* FindCredential(const TlkJSONobject& reply, const std::string& uniqueId) {
    for (const TlkJSONobject* item : reply.ObjectsOf("credentials")) {
        if (item->TextOf("uniqueid") == uniqueId)
            return item;
    }
    return nullptr;
}

// The value list of a reply element as the JSON model writes it.
inline std::string ValueJsonOf(const TlkJSONobject& credential) {
    const TlkJSONbase* values = credential.Field("valuejson");
    return values ? TlkJSON::Encode(*values) : std::string();
}

inline std::string ValueListJson(const ValueList& values) {
    std::string text = CredentialJson("x", 0, values, 0, 0);
    auto item = TlkJSON::DecodeObject(text);
    return ValueJsonOf(*item);
}

inline const char* const kWrongCredentialsText = "The email address or master password is incorrect.";
inline const char* const kLimitText = "Too many failed attempts. Please wait 15 minutes and try again.";
inline const char* const kWrongKeyText =
    "This program is not allowed to use this server. Please use the Tessarine program.";
