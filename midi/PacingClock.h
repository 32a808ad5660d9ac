// The clock that paces a send, in whole seconds, behind an interface so that
// tests and the window can supply their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace voxtrail {

class PacingClock {
public:
    virtual ~PacingClock() = default;
    //! Current time in whole seconds; only differences matter.
    virtual std::int64_t seconds() = 0;
    //! Returns once seconds() has reached target (at once when it already has),
    //! or earlier when the send is being stopped.
    virtual void waitUntil(std::int64_t target) = 0;
    //! Asks for prepare to run a little before each mark that a wait reaches, so that an
    //! output that needs time to get ready is ready when the mark comes. Clocks that do
    //! not really wait ignore it.
    virtual void setBeforeMark(std::chrono::milliseconds lead, std::function<void()> prepare) {
        (void)lead;
        (void)prepare;
    }
};

//! The monotonic clock: a clock set back by the user cannot stall a send, and
//! the waits sleep instead of polling.
class SteadyPacingClock : public PacingClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    std::int64_t seconds() override;
    void waitUntil(std::int64_t target) final;

    void setBeforeMark(std::chrono::milliseconds lead, std::function<void()> prepare) override;

protected:
    //! Sleeps until moment, or less when the send is being stopped (then returns false).
    virtual bool sleepUntil(TimePoint moment);

private:
    std::chrono::milliseconds m_lead{0};
    std::function<void()> m_prepare;
};

//! A clock that never waits: for listing messages and writing reports without MIDI.
class ImmediateClock : public PacingClock {
public:
    std::int64_t seconds() override { return 0; }
    void waitUntil(std::int64_t) override {}
};

}  // namespace voxtrail
