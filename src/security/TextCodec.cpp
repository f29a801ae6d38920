#include "security/TextCodec.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TESSARINE_X86_SIMD 1
#include <immintrin.h>
#endif

namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";

constexpr int ValueOf(unsigned char c) {
    for (int i = 0; i < 64; ++i)
        if (static_cast<unsigned char>(kAlphabet[i]) == c)
            return i;
    return -1;
}

// Two characters for every 12-bit value: three bytes become four characters in two lookups.
constexpr std::array<std::array<char, 2>, 4096> MakePairTable() {
    std::array<std::array<char, 2>, 4096> table{};
    for (int i = 0; i < 4096; ++i)
        table[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
    return table;
}

// Per position in a group of four characters, each character's value already shifted into
// place, so that a group decodes with four lookups and three ORs. A character outside the
// alphabet sets the top bit, which no valid group reaches.
constexpr uint32_t kForeign = 0x80000000u;

constexpr std::array<uint32_t, 256> MakeDecodeTable(int shift) {
    std::array<uint32_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const int value = ValueOf(static_cast<unsigned char>(c));
        table[c] = value < 0 ? kForeign : static_cast<uint32_t>(value) << shift;
    }
    return table;
}

constexpr auto kPairs = MakePairTable();
constexpr auto kDecode18 = MakeDecodeTable(18);
constexpr auto kDecode12 = MakeDecodeTable(12);
constexpr auto kDecode6 = MakeDecodeTable(6);
constexpr auto kDecode0 = MakeDecodeTable(0);

#ifdef TESSARINE_X86_SIMD
// Vector paths for x86-64, chosen once at run time: AVX2 takes 24 bytes or 32 characters per
// step, SSSE3 (present on every x86-64 processor of the last fifteen years) 12 or 16. The plain
// loops finish the tails and serve other processors. All use the tables below, which are
// derived from the alphabet and checked against it at compile time.

enum class TVectorLevel { None, Ssse3, Avx2 };

TVectorLevel VectorLevel() {
    static const TVectorLevel level = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            return TVectorLevel::Avx2;
        if (__builtin_cpu_supports("ssse3"))
            return TVectorLevel::Ssse3;
        return TVectorLevel::None;
    }();
    return level;
}

// Encoding: a value's character is the value plus the offset of its run (digits, upper case,
// lower case, "+", "/"); the run is the number of run boundaries the value lies above.
constexpr int kRunLast[4] = {9, 35, 61, 62};

// Decoding: a character is classified by its two nibbles. The high nibble picks a class bit;
// the low nibble gives the classes in which it is not a character of the alphabet. High
// nibbles whose valid low nibbles agree share a class (A-O with a-o, P-Z with p-z); every
// other high nibble is a class with no valid character. The value is the character plus an
// offset chosen by high nibble, "/" taking the unused slot 1 to part it from "+".
constexpr uint8_t NibbleClass(int high) {
    switch (high) {
    case 2:
        return 0x01;
    case 3:
        return 0x02;
    case 4:
    case 6:
        return 0x04;
    case 5:
    case 7:
        return 0x08;
    default:
        return 0x10;
    }
}

struct TVectorTables {
    alignas(16) int8_t runOffset[16];
    alignas(16) uint8_t classOfHigh[16];
    alignas(16) uint8_t invalidWithLow[16];
    alignas(16) int8_t offsetOfHigh[16];
};

constexpr TVectorTables MakeVectorTables() {
    TVectorTables tables{};
    tables.runOffset[0] = static_cast<int8_t>('0' - ValueOf('0'));
    tables.runOffset[1] = static_cast<int8_t>('A' - ValueOf('A'));
    tables.runOffset[2] = static_cast<int8_t>('a' - ValueOf('a'));
    tables.runOffset[3] = static_cast<int8_t>('+' - ValueOf('+'));
    tables.runOffset[4] = static_cast<int8_t>('/' - ValueOf('/'));
    for (int high = 0; high < 16; ++high)
        tables.classOfHigh[high] = NibbleClass(high);
    for (int low = 0; low < 16; ++low)
        for (int high = 0; high < 16; ++high)
            if (ValueOf(static_cast<unsigned char>(high * 16 + low)) < 0)
                tables.invalidWithLow[low] |= NibbleClass(high);
    tables.offsetOfHigh[1] = static_cast<int8_t>(ValueOf('/') - '/');
    tables.offsetOfHigh[2] = static_cast<int8_t>(ValueOf('+') - '+');
    tables.offsetOfHigh[3] = static_cast<int8_t>(ValueOf('0') - '0');
    tables.offsetOfHigh[4] = tables.offsetOfHigh[5] = static_cast<int8_t>(ValueOf('A') - 'A');
    tables.offsetOfHigh[6] = tables.offsetOfHigh[7] = static_cast<int8_t>(ValueOf('a') - 'a');
    return tables;
}

