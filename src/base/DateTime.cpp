#include "base/DateTime.h"

#include "base/Numbers.h"

namespace {

// Unix epoch as a day count, and seconds per day.
constexpr double kUnixEpoch = 25569.0;
constexpr double kSecondsPerDay = 86400.0;

} // namespace

int64_t DateTimeToUnix(TDateTime dateTime) {
    return TruncateToInt64(RoundHalfToEven((dateTime - kUnixEpoch) * kSecondsPerDay));
}

TDateTime UnixToDateTime(int64_t seconds) { return static_cast<double>(seconds) / kSecondsPerDay + kUnixEpoch; }
