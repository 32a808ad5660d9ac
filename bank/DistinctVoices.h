// The distinct sounds among many voices: each voice gets the number of its sound. Hash
// first, then the whole masked bytes, so that equal hashes never merge different sounds.
#pragma once

#include "LargeMemory.h"
#include "VoiceSound.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace voxtrail {

struct AddedSound {
    std::uint32_t sound;  // the sound's number
    bool isNew;
};

//! Open addressing over sound numbers, the sounds kept elsewhere: a slot holds the high
//! half of the hash and the sound's number plus one (0: free), so that most probes never
//! touch the sounds themselves. The slot a sound starts from comes from the same half,
//! so that growing needs no hash again.
class SoundSlots {
public:
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t sound = 0;
    };

    //! room: slots of its own to start with, a power of two.
    explicit SoundSlots(std::size_t room) : m_owned(room), m_slots(m_owned) {}
    //! Starting in zeroed slots given (a power of two of them), which outlive it.
    explicit SoundSlots(std::span<Slot> given) : m_slots(given) {}
    SoundSlots(const SoundSlots&) = delete;
    SoundSlots& operator=(const SoundSlots&) = delete;

    //! The number of voice's sound among sounds (indexable by number); when it is not
    //! there, store(voiceSound(voice)) keeps it and gives its number.
    template <typename Sounds, typename Store>
    AddedSound add(const PackedVoice& voice, std::uint64_t hash, const Sounds& sounds,
                   Store&& store) {
        const std::size_t mask = m_slots.size() - 1;
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        std::size_t at = tag & mask;
        for (; m_slots[at].sound != 0; at = (at + 1) & mask) {
            const Slot& slot = m_slots[at];
            if (slot.tag == tag && hasSound(voice, sounds[slot.sound - 1]))
                return {slot.sound - 1, false};
        }
        const std::uint32_t k = store(voiceSound(voice));
        m_slots[at] = {tag, k + 1};
        if (++m_used * 4 > m_slots.size() * 3) grow();
        return {k, true};
    }

private:
    void grow();

    std::vector<Slot> m_owned;  // the slots, once grown past those given
    std::span<Slot> m_slots;
    std::size_t m_used = 0;
};

//! The distinct sounds of voices added one after another; numbers 0, 1, 2 ... in the
//! order sounds are first met.
class DistinctVoices {
public:
    using Added = AddedSound;

    //! hash: soundHash(voice).
    Added add(const PackedVoice& voice, std::uint64_t hash);
    Added add(const PackedVoice& voice) { return add(voice, soundHash(voice)); }

    std::size_t count() const { return m_sounds.size(); }

private:
    SoundSlots m_slots{std::size_t{1} << 13};
    PieceArray<VoiceSound> m_sounds;
};

//! Distinct sounds found by several threads at once: the slots are split by hash into
//! shards, each behind its own lock, over one store of sounds. Numbers are dense
//! (0..count-1); their order is no order of meeting.
class SharedSounds {
public:
    SharedSounds();
    std::uint32_t add(const PackedVoice& voice);
    //! Once all adds are done: the number of distinct sounds.
    std::size_t count() const { return m_sounds.size(); }

private:
    static constexpr unsigned kShardBits = 6;
    static constexpr std::size_t kShards = std::size_t{1} << kShardBits;
    // Every shard's first slots in one 2 MiB piece: ~200,000 sounds before any grows, and
    // a huge page's one fault in place of 512 small ones.
    static constexpr std::size_t kFirstRoom = kLargePage / kShards / sizeof(SoundSlots::Slot);
    struct Shard {
        std::mutex lock;
        std::optional<SoundSlots> table;
    };
    LargeArray<SoundSlots::Slot> m_firstSlots{kShards * kFirstRoom};
    std::array<Shard, kShards> m_shards;
    SharedPieceArray<VoiceSound> m_sounds;
};

}  // namespace voxtrail