constexpr TVectorTables kVector = MakeVectorTables();

constexpr bool VectorTablesAgreeWithAlphabet() {
    for (int value = 0; value < 64; ++value) {
        int run = 0;
        for (int last : kRunLast)
            run += value > last;
        if (value + kVector.runOffset[run] != kAlphabet[value])
            return false;
    }
    for (int c = 0; c < 256; ++c) {
        const int value = ValueOf(static_cast<unsigned char>(c));
        const bool invalid = (kVector.invalidWithLow[c & 15] & kVector.classOfHigh[c >> 4]) != 0;
        if (invalid != (value < 0))
            return false;
        const int slot = (c >> 4) - (c == '/' ? 1 : 0);
        if (value >= 0 && c + kVector.offsetOfHigh[slot] != value)
            return false;
    }
    return true;
}
static_assert(VectorTablesAgreeWithAlphabet());

// --- SSSE3 -------------------------------------------------------------------------------

// Each 3-byte group b0 b1 b2 is spread over a 32-bit lane as b1 b0 b2 b1, so that two
// multiplies move its four 6-bit fields into the lane's four bytes, first field first.
__attribute__((target("ssse3"))) inline __m128i CharactersOf(__m128i bytes) {
    const __m128i spread =
        _mm_shuffle_epi8(bytes, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    const __m128i fields03 =
        _mm_mulhi_epu16(_mm_and_si128(spread, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
    const __m128i fields12 =
        _mm_mullo_epi16(_mm_and_si128(spread, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
    const __m128i values = _mm_or_si128(fields03, fields12);
    __m128i run = _mm_setzero_si128();
    for (int last : kRunLast)
        run = _mm_sub_epi8(run, _mm_cmpgt_epi8(values, _mm_set1_epi8(static_cast<char>(last))));
    const __m128i runOffset = _mm_load_si128(reinterpret_cast<const __m128i*>(kVector.runOffset));
    return _mm_add_epi8(values, _mm_shuffle_epi8(runOffset, run));
}

// Advances i and out past what it encoded: twelve bytes to sixteen characters per step.
__attribute__((target("ssse3"))) void EncodeSsse3(const unsigned char* in, size_t size, size_t& done,
                                                  char*& written) {
    // Locals in the loop: stores through a char pointer could otherwise alias the references.
    size_t i = done;
    char* out = written;
    for (; i + 16 <= size; i += 12) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), CharactersOf(bytes));
        out += 16;
    }
    done = i;
    written = out;
}

// Advances i and out past what it decoded: sixteen characters to twelve bytes per step,
// writing sixteen. Stops before a step that holds a character outside the alphabet.
__attribute__((target("ssse3"))) void DecodeSsse3(const unsigned char* in, size_t length, size_t& done,
                                                  unsigned char*& written) {
    size_t i = done;
    unsigned char* out = written;
    const __m128i classOfHigh = _mm_load_si128(reinterpret_cast<const __m128i*>(kVector.classOfHigh));
    const __m128i invalidWithLow = _mm_load_si128(reinterpret_cast<const __m128i*>(kVector.invalidWithLow));
    const __m128i offsetOfHigh = _mm_load_si128(reinterpret_cast<const __m128i*>(kVector.offsetOfHigh));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    for (; i + 16 <= length; i += 16) {
        const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i high = _mm_and_si128(_mm_srli_epi32(text, 4), nibble);
        const __m128i invalid = _mm_and_si128(_mm_shuffle_epi8(classOfHigh, high),
                                              _mm_shuffle_epi8(invalidWithLow, _mm_and_si128(text, nibble)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(invalid, _mm_setzero_si128())) != 0xFFFF)
            break;
        const __m128i slot = _mm_add_epi8(high, _mm_cmpeq_epi8(text, _mm_set1_epi8('/')));
        const __m128i values = _mm_add_epi8(text, _mm_shuffle_epi8(offsetOfHigh, slot));
        // Pairs of 6-bit values into 12 bits, pairs of those into 24 bits per 32-bit lane.
        const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
        const __m128i lanes = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        const __m128i bytes =
            _mm_shuffle_epi8(lanes, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        out += 12;
    }
    done = i;
    written = out;
}

// --- AVX2: the same steps on two 128-bit lanes -------------------------------------------

__attribute__((target("avx2"))) void EncodeAvx2(const unsigned char* in, size_t size, size_t& done,
                                                char*& written) {
    size_t i = done;
    char* out = written;
    const __m256i spreadOrder = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, //
                                                 1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i runOffset =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kVector.runOffset)));
    for (; i + 28 <= size; i += 24) {
        // Twelve bytes in each lane.
        const __m256i bytes = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12)), 1);
        const __m256i spread = _mm256_shuffle_epi8(bytes, spreadOrder);
        const __m256i fields03 = _mm256_mulhi_epu16(_mm256_and_si256(spread, _mm256_set1_epi32(0x0fc0fc00)),
                                                    _mm256_set1_epi32(0x04000040));
        const __m256i fields12 = _mm256_mullo_epi16(_mm256_and_si256(spread, _mm256_set1_epi32(0x003f03f0)),
                                                    _mm256_set1_epi32(0x01000010));
        const __m256i values = _mm256_or_si256(fields03, fields12);
        __m256i run = _mm256_setzero_si256();
        for (int last : kRunLast)
            run = _mm256_sub_epi8(run, _mm256_cmpgt_epi8(values, _mm256_set1_epi8(static_cast<char>(last))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_add_epi8(values, _mm256_shuffle_epi8(runOffset, run)));
        out += 32;
    }
    done = i;
    written = out;
}

