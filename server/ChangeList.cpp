/*
 * Turns the texts of sync and done requests into records, and writes credentials back into a
 * reply. ParseChangeList checks the elements in order and stops at the first fault, leaving Valid
 * false and Credentials partly filled. ParseDevice and ParseUnixSeconds return nothing instead of
 * an error text. WriteCredential emits the same member names that ParseChangeList reads.
 */
#include "server/ChangeList.h"

#include "base/JSON.h"
#include "server/JsonText.h"

#include <cmath>

namespace {

// Whole numbers beyond 2^53 no longer survive a trip through a JSON double.
constexpr double kLargestWholeNumber = 9007199254740992.0;

// Accepts only a finite JSON number with no fractional part inside [low, high], and writes `value`
// only on success: 3.0 passes as 3, while 3.5 and 1e300 fail. The range check comes before the
// cast, so the conversion to int64_t cannot overflow.
bool IsWholeNumber(const TlkJSONbase* node, double low, double high, int64_t& value) {
    if (!node || node->SelfType() != TlkJSONtypes::jsNumber)
        return false;
    const double number = static_cast<const TlkJSONnumber*>(node)->Value;
    if (!std::isfinite(number) || number != std::trunc(number) || number < low || number > high)
        return false;
    value = static_cast<int64_t>(number);
    return true;
}

// Whether every element is an object of exactly one member with a string value.
bool IsValueList(const TlkJSONbase* node) {
    if (!node || node->SelfType() != TlkJSONtypes::jsList)
        return false;
    for (int i = 0; i < node->Count(); ++i) {
        const TlkJSONbase* item = node->Child(i);
        if (!item || item->SelfType() != TlkJSONtypes::jsObject || item->Count() != 1)
            return false;
        const TlkJSONbase* value = item->Child(0);
        if (!value || value->SelfType() != TlkJSONtypes::jsString)
            return false;
    }
    return true;
}

// Elements are numbered from 1 in the message, so index 0 reads as "credential 1 of the list …".
std::string ElementError(int index, const char* what) {
    return "credential " + std::to_string(index + 1) + " of the list " + what;
}

} // namespace

TChangeList ParseChangeList(std::string_view param) {
    TChangeList result;
    const auto list = TlkJSON::DecodeList(param);
    if (!list) {
        result.Error = "the list of changes is not a JSON array";
        return result;
    }
    result.Credentials.reserve(static_cast<size_t>(list->Count()));
    for (int i = 0; i < list->Count(); ++i) {
        const TlkJSONbase* node = list->Child(i);
        if (!node || node->SelfType() != TlkJSONtypes::jsObject) {
            result.Error = ElementError(i, "is not an object");
            return result;
        }
        const auto& item = static_cast<const TlkJSONobject&>(*node);
        TCredentialRecord record;

        const TlkJSONbase* uniqueId = item.Field("uniqueid");
        if (!uniqueId || uniqueId->SelfType() != TlkJSONtypes::jsString) {
            result.Error = ElementError(i, "has no text \"uniqueid\"");
            return result;
        }
        record.UniqueId = static_cast<const TlkJSONstring*>(uniqueId)->Text();
        // The length is counted in bytes of the decoded text, so an identifier of 1024 bytes
        // passes and one of 1025 is refused.
        if (record.UniqueId.empty() || record.UniqueId.size() > kMaxCredentialIdBytes) {
            result.Error = ElementError(i, "has an empty or overlong \"uniqueid\"");
            return result;
        }
        // The group number must fit a signed 32-bit value. Modification times may use the whole
        // ±2^53 range that a JSON double holds exactly.
        if (!IsWholeNumber(item.Field("groupid"), INT32_MIN, INT32_MAX, record.GroupId)) {
            result.Error = ElementError(i, "has no whole number \"groupid\"");
            return result;
        }
        const TlkJSONbase* values = item.Field("valuejson");
        if (!IsValueList(values)) {
            result.Error = ElementError(i, "has no \"valuejson\" array of one-member objects with texts");
            return result;
        }
        // The value array is encoded again, so the stored text follows the JSON model's layout,
        // not the client's spacing.
        record.ValueJson = TlkJSON::Encode(*values);
        if (!IsWholeNumber(item.Field("modificationtime"), -kLargestWholeNumber, kLargestWholeNumber,
                           record.ModificationTime)) {
            result.Error = ElementError(i, "has no whole number \"modificationtime\"");
            return result;
        }
        if (!IsWholeNumber(item.Field("status"), 0, 1, record.Status)) {
            result.Error = ElementError(i, "has a \"status\" other than 0 or 1");
            return result;
        }
        result.Credentials.push_back(std::move(record));
    }
    // Valid is set only after every element has passed.
    result.Valid = true;
    return result;
}

std::optional<TDeviceRecord> ParseDevice(std::string_view device) {
    const auto object = TlkJSON::DecodeObject(device);
    if (!object)
        return std::nullopt;
    TDeviceRecord record;
    // The two arrays pair up by index. A missing member leaves its field empty, but a member of
    // any type other than string rejects the whole device.
    std::string* targets[] = {&record.Name, &record.DeviceType, &record.SerialNumber};
    const char* names[] = {"name", "devicetype", "serialnumber"};
    for (int i = 0; i < 3; ++i) {
        const TlkJSONbase* member = object->Field(names[i]);
        if (!member)
            continue;
        if (member->SelfType() != TlkJSONtypes::jsString)
            return std::nullopt;
        *targets[i] = static_cast<const TlkJSONstring*>(member)->Text();
    }
    return record;
}

std::optional<int64_t> ParseUnixSeconds(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // Traces: "-12.9" gives -12, because the fraction is checked and then dropped, truncating
    // toward zero. "12." and ".5" give nothing, because the fraction or the whole part is empty. A
    // lone "-" leaves an empty whole part and fails too.
    const size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    if (point != std::string_view::npos) {
        const std::string_view fraction = text.substr(point + 1);
        if (fraction.empty())
            return std::nullopt;
        for (const char c : fraction) {
            if (c < '0' || c > '9')
                return std::nullopt;
        }
    }
    // 15 digits reach far beyond any date a client can mean and cannot overflow.
    if (whole.empty() || whole.size() > 15)
        return std::nullopt;
    int64_t value = 0;
    for (const char c : whole) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// ValueJson goes out raw, not quoted, because it already holds JSON text; the reply carries the
// array as ParseChangeList stored it.
void WriteCredential(TJsonText& json, const TCredentialRecord& record) {
    json.BeginObject()
        .Member("uniqueid", record.UniqueId)
        .Member("groupid", record.GroupId)
        .Key("valuejson")
        .Raw(record.ValueJson)
        .Member("modificationtime", record.ModificationTime)
        .Member("status", record.Status)
        .EndObject();
}
