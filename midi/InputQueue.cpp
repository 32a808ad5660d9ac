// The input queue and the steady receive clock; see InputQueue.h.
#include "InputQueue.h"

#include <algorithm>

namespace voxtrail {

using namespace std::chrono_literals;

// Passes input events between two threads through a list guarded by one mutex, and bounds how long
// the receiver sleeps. push copies the bytes, so the caller's buffer need not outlive the call,
// and signals after unlocking; takeAll empties the list and its byte count together.
void InputQueue::push(std::span<const std::uint8_t> bytes, MidiTime time) {
    {
        std::lock_guard lock(m_mutex);
        if (m_bytes + bytes.size() > kMaxBytes) {
            m_overflowed = true;
            return;
        }
        m_events.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), time});
        m_bytes += bytes.size();
    }
    m_arrived.notify_one();
}

std::vector<InputEvent> InputQueue::takeAll() {
    std::lock_guard lock(m_mutex);
    std::vector<InputEvent> taken(std::make_move_iterator(m_events.begin()),
                                  std::make_move_iterator(m_events.end()));
    m_events.clear();
    m_bytes = 0;
    return taken;
}

bool InputQueue::waitFor(std::chrono::microseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [this] { return !m_events.empty(); });
}

// Stays true once set, since takeAll does not clear it.
bool InputQueue::overflowed() const {
    std::lock_guard lock(m_mutex);
    return m_overflowed;
}

void SteadyReceiveClock::waitForInput(InputQueue& queue, MidiTime until) {
    const MidiTime left = until - now();
    // A time already reached returns without waiting; one 200 ms away waits at most 50 ms, so the
    // caller must call again.
    if (left <= MidiTime::zero()) return;
    (void)queue.waitFor(std::min<MidiTime>(left, 50ms));
}

}  // namespace voxtrail
