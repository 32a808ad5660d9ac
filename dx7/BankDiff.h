// Two files of voices compared slot by slot: slot k of the first with slot k of the
// second, each slot the same, renamed, changed or moved (its sound at another slot of the
// first), or only in one of them.
#pragma once

#include "PackedVoice.h"
#include "VoiceDistance.h"

#include <span>
#include <string_view>
#include <vector>

namespace voxtrail {

struct SlotDifference {
    enum class Status : std::uint8_t {
        Same,     //!< the same sound and name
        Renamed,  //!< the same sound, another name
        Changed,  //!< another sound, and none the first file has at another slot
        Moved,    //!< the sound the first file has at slot `from`
        Added,    //!< a slot only the second file has
        Removed,  //!< a slot only the first file has
    };
    int slot = 0;  //!< 1..N, as names numbers voices
    Status status = Status::Same;
    int from = 0;  //!< Moved: the first file's slot that holds the sound
    VoiceDistance distance;  //!< Changed: from the first file's voice to the second's
};

//! Every slot of the longer of the two, in order. A sound met at several slots of the
//! first file is said to come from the one with the same name, else the first of them.
std::vector<SlotDifference> compareBanks(std::span<const PackedVoice> first,
                                         std::span<const PackedVoice> second);

//! "same", "renamed", "changed", "moved", "added", "removed".
std::string_view statusWord(SlotDifference::Status status);

}  // namespace voxtrail
