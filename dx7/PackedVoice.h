// The DX7 packed voice record (128 bytes) and the table of its fields.
// This file is the one place that knows where each field lives.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace voxtrail {

inline constexpr int kVoiceSize = 128;
inline constexpr int kOperatorBlockSize = 17;
inline constexpr int kOperatorCount = 6;
inline constexpr int kNameOffset = 118;
inline constexpr int kNameLength = 10;

//! One packed voice as read from a bank, bytes unchanged.
struct PackedVoice {
    std::array<std::uint8_t, kVoiceSize> bytes{};
    friend bool operator==(const PackedVoice&, const PackedVoice&) = default;
};

//! Every field of a voice, operator fields first.
enum class Field {
    // operator block
    R1, R2, R3, R4, L1, L2, L3, L4, BKPT, LD, RD, LC, RC, KRS, DT, AMS, KVS, OL, MODE, COARSE, FINE,
    // whole voice
    PR1, PR2, PR3, PR4, PL1, PL2, PL3, PL4, ALG, FDBK, OKS, LFO_SPEED, LFO_DELAY, LFO_PMD, LFO_AMD,
    LFO_SYNC, LFO_WAVE, PMS, TRANSPOSE,
};

inline constexpr int kFieldCount = static_cast<int>(Field::TRANSPOSE) + 1;

struct FieldInfo {
    Field field;
    std::string_view name;
    bool inOperator;      // offset counts from the operator block start
    int offset;           // byte in the block or in the record
    std::uint8_t mask;    // 0xFF: the whole byte
    int shift;
    constexpr bool wholeByte() const { return mask == 0xFF; }
};

// clang-format off
inline constexpr std::array<FieldInfo, kFieldCount> kFieldTable{{
    //  field            name         op?   off  mask  shift
    {Field::R1,        "R1",        true,   0, 0xFF, 0},
    {Field::R2,        "R2",        true,   1, 0xFF, 0},
    {Field::R3,        "R3",        true,   2, 0xFF, 0},
    {Field::R4,        "R4",        true,   3, 0xFF, 0},
    {Field::L1,        "L1",        true,   4, 0xFF, 0},
    {Field::L2,        "L2",        true,   5, 0xFF, 0},
    {Field::L3,        "L3",        true,   6, 0xFF, 0},
    {Field::L4,        "L4",        true,   7, 0xFF, 0},
    {Field::BKPT,      "BKPT",      true,   8, 0xFF, 0},
    {Field::LD,        "LD",        true,   9, 0xFF, 0},
    {Field::RD,        "RD",        true,  10, 0xFF, 0},
    {Field::LC,        "LC",        true,  11, 0x03, 0},
    {Field::RC,        "RC",        true,  11, 0x0C, 2},
    {Field::KRS,       "KRS",       true,  12, 0x07, 0},
    {Field::DT,        "DT",        true,  12, 0x78, 3},
    {Field::AMS,       "AMS",       true,  13, 0x03, 0},
    {Field::KVS,       "KVS",       true,  13, 0x1C, 2},
    {Field::OL,        "OL",        true,  14, 0xFF, 0},
    {Field::MODE,      "MODE",      true,  15, 0x01, 0},
    {Field::COARSE,    "COARSE",    true,  15, 0x3E, 1},
    {Field::FINE,      "FINE",      true,  16, 0xFF, 0},
    {Field::PR1,       "PR1",       false, 102, 0xFF, 0},
    {Field::PR2,       "PR2",       false, 103, 0xFF, 0},
    {Field::PR3,       "PR3",       false, 104, 0xFF, 0},
    {Field::PR4,       "PR4",       false, 105, 0xFF, 0},
    {Field::PL1,       "PL1",       false, 106, 0xFF, 0},
    {Field::PL2,       "PL2",       false, 107, 0xFF, 0},
    {Field::PL3,       "PL3",       false, 108, 0xFF, 0},
    {Field::PL4,       "PL4",       false, 109, 0xFF, 0},
    {Field::ALG,       "ALG",       false, 110, 0xFF, 0},
    {Field::FDBK,      "FDBK",      false, 111, 0x07, 0},
    {Field::OKS,       "OKS",       false, 111, 0x08, 3},
    {Field::LFO_SPEED, "LFO_SPEED", false, 112, 0xFF, 0},
    {Field::LFO_DELAY, "LFO_DELAY", false, 113, 0xFF, 0},
    {Field::LFO_PMD,   "LFO_PMD",   false, 114, 0xFF, 0},
    {Field::LFO_AMD,   "LFO_AMD",   false, 115, 0xFF, 0},
    {Field::LFO_SYNC,  "LFO_SYNC",  false, 116, 0x01, 0},
    {Field::LFO_WAVE,  "LFO_WAVE",  false, 116, 0x0E, 1},
    {Field::PMS,       "PMS",       false, 116, 0x70, 4},
    {Field::TRANSPOSE, "TRANSPOSE", false, 117, 0xFF, 0},
}};
// clang-format on

constexpr const FieldInfo& fieldInfo(Field f) { return kFieldTable[static_cast<std::size_t>(f)]; }

//! First byte of operator k's block (k = 1..6); OP6 comes first in the record.
constexpr int operatorBlockStart(int op) { return kOperatorBlockSize * (kOperatorCount - op); }

//! Byte of the record that holds field f (of operator op for operator fields).
constexpr int fieldByte(Field f, int op = 0) {
    const FieldInfo& info = fieldInfo(f);
    return info.inOperator ? operatorBlockStart(op) + info.offset : info.offset;
}

//! The field as extracted: a whole byte as it stands (0..255), a bit field masked and shifted.
constexpr int extractField(const PackedVoice& v, Field f, int op = 0) {
    const FieldInfo& info = fieldInfo(f);
    const int byte = v.bytes[static_cast<std::size_t>(fieldByte(f, op))];
    return (byte & info.mask) >> info.shift;
}

//! A whole-byte field used as a number: a byte of 128 or more counts as its value minus 256.
constexpr int signedField(const PackedVoice& v, Field f, int op = 0) {
    const int value = extractField(v, f, op);
    return fieldInfo(f).wholeByte() && value >= 128 ? value - 256 : value;
}

//! The bits of field f the synthesizer gets from every dump Voxtrail sends: seven of a
//! whole byte (five of the algorithm's), all of a bit field.
constexpr int sentMask(Field f) {
    const FieldInfo& info = fieldInfo(f);
    if (f == Field::ALG) return 0x1F;
    return info.wholeByte() ? 0x7F : info.mask >> info.shift;
}

//! The field as the synthesizer gets it: bit 7 of a whole byte cleared, the algorithm's
//! unused bits 5 and 6 too.
constexpr int sentField(const PackedVoice& v, Field f, int op = 0) {
    return extractField(v, f, op) & sentMask(f);
}

//! Whether the field's byte holds more than the synthesizer gets.
constexpr bool hasUnsentBits(const PackedVoice& v, Field f, int op = 0) {
    return extractField(v, f, op) != sentField(v, f, op);
}

//! Stores value into field f, leaving the other bits of its byte as they are.
constexpr void setField(PackedVoice& v, Field f, int value, int op = 0) {
    const FieldInfo& info = fieldInfo(f);
    auto& byte = v.bytes[static_cast<std::size_t>(fieldByte(f, op))];
    byte = static_cast<std::uint8_t>((byte & ~info.mask) | ((value << info.shift) & info.mask));
}

//! The ten name bytes, unchanged.
inline std::string_view voiceName(const PackedVoice& v) {
    return {reinterpret_cast<const char*>(v.bytes.data()) + kNameOffset, kNameLength};
}

}  // namespace voxtrail
