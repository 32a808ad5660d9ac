// Distinct sounds; see SoundTable.h.
#include "SoundTable.h"

#include "LibraryIndex.h"

#include <algorithm>

namespace voxtrail {

template <class Kept>
BasicSoundTable<Kept>::BasicSoundTable()
    : m_slots(std::make_unique<LargeArray<Slot>>(kLargePage / sizeof(Slot))),
      m_mask(m_slots->size() - 1) {}

template <class Kept>
AddedSound BasicSoundTable<Kept>::add(const PackedVoice& voice, std::uint64_t hash) {
    const std::uint32_t tag = tagOf(hash);
    LargeArray<Slot>& slots = *m_slots;
    std::size_t at = tag & m_mask;
    for (; slots[at].sound != 0; at = (at + 1) & m_mask) {
        const Slot& slot = slots[at];
        if (slot.tag == tag && m_kept.same(slot.sound - 1, voice)) return {slot.sound - 1, false};
    }
    const auto k = static_cast<std::uint32_t>(m_kept.size());
    m_kept.keep(voice);
    slots[at] = {tag, k + 1};
    if (++m_used * 4 > slots.size() * 3) grow();
    return {k, true};
}

template <class Kept>
template <class Voice>
void BasicSoundTable<Kept>::addAll(std::span<const Voice> voices, std::span<const std::uint64_t> hashes,
                                   std::vector<std::uint32_t>& ids) {
    ids.resize(voices.size());
    // A bank's worth at a time: as many misses as the processor keeps waiting at once.
    constexpr std::size_t kAtOnce = 32;
    for (std::size_t first = 0; first < voices.size(); first += kAtOnce) {
        const std::size_t end = std::min(voices.size(), first + kAtOnce);
        // The slots first; then, where a slot already names a sound of the same tag (a
        // copy, most likely), that sound's bytes for the comparison.
        for (std::size_t k = first; k < end; ++k)
            __builtin_prefetch(&(*m_slots)[tagOf(hashes[k]) & m_mask]);
        for (std::size_t k = first; k < end; ++k) {
            const Slot& slot = (*m_slots)[tagOf(hashes[k]) & m_mask];
            if (slot.sound != 0 && slot.tag == tagOf(hashes[k])) m_kept.prefetch(slot.sound - 1);
        }
        for (std::size_t k = first; k < end; ++k) ids[k] = add(voices[k].voice, hashes[k]).sound;
    }
}

template <class Kept>
void BasicSoundTable<Kept>::grow() {
    // Twice the room; each sound starts again from its tag.
    auto wider = std::make_unique<LargeArray<Slot>>(m_slots->size() * 2);
    const std::size_t mask = wider->size() - 1;
    for (std::size_t i = 0; i < m_slots->size(); ++i) {
        const Slot& slot = (*m_slots)[i];
        if (slot.sound == 0) continue;
        std::size_t at = slot.tag & mask;
        while ((*wider)[at].sound != 0) at = (at + 1) & mask;
        (*wider)[at] = slot;
    }
    m_slots = std::move(wider);
    m_mask = mask;
}

template class BasicSoundTable<CopiedSounds>;
template void BasicSoundTable<CopiedSounds>::addAll(std::span<const FileVoice>, std::span<const std::uint64_t>,
                                                    std::vector<std::uint32_t>&);
template class BasicSoundTable<SoundsInPlace>;
template void BasicSoundTable<SoundsInPlace>::addAll(std::span<const LibraryVoice>,
                                                     std::span<const std::uint64_t>,
                                                     std::vector<std::uint32_t>&);

}  // namespace voxtrail
