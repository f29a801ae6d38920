// Encrypted texts come from the database, the preference file and the account server: any
// text must either decrypt or raise one of the two defined errors. Along the way the text form
// must decode back to the bytes it encodes, and a text encrypted must decrypt to itself.
#include "security/Converter.h"
#include "security/Encryptor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const std::string kKey = "fuzzing key of thirty-two bytes!";

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "decrypt_fuzzer: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string decoded = TConverter::TextToBinary(input);
    Check(decoded.size() <= size * 6 / 8, "decoded more bytes than the text holds");
    Check(TConverter::TextToBinary(TConverter::BinaryToText(decoded)) == decoded,
          "decoded bytes do not survive encoding and decoding");
    const std::string encoded = TConverter::BinaryToText(input);
    Check(encoded.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/") ==
              std::string::npos,
          "encoding wrote a character outside the alphabet");
    Check(TConverter::TextToBinary(encoded) == input, "bytes do not survive encoding and decoding");

    try {
        TEncryptor::Decrypt(input, kKey);
    } catch (const EReadError&) {
    } catch (const EAESError&) {
    }

    // The input as a plaintext, under the fixed key and under the input itself as the key.
    Check(TEncryptor::Decrypt(TEncryptor::Encrypt(input, kKey), kKey) == input, "round trip under the key");
    Check(TEncryptor::Decrypt(TEncryptor::Encrypt(input, input), input) == input, "round trip under itself");
    return 0;
}
