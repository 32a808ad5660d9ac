// Near copies: sounds that differ in at most a few of the 145 voice parameters (names
// aside), joined into groups through each other (single linkage), so that a chain of
// one-change copies is one group.
#pragma once

#include "LargeMemory.h"
#include "PackedVoice.h"
#include "VoiceDistance.h"

#include <cstdint>
#include <vector>

namespace voxtrail {

//! The most changes --near takes: beyond it, voices have little of one another left.
inline constexpr int kMostNearChanges = 8;

//! The distinct sounds of an archive, added in order (numbers 0, 1, 2 ...), grouped once
//! all are in. Pairs are never compared all with all (200,000 voices make 2e10 pairs):
//! two sounds within K changes agree exactly on at least one of any K + 1 disjoint blocks
//! of the parameters, so the sounds are bucketed by each block's values and only the sounds
//! of one bucket are compared.
class NearCopies {
public:
    //! maxChanges: 1 to kMostNearChanges.
    explicit NearCopies(int maxChanges);

    //! The next sound: its number is size() before the call.
    void add(const PackedVoice& voice) { m_values.push_back(parameterValues(voice)); }
    std::size_t size() const { return m_values.size(); }

    //! Each sound's group, by sound: the lowest number among the sounds joined to it (so a
    //! group is named by its first sound).
    std::vector<std::uint32_t> groups() const;

    //! How many parameters two of the sounds differ in.
    int changes(std::uint32_t a, std::uint32_t b) const {
        return parameterChanges(m_values[a], m_values[b]);
    }

private:
    int m_maxChanges;
    PieceArray<ParameterValues> m_values;
};

}  // namespace voxtrail
