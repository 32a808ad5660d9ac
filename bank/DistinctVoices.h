// The distinct sounds among many voices: each voice gets the number of its sound, in the
// order sounds are first met. Hash first, then the whole masked bytes, so that equal
// hashes never merge different sounds.
#pragma once

#include "VoiceSound.h"

#include <array>
#include <cstdint>
#include <mutex>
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

    //! A table that starts with room for `room` sounds (a power of two).
    explicit DistinctVoices(std::size_t room = std::size_t{1} << 18) : m_slots(room * 2) {}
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

    std::vector<Slot> m_slots;
    std::vector<std::vector<VoiceSound>> m_blocks;
    std::vector<std::uint64_t> m_hashes;  // by sound, to place them again when growing
    std::size_t m_count = 0;
};

//! Distinct sounds found by several threads at once: the table is split by hash into
//! shards, each behind its own lock. Numbers are dense (0..count-1) once every voice is in,
//! through dense(); the order of numbers is no order of meeting.
class SharedSounds {
public:
    //! The sound's number in its shard, with the shard in the top bits.
    std::uint32_t add(const PackedVoice& voice);
    //! Once all adds are done: the number of distinct sounds, and dense numbers.
    std::size_t count() const;
    void finish();
    std::uint32_t dense(std::uint32_t id) const {
        return m_base[id >> kShardShift] + (id & kLocalMask);
    }

private:
    static constexpr unsigned kShardBits = 6;
    static constexpr unsigned kShardShift = 32 - kShardBits;
    static constexpr std::uint32_t kLocalMask = (std::uint32_t{1} << kShardShift) - 1;
    struct Shard {
        std::mutex lock;
        DistinctVoices sounds{std::size_t{1} << 12};
    };
    std::array<Shard, std::size_t{1} << kShardBits> m_shards;
    std::array<std::uint32_t, std::size_t{1} << kShardBits> m_base{};
};

}  // namespace voxtrail
