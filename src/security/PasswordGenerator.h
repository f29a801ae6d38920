#pragma once
// Random passwords from the character classes the user enabled, and a strength score for any
// password.

#include "base/Errors.h"

#include <string>
#include <string_view>

// Generate was asked for characters with no character class selected.
class EEmptyPoolError : public Exception {
public:
    EEmptyPoolError() : Exception("No character class is selected for the password") {}
};

// The system's random source failed; no password is made from a weaker one.
class ERandomError : public Exception {
public:
    ERandomError() : Exception("The random number generator failed") {}
};

class TPasswordGenerator {
public:
    // Class bits, combined with "|": the pool holds the enabled classes in this order.
    static constexpr int Digits = 1;
    static constexpr int LowerCase = 2;
    static constexpr int UpperCase = 4;
    static constexpr int Punctuation = 8;

    // The characters Generate draws from for the given bits, in pool order.
    static std::string Pool(int classBits);
    // length characters drawn uniformly from the pool with a cryptographic random source.
    // A length of 0 or less gives an empty text; raises EEmptyPoolError for a positive length
    // and no class, ERandomError when the random source fails.
    static std::string Generate(int length, int classBits);
    // Score from 0 to 1; texts of 5 bytes or fewer score 0.
    static double Strength(std::string_view password);
};
