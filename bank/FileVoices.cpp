// The voices of a file's bytes; see FileVoices.h.
#include "FileVoices.h"

#include "FileRecogniser.h"

#include <cstring>

namespace voxtrail {
namespace {

// Whether the bytes are whole 32-voice dumps back to back and nothing else: most files of
// an archive (a plain bank is one). Each dump's header, byte count and closing F7 must be
// where the recogniser wants them; its channel and checksum change nothing.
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
    }
    return true;
}

template <typename List>
void fillVoicesOfFile(std::span<const std::uint8_t> bytes, List& voices) {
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
    voices.clear();
    // The DX7 voices the recogniser finds, and no others (as convert takes them): a bank
    // cut short, or another synthesizer's data, gives none. They are numbered as the
    // patch list numbers them: after the 32 records of a damaged bank a file starts with.
    const RecognisedFile file = recogniseFile(bytes);
    if (!file.holdsDx7Voices()) return;
    const int before = !file.plainBank && startsWithDamagedBank(file, bytes) ? kVoicesPerBank : 0;
    voices.reserve(file.voices.size());
    for (std::size_t k = 0; k < file.voices.size(); ++k)
        voices.push_back({before + static_cast<int>(k) + 1, file.voices[k].voice});
}

}  // namespace

void voicesOfFile(std::span<const std::uint8_t> bytes, std::vector<FileVoice>& voices) {
    fillVoicesOfFile(bytes, voices);
}

void voicesOfFile(std::span<const std::uint8_t> bytes, FileVoiceList& voices) {
    fillVoicesOfFile(bytes, voices);
}

std::vector<FileVoice> voicesOfFile(std::span<const std::uint8_t> bytes) {
    std::vector<FileVoice> voices;
    voicesOfFile(bytes, voices);
    return voices;
}

}  // namespace voxtrail
