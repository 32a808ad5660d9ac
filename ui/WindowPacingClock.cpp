// See WindowPacingClock.h.
#include "WindowPacingClock.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <thread>

namespace voxtrail {

bool WindowPacingClock::sleepUntil(TimePoint moment) {
    using namespace std::chrono;
    for (;;) {
        // Paint, expose and timer events go through; clicks and keys stay queued
        // and reach the window after the send.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents,
                                        static_cast<int>(kSlice.count()));
        const steady_clock::time_point now = steady_clock::now();
        if (now >= moment) return true;
        std::this_thread::sleep_until(std::min(moment, now + kSlice));
    }
}

}  // namespace voxtrail
