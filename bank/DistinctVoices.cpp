// Distinct sounds; see DistinctVoices.h.
#include "DistinctVoices.h"

namespace voxtrail {

DistinctVoices::Added DistinctVoices::add(const PackedVoice& voice) {
    const VoiceSound sound = voiceSound(voice);
    const std::uint64_t hash = soundHash(sound);
    const auto newSound = static_cast<std::uint32_t>(m_sounds.size());
    auto [at, inserted] = m_firstByHash.try_emplace(hash, newSound);
    if (!inserted) {
        std::uint32_t k = at->second;
        for (;;) {
            if (m_sounds[k] == sound) return {k, false};
            if (m_nextSameHash[k] == kNone) break;
            k = m_nextSameHash[k];
        }
        m_nextSameHash[k] = newSound;
    }
    m_sounds.push_back(sound);
    m_nextSameHash.push_back(kNone);
    return {newSound, true};
}

}  // namespace voxtrail
