// Distinct sounds; see DistinctVoices.h.
#include "DistinctVoices.h"

namespace voxtrail {

DistinctVoices::Added DistinctVoices::add(const PackedVoice& voice, std::uint64_t hash) {
    const std::size_t mask = m_slots.size() - 1;
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    for (; m_slots[at].sound != 0; at = (at + 1) & mask) {
        const Slot& slot = m_slots[at];
        if (slot.tag == tag && hasSound(voice, sound(slot.sound - 1)))
            return {slot.sound - 1, false};
    }
    const auto k = static_cast<std::uint32_t>(m_count);
    if (k % kBlock == 0) m_blocks.emplace_back().reserve(kBlock);
    m_blocks.back().push_back(voiceSound(voice));
    m_hashes.push_back(hash);
    m_slots[at] = {tag, k + 1};
    ++m_count;
    if (m_count * 2 > m_slots.size()) grow();
    return {k, true};
}

void DistinctVoices::grow() {
    // Four times the room: fewer placings of every sound again.
    std::vector<Slot> slots(m_slots.size() * 4);
    const std::size_t mask = slots.size() - 1;
    for (std::uint32_t k = 0; k < m_count; ++k) {
        std::size_t at = static_cast<std::size_t>(m_hashes[k]) & mask;
        while (slots[at].sound != 0) at = (at + 1) & mask;
        slots[at] = {static_cast<std::uint32_t>(m_hashes[k] >> 32), k + 1};
    }
    m_slots.swap(slots);
}

std::uint32_t SharedSounds::add(const PackedVoice& voice) {
    const std::uint64_t hash = soundHash(voice);
    // The shard from bits the table's own slots do not start from.
    const auto shard = static_cast<std::uint32_t>(hash >> 58) & ((1u << kShardBits) - 1);
    Shard& s = m_shards[shard];
    std::lock_guard guard(s.lock);
    return (shard << kShardShift) | s.sounds.add(voice, hash).sound;
}

void SharedSounds::finish() {
    std::uint32_t base = 0;
    for (std::size_t k = 0; k < m_shards.size(); ++k) {
        m_base[k] = base;
        base += static_cast<std::uint32_t>(m_shards[k].sounds.count());
    }
}

std::size_t SharedSounds::count() const {
    std::size_t total = 0;
    for (const Shard& s : m_shards) total += s.sounds.count();
    return total;
}

}  // namespace voxtrail
