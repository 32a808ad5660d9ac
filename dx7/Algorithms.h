// The DX7's 32 algorithms as data: which operator modulates which, the carriers, the
// feedback loop, and where each operator's box sits in the chart.
#pragma once

#include <array>
#include <cstdint>

namespace voxtrail {

inline constexpr int kAlgorithmCount = 32;

//! One modulation line: operator `from` modulates operator `to`.
struct Modulation {
    std::uint8_t from = 0;
    std::uint8_t to = 0;
};

//! Where a box sits: column in half steps (0 = left), row (0 = bottom, the carriers).
struct BoxPlace {
    std::uint8_t halfColumn = 0;
    std::uint8_t row = 0;
};

struct Algorithm {
    std::array<Modulation, 5> lines{};  // the first lineCount are used
    std::uint8_t lineCount = 0;
    std::uint8_t carriers = 0;  // bit k-1 set: operator k is a carrier
    //! The feedback loop enters feedbackOperator; it is taken from feedbackSource's output
    //! (the same operator, except in algorithms 4 and 6 where it closes over a chain).
    std::uint8_t feedbackOperator = 0;
    std::uint8_t feedbackSource = 0;
    std::array<BoxPlace, 6> places{};  // of operators 1..6

    constexpr bool isCarrier(int op) const { return ((carriers >> (op - 1)) & 1) != 0; }
    constexpr int carrierCount() const {
        int n = 0;
        for (int op = 1; op <= 6; ++op) n += isCarrier(op) ? 1 : 0;
        return n;
    }
};

//! Algorithm number 1..32 (the ALG field plus one). Anything else is out of range.
const Algorithm& algorithm(int number);

//! The whole table, algorithm 1 first.
const std::array<Algorithm, kAlgorithmCount>& algorithmTable();

}  // namespace voxtrail