// Thirty-two characters to twenty-four bytes per step, writing thirty-two.
__attribute__((target("avx2"))) void DecodeAvx2(const unsigned char* in, size_t length, size_t& done,
                                                unsigned char*& written) {
    size_t i = done;
    unsigned char* out = written;
    const __m256i classOfHigh =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kVector.classOfHigh)));
    const __m256i invalidWithLow =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kVector.invalidWithLow)));
    const __m256i offsetOfHigh =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kVector.offsetOfHigh)));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i packOrder = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, //
                                               2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    for (; i + 32 <= length; i += 32) {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
        const __m256i invalid =
            _mm256_and_si256(_mm256_shuffle_epi8(classOfHigh, high),
                             _mm256_shuffle_epi8(invalidWithLow, _mm256_and_si256(text, nibble)));
        if (!_mm256_testz_si256(invalid, invalid))
            break;
        const __m256i slot = _mm256_add_epi8(high, _mm256_cmpeq_epi8(text, _mm256_set1_epi8('/')));
        const __m256i values = _mm256_add_epi8(text, _mm256_shuffle_epi8(offsetOfHigh, slot));
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i lanes = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        // Twelve bytes at the bottom of each lane, then the lanes' bytes side by side.
        const __m256i packed = _mm256_shuffle_epi8(lanes, packOrder);
        const __m256i bytes = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
        out += 24;
    }
    done = i;
    written = out;
}
#endif

} // namespace

