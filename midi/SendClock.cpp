// The steady send clock; see SendClock.h.
#include "SendClock.h"

namespace voxtrail {

void SteadySendClock::sleepUntil(TimePoint moment) {
    std::unique_lock lock(m_mutex);
    m_wake.wait_until(lock, moment, [this] { return m_woken; });
    m_woken = false;
}

void SteadySendClock::wake() {
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wake.notify_all();
}

}  // namespace voxtrail
