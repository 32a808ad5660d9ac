// The distinct sounds among many voices: each voice gets the number of its sound. Hash
// first, then the whole masked bytes, so that equal hashes never merge different sounds.
#pragma once

#include "FileVoices.h"
#include "LargeMemory.h"
#include "VoiceSound.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace voxtrail {

struct AddedSound {
    std::uint32_t sound;  // the sound's number
    bool isNew;
};

//! The distinct sounds of voices added one after another; numbers 0, 1, 2 ... in the
//! order sounds are first met. Meant for one thread: an archive scan hashes its voices on
//! the reading threads and numbers them here in path order.
//!
//! Open addressing over sound numbers, the sounds kept apart: a slot holds the high half of
//! the hash and the sound's number plus one (0: free), so that most probes never touch the
//! sounds themselves. The slot a sound starts from comes from the same half, so that growing
//! needs no hash again.
class SoundTable {
public:
    using Added = AddedSound;

    SoundTable();

    //! hash: soundHash(voice).
    Added add(const PackedVoice& voice, std::uint64_t hash);
    Added add(const PackedVoice& voice) { return add(voice, soundHash(voice)); }

    //! A file's voices at once (hashes[k]: soundHash(voices[k].voice)); ids[k] becomes the
    //! number of voices[k]'s sound. The places each voice's lookup reads are asked of memory
    //! for the whole file before any voice is looked up, so that the misses overlap.
    void addAll(std::span<const FileVoice> voices, std::span<const std::uint64_t> hashes,
                std::vector<std::uint32_t>& ids);

    std::size_t count() const { return m_sounds.size(); }

    //! The sounds, by number (what NearCopies compares), until releaseSoundMemory.
    const PieceArray<VoiceSound>& sounds() const { return m_sounds; }

    //! Once every voice is added: gives up the memory its sounds took (whole 2 MiB pieces,
    //! their pages already there), for other use; nothing is kept, count() is 0 after.
    std::vector<std::unique_ptr<LargePiece>> releaseSoundMemory() { return m_sounds.releasePieces(); }

private:
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t sound = 0;
    };
    static std::uint32_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
    void grow();

    // The slots in 2 MiB pieces (262,144 to start: 196,608 sounds before the first growth).
    std::unique_ptr<LargeArray<Slot>> m_slots;
    std::size_t m_mask;
    std::size_t m_used = 0;
    PieceArray<VoiceSound> m_sounds;
};

}  // namespace voxtrail
