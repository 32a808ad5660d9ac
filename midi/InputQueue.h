// Input events handed from a backend's thread to the thread that waits for them, and the
// time that wait runs on.
#pragma once

#include "InputService.h"
#include "SysexAssembler.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

namespace voxtrail {

struct InputEvent {
    std::vector<std::uint8_t> bytes;
    MidiTime time{};
};

//! Hands input events from the backend's thread to the receiving one.
class InputQueue {
public:
    //! Far more than a dump; a flood beyond it loses events, which health() then says.
    static constexpr std::size_t kMaxBytes = 1 << 20;

    void push(std::span<const std::uint8_t> bytes, MidiTime time);
    //! Everything queued so far, oldest first.
    std::vector<InputEvent> takeAll();
    //! Waits at most for timeout for an event; true when one is queued.
    bool waitFor(std::chrono::microseconds timeout);
    //! True once events had to be thrown away.
    bool overflowed() const;

    //! A callback for InputService::open that fills this queue.
    InputCallback callback() {
        return [this](std::span<const std::uint8_t> bytes, MidiTime time) { push(bytes, time); };
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<InputEvent> m_events;
    std::size_t m_bytes = 0;
    bool m_overflowed = false;
};

//! Time for the receive loop, injected so that tests need not wait.
class ReceiveClock {
public:
    virtual ~ReceiveClock() = default;
    //! On the same scale as the events' times.
    virtual MidiTime now() = 0;
    //! Returns when an event is queued, at until, or earlier (the loop then looks at
    //! its stop request and the input's health, and waits again).
    virtual void waitForInput(InputQueue& queue, MidiTime until) = 0;
};

//! The steady clock (as steadyInputTime stamps events), waking at least every 50 ms.
class SteadyReceiveClock : public ReceiveClock {
public:
    MidiTime now() override { return steadyInputTime(); }
    void waitForInput(InputQueue& queue, MidiTime until) override;
};

}  // namespace voxtrail
