#pragma once
// Test vectors written as hexadecimal digits.

#include <string>
#include <string_view>

// The bytes of pairs of hexadecimal digits ("00ff" gives two bytes); a trailing odd digit is ignored.
inline std::string FromHex(std::string_view hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}
