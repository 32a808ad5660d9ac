// The DX7's range of each field: the highest value it takes (every field starts at 0); and
// the bytes its display shows in a name.
#pragma once

#include "PackedVoice.h"

#include <array>

namespace voxtrail {

//! The highest value the DX7 takes for each field, in the order of the Field enum.
// clang-format off
inline constexpr std::array<int, kFieldCount> kFieldMaximum{
    99, 99, 99, 99,   // R1-R4
    99, 99, 99, 99,   // L1-L4
    99,               // BKPT
    99, 99,           // LD, RD
    3, 3,             // LC, RC
    7,                // KRS
    14,               // DT
    3,                // AMS
    7,                // KVS
    99,               // OL
    1,                // MODE
    31,               // COARSE
    99,               // FINE
    99, 99, 99, 99,   // PR1-PR4
    99, 99, 99, 99,   // PL1-PL4
    31,               // ALG
    7,                // FDBK
    1,                // OKS
    99, 99, 99, 99,   // LFO_SPEED, LFO_DELAY, LFO_PMD, LFO_AMD
    1,                // LFO_SYNC
    5,                // LFO_WAVE
    7,                // PMS
    48,               // TRANSPOSE
};
// clang-format on

//! The name bytes the DX7 can show.
inline constexpr int kNameByteMin = 0x20;
inline constexpr int kNameByteMax = 0x7F;

}  // namespace voxtrail
