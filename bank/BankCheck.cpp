// The bank check; see BankCheck.h.
#include "BankCheck.h"

#include "DumpFormat.h"
#include "HexText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace voxtrail {
namespace {

// Compares the first bytes with the header built for channel 1 and accepts any channel: a third
// byte of 0x05 is masked to 0x00 and passes, while 0x15 becomes 0x10 and fails.
bool headerIsRight(std::span<const std::uint8_t> bytes) {
    const auto expected = dumpHeader(kBankDumpFormat, 1);
    // Too few bytes count as a wrong header; the loop below relies on this for its indexing.
    if (bytes.size() < expected.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Byte 2 carries the channel in its low nibble: any channel will do.
        const std::uint8_t got = i == 2 ? static_cast<std::uint8_t>(bytes[i] & 0xF0) : bytes[i];
        if (got != expected[i]) return false;
    }
    return true;
}

// Makes a string of its own, since a finding outlives the record that checkBank copies into a loop
// variable.
std::string nameOf(const PackedVoice& voice) {
    return std::string(voiceName(voice));
}

// Voice 0 marks a finding about the bank as a whole, so describeFinding leaves out the voice
// number and name.
BankFinding bankError(std::string text) {
    return {BankFinding::Severity::Error, 0, {}, std::move(text)};
}

}  // namespace

// One error is enough to make the bank unsound; a bank with no findings, or with warnings only, is
// sound.
bool BankCheck::sound() const {
    for (const BankFinding& f : findings)
        if (f.severity == BankFinding::Severity::Error) return false;
    return true;
}

// Adds nothing but warnings, so its findings never change what BankCheck::sound() returns. The
// order is fixed: operator fields from the highest operator down, then voice-wide fields, the ALG
// byte and the name.
std::vector<BankFinding> checkVoiceRanges(const PackedVoice& voice, int number) {
    std::vector<BankFinding> findings;
    auto warn = [&](std::string text) {
        findings.push_back(
            {BankFinding::Severity::Warning, number, nameOf(voice), std::move(text)});
    };
    for (int op = kOperatorCount; op >= 1; --op) {
        for (const FieldInfo& info : kFieldTable) {
            if (!info.inOperator) continue;
            const int value = sentField(voice, info.field, op);
            const int max = kFieldMaximum[static_cast<std::size_t>(info.field)];
            if (value > max) {
                warn("OP" + std::to_string(op) + " " + std::string(info.name) + " " +
                     std::to_string(value) + " is above " + std::to_string(max));
            }
        }
    }
    // The same table again, now for the fields that exist once per voice and so need no operator
    // number.
    for (const FieldInfo& info : kFieldTable) {
        if (info.inOperator) continue;
        const int value = sentField(voice, info.field);
        const int max = kFieldMaximum[static_cast<std::size_t>(info.field)];
        if (value > max) {
            warn(std::string(info.name) + " " + std::to_string(value) + " is above " +
                 std::to_string(max));
        }
    }
    // Bit 7 of a byte is a data-byte error of its own; the algorithm byte's bits 5 and 6
    // are named as what they are.
    if (const int alg = voice.bytes[static_cast<std::size_t>(fieldByte(Field::ALG))];
        (alg & 0x60) != 0) {
        const int taken = sentField(voice, Field::ALG);
        // ALG counts from 0 and algorithms from 1, hence the added one: ALG 4 is shown as
        // algorithm 5.
        warn("ALG byte " + hexByte(alg) + " has bits 5-6 set, which the DX7 does not use: it "
             "takes ALG " + std::to_string(taken) + " (algorithm " + std::to_string(taken + 1) +
             ")");
    }
    // One line for the name, however many of its bytes are odd.
    std::string odd;
    for (int i = 0; i < kNameLength; ++i) {
        const int b = voice.bytes[static_cast<std::size_t>(kNameOffset + i)];
        if (b < kNameByteMin || b > kNameByteMax)
            odd += (odd.empty() ? "" : ", ") + std::to_string(i + 1) + " is " + hexByte(b);
    }
    if (!odd.empty()) {
        warn("name bytes outside " + hexByte(kNameByteMin) + "-" + hexByte(kNameByteMax) + ": " +
             odd);
    }
    return findings;
}

// Counts in data, while voice serves only to name the finding, so the two need not be the same
// bytes. However many bytes are too high, there is one finding per voice.
std::optional<BankFinding> checkDataBytes(std::span<const std::uint8_t> data,
                                          const PackedVoice& voice, int number) {
    const auto high = std::count_if(data.begin(), data.end(), [](std::uint8_t b) { return b >= 0x80; });
    if (high == 0) return std::nullopt;
    return BankFinding{BankFinding::Severity::Error, number, nameOf(voice),
                       std::to_string(high) + (high == 1 ? " data byte" : " data bytes") +
                           " above 0x7F"};
}

