// The clocks of a send: PacingClock is what the transmission sequence reads and waits
// on in whole seconds; SendClock is the finer time a running send sleeps on, behind an
// interface so that tests and front ends can supply their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace voxtrail {

class PacingClock {
public:
    virtual ~PacingClock() = default;
    //! Current time in whole seconds; only differences matter.
    virtual std::int64_t seconds() = 0;
    //! Returns once seconds() has reached target (at once when it already has).
    virtual void waitUntil(std::int64_t target) = 0;
};

//! A clock that never waits: for listing messages and writing reports without MIDI.
class ImmediateClock : public PacingClock {
public:
    std::int64_t seconds() override { return 0; }
    void waitUntil(std::int64_t) override {}
};

//! The time a send runs on. Marks are whole seconds of now().
class SendClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~SendClock() = default;
    virtual TimePoint now() = 0;
    //! Sleeps until moment; may return earlier (after wake(), a signal, ...).
    virtual void sleepUntil(TimePoint moment) = 0;
    //! Makes a sleepUntil running on another thread return now. Thread-safe.
    virtual void wake() {}
};

//! The monotonic clock: a clock set back by the user cannot stall a send.
class SteadySendClock : public SendClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void sleepUntil(TimePoint moment) override;
    void wake() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_woken = false;
};

}  // namespace voxtrail
