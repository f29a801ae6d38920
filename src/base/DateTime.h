#pragma once

#include <cstdint>

// An instant in UTC as a count of days since 1899-12-30 00:00; 25569.0 is 1970-01-01 00:00.
using TDateTime = double;

// Whole seconds since 1970-01-01 UTC, rounded half to even; out-of-range date-times saturate.
int64_t DateTimeToUnix(TDateTime dateTime);
TDateTime UnixToDateTime(int64_t seconds);
