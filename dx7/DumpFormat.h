// The DX7's two voice dump formats as bytes: sizes, headers and the checksum they share,
// and the 32 records of a bank.
#pragma once

#include "PackedVoice.h"

#include <array>
#include <cstdint>
#include <span>

namespace voxtrail {

inline constexpr std::uint8_t kSysexStart = 0xF0;
inline constexpr std::uint8_t kSysexEnd = 0xF7;
inline constexpr std::uint8_t kYamahaId = 0x43;

inline constexpr int kBankHeaderSize = 6;
inline constexpr int kVoicesPerBank = 32;
//! A whole 32-voice dump: header, 32 packed voices, checksum and end byte.
inline constexpr int kBankFileSize = kBankHeaderSize + kVoicesPerBank * kVoiceSize + 2;

// Single voice (format 0): header, 155 parameter values, checksum, F7.
inline constexpr std::uint8_t kVoiceDumpFormat = 0x00;
inline constexpr int kVoiceDumpDataSize = 155;
inline constexpr int kVoiceDumpSize = 6 + kVoiceDumpDataSize + 2;  // 163
inline constexpr std::array<std::uint8_t, 2> kVoiceDumpByteCount{0x01, 0x1B};

// 32 voices (format 9): header, 32 packed records, checksum, F7.
inline constexpr std::uint8_t kBankDumpFormat = 0x09;
inline constexpr int kBankDumpDataSize = kVoicesPerBank * kVoiceSize;  // 4096
inline constexpr int kBankDumpSize = 6 + kBankDumpDataSize + 2;        // 4104
inline constexpr std::array<std::uint8_t, 2> kBankDumpByteCount{0x20, 0x00};

//! The checksum of a dump's data: two's complement of their sum, low 7 bits.
constexpr std::uint8_t dumpChecksum(std::span<const std::uint8_t> data) {
    unsigned sum = 0;
    for (std::uint8_t b : data) sum += b;
    return static_cast<std::uint8_t>((0u - sum) & 0x7F);
}

//! The six header bytes of a dump on channel (1..16).
constexpr std::array<std::uint8_t, 6> dumpHeader(std::uint8_t format, int channel) {
    const auto& count = format == kBankDumpFormat ? kBankDumpByteCount : kVoiceDumpByteCount;
    return {kSysexStart, kYamahaId, static_cast<std::uint8_t>((channel - 1) & 0x0F),
            format,      count[0],  count[1]};
}

using BankRecords = std::array<PackedVoice, kVoicesPerBank>;

}  // namespace voxtrail
