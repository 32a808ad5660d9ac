// The distinct sounds among many voices: each voice gets the number of its sound, in the
// order sounds are first met. Hash first, then the whole masked bytes, so that equal
// hashes never merge different sounds.
#pragma once

#include "VoiceSound.h"

#include <cstdint>
#include <vector>

namespace voxtrail {

class DistinctVoices {
public:
    struct Added {
        std::uint32_t sound;  // 0, 1, 2 ... in the order first met
        bool isNew;
    };

    //! hash: soundHash(voice), which the archive scan makes on its worker threads.
    Added add(const PackedVoice& voice, std::uint64_t hash);
    Added add(const PackedVoice& voice) { return add(voice, soundHash(voice)); }
    std::size_t count() const { return m_count; }

private:
    // Open addressing: a slot holds the high half of the hash and the sound's number
    // plus one (0: free), so that most probes never touch the sounds themselves.
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t sound = 0;
    };
    // Sounds are kept in blocks that never move, so that growing copies nothing.
    static constexpr std::size_t kBlock = 4096;

    const VoiceSound& sound(std::uint32_t k) const { return m_blocks[k / kBlock][k % kBlock]; }
    void grow();

    // Room for 256K sounds before the first growth: 4 MiB, less than growing costs.
    std::vector<Slot> m_slots = std::vector<Slot>(1 << 19);
    std::vector<std::vector<VoiceSound>> m_blocks;
    std::vector<std::uint64_t> m_hashes;  // by sound, to place them again when growing
    std::size_t m_count = 0;
};

}  // namespace voxtrail
