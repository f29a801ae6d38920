#include "net/ReplyReading.h"

#include "base/JSON.h"
#include "base/Runtime.h"
#include "security/Converter.h"
#include "model/Credential.h"
#include "model/CredentialGroup.h"
#include "net/HttpRequest.h"

#include <charconv>
#include <cmath>
#include <limits>

double IntegerPart(double value) {
    return std::trunc(value);
}

std::string IntegerText(double value) {
    return NumberText(IntegerPart(value));
}

std::string NumberText(double value) {
    if (value == 0)
        return "0";
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc())
        return std::to_string(value);
    return std::string(buffer, result.ptr);
}

bool IsSuccessful(const TlkJSONobject& reply) {
    return IntegerPart(reply.NumberOf("successful")) != 0;
}

namespace {

// "servertimestamp" when it is a positive time within the range the offset (32 bits) can reach
// from any local clock.
std::optional<double> ServerTimestamp(const TlkJSONobject& reply) {
    const double time = reply.NumberOf("servertimestamp");
    if (!(time >= 1 && time <= static_cast<double>(std::numeric_limits<int32_t>::max()) * 2))
        return std::nullopt;
    return time;
}

} // namespace

std::optional<int64_t> ServerUnixTime(const TlkJSONobject& reply) {
    const auto time = ServerTimestamp(reply);
    if (!time)
        return std::nullopt;
    return static_cast<int64_t>(RoundHalfToEven(*time));
}

std::optional<int64_t> TakeServerClock(const TlkJSONobject& reply, TDateTime noted) {
    const auto time = ServerTimestamp(reply);
    if (!time)
        return std::nullopt;
    const double offset = RoundHalfToEven(*time - static_cast<double>(TConverter::DateTimeToUnix(noted)));
    if (!(offset >= std::numeric_limits<int32_t>::min() && offset <= std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    Runtime().ServerTimeOffset = static_cast<int32_t>(offset);
    return static_cast<int64_t>(RoundHalfToEven(*time));
}

TSyncReply::TSyncReply() = default;
TSyncReply::~TSyncReply() = default;
TSyncReply::TSyncReply(TSyncReply&&) noexcept = default;
TSyncReply& TSyncReply::operator=(TSyncReply&&) noexcept = default;

TSyncReply ReadSyncReply(std::string_view text, const std::function<TCredentialGroups()>& loadGroups) {
    const auto reply = TlkJSON::DecodeObject(text);
    if (!reply)
        throw EInvalidReply("The account server's reply is not a JSON object");
    TSyncReply read;
    read.Successful = IsSuccessful(*reply);
    if (!read.Successful)
        return read;
    const TlkJSONlist* credentials = reply->ListOf("credentials");
    if (!credentials || credentials->Count() == 0)
        return read;

    // Built in order up to the first element that cannot be built.
    try {
        const TCredentialGroups groups = loadGroups ? loadGroups() : TCredentialGroup::LoadAll();
        read.Credentials.reserve(static_cast<size_t>(credentials->Count()));
        for (int index = 0; index < credentials->Count(); ++index)
            read.Credentials.push_back(TCredential::CreateFromJSON(*credentials->ObjectAt(index), groups));
    } catch (...) {
        read.ElementError = std::current_exception();
    }
    return read;
}
