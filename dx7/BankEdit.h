// A bank being put together: 32 slots, each change kept so that it can be undone and
// redone, back to the bank as opened. A free slot is one holding the DX7's initial voice.
#pragma once

#include "DumpFormat.h"
#include "PackedVoice.h"
#include "VoiceDump.h"

#include <span>
#include <string_view>
#include <vector>

namespace voxtrail {

//! Whether text is a name the DX7 shows as typed: at most ten characters, each one the
//! display has (space to 0x7F).
bool isDx7Name(std::string_view text);

class BankEdit {
public:
    //! 32 slots of the initial voice.
    BankEdit();
    //! The bank as opened: the state undo comes back to, and the one that counts as saved.
    explicit BankEdit(const BankRecords& records);

    static constexpr int kSlots = kVoicesPerBank;
    const PackedVoice& slot(int index) const { return m_slots[static_cast<std::size_t>(index)]; }
    static bool isFree(const PackedVoice& voice);
    int freeSlots() const;

    //! Puts voices, in order, into the free slots, first to last; the slots filled (fewer
    //! than the voices when the bank is full). One change for undo.
    std::vector<int> placeInFree(std::span<const PackedVoice> voices);
    //! Puts voices into slot `at` and the slots after it, in place of what they hold; the
    //! slots filled (the bank's end cuts them short). One change for undo.
    std::vector<int> placeAt(int at, std::span<const PackedVoice> voices);
    //! The slots placeAt(at, a list of count voices) would fill.
    static std::vector<int> slotsFrom(int at, std::size_t count);
    //! Swaps the voice at index with its neighbour by (-1 or +1); false at the bank's edge.
    bool move(int index, int by);
    //! Renames the voice at index (padded with spaces to ten); false, and no change, when
    //! name is not a DX7 name.
    bool rename(int index, std::string_view name);
    //! Puts the initial voice at index.
    void clear(int index);

    bool canUndo() const { return m_at > 0; }
    bool canRedo() const { return m_at + 1 < m_history.size(); }
    bool undo();
    bool redo();
    //! Whether the slots differ from the bank as opened or last saved.
    bool modified() const { return m_slots != m_saved; }
    void markSaved() { m_saved = m_slots; }

    BankRecords records() const { return m_slots; }
    //! The bank as a clean 4104-byte dump on channel 1.
    SysexBytes bankBytes() const { return bankDump(m_slots, 1); }

private:
    void commit();

    BankRecords m_slots;
    BankRecords m_saved;
    std::vector<BankRecords> m_history;  // every state; m_at is the one shown
    std::size_t m_at = 0;
};

}  // namespace voxtrail
