// Distinct sounds; see DistinctVoices.h. The table itself is SoundTable.
#include "DistinctVoices.h"

#include "SoundTable.h"

namespace voxtrail {

DistinctVoices::DistinctVoices() : m_table(std::make_unique<SoundTable>()) {}
// Defaulted here, not in the header, because unique_ptr can only delete a complete type and the
// header merely declares the table.
DistinctVoices::~DistinctVoices() = default;
// The moved-from object is left with a null table: assign to it or destroy it, nothing else.
DistinctVoices::DistinctVoices(DistinctVoices&&) noexcept = default;
DistinctVoices& DistinctVoices::operator=(DistinctVoices&&) noexcept = default;

DistinctVoices::Added DistinctVoices::add(const PackedVoice& voice) {
    const SoundTable::Added added = m_table->add(voice);
    return {added.sound, added.isNew};
}

DistinctVoices::Added DistinctVoices::add(const PackedVoice& voice, std::uint64_t hash) {
    const SoundTable::Added added = m_table->add(voice, hash);
    return {added.sound, added.isNew};
}

void DistinctVoices::addAll(std::span<const FileVoice> voices, std::span<const std::uint64_t> hashes,
                            std::vector<std::uint32_t>& ids) {
    m_table->addAll(voices, hashes, ids);
}

// Also the next new sound's number: with 0, 1 and 2 given out, 3.
std::size_t DistinctVoices::count() const {
    return m_table->count();
}

}  // namespace voxtrail
