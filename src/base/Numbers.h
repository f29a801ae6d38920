#pragma once
// Rounding rules shared by the clock, the replies of the account server and the strength figures.

// The nearest whole number, halves to the even one, whatever the floating-point rounding mode
// (which any library in the process could have changed).
double RoundHalfToEven(double value);

#include <cstdint>
#include <optional>
#include <string_view>

// A text that is a whole 32-bit number: an optional sign and decimal digits, nothing else.
std::optional<int32_t> WholeNumber(std::string_view text);
