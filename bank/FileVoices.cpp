// The voices of a file's bytes; see FileVoices.h.
#include "FileVoices.h"

#include "DumpFormat.h"
#include "VoiceDump.h"

namespace voxtrail {

std::vector<FileVoice> voicesOfFile(std::span<const std::uint8_t> bytes) {
    // Interim reading until the recogniser lands: 32-voice dumps back to back.
    std::vector<FileVoice> voices;
    voices.reserve(bytes.size() / kVoiceSize);
    std::size_t at = 0;
    while (at + kBankDumpSize <= bytes.size()) {
        const DumpInfo info = classifyDump(bytes.subspan(at, kBankDumpSize));
        if (info.kind != DumpInfo::Kind::Bank) break;
        for (int k = 0; k < kVoicesPerBank; ++k) {
            FileVoice v;
            v.number = static_cast<int>(voices.size()) + 1;
            const auto* record = bytes.data() + at + kBankHeaderSize + k * kVoiceSize;
            std::copy(record, record + kVoiceSize, v.voice.bytes.begin());
            voices.push_back(v);
        }
        at += kBankDumpSize;
    }
    return voices;
}

}  // namespace voxtrail
