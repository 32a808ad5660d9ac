// The distinct sounds among many voices: each voice gets the number of its sound, in the
// order sounds are first met. Hash first, then the whole masked bytes, so that equal
// hashes never merge different sounds.
#pragma once

#include "VoiceSound.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace voxtrail {

class DistinctVoices {
public:
    struct Added {
        std::uint32_t sound;  // 0, 1, 2 ... in the order first met
        bool isNew;
    };

    Added add(const PackedVoice& voice);
    std::size_t count() const { return m_sounds.size(); }

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    std::unordered_map<std::uint64_t, std::uint32_t> m_firstByHash;
    std::vector<VoiceSound> m_sounds;
    std::vector<std::uint32_t> m_nextSameHash;  // the chain of sounds whose hashes are equal
};

}  // namespace voxtrail
