// Near copies among sounds: sounds that differ in at most a few of the 145 voice
// parameters (names aside), joined into groups through each other (single linkage), so
// that a chain of one-change copies is one group.
#pragma once

#include "VoiceSound.h"

#include <cstdint>
#include <span>
#include <vector>

namespace voxtrail {

//! The most changes a near copy may have: beyond it, voices have little of one another left.
inline constexpr int kMostNearChanges = 8;

//! Each sound's group, by sound: the lowest number among the sounds joined to it (so a
//! group is named by its first sound). maxChanges: 1 to kMostNearChanges.
std::vector<std::uint32_t> nearCopyGroups(std::span<const VoiceSound> sounds, int maxChanges);

}  // namespace voxtrail
