#pragma once
// The one base class of every error the core raises, and the general errors that several
// layers share. Each error carries a fixed text that the program shows as it stands.

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A JSON member or element read as a type it does not hold.
class EInvalidCast : public Exception {
public:
    EInvalidCast() : Exception("Invalid class typecast") {}
};

// A text that should hold a number and does not.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be opened for reading or writing.
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

// Fewer bytes in a stream than a read needs.
class EReadError : public Exception {
public:
    EReadError() : Exception("Stream read error") {}
};
