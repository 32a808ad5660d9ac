// The DX7's voice dumps and dump requests as messages, and what a received message is.
#pragma once

#include "DumpFormat.h"
#include "PackedVoice.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace voxtrail {

using SysexBytes = std::vector<std::uint8_t>;

//! The 155 values of a voice in parameter-number order, as a single-voice dump holds them.
std::array<std::uint8_t, kVoiceDumpDataSize> voiceDumpData(const PackedVoice& voice);

//! The packed record of the 155 values of a single-voice dump: the inverse of voiceDumpData.
//! Each value keeps the bits its field has in the record; unused bits are zero.
PackedVoice packVoiceDumpData(std::span<const std::uint8_t, kVoiceDumpDataSize> data);

//! F0 43 0n 00 01 1B, the 155 values, checksum, F7: 163 bytes. channel: 1..16.
SysexBytes singleVoiceDump(const PackedVoice& voice, int channel = 1);

//! F0 43 0n 09 20 00, the 32 records (each byte's low 7 bits), checksum, F7: 4104 bytes.
SysexBytes bankDump(const BankRecords& records, int channel = 1);

//! How many clean 32-voice banks hold count voices.
inline std::size_t cleanBankCount(std::size_t count) {
    return (count + kVoicesPerBank - 1) / kVoicesPerBank;
}

//! Bank b (0-based) of voices as a clean 32-voice dump on channel 1: voices 32b .. 32b+31
//! in order, the last bank filled up with the DX7's initial voice.
SysexBytes cleanBank(const std::vector<PackedVoice>& voices, std::size_t b);

//! F0 43 2n 09 F7: asks an instrument that answers requests for its 32 voices.
std::array<std::uint8_t, 5> bankDumpRequest(int channel = 1);
//! F0 43 2n 00 F7: asks for the voice in the edit buffer.
std::array<std::uint8_t, 5> voiceDumpRequest(int channel = 1);

//! What a complete system-exclusive message is, as far as voices go.
struct DumpInfo {
    enum class Kind { None, Voice, Bank };
    Kind kind = Kind::None;
    int channel = 0;  // 1..16 for a dump
    std::uint8_t storedChecksum = 0;
    std::uint8_t computedChecksum = 0;
    bool checksumOk() const { return storedChecksum == computedChecksum; }
};

//! A DX7 single-voice or 32-voice dump (any channel, right size and header, F0 ... F7),
//! with its checksum stored and computed; Kind::None for anything else.
DumpInfo classifyDump(std::span<const std::uint8_t> message);

}  // namespace voxtrail
