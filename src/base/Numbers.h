#pragma once
// Rounding and conversion rules shared by the clock, the JSON model, the replies of the account
// server and the strength figures.

#include <cstdint>
#include <optional>
#include <string_view>

// The nearest whole number, halves to the even one, whatever the floating-point rounding mode
// (which any library in the process could have changed).
double RoundHalfToEven(double value);

// The number cut towards zero; beyond the 64-bit range it saturates, and NaN gives 0.
int64_t TruncateToInt64(double value);

// A text that is a whole 32-bit number: an optional sign and decimal digits, nothing else.
std::optional<int32_t> WholeNumber(std::string_view text);
