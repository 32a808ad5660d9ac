// How far apart two voices are in the DX7's own terms: over the 145 voice parameters diff
// compares (the name aside), each read as the synthesizer gets it, how many differ
// (changes) and by how much (distance).
#pragma once

#include "PackedVoice.h"

#include <array>
#include <cstdint>
#include <string>

namespace voxtrail {

inline constexpr int kComparedParameterCount = kOperatorCount * 21 + 19;  // 145

//! One voice parameter: a field of operator op (1..6), or of the whole voice (op 0).
struct VoiceParameter {
    Field field;
    int op;
};

//! The 145 parameters in diff's order: operators 1 to 6, each in field order, then the
//! voice's fields.
extern const std::array<VoiceParameter, kComparedParameterCount> kComparedParameters;

//! Each parameter's value as the synthesizer gets it (sentField), in kComparedParameters' order.
using ParameterValues = std::array<std::uint8_t, kComparedParameterCount>;
ParameterValues parameterValues(const PackedVoice& voice);

//! How a change of a field counts in the distance.
enum class ChangeWeight : std::uint8_t {
    Graded,  //!< a value on a scale: the change over the field's range (OL 99 -> 98: 0.01)
    Kind,    //!< a value that picks a kind (algorithm, wave, curve, mode, switch): 1
};
ChangeWeight changeWeight(Field field);

struct VoiceDistance {
    int changes = 0;      //!< parameters that differ: the lines of diff, the name aside
    double distance = 0;  //!< each graded change over its field's range, 1 for a kind's
    friend bool operator==(const VoiceDistance&, const VoiceDistance&) = default;
};

VoiceDistance voiceDistance(const PackedVoice& a, const PackedVoice& b);
VoiceDistance voiceDistance(const ParameterValues& a, const ParameterValues& b);

//! The changes alone, from values already taken.
int parameterChanges(const ParameterValues& a, const ParameterValues& b);

//! The distance as printed: two decimals ("1.02"); a change never shows as "0.00".
std::string distanceNumber(double distance);

//! "changes 3, distance 1.02", as diff ends.
std::string distanceText(const VoiceDistance& d);

}  // namespace voxtrail
