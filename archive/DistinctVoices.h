// The distinct sounds among many voices: each voice gets the number of its sound, numbers
// 0, 1, 2 ... in the order sounds are first met. Two voices have one sound when their
// bytes agree everywhere but in the name (see VoiceSound.h); equal hashes never merge
// different sounds.
#pragma once

#include "FileVoices.h"
#include "PackedVoice.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace voxtrail {

template <class Kept>
class BasicSoundTable;
class CopiedSounds;

//! Meant for one thread: an archive scan hashes its voices on the reading threads
//! (ScanCallbacks::hashSounds) and numbers them here in path order.
class DistinctVoices {
public:
    struct Added {
        std::uint32_t sound;  //!< the sound's number
        bool isNew;
    };

    DistinctVoices();
    ~DistinctVoices();
    DistinctVoices(DistinctVoices&&) noexcept;
    DistinctVoices& operator=(DistinctVoices&&) noexcept;

    Added add(const PackedVoice& voice);
    //! hash: soundHash(voice).
    Added add(const PackedVoice& voice, std::uint64_t hash);
    //! A file's voices at once (hashes[k]: soundHash(voices[k].voice)); ids[k] becomes the
    //! number of voices[k]'s sound.
    void addAll(std::span<const FileVoice> voices, std::span<const std::uint64_t> hashes,
                std::vector<std::uint32_t>& ids);

    //! The sounds so far.
    std::size_t count() const;

private:
    std::unique_ptr<BasicSoundTable<CopiedSounds>> m_table;
};

}  // namespace voxtrail
