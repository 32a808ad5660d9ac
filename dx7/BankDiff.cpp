// Two banks slot by slot; see BankDiff.h.
#include "BankDiff.h"

#include <algorithm>

namespace voxtrail {

// Slots present in both files are settled by parameters first, then by name; only a differing
// sound starts a search through the first file.
std::vector<SlotDifference> compareBanks(std::span<const PackedVoice> first,
                                         std::span<const PackedVoice> second) {
    using Status = SlotDifference::Status;
    // Worked out once up front, because each slot that differs may be checked against the whole
    // first file.
    std::vector<ParameterValues> before(first.size());
    std::transform(first.begin(), first.end(), before.begin(), parameterValues);

    std::vector<SlotDifference> slots;
    const std::size_t count = std::max(first.size(), second.size());
    for (std::size_t k = 0; k < count; ++k) {
        SlotDifference slot;
        slot.slot = static_cast<int>(k + 1);
        // These two bounds tests come first so that second[k] and before[k] exist below. With 32
        // voices against 30, slots 31 and 32 are Removed.
        if (k >= second.size()) {
            slot.status = Status::Removed;
        } else if (k >= first.size()) {
            slot.status = Status::Added;
        } else {
            const ParameterValues after = parameterValues(second[k]);
            const std::string_view name = voiceName(second[k]);
            if (after == before[k]) {
                slot.status = voiceName(first[k]) == name ? Status::Same : Status::Renamed;
            } else {
                // The sound at another slot of the first: the one of the same name if any.
                std::size_t from = first.size();
                // While from equals first.size(), nothing has been found. If slots 3 and 7 hold
                // the sound, the result is 3 unless only slot 7 has the same name. The second file
                // is not asked whether it still has the sound there, so a copy counts as Moved
                // too.
                for (std::size_t j = 0; j < first.size(); ++j) {
                    if (j == k || before[j] != after) continue;
                    if (from == first.size()) from = j;
                    if (voiceName(first[j]) == name) {
                        from = j;
                        break;
                    }
                }
                if (from < first.size()) {
                    slot.status = Status::Moved;
                    slot.from = static_cast<int>(from + 1);
                } else {
                    slot.status = Status::Changed;
                    slot.distance = voiceDistance(before[k], after);
                }
            }
        }
        slots.push_back(slot);
    }
    return slots;
}

std::string_view statusWord(SlotDifference::Status status) {
    switch (status) {
        case SlotDifference::Status::Same: return "same";
        case SlotDifference::Status::Renamed: return "renamed";
        case SlotDifference::Status::Changed: return "changed";
        case SlotDifference::Status::Moved: return "moved";
        case SlotDifference::Status::Added: return "added";
        case SlotDifference::Status::Removed: return "removed";
    }
    return "";
}

}  // namespace voxtrail
