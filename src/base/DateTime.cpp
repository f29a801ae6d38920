#include "base/DateTime.h"

#include "base/Numbers.h"

#include <cmath>
#include <limits>

namespace {

// Unix epoch as a day count, and seconds per day.
constexpr double kUnixEpoch = 25569.0;
constexpr double kSecondsPerDay = 86400.0;

} // namespace

int64_t DateTimeToUnix(TDateTime dateTime) {
    const double seconds = RoundHalfToEven((dateTime - kUnixEpoch) * kSecondsPerDay);
    if (std::isnan(seconds))
        return 0;
    if (seconds >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (seconds < -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(seconds);
}

TDateTime UnixToDateTime(int64_t seconds) { return static_cast<double>(seconds) / kSecondsPerDay + kUnixEpoch; }
