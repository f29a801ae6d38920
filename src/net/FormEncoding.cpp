/*
 * Encodes form values from a byte table built at compile time. Each byte is classed once as kept,
 * turned into a plus, or escaped. EncodeAppend sizes the output and then fills it, Encode wraps it
 * for a single value, and Add uses it to join name=value pairs.
 */
#include "net/FormEncoding.h"

#include <array>
#include <cstdint>

namespace {

// What each byte becomes: itself, "+" or "%XX".
enum : uint8_t { Keep, Plus, Escape };

constexpr std::array<uint8_t, 256> MakeClasses() {
    std::array<uint8_t, 256> classes{};
    for (int byte = 0; byte < 256; ++byte) {
        const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '*';
        // For example the byte 0x2F ("/") is neither unreserved nor a blank, so it is Escape and
        // is written as "%2F": 0x2F >> 4 is 2 and 0x2F & 0x0F is F.
        classes[byte] = unreserved ? Keep : byte == ' ' ? Plus : Escape;
    }
    return classes;
}

constexpr std::array<uint8_t, 256> kClasses = MakeClasses();
constexpr char kHexDigits[] = "0123456789ABCDEF";

} // namespace

void TFormBody::EncodeAppend(std::string& out, std::string_view text) {
    // One pass to size the result, one to write it: no reallocation on bodies of megabytes.
    size_t length = 0;
    // The first pass counts three characters per escaped byte and one otherwise, so "a /" needs 1
    // + 1 + 3 = 5.
    for (const unsigned char byte : text)
        length += kClasses[byte] == Escape ? 3 : 1;
    const size_t start = out.size();
    out.resize(start + length);
    char* cursor = out.data() + start;
    for (const unsigned char byte : text) {
        switch (kClasses[byte]) {
        case Keep:
            *cursor++ = static_cast<char>(byte);
            break;
        case Plus:
            *cursor++ = '+';
            break;
        default:
            cursor[0] = '%';
            cursor[1] = kHexDigits[byte >> 4];
            cursor[2] = kHexDigits[byte & 0x0F];
            cursor += 3;
            break;
        }
    }
}

std::string TFormBody::Encode(std::string_view text) {
    std::string out;
    EncodeAppend(out, text);
    return out;
}

TFormBody& TFormBody::Add(std::string_view name, std::string_view value) {
    // The name is appended unencoded, so it must not contain "&", "=" or other bytes the table
    // would escape.
    if (!text_.empty())
        text_ += '&';
    text_.append(name);
    text_ += '=';
    EncodeAppend(text_, value);
    return *this;
}
