// Near copies over sounds kept in large pieces (see NearGroups.h).
#pragma once

#include "LargeMemory.h"
#include "NearGroups.h"
#include "VoiceDistance.h"
#include "VoiceSound.h"

#include <cstdint>
#include <vector>

namespace voxtrail {

//! Groups of near copies among distinct sounds (an archive's, as DistinctVoices keeps them:
//! numbers 0, 1, 2 ...). Pairs are never compared all with all (200,000 voices make 2e10
//! pairs): two sounds within K changes agree exactly on at least one of any K + 1 disjoint
//! blocks of the parameters, so the sounds are bucketed by each block's values and only the
//! sounds of one bucket are compared.
class NearCopies {
public:
    //! sounds: read, not copied (kept by the caller while this is used); maxChanges: 1 to
    //! kMostNearChanges.
    NearCopies(const PieceArray<VoiceSound>& sounds, int maxChanges);
    NearCopies(PieceArray<VoiceSound>&&, int) = delete;

    //! Each sound's group, by sound: the lowest number among the sounds joined to it (so a
    //! group is named by its first sound).
    std::vector<std::uint32_t> groups() const;

    //! How many parameters two of the sounds differ in.
    int changes(std::uint32_t a, std::uint32_t b) const {
        return a == b ? 0 : soundChanges(m_sounds[a], m_sounds[b]);
    }

private:
    const PieceArray<VoiceSound>& m_sounds;
    int m_maxChanges;
};

}  // namespace voxtrail
