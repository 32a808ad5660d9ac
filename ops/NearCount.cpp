// Near copies counted for the library; see NearCount.h.
#include "NearCount.h"

#include "NearGroups.h"
#include "VoiceSound.h"

#include <utility>

namespace voxtrail {

NearCount::~NearCount() {
    wait();
}

void NearCount::wait() {
    if (m_thread.joinable()) m_thread.join();
}

void NearCount::start(const LibraryIndex& index, int maxChanges,
                      std::function<void(std::vector<std::uint32_t>)> done) {
    wait();
    // Each sound once, by its number (sounds are numbered in the order first met), and each
    // row's sound.
    auto sounds = std::make_shared<std::vector<VoiceSound>>();
    std::vector<std::uint32_t> soundOfRow(index.size());
    for (std::size_t row = 0; row < index.size(); ++row) {
        const LibraryVoice& v = index.voice(row);
        soundOfRow[row] = v.sound;
        if (v.firstOfSound) sounds->push_back(voiceSound(v.voice));
    }
    m_thread = std::thread([sounds, maxChanges, soundOfRow = std::move(soundOfRow), done = std::move(done)] {
        const std::vector<std::uint32_t> group = nearCopyGroups(*sounds, maxChanges);
        std::vector<std::uint32_t> voicesOfGroup(group.size(), 0);
        for (const std::uint32_t sound : soundOfRow) ++voicesOfGroup[group[sound]];
        std::vector<std::uint32_t> counts(soundOfRow.size());
        for (std::size_t row = 0; row < soundOfRow.size(); ++row) counts[row] = voicesOfGroup[group[soundOfRow[row]]];
        done(std::move(counts));
    });
}

}  // namespace voxtrail
