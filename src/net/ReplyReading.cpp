#include "net/ReplyReading.h"

#include "base/JSON.h"

#include <charconv>
#include <cmath>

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
