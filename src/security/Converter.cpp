/*
 * Thin wrappers: the base-64 text form goes through textcodec, and the date-time conversions pass
 * on to the global functions of the same names.
 */
#include "security/Converter.h"

#include "security/TextCodec.h"


std::string TConverter::BinaryToText(std::string_view bytes) {
    std::string text(textcodec::EncodedSize(bytes.size()), '\0');
    textcodec::Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text.data());
    return text;
}

std::string TConverter::TextToBinary(std::string_view text) {
    std::string bytes(textcodec::DecodeCapacity(text.size()), '\0');
    // The buffer is sized to the codec's capacity, then cut to the byte count Decode reports
    // having written.
    bytes.resize(textcodec::Decode(text, reinterpret_cast<unsigned char*>(bytes.data())));
    return bytes;
}

int64_t TConverter::DateTimeToUnix(TDateTime dateTime) { return ::DateTimeToUnix(dateTime); }

TDateTime TConverter::UnixToDateTime(int64_t seconds) { return ::UnixToDateTime(seconds); }
