#pragma once
// Reading the number members of the account server's replies: a number's integer part, and the
// decimal texts in which account fields carry numbers.

#include "base/Numbers.h"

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
