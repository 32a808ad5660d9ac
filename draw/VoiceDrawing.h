// The picture of one voice, from its packed values: the algorithm chart, the six
// operators (envelope, keyboard level scaling, frequency, output level, on or off), the
// pitch envelope, the LFO, transpose, name and number. Values outside the DX7's ranges
// are drawn in red and named; they never stop the picture.
#pragma once

#include "Drawing.h"
#include "PackedVoice.h"

#include <array>
#include <string>
#include <string_view>

namespace voxtrail::draw {

//! Which operators are switched on (the switch is in no dump; a dumped voice has all six on).
using OperatorSwitches = std::array<bool, kOperatorCount>;
inline constexpr OperatorSwitches kAllOperatorsOn{true, true, true, true, true, true};

//! patchNumber 1..32 is shown with the name; 0 shows none.
Drawing drawVoice(const PackedVoice& voice, int patchNumber,
                  const OperatorSwitches& on = kAllOperatorsOn);

//! The drawn time of one envelope segment. Rates are speeds: the time grows with the
//! distance between the levels, and doubles every 12 steps the rate goes down (rate 99:
//! one unit for the whole range 0..99); rising segments take half as long as falling ones,
//! as on the DX7 the attack is the faster. Rates and levels are taken within 0..99.
double envelopeTime(int rate, int fromLevel, int toLevel);

struct Area {
    double x = 0, y = 0, width = 0, height = 0;
};
//! Where operator op's (1..6) envelope is drawn. Time runs left to right on one scale for
//! all six operators, level 99 at the top, 0 at the bottom; kSustainWidth is the stretch
//! drawn while the key is held, between L3 reached and the release.
Area envelopeArea(int op);
inline constexpr double kSustainWidth = 24;

}  // namespace voxtrail::draw
