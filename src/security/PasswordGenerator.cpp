#include "security/PasswordGenerator.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>

namespace {

bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool IsPunctuation(char c) {
    return c >= 33 && c <= 126 && !IsUpper(c) && !IsDigit(c) && !IsLower(c);
}

// The rating's patterns, tested character by character rather than with a regular expression
// engine: the meaning is the same, and a backtracking engine can exhaust the stack on a long
// pasted text.
//   "[A-Z]", "[0-9]"                       any upper-case letter, any digit
//   "(.*[!,@,#,$,%,^,&,*,?,_,~])"          any of ! , @ # $ % ^ & * ? _ ~
//   "^[\\sa-z]+$"                           only backslashes, "s" and a to z
//   "^[\\s0-9]+$"                           only backslashes, "s" and digits
bool IsSpecial(char c) {
    return std::string_view("!,@#$%^&*?_~").find(c) != std::string_view::npos;
}
bool InLowerSet(char c) {
    return c == '\\' || c == 's' || IsLower(c);
}
bool InDigitSet(char c) {
    return c == '\\' || c == 's' || IsDigit(c);
}

template <typename Test> bool Any(std::string_view text, Test test) {
    return std::any_of(text.begin(), text.end(), test);
}
template <typename Test> bool OnlyOf(std::string_view text, Test test) {
    return !text.empty() && std::all_of(text.begin(), text.end(), test);
}

} // namespace

std::string TPasswordGenerator::Pool(int classBits) {
    std::string pool;
    const auto add = [&](bool (*member)(char)) {
        for (int c = 33; c <= 126; ++c)
            if (member(static_cast<char>(c)))
                pool.push_back(static_cast<char>(c));
    };
    if (classBits & Digits)
        add(IsDigit);
    if (classBits & LowerCase)
        add(IsLower);
    if (classBits & UpperCase)
        add(IsUpper);
    if (classBits & Punctuation)
        add(IsPunctuation);
    return pool;
}

std::string TPasswordGenerator::Generate(int length, int classBits) {
    if (length <= 0)
        return {};
    const std::string pool = Pool(classBits);
    if (pool.empty())
        throw EEmptyPoolError();

    // Bytes at or above the largest multiple of the pool size are drawn again, so that every
    // pool character is equally likely.
    const unsigned size = static_cast<unsigned>(pool.size());
    const unsigned limit = 256 - 256 % size;
    std::string password;
    password.reserve(static_cast<size_t>(length));
    unsigned char random[128];
    while (password.size() < static_cast<size_t>(length)) {
        if (RAND_bytes(random, sizeof random) != 1) {
            OPENSSL_cleanse(random, sizeof random);
            OPENSSL_cleanse(password.data(), password.size());
            throw ERandomError();
        }
        for (const unsigned char value : random) {
            if (value >= limit)
                continue;
            password.push_back(pool[value % size]);
            if (password.size() == static_cast<size_t>(length))
                break;
        }
    }
    OPENSSL_cleanse(random, sizeof random);
    return password;
}

double TPasswordGenerator::Strength(std::string_view password) {
    const int64_t n = static_cast<int64_t>(password.size());
    if (n <= 5)
        return 0.0;
    const int64_t upper = Any(password, IsUpper) ? n : 0;
    const int64_t digits = Any(password, IsDigit) ? n : 0;
    const int64_t special = Any(password, IsSpecial) ? n : 0;
    const int kinds = (upper != 0) + (digits != 0) + (special != 0);
    const int64_t variety = kinds == 3 ? 25 : kinds == 2 ? 15 : 0;
    int64_t penalty = 0;
    if (OnlyOf(password, InLowerSet))
        penalty -= 15;
    if (OnlyOf(password, InDigitSet))
        penalty -= 35;
    const double score =
        static_cast<double>((n - 6) * 3 + 50 + 4 * upper + 5 * digits + 5 * special + variety + penalty) /
        200.0;
    return std::min(score, 1.0);
}
