#include "net/ReplyReading.h"

#include "base/JSON.h"
#include "base/Runtime.h"
#include "security/Converter.h"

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
