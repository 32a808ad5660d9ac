// The pacing clock of a send from the window: the window keeps repainting while a
// send waits for its marks, but user input is held back until the send is over.
#pragma once

#include "PacingClock.h"

#include <chrono>

namespace voxtrail {

class WindowPacingClock : public SteadyPacingClock {
public:
    //! How long the thread sleeps between two rounds of event handling.
    static constexpr std::chrono::milliseconds kSlice{15};

protected:
    bool sleepUntil(TimePoint moment) override;
};

}  // namespace voxtrail
