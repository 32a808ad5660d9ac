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
template <class Kept>
class BasicSoundTable {
public:
    using Added = AddedSound;

    BasicSoundTable();

    //! hash: soundHash(voice). A new sound is kept as Kept keeps it.
    Added add(const PackedVoice& voice, std::uint64_t hash);
    Added add(const PackedVoice& voice) { return add(voice, soundHash(voice)); }

    //! A file's voices at once (hashes[k]: soundHash(voices[k].voice)); ids[k] becomes the
    //! number of voices[k]'s sound. The places each voice's lookup reads are asked of memory
    //! for the whole file before any voice is looked up, so that the misses overlap.
    template <class Voice>
    void addAll(std::span<const Voice> voices, std::span<const std::uint64_t> hashes,
                std::vector<std::uint32_t>& ids);

    std::size_t count() const { return m_kept.size(); }
    const Kept& kept() const { return m_kept; }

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
    Kept m_kept;
};

//! A table's sounds as copies: each sound's masked bytes, for voices that do not stay.
class CopiedSounds {
public:
    std::size_t size() const { return m_sounds.size(); }
    void keep(const PackedVoice& voice) { writeVoiceSound(voice, m_sounds.append()); }
    bool same(std::uint32_t sound, const PackedVoice& voice) const { return hasSound(voice, m_sounds[sound]); }
    void prefetch(std::uint32_t sound) const {
        const VoiceSound& kept = m_sounds[sound];
        for (std::size_t at = 0; at < kept.size(); at += 64) __builtin_prefetch(kept.data() + at);
        __builtin_prefetch(kept.data() + kept.size() - 1);
    }
    //! The sounds, by number (what NearCopies compares).
    const PieceArray<VoiceSound>& sounds() const { return m_sounds; }

private:
    PieceArray<VoiceSound> m_sounds;
};

//! A table's sounds where their first voices are: each voice added must stay where it
//! is for as long as the table is used (the library's rows, whose memory its scan keeps).
class SoundsInPlace {
public:
    std::size_t size() const { return m_first.size(); }
    void keep(const PackedVoice& voice) { m_first.push_back(&voice); }
    bool same(std::uint32_t sound, const PackedVoice& voice) const { return sameSound(*m_first[sound], voice); }
    void prefetch(std::uint32_t sound) const {
        const std::uint8_t* at = m_first[sound]->bytes.data();
        __builtin_prefetch(at);
        __builtin_prefetch(at + 64);
        __builtin_prefetch(at + kSoundSize - 1);
    }

private:
    std::vector<const PackedVoice*> m_first;
};

using SoundTable = BasicSoundTable<CopiedSounds>;

}  // namespace voxtrail