namespace textcodec {

void Encode(const unsigned char* in, size_t size, char* out) {
    size_t i = 0;
#ifdef TESSARINE_X86_SIMD
    switch (VectorLevel()) {
    case TVectorLevel::Avx2:
        EncodeAvx2(in, size, i, out);
        [[fallthrough]];
    case TVectorLevel::Ssse3:
        EncodeSsse3(in, size, i, out);
        break;
    case TVectorLevel::None:
        break;
    }
#endif
    // Six bytes at a time from one eight-byte load: four 12-bit lookups, one eight-byte store.
    for (; i + 8 <= size; i += 6) {
        uint64_t word;
        std::memcpy(&word, in + i, 8);
        word = __builtin_bswap64(word) >> 16;
        uint16_t pairs[4];
        std::memcpy(&pairs[0], kPairs[(word >> 36) & 0xFFF].data(), 2);
        std::memcpy(&pairs[1], kPairs[(word >> 24) & 0xFFF].data(), 2);
        std::memcpy(&pairs[2], kPairs[(word >> 12) & 0xFFF].data(), 2);
        std::memcpy(&pairs[3], kPairs[word & 0xFFF].data(), 2);
        std::memcpy(out, pairs, 8);
        out += 8;
    }
    for (; i + 3 <= size; i += 3) {
        const uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        std::memcpy(out, kPairs[group >> 12].data(), 2);
        std::memcpy(out + 2, kPairs[group & 0xFFF].data(), 2);
        out += 4;
    }
    // The pending 2 or 4 bits at the end are moved up to fill a last character.
    switch (size - i) {
    case 1:
        out[0] = kAlphabet[in[i] >> 2];
        out[1] = kAlphabet[(in[i] & 3) << 4];
        break;
    case 2: {
        const uint32_t group = (uint32_t{in[i]} << 8) | in[i + 1];
        out[0] = kAlphabet[group >> 10];
        out[1] = kAlphabet[(group >> 4) & 63];
        out[2] = kAlphabet[(group & 15) << 2];
        break;
    }
    default:
        break;
    }
}

size_t Decode(std::string_view text, unsigned char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const size_t length = text.size();
    unsigned char* const start = out;
    size_t i = 0;
#ifdef TESSARINE_X86_SIMD
    switch (VectorLevel()) {
    case TVectorLevel::Avx2:
        DecodeAvx2(in, length, i, out);
        [[fallthrough]];
    case TVectorLevel::Ssse3:
        DecodeSsse3(in, length, i, out);
        break;
    case TVectorLevel::None:
        break;
    }
#endif
    // Eight characters at a time into one eight-byte store of which six bytes are kept.
    for (; i + 8 <= length; i += 8) {
        const uint32_t high =
            kDecode18[in[i]] | kDecode12[in[i + 1]] | kDecode6[in[i + 2]] | kDecode0[in[i + 3]];
        const uint32_t low =
            kDecode18[in[i + 4]] | kDecode12[in[i + 5]] | kDecode6[in[i + 6]] | kDecode0[in[i + 7]];
        if ((high | low) & kForeign)
            break;
        const uint64_t bigEndian = __builtin_bswap64((uint64_t{high} << 40) | (uint64_t{low} << 16));
        std::memcpy(out, &bigEndian, 8);
        out += 6;
    }
    for (; i + 4 <= length; i += 4) {
        const uint32_t group =
            kDecode18[in[i]] | kDecode12[in[i + 1]] | kDecode6[in[i + 2]] | kDecode0[in[i + 3]];
        if (group & kForeign)
            break;
        // Four bytes written, three kept: the capacity leaves room for the spare one.
        const uint32_t bigEndian = __builtin_bswap32(group << 8);
        std::memcpy(out, &bigEndian, 4);
        out += 3;
    }
    // Fewer than four characters remain before the end or a foreign character; pending bits
    // after the last whole byte are dropped.
    size_t end = i;
    while (end < length && end < i + 4 && kDecode0[in[end]] != kForeign)
        ++end;
    switch (end - i) {
    case 2:
        out[0] = static_cast<unsigned char>((kDecode6[in[i]] | kDecode0[in[i + 1]]) >> 4);
        out += 1;
        break;
    case 3: {
        const uint32_t group = kDecode12[in[i]] | kDecode6[in[i + 1]] | kDecode0[in[i + 2]];
        out[0] = static_cast<unsigned char>(group >> 10);
        out[1] = static_cast<unsigned char>(group >> 2);
        out += 2;
        break;
    }
    default:
        break;
    }
    return static_cast<size_t>(out - start);
}

} // namespace textcodec
