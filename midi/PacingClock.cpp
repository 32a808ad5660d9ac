// Steady-clock pacing; see PacingClock.h.
#include "PacingClock.h"

#include <thread>

namespace voxtrail {

std::int64_t SteadyPacingClock::seconds() {
    using namespace std::chrono;
    return duration_cast<std::chrono::seconds>(steady_clock::now().time_since_epoch()).count();
}

std::chrono::steady_clock::time_point SteadyPacingClock::momentOf(std::int64_t target) {
    return std::chrono::steady_clock::time_point(std::chrono::seconds(target));
}

void SteadyPacingClock::waitUntil(std::int64_t target) {
    std::this_thread::sleep_until(momentOf(target));
}

}  // namespace voxtrail
