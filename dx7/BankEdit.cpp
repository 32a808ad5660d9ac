// A bank being put together; see BankEdit.h.
#include "BankEdit.h"

#include "FieldRanges.h"
#include "InitVoice.h"
#include "VoiceSound.h"

#include <algorithm>

namespace voxtrail {

// Shorter names pass, the empty one included; rename pads them.
bool isDx7Name(std::string_view text) {
    return text.size() <= static_cast<std::size_t>(kNameLength) &&
           std::all_of(text.begin(), text.end(), [](char c) {
               // Going through unsigned char keeps bytes above 127 from turning negative where
               // char is signed.
               const int code = static_cast<unsigned char>(c);
               return code >= kNameByteMin && code <= kNameByteMax;
           });
}

// The starting state goes into the history, so the first edit has something to be compared with
// and undone to.
BankEdit::BankEdit() {
    m_slots.fill(initVoice());
    m_saved = m_slots;
    m_history.push_back(m_slots);
}

BankEdit::BankEdit(const BankRecords& records) : m_slots(records), m_saved(records) {
    m_history.push_back(m_slots);
}

bool BankEdit::isFree(const PackedVoice& voice) {
    static const PackedVoice kInit = initVoice();
    if (voiceName(voice) != voiceName(kInit)) return false;
    for (int at = 0; at + 8 <= kSoundSize; at += 8)
        if (maskedSoundWord(voice, static_cast<std::size_t>(at)) !=
            maskedSoundWord(kInit, static_cast<std::size_t>(at)))
            return false;
    // The last word is counted back from the end, so a size that 8 does not divide is still
    // covered: for 20 bytes the loop takes 0 and 8, and this takes 12, overlapping a little.
    return maskedSoundWord(voice, kSoundSize - 8) == maskedSoundWord(kInit, kSoundSize - 8);
}

int BankEdit::freeSlots() const {
    return static_cast<int>(std::count_if(m_slots.begin(), m_slots.end(), isFree));
}

// Every edit ends here. An edit that changed nothing returns early and so keeps the states redo
// could reach; a real one drops them. With five states and m_at 2, three are kept, the new one is
// added and m_at becomes 3.
void BankEdit::commit() {
    if (m_slots == m_history[m_at]) return;
    m_history.resize(m_at + 1);
    m_history.push_back(m_slots);
    m_at = m_history.size() - 1;
}

// Entry i of the result is the 0-based slot that took voices[i]; voices beyond the free slots are
// left out. The single commit makes the whole batch one undo step.
std::vector<int> BankEdit::placeInFree(std::span<const PackedVoice> voices) {
    std::vector<int> filled;
    std::size_t next = 0;
    for (int k = 0; k < kSlots && next < voices.size(); ++k) {
        if (!isFree(m_slots[static_cast<std::size_t>(k)])) continue;
        m_slots[static_cast<std::size_t>(k)] = voices[next++];
        filled.push_back(k);
    }
    commit();
    return filled;
}

// A negative start counts as 0, and the run is cut at the bank's end: five voices from kSlots - 2
// get two slots.
std::vector<int> BankEdit::slotsFrom(int at, std::size_t count) {
    std::vector<int> slots;
    for (int k = std::max(at, 0); k < kSlots && slots.size() < count; ++k) slots.push_back(k);
    return slots;
}

std::vector<int> BankEdit::placeAt(int at, std::span<const PackedVoice> voices) {
    const std::vector<int> slots = slotsFrom(at, voices.size());
    for (std::size_t k = 0; k < slots.size(); ++k) m_slots[static_cast<std::size_t>(slots[k])] = voices[k];
    commit();
    return slots;
}

// The two slots trade places; those between them stay put.
bool BankEdit::move(int index, int by) {
    const int other = index + by;
    if (index < 0 || index >= kSlots || other < 0 || other >= kSlots || by == 0) return false;
    std::swap(m_slots[static_cast<std::size_t>(index)], m_slots[static_cast<std::size_t>(other)]);
    commit();
    return true;
}

bool BankEdit::rename(int index, std::string_view name) {
    if (index < 0 || index >= kSlots || !isDx7Name(name)) return false;
    PackedVoice& voice = m_slots[static_cast<std::size_t>(index)];
    // All kNameLength bytes are written, so no tail of a longer old name survives.
    for (int k = 0; k < kNameLength; ++k)
        voice.bytes[static_cast<std::size_t>(kNameOffset + k)] =
            static_cast<std::uint8_t>(static_cast<std::size_t>(k) < name.size() ? name[static_cast<std::size_t>(k)] : ' ');
    commit();
    return true;
}

void BankEdit::clear(int index) {
    if (index < 0 || index >= kSlots) return;
    m_slots[static_cast<std::size_t>(index)] = initVoice();
    commit();
}

// Restores without calling commit, which would cut off the states redo needs.
bool BankEdit::undo() {
    if (!canUndo()) return false;
    m_slots = m_history[--m_at];
    return true;
}

bool BankEdit::redo() {
    if (!canRedo()) return false;
    m_slots = m_history[++m_at];
    return true;
}

}  // namespace voxtrail
