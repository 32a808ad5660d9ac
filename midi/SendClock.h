// The time a send runs on, behind an interface so that tests and front ends can supply
// their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace voxtrail {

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
