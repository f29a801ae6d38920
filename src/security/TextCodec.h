#pragma once
// The raw form of the program's base-64 text encoding, working on caller-owned buffers so that
// the encryptor can encode and decode frames without intermediate strings. TConverter offers
// the same on strings.

#include <cstddef>
#include <string_view>

namespace textcodec {

// Characters that Encode writes for size bytes: ceil(8 × size / 6).
constexpr size_t EncodedSize(size_t size) {
    return (size * 4 + 2) / 3;
}
// Bytes that Decode may touch for a text of the given length; it writes fewer.
constexpr size_t DecodeCapacity(size_t length) {
    return length / 4 * 3 + 8;
}

// Writes EncodedSize(size) characters to out.
void Encode(const unsigned char* bytes, size_t size, char* out);
// Decodes up to the first character outside the alphabet into out, which must hold
// DecodeCapacity(text.size()) bytes; returns the number of bytes decoded.
size_t Decode(std::string_view text, unsigned char* out);

} // namespace textcodec
