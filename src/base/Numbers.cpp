#include "base/Numbers.h"

#include <cmath>

double RoundHalfToEven(double value) {
    double whole = std::floor(value);
    const double fraction = value - whole; // exact for every finite double
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    return whole;
}
