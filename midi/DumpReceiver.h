// Waiting for one DX7 dump on an input port: the events go from the backend's thread
// into an InputQueue, and receiveDump puts them together on the caller's thread until a
// voice or bank dump is complete, the wait times out, the caller stops it or the input
// fails. One home for the command line and, later, the window.
#pragma once

#include "InputService.h"
#include "SysexAssembler.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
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

struct ReceiveEvents {
    //! Bytes so far of the system-exclusive message under way, when that number grows.
    std::function<void(std::size_t bytes)> onProgress;
    //! A message that is not a DX7 dump (or not the dump asked for): its kind, so that
    //! repeats can be counted, and the whole of it in one line.
    std::function<void(const std::string& kind, const std::string& line)> onIgnored;
    //! A message that stopped in the middle, in one line; the wait goes on.
    std::function<void(const std::string& line)> onDropped;
    //! Asked while waiting; true ends the wait.
    std::function<bool()> stopRequested;
};

struct [[nodiscard]] ReceiveOutcome {
    enum class Result { Received, TimedOut, Stopped, InputFailed };
    Result result = Result::TimedOut;
    std::optional<ReceivedDump> dump;  // when Received
    std::string reason;                // when InputFailed
};

//! Which dumps end the wait.
enum class WantedDump { VoiceOrBank, Bank };

//! MIDI speed: 31,250 bits a second, ten bits a byte.
inline constexpr std::size_t kMidiBytesPerSecond = 3125;

//! Waits for the first complete DX7 dump of the wanted kind from the events in queue
//! (filled from connection). timeout bounds the whole wait: only a DX7 dump already under
//! way when it passes may still finish, within the time its size needs at MIDI speed
//! from its start plus the stall limit. Without a timeout it waits until stopped.
ReceiveOutcome receiveDump(InputQueue& queue, InputConnection& connection, ReceiveClock& clock,
                           const ReceiveEvents& events,
                           std::optional<MidiTime> timeout = std::nullopt,
                           WantedDump wanted = WantedDump::VoiceOrBank);

}  // namespace voxtrail
