#pragma once
// Reading the JSON and number fields of the sync and done requests. Every element is checked
// before anything is stored: a request is taken whole or refused whole, and the reason names
// the first element that is wrong.

#include "server/AccountStore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TJsonText;

// Longest credential identifier accepted; the program's own are at most about 230 bytes.
constexpr size_t kMaxCredentialIdBytes = 1024;

struct TChangeList {
    bool Valid = false;
    std::string Error; // why it is not valid
    std::vector<TCredentialRecord> Credentials;
};

// The "param" text: a JSON array of objects with "uniqueid" (non-empty string), "groupid" (whole
// number), "valuejson" (array of objects with exactly one string member each),
// "modificationtime" (whole number) and "status" (0 or 1). ValueJson receives the array as the
// JSON model writes it.
TChangeList ParseChangeList(std::string_view param);

// One element of the "credentials" array of a sync reply: the members ParseChangeList reads, with
// ValueJson written as it is.
void WriteCredential(TJsonText& json, const TCredentialRecord& record);

// The "device" text of the done notice: a JSON object whose "name", "devicetype" and
// "serialnumber" are strings (a missing one reads as empty). Nothing when it is not such an object.
std::optional<TDeviceRecord> ParseDevice(std::string_view device);

// Unix seconds in decimal, as the program sends "lastsynctime": an optional "-", digits, and an
// optional fraction, which is dropped. Nothing for anything else.
std::optional<int64_t> ParseUnixSeconds(std::string_view text);
