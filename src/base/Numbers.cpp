/*
 * Rounds and converts using only floor, fmod and comparisons, so neither result depends on the
 * current rounding mode.
 */
#include "base/Numbers.h"

#include <cmath>
#include <limits>

double RoundHalfToEven(double value) {
    double whole = std::floor(value);
    const double fraction = value - whole; // exact for every finite double
    // For example, 2.5 keeps its whole part 2, which is even; 3.5 has the odd whole part 3 and
    // becomes 4; -0.5 has whole part -1, which is odd, so it becomes 0.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    return whole;
}

int64_t TruncateToInt64(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (value < -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}
