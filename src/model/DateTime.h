#pragma once

// An instant in UTC as a count of days since 1899-12-30 00:00; 25569.0 is 1970-01-01 00:00.
using TDateTime = double;
