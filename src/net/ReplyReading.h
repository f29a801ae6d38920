#pragma once
// Reading the number members of the account server's replies: a number's integer part, and the
// decimal texts in which account fields carry numbers.

#include "base/DateTime.h"
#include "base/Numbers.h"

#include <cstdint>
#include <optional>
#include <string>

class TlkJSONobject;

// The integer part of the number, cut towards zero.
double IntegerPart(double value);
// "uniqueid", "level", "status": the integer part in decimal ("-0" never appears).
std::string IntegerText(double value);
// Times: the number in decimal, fraction kept, the shortest text that reads back the same.
std::string NumberText(double value);
// Whether the reply's "successful" member reads as accepted (its integer part is not zero).
// A member of another JSON type raises EInvalidCast.
bool IsSuccessful(const TlkJSONobject& reply);

// The server's clock from a reply's "servertimestamp", as whole Unix seconds. Nothing when the
// member is missing or not a positive time that the offset can hold: taking it would move every
// later time stamp towards 1970. A member of another JSON type raises EInvalidCast.
std::optional<int64_t> ServerUnixTime(const TlkJSONobject& reply);
// Takes the server's clock from the reply into Runtime().ServerTimeOffset: the server's time minus
// the local one noted when the reply arrived, in whole seconds (halves to even). A reply without
// a usable time leaves the offset as it is. Returns the server's time.
std::optional<int64_t> TakeServerClock(const TlkJSONobject& reply, TDateTime noted);
