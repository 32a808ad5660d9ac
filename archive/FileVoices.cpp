// The voices of a file's bytes; see FileVoices.h.
#include "FileVoices.h"
#include "PooledVoices.h"

#include "FileRecogniser.h"

#include <cstring>

namespace voxtrail {
namespace {

// Whether the bytes are whole 32-voice dumps back to back and nothing else: most files of
// an archive (a plain bank is one). Each dump's header, byte count and closing F7 must be
// where the recogniser wants them, and no F0 or F7 before it; its channel and checksum
// change nothing.
bool wholeBankDumps(std::span<const std::uint8_t> bytes) {
    static constexpr const DumpForm* kForm = findDumpForm(kBankDumpFormat);
    static constexpr auto kSize = static_cast<std::size_t>(kBankDumpSize);
    if (bytes.empty() || bytes.size() % kSize != 0) return false;
    for (std::size_t at = 0; at < bytes.size(); at += kSize) {
        const std::uint8_t* d = bytes.data() + at;
        const int count = dumpByteCount(d[4], d[5]);
        if (d[0] != kSysexStart || d[1] != kYamahaId || (d[2] & 0xF0) != 0 ||
            d[3] != kBankDumpFormat || (count != kForm->dataSize && count != kForm->otherCount) ||
            d[kSize - 1] != kSysexEnd)
            return false;
        // Framed as MIDI frames it: an F0 or F7 among the data ends the message there.
        const std::size_t inside = kSize - 1 - kBankHeaderSize;
        if (std::memchr(d + kBankHeaderSize, kSysexEnd, inside) != nullptr ||
            std::memchr(d + kBankHeaderSize, kSysexStart, inside) != nullptr)
            return false;
    }
    return true;
}

template <typename List>
void takeVoices(const RecognisedFile& file, std::span<const std::uint8_t> bytes, List& voices,
                std::string* damage) {
    voices.clear();
    // The DX7 voices the recogniser finds, and no others (another synthesizer's data gives
    // none), after the whole records of a damaged bank the file starts with. They are
    // numbered as the patch list numbers them: after that bank's 32 places.
    const DamagedBankRecords damaged = wholeRecordsOfDamagedBank(file, bytes);
    if (!file.holdsDx7Voices() && damaged.count == 0) return;
    if (damage != nullptr) *damage = damaged.damage;
    voices.reserve(damaged.count + file.voices.size());
    for (std::size_t k = 0; k < damaged.count; ++k) {
        FileVoice& v = voices.emplace_back();
        v.number = static_cast<int>(k) + 1;
        std::memcpy(v.voice.bytes.data(), bytes.data() + kBankHeaderSize + k * kVoiceSize,
                    kVoiceSize);
    }
    const int before = !file.plainBank && startsWithDamagedBank(file, bytes) ? kVoicesPerBank : 0;
    for (std::size_t k = 0; k < file.voices.size(); ++k)
        voices.push_back({before + static_cast<int>(k) + 1, file.voices[k].voice});
}

template <typename List>
void fillVoicesOfFile(std::span<const std::uint8_t> bytes, List& voices, std::string* damage) {
    if (damage != nullptr) damage->clear();
    if (wholeBankDumps(bytes)) {
        // What the recogniser finds in such a file, without the work of describing it:
        // every dump's 32 records, numbered 1..N in file order. Every field of every entry
        // is written below: the entries already there need no clearing first.
        const std::size_t banks = bytes.size() / kBankDumpSize;
        voices.resize(banks * kVoicesPerBank);
        for (std::size_t k = 0; k < voices.size(); ++k) {
            const std::size_t at = (k / kVoicesPerBank) * kBankDumpSize + kBankHeaderSize +
                                   (k % kVoicesPerBank) * kVoiceSize;
            voices[k].number = static_cast<int>(k) + 1;
            std::memcpy(voices[k].voice.bytes.data(), bytes.data() + at, kVoiceSize);
        }
        return;
    }
    takeVoices(recogniseFile(bytes), bytes, voices, damage);
}

}  // namespace

void voicesOfFile(std::span<const std::uint8_t> bytes, std::vector<FileVoice>& voices,
                  std::string* damage) {
    fillVoicesOfFile(bytes, voices, damage);
}

void voicesOfFile(std::span<const std::uint8_t> bytes, FileVoiceList& voices,
                  std::string* damage) {
    fillVoicesOfFile(bytes, voices, damage);
}

void voicesOfFile(const RecognisedFile& file, std::span<const std::uint8_t> bytes,
                  std::vector<FileVoice>& voices, std::string* damage) {
    if (damage != nullptr) damage->clear();
    takeVoices(file, bytes, voices, damage);
}

void voicesOfFile(const RecognisedFile& file, std::span<const std::uint8_t> bytes,
                  FileVoiceList& voices, std::string* damage) {
    if (damage != nullptr) damage->clear();
    takeVoices(file, bytes, voices, damage);
}

std::vector<FileVoice> voicesOfFile(std::span<const std::uint8_t> bytes) {
    std::vector<FileVoice> voices;
    voicesOfFile(bytes, voices);
    return voices;
}

}  // namespace voxtrail
