// Whether a file is a sound DX7 32-voice bank, and which voice values lie outside the
// DX7's ranges. Findings are data; the command line and the window word them.
#pragma once

#include "DumpFormat.h"
#include "FieldRanges.h"
#include "PackedVoice.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrail {

struct BankFinding {
    enum class Severity { Error, Warning };
    Severity severity = Severity::Error;
    int voice = 0;          // 1..32, or 0 for the bank as a whole
    std::string voiceName;  // the ten name bytes as stored (voice findings only)
    std::string text;       // e.g. "checksum 0x12, computed 0x34", "ALG 40 is above 31"
    friend bool operator==(const BankFinding&, const BankFinding&) = default;
};

struct BankCheck {
    std::vector<BankFinding> findings;
    //! No errors: the synthesizer will take the bank whole. Warnings do not count.
    bool sound() const;
};


//! Warnings for the values of one voice (1..32) that lie outside the DX7's ranges.
std::vector<BankFinding> checkVoiceRanges(const PackedVoice& voice, int number);

//! An error for a voice whose data bytes (as the dump carried them) include any of 0x80 or
//! more, which no synthesizer takes inside a system-exclusive message; voice is the record
//! the finding names.
std::optional<BankFinding> checkDataBytes(std::span<const std::uint8_t> data,
                                          const PackedVoice& voice, int number);

//! Checks a bank from its first bytes; fileSize is the size of the whole file, which
//! may be larger than what was read.
BankCheck checkBank(std::span<const std::uint8_t> bytes, std::uint64_t fileSize);

//! A finding in words, without the path: "not sound: voice 5 \"NAME\": text" and the
//! like. shownName is the voice name as the caller shows names.
std::string describeFinding(const BankFinding& finding, std::string_view shownName);

}  // namespace voxtrail
