// Distinct sounds; see DistinctVoices.h.
#include "DistinctVoices.h"

namespace voxtrail {

void SoundSlots::grow() {
    // Twice the room; each sound starts again from its tag.
    std::vector<Slot> wider(m_slots.size() * 2);
    const std::size_t mask = wider.size() - 1;
    for (const Slot& slot : m_slots) {
        if (slot.sound == 0) continue;
        std::size_t at = slot.tag & mask;
        while (wider[at].sound != 0) at = (at + 1) & mask;
        wider[at] = slot;
    }
    m_owned.swap(wider);
    m_slots = m_owned;
}

SharedSounds::SharedSounds() {
    for (std::size_t k = 0; k < kShards; ++k)
        m_shards[k].table.emplace(std::span(&m_firstSlots[k * kFirstRoom], kFirstRoom));
}

DistinctVoices::Added DistinctVoices::add(const PackedVoice& voice, std::uint64_t hash) {
    return m_slots.add(voice, hash, m_sounds, [this](const VoiceSound& sound) {
        m_sounds.push_back(sound);
        return static_cast<std::uint32_t>(m_sounds.size() - 1);
    });
}

std::uint32_t SharedSounds::add(const PackedVoice& voice) {
    const std::uint64_t hash = soundHash(voice);
    // The shard from the top bits; within a shard, slots are placed by the bits below.
    Shard& shard = m_shards[static_cast<std::size_t>(hash >> (64 - kShardBits))];
    std::lock_guard guard(shard.lock);
    return shard.table
        ->add(voice, hash, m_sounds,
              [this](const VoiceSound& sound) {
                  return static_cast<std::uint32_t>(m_sounds.push_back(sound));
              })
        .sound;
}

}  // namespace voxtrail
