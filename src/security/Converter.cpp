#include "security/Converter.h"

#include "security/TextCodec.h"

#include <cmath>
#include <limits>

namespace {

// Unix epoch as a day count, and seconds per day.
constexpr double kUnixEpoch = 25569.0;
constexpr double kSecondsPerDay = 86400.0;

// Round half to even without depending on the floating-point environment's rounding mode,
// which any library in the process could have changed.
double RoundHalfToEven(double x) {
    double whole = std::floor(x);
    const double fraction = x - whole; // exact for every finite double
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    return whole;
}

} // namespace

std::string TConverter::BinaryToText(std::string_view bytes) {
    std::string text(textcodec::EncodedSize(bytes.size()), '\0');
    textcodec::Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text.data());
    return text;
}

std::string TConverter::TextToBinary(std::string_view text) {
    std::string bytes(textcodec::DecodeCapacity(text.size()), '\0');
    bytes.resize(textcodec::Decode(text, reinterpret_cast<unsigned char*>(bytes.data())));
    return bytes;
}

int64_t TConverter::DateTimeToUnix(TDateTime dateTime) {
    const double seconds = RoundHalfToEven((dateTime - kUnixEpoch) * kSecondsPerDay);
    // Out-of-range date-times saturate rather than overflow the conversion.
    if (std::isnan(seconds))
        return 0;
    if (seconds >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (seconds < -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(seconds);
}

TDateTime TConverter::UnixToDateTime(int64_t seconds) {
    return static_cast<double>(seconds) / kSecondsPerDay + kUnixEpoch;
}
