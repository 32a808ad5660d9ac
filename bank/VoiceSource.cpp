// Files of voices as the front ends use them; see VoiceSource.h.
#include "VoiceSource.h"

#include "HexText.h"
#include "VoiceDump.h"

#include <algorithm>
#include <cstdio>

namespace voxtrail {
namespace {

bool isDx7Block(const FileBlock& block) {
    return block.voiceCount > 0 || (!block.complete && (block.kind == BlockKind::BankDump ||
                                                        block.kind == BlockKind::VoiceDump));
}

// The patch-list number of a file's first found voice, less one: a file that starts with
// a damaged bank lists that bank's 32 records first.
int numberBase(const VoiceSource& source) {
    return static_cast<int>(source.reading.voices.size() - source.recognised.voices.size());
}

// A bank dump of 32 records as they stand, with its own header and checksum, so that the
// bank check can look at headerless voices as well.
std::vector<std::uint8_t> asBankDump(std::span<const std::uint8_t> data) {
    const auto header = dumpHeader(kBankDumpFormat, 1);
    std::vector<std::uint8_t> dump(header.begin(), header.end());
    dump.insert(dump.end(), data.begin(), data.end());
    dump.push_back(dumpChecksum(data));
    dump.push_back(kSysexEnd);
    return dump;
}

void checkBlock(const VoiceSource& source, const FileBlock& block, const std::string& where,
                FileCheck& out) {
    const auto bytes = source.recognised.blockBytes(block, source.file.bytes);
    const int base = numberBase(source) + block.firstVoice;
    auto add = [&](BankFinding finding, int firstNumber) {
        if (finding.voice != 0) finding.voice += firstNumber;
        out.findings.push_back({where, std::move(finding)});
    };
    switch (block.kind) {
        case BlockKind::BankDump:
        case BlockKind::RawVoices: {
            // A damaged first bank keeps its place in the numbering: voices 1 to 32.
            const int first = block.complete ? base : 0;
            const BankCheck check = block.kind == BlockKind::RawVoices
                                        ? checkBank(asBankDump(bytes), kBankDumpSize)
                                        : checkBank(bytes, bytes.size());
            for (const BankFinding& f : check.findings) add(f, first);
            return;
        }
        case BlockKind::VoiceDump: {
            if (!block.complete) {
                add({BankFinding::Severity::Error, 0, {}, block.description}, 0);
                return;
            }
            if (block.checksum == FileBlock::Checksum::Wrong) {
                add({BankFinding::Severity::Error,
                     0,
                     {},
                     "checksum " + hexByte(block.storedChecksum) + ", computed " +
                         hexByte(block.computedChecksum)},
                    0);
            }
            const PackedVoice& voice =
                source.recognised.voices[static_cast<std::size_t>(block.firstVoice)].voice;
            // The same rule as a bank's records: a data byte of 0x80 or more would end the
            // message at the synthesizer, so the dump is not sound.
            // (A whole single-voice block is its 163 bytes: header, 155 values, checksum, F7.)
            if (auto high = checkDataBytes(bytes.subspan(kBankHeaderSize, kVoiceDumpDataSize),
                                           voice, 1))
                add(*high, base);
            for (const BankFinding& f : checkVoiceRanges(voice, 1)) add(f, base);
            return;
        }
        default:
            return;
    }
}

}  // namespace

namespace {

VoiceSource recognised(VoiceFileBytes file) {
    VoiceSource source;
    source.file = std::move(file);
    source.recognised = recogniseFile(source.file.bytes);
    source.reading = voicesToRead(source.recognised, source.file.bytes);
    return source;
}

}  // namespace

VoiceSource voiceSourceOf(std::vector<std::uint8_t> bytes) {
    VoiceFileBytes file;
    file.bytes = std::move(bytes);
    return recognised(std::move(file));
}

VoiceSource voiceSourceOf(VoiceFileBytes file) {
    if (!file) {
        VoiceSource failed;
        failed.file = std::move(file);
        return failed;
    }
    return recognised(std::move(file));
}

VoiceSource openVoiceSource(const std::string& path, StreamWait wait) {
    return voiceSourceOf(readVoiceFile(path, wait));
}

bool FileCheck::sound() const {
    if (!dx7Voices) return false;
    for (const FileFinding& f : findings)
        if (f.finding.severity == BankFinding::Severity::Error) return false;
    return true;
}

FileCheck checkVoiceSource(const VoiceSource& source) {
    FileCheck out;
    const RecognisedFile& file = source.recognised;
    const auto& bytes = source.file.bytes;
    const bool firstBankWhole = !file.blocks.empty() && file.blocks.front().complete &&
                                file.blocks.front().kind == BlockKind::BankDump;
    if ((file.plainBank && !firstBankWhole) || !file.holdsDx7Voices()) {
        // Read at a bank's places, so checked as one bank: what it always said of the file.
        for (BankFinding& f : checkBank(bytes, bytes.size()).findings)
            out.findings.push_back({{}, std::move(f)});
        out.dx7Voices = file.plainBank;
        return out;
    }
    out.dx7Voices = true;
    std::size_t dx7Blocks = 0;
    for (const FileBlock& block : file.blocks) dx7Blocks += isDx7Block(block) ? 1u : 0u;
    for (const FileBlock& block : file.blocks) {
        if (!isDx7Block(block)) continue;
        checkBlock(source, block,
                   dx7Blocks > 1 ? "at byte " + std::to_string(block.offset) + ": " : std::string(),
                   out);
    }
    return out;
}

std::optional<BankOfVoice> bankOfVoice(const VoiceSource& source, int number) {
    const RecognisedFile& file = source.recognised;
    const int found = number - 1 - numberBase(source);
    if (found < 0 || found >= static_cast<int>(file.voices.size())) return std::nullopt;
    BankOfVoice of;
    const int block = file.voices[static_cast<std::size_t>(found)].block;
    for (std::size_t b = 0; b < file.blocks.size(); ++b) {
        if (file.blocks[b].voiceCount != kVoicesPerBank) continue;
        ++of.banks;
        if (static_cast<int>(b) == block) {
            of.block = block;
            of.bank = of.banks;
            of.firstNumber = numberBase(source) + file.blocks[b].firstVoice + 1;
        }
    }
    if (of.block < 0 || of.banks < 2) return std::nullopt;
    return of;
}

BankToSend bankToSend(const VoiceSource& source, const BankOfVoice& bank) {
    BankToSend send;
    const FileBlock& block = source.recognised.blocks[static_cast<std::size_t>(bank.block)];
    for (int k = 0; k < kVoicesPerBank; ++k)
        send.records[static_cast<std::size_t>(k)] =
            source.recognised.voices[static_cast<std::size_t>(block.firstVoice + k)].voice;
    checkBlock(source, block, {}, send.check);
    send.check.dx7Voices = true;
    send.outcome = send.check.sound() ? BankToSend::Outcome::Ready : BankToSend::Outcome::NotSound;
    return send;
}

BankToSend bankToSend(const VoiceSource& source) {
    BankToSend send;
    const VoiceReading& reading = source.reading;
    if (!reading.oneBank) {
        send.outcome = reading.otherData ? BankToSend::Outcome::NoDx7Voices
                       : reading.rule == VoiceReading::Rule::AsFound
                           ? BankToSend::Outcome::NotOneBank
                           : BankToSend::Outcome::Ready;  // no voices found: as always, below
        if (send.outcome != BankToSend::Outcome::Ready) return send;
    }
    std::copy_n(reading.voices.begin(), kVoicesPerBank, send.records.begin());
    if (reading.oneBank && reading.rule == VoiceReading::Rule::AsFound) {
        // The one bank's own block is what goes out: check that block alone.
        const FileBlock& block =
            source.recognised.blocks[static_cast<std::size_t>(reading.bankBlock)];
        checkBlock(source, block, {}, send.check);
        send.check.dx7Voices = true;
    } else {
        send.check = checkVoiceSource(source);
        // A file without DX7 voices read at a bank's places is judged by its findings, as always.
        send.check.dx7Voices = true;
    }
    send.outcome = send.check.sound() ? BankToSend::Outcome::Ready : BankToSend::Outcome::NotSound;
    return send;
}

}  // namespace voxtrail
