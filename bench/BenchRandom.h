#pragma once
// A small deterministic generator for the benchmarks' generated documents, so that every run
// measures the same text.

#include <cstddef>
#include <cstdint>

class TBenchRandom {
public:
    explicit TBenchRandom(uint64_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state_ >> 33);
    }
    template <size_t N> const char* Pick(const char* const (&choices)[N]) { return choices[Next() % N]; }

private:
    uint64_t state_;
};
