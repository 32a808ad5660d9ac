// The DX7's voice parameter numbers (0..154) for the fields of a packed voice.
// Parameter changes and the single-voice dump share this numbering.
#pragma once

#include "PackedVoice.h"

#include <array>
#include <cstdint>

namespace voxtrail {

struct ParameterField {
    Field field;
    int parameter;  // operators: from the operator's base number; the rest: the number itself
    std::uint8_t dumpMask = 0x7F;  // bits of the extracted value a single-voice dump carries
};

// In parameter-number order, as the published table lists them.
// clang-format off
inline constexpr std::array<ParameterField, 21> kOperatorParameters{{
    {Field::R1,      0}, {Field::R2,  1}, {Field::R3,  2}, {Field::R4,  3},
    {Field::L1,      4}, {Field::L2,  5}, {Field::L3,  6}, {Field::L4,  7},
    {Field::BKPT,    8},
    {Field::LD,      9},
    {Field::RD,     10},
    {Field::LC,     11},
    {Field::RC,     12},
    {Field::KRS,    13},
    {Field::AMS,    14},
    {Field::KVS,    15},
    {Field::OL,     16},
    {Field::MODE,   17},
    {Field::COARSE, 18},
    {Field::FINE,   19},
    {Field::DT,     20},
}};

inline constexpr std::array<ParameterField, 19> kVoiceParameters{{
    {Field::PR1,       126}, {Field::PR2, 127}, {Field::PR3, 128}, {Field::PR4, 129},
    {Field::PL1,       130}, {Field::PL2, 131}, {Field::PL3, 132}, {Field::PL4, 133},
    {Field::ALG,       134, 0x1F},  // a dump holds the algorithm in 5 bits
    {Field::FDBK,      135},
    {Field::OKS,       136},
    {Field::LFO_SPEED, 137},
    {Field::LFO_DELAY, 138},
    {Field::LFO_PMD,   139},
    {Field::LFO_AMD,   140},
    {Field::LFO_SYNC,  141},
    {Field::LFO_WAVE,  142},
    {Field::PMS,       143},
    {Field::TRANSPOSE, 144},
}};
// clang-format on

inline constexpr int kOperatorParameterCount = static_cast<int>(kOperatorParameters.size());
inline constexpr int kNameFirstParameter = 145;

//! Parameter number of operator op's first field (R1); OP6 comes first.
constexpr int operatorBaseParameter(int op) {
    return kOperatorParameterCount * (kOperatorCount - op);
}

//! Parameter number of field f (of operator op, 1..6, for operator fields).
constexpr int parameterNumber(Field f, int op = 0) {
    if (fieldInfo(f).inOperator) {
        for (const ParameterField& p : kOperatorParameters)
            if (p.field == f) return operatorBaseParameter(op) + p.parameter;
    }
    for (const ParameterField& p : kVoiceParameters)
        if (p.field == f) return p.parameter;
    return -1;
}

// Each table is in order, without gaps: a row's number is its place.
constexpr bool numberedInOrder() {
    for (std::size_t i = 0; i < kOperatorParameters.size(); ++i)
        if (kOperatorParameters[i].parameter != static_cast<int>(i)) return false;
    for (std::size_t i = 0; i < kVoiceParameters.size(); ++i)
        if (kVoiceParameters[i].parameter !=
            kVoiceParameters.front().parameter + static_cast<int>(i))
            return false;
    return true;
}
static_assert(numberedInOrder());
static_assert(kOperatorCount * kOperatorParameterCount == kVoiceParameters.front().parameter);
static_assert(kVoiceParameters.back().parameter + 1 == kNameFirstParameter);
static_assert(kNameFirstParameter + kNameLength == 155);

}  // namespace voxtrail
