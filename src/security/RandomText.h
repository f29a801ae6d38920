#pragma once
// Text made of random bytes from the system's generator, for identifiers and tags that must
// differ between computers even when everything else about them is the same.

#include "base/Errors.h"

#include <cstddef>
#include <string>

class ERandomError : public Exception {
public:
    using Exception::Exception;
};

// Lower-case hexadecimal digits of the given number of random bytes. Raises ERandomError when the
// generator has no random numbers to give.
std::string RandomHex(size_t bytes);