// No check returns early, so one call can report a wrong size, header, voice data and checksum
// together. Each later step tests for itself that the bytes it needs are there.
BankCheck checkBank(std::span<const std::uint8_t> bytes, std::uint64_t fileSize) {
    BankCheck check;
    auto& findings = check.findings;
    // The size must match exactly: trailing bytes after a complete dump are an error too.
    if (fileSize != kBankDumpSize) {
        findings.push_back(bankError("size " + std::to_string(fileSize) + " bytes, expected " +
                                     std::to_string(kBankDumpSize)));
    }
    // Only bytes that were read are judged: a caller with fewer than the size it gives
    // (a file that shrank while it was read) never gets a sound bank.
    if (bytes.size() < std::min<std::uint64_t>(fileSize, kBankDumpSize)) {
        // Reading only the dump's length of a longer file is enough and does not lead here; that
        // file gets the size error alone.
        findings.push_back(bankError("only " + std::to_string(bytes.size()) + " of its " +
                                     std::to_string(fileSize) + " bytes could be read"));
    }
    const bool header = headerIsRight(bytes);
    if (!header) {
        // Cut to what is there, because first() must not be asked for more bytes than the span
        // holds.
        const auto present = bytes.first(std::min<std::size_t>(bytes.size(), kBankHeaderSize));
        findings.push_back(bankError("header " + (present.empty() ? "missing" : hexBytes(present)) +
                                     ", expected F0 43 0n 09 20 00"));
    }

    // Per voice, over the records the file holds whole.
    for (int n = 1; n <= kVoicesPerBank; ++n) {
        // Voices count from 1: with a 6-byte header and 128-byte records, voice 1 starts at offset
        // 6 and voice 2 at 134.
        const std::size_t start = kBankHeaderSize + static_cast<std::size_t>(n - 1) * kVoiceSize;
        if (start >= bytes.size()) break;
        if (start + kVoiceSize > bytes.size()) {
            // A short file's last record: its bytes still count, its name and values do not.
            const auto part = bytes.subspan(start);
            const auto high =
                std::count_if(part.begin(), part.end(), [](std::uint8_t b) { return b >= 0x80; });
            if (high > 0) {
                // A bank finding with the number in its text, since the cut record may lack its
                // name bytes.
                findings.push_back(
                    bankError(std::to_string(high) + (high == 1 ? " data byte" : " data bytes") +
                              " above 0x7F in incomplete voice " + std::to_string(n)));
            }
            break;
        }
        PackedVoice voice;
        std::memcpy(voice.bytes.data(), bytes.data() + start, kVoiceSize);
        // Runs even when the header is wrong: high bytes are errors whatever the records mean.
        if (auto high = checkDataBytes(voice.bytes, voice, n)) findings.push_back(*high);
        // Without the bank header the records are not DX7 voices: their values mean nothing.
        if (header) {
            auto ranges = checkVoiceRanges(voice, n);
            findings.insert(findings.end(), ranges.begin(), ranges.end());
        }
    }

    // The checksum byte follows the voice data directly and covers that data only, not the header.
    // If the bytes end before it, the size or read check above has already added an error.
    constexpr std::size_t kChecksumAt = kBankHeaderSize + kBankDumpDataSize;
    if (bytes.size() > kChecksumAt) {
        const std::uint8_t stored = bytes[kChecksumAt];
        const std::uint8_t computed =
            dumpChecksum(bytes.subspan(kBankHeaderSize, kBankDumpDataSize));
        if (stored != computed) {
            findings.push_back(
                bankError("checksum " + hexByte(stored) + ", computed " + hexByte(computed)));
        }
    }
    if (bytes.size() > kChecksumAt + 1 && bytes[kChecksumAt + 1] != kSysexEnd) {
        // The offset counts from 0 and the message from 1, hence the 2: one to step past the
        // checksum, one for the counting.
        findings.push_back(bankError("byte " + std::to_string(kChecksumAt + 2) + " is " +
                                     hexByte(bytes[kChecksumAt + 1]) + ", expected F7"));
    }
    return check;
}

// Uses shownName instead of the stored voiceName, so the caller decides how raw name bytes appear.
// Warnings get no "not sound: " prefix.
std::string describeFinding(const BankFinding& finding, std::string_view shownName) {
    std::string line;
    if (finding.severity == BankFinding::Severity::Error) line += "not sound: ";
    if (finding.voice != 0)
        line += "voice " + std::to_string(finding.voice) + " \"" + std::string(shownName) + "\": ";
    return line + finding.text;
}

}  // namespace voxtrail
