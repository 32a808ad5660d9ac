// The voices of a file's bytes; see FileVoices.h.
#include "FileVoices.h"

#include "FileRecogniser.h"

namespace voxtrail {

std::vector<FileVoice> voicesOfFile(std::span<const std::uint8_t> bytes) {
    // The DX7 voices the recogniser finds, and no others (as convert takes them): a bank
    // cut short, or another synthesizer's data, gives none. They are numbered as the
    // patch list numbers them: after the 32 records of a damaged bank a file starts with.
    const RecognisedFile file = recogniseFile(bytes);
    if (!file.holdsDx7Voices()) return {};
    const VoiceReading reading = voicesToRead(file, bytes);
    const std::size_t before = reading.rule == VoiceReading::Rule::AsFound
                                   ? reading.voices.size() - file.voices.size()
                                   : 0;
    std::vector<FileVoice> voices;
    voices.reserve(file.voices.size());
    for (std::size_t k = 0; k < file.voices.size(); ++k)
        voices.push_back({static_cast<int>(before + k) + 1, file.voices[k].voice});
    return voices;
}

}  // namespace voxtrail
