// The voices of a file's bytes; see FileVoices.h.
#include "FileVoices.h"

#include "DumpFormat.h"
#include "FileRecogniser.h"

namespace voxtrail {

std::vector<FileVoice> voicesOfFile(std::span<const std::uint8_t> bytes) {
    const RecognisedFile file = recogniseFile(bytes);
    if (!file.plainBank && !file.holdsDx7Voices()) return {};
    VoiceReading reading = voicesToRead(file, bytes);
    // Records read at a bank's fixed places (a plain bank, or a damaged bank a file starts
    // with) count only where the file holds them whole: past its end they are filler.
    const std::size_t atPlaces = reading.rule == VoiceReading::Rule::BankPlaces
                                     ? reading.voices.size()
                                     : reading.voices.size() - file.voices.size();
    std::vector<FileVoice> voices;
    voices.reserve(reading.voices.size());
    for (std::size_t k = 0; k < reading.voices.size(); ++k) {
        if (k < atPlaces && kBankHeaderSize + (k + 1) * kVoiceSize > bytes.size()) continue;
        voices.push_back({static_cast<int>(k) + 1, reading.voices[k]});
    }
    return voices;
}

}  // namespace voxtrail
