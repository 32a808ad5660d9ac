// One send at a time on a thread of its own, for a front end whose own thread must stay
// free (the window). The worker owns what a running send uses: the prepared send with its
// report, the clock, the stop request and the thread; the front end only starts it, asks
// it to stop, and hears of its progress and its end. Destroying the worker stops a send
// under way between two messages and waits for it: no send outlives its worker.
#pragma once

#include "SendClock.h"
#include "SendRequest.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace voxtrail {

class SendWorker {
public:
    using ClockFactory = std::function<std::unique_ptr<SendClock>()>;
    struct Callbacks {
        //! Messages accepted so far, after each burst. On the worker's thread.
        std::function<void(int messagesSent)> onProgress;
        //! The send's end, once, on the worker's thread; wait() may then be called.
        std::function<void(const SendOutcome&)> onFinished;
    };

    //! clock makes the clock each send is paced by (null: the steady clock).
    explicit SendWorker(ClockFactory clock = {});
    ~SendWorker();
    SendWorker(const SendWorker&) = delete;
    SendWorker& operator=(const SendWorker&) = delete;

    //! Starts send (it must be ready) through connection (null: no output). sender keeps
    //! the labels from send to send; the caller leaves it and connection alone until the
    //! send has ended. False, and nothing started, while another send is under way.
    bool start(PreparedSend send, VoiceSender& sender, OutputConnection* connection,
               Callbacks callbacks);
    //! Asks the send under way to end between two messages. From the thread that starts
    //! and waits (the flag is atomic; the clock it wakes is set and cleared on that thread).
    void stop();
    //! Waits until the send's thread has ended; then the worker is free again.
    void wait();
    //! From start until wait.
    bool busy() const { return m_thread.joinable(); }

private:
    ClockFactory m_clockFactory;
    std::unique_ptr<SendClock> m_clock;
    std::unique_ptr<PreparedSend> m_send;
    std::atomic<bool> m_stopRequested{false};
    std::thread m_thread;
};

}  // namespace voxtrail
