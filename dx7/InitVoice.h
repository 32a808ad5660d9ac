// The DX7's initial voice ("INIT VOICE"): what VOICE INIT gives, and what fills the free
// places of a bank.
#pragma once

#include "PackedVoice.h"

#include <string_view>

namespace voxtrail {

inline constexpr std::string_view kInitVoiceName = "INIT VOICE";

//! Every operator: rates 99, levels 99 99 99 0, break point C3 (39), no scaling, ratio
//! 1.00, detune 0 (7); output level 99 on OP1 only. Pitch envelope rates 99, levels 50;
//! algorithm 1, feedback 0, key sync on; LFO triangle, speed 35, sync on, PMS 3;
//! transpose C3 (24).
constexpr PackedVoice initVoice() {
    PackedVoice v;
    for (int op = 1; op <= kOperatorCount; ++op) {
        for (Field f :
             {Field::R1, Field::R2, Field::R3, Field::R4, Field::L1, Field::L2, Field::L3})
            setField(v, f, 99, op);
        setField(v, Field::BKPT, 39, op);
        setField(v, Field::COARSE, 1, op);
        setField(v, Field::DT, 7, op);
        setField(v, Field::OL, op == 1 ? 99 : 0, op);
    }
    for (Field f : {Field::PR1, Field::PR2, Field::PR3, Field::PR4}) setField(v, f, 99);
    for (Field f : {Field::PL1, Field::PL2, Field::PL3, Field::PL4}) setField(v, f, 50);
    setField(v, Field::OKS, 1);
    setField(v, Field::LFO_SPEED, 35);
    setField(v, Field::LFO_SYNC, 1);
    setField(v, Field::PMS, 3);
    setField(v, Field::TRANSPOSE, 24);
    for (std::size_t i = 0; i < kNameLength; ++i)
        v.bytes[kNameOffset + i] = static_cast<std::uint8_t>(kInitVoiceName[i]);
    return v;
}

}  // namespace voxtrail
