// The clock that paces a send, in whole seconds, behind an interface so that
// tests and the window can supply their own.
#pragma once

#include <chrono>
#include <cstdint>

namespace voxtrail {

class PacingClock {
public:
    virtual ~PacingClock() = default;
    //! Current time in whole seconds; only differences matter.
    virtual std::int64_t seconds() = 0;
    //! Returns once seconds() has reached target (at once when it already has),
    //! or earlier when the send is being stopped.
    virtual void waitUntil(std::int64_t target) = 0;
};

//! The monotonic clock: a clock set back by the user cannot stall a send, and
//! the waits sleep instead of polling.
class SteadyPacingClock : public PacingClock {
public:
    std::int64_t seconds() override;
    void waitUntil(std::int64_t target) override;

protected:
    //! The moment seconds() first returns target.
    static std::chrono::steady_clock::time_point momentOf(std::int64_t target);
};

//! A clock that never waits: for listing messages and writing reports without MIDI.
class ImmediateClock : public PacingClock {
public:
    std::int64_t seconds() override { return 0; }
    void waitUntil(std::int64_t) override {}
};

}  // namespace voxtrail
