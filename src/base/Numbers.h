#pragma once
// Rounding and conversion rules shared by the clock, the JSON model, the replies of the account
// server and the strength figures.

#include <cstdint>

// The nearest whole number, halves to the even one, whatever the floating-point rounding mode
// (which any library in the process could have changed).
double RoundHalfToEven(double value);

// The number cut towards zero; beyond the 64-bit range it saturates, and NaN gives 0.
int64_t TruncateToInt64(double value);
