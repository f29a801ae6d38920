#pragma once
// The program's base-64 text form of bytes, and date-time to Unix-seconds conversions.

#include "base/DateTime.h"

#include <cstdint>
#include <string>
#include <string_view>

class TConverter {
public:
    // Alphabet "0-9A-Za-z+/", most significant bits first, no padding.
    static std::string BinaryToText(std::string_view bytes);
    // Stops at the first character outside the alphabet; pending bits at the end are dropped.
    static std::string TextToBinary(std::string_view text);

    // Whole seconds since 1970-01-01 UTC, rounded half to even.
    static int64_t DateTimeToUnix(TDateTime dateTime);
    static TDateTime UnixToDateTime(int64_t seconds);
};
