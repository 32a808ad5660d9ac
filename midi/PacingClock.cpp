// Steady-clock pacing; see PacingClock.h.
#include "PacingClock.h"

#include <thread>

namespace voxtrail {

// Turns the steady clock into whole-second marks and sleeps up to a given mark, stopping on the
// way, if a callback is set, to run it shortly before.
std::int64_t SteadyPacingClock::seconds() {
    using namespace std::chrono;
    return duration_cast<std::chrono::seconds>(steady_clock::now().time_since_epoch()).count();
}

void SteadyPacingClock::waitUntil(std::int64_t target) {
    const TimePoint moment{std::chrono::seconds(target)};  // seconds() first reads target here
    if (m_prepare && std::chrono::steady_clock::now() < moment - m_lead) {
        // A sleep cut short skips both the preparation and the rest of the wait.
        if (!sleepUntil(moment - m_lead)) return;
        m_prepare();
    }
    sleepUntil(moment);
}

void SteadyPacingClock::setBeforeMark(std::chrono::milliseconds lead, std::function<void()> prepare) {
    m_lead = lead;
    m_prepare = std::move(prepare);
}

bool SteadyPacingClock::sleepUntil(TimePoint moment) {
    std::this_thread::sleep_until(moment);
    return true;
}

}  // namespace voxtrail
