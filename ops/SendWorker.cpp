// The send worker; see SendWorker.h.
#include "SendWorker.h"

namespace voxtrail {

// Runs one prepared send at a time on its own thread. start takes over the send, makes its clock
// and launches the thread, which calls runSend and then onFinished. stop raises the flag that the
// transfer's events read, and wait joins the thread and frees the send and clock. The worker stays
// busy after a send has ended until wait is called, so another start needs that call first.
SendWorker::SendWorker(ClockFactory clock) : m_clockFactory(std::move(clock)) {}

SendWorker::~SendWorker() {
    stop();
    wait();
}

bool SendWorker::start(PreparedSend send, VoiceSender& sender, OutputConnection* connection,
                       Callbacks callbacks) {
    if (busy() || !send.ready()) return false;
    m_clock = m_clockFactory ? m_clockFactory() : nullptr;
    if (!m_clock) m_clock = std::make_unique<SteadySendClock>();
    m_send = std::make_unique<PreparedSend>(std::move(send));
    // Cleared before the thread exists, or a stop meant for the previous send would end this one.
    m_stopRequested.store(false);
    m_thread = std::thread([this, &sender, connection, callbacks = std::move(callbacks)] {
        TransferEvents events;
        if (callbacks.onProgress)
            events.onProgress = [&callbacks](const TransferProgress& p) {
                callbacks.onProgress(p.messagesSent);
            };
        events.stopRequested = [this] { return m_stopRequested.load(); };
        SendOutcome outcome;
        // An exception leaving a thread's function ends the process; caught here, it becomes a
        // failed outcome that onFinished still reports.
        try {
            outcome = runSend(*m_send, sender, connection, *m_clock, events);
        } catch (const std::exception& e) {
            outcome.result = TransferOutcome::Result::PortFailed;
            outcome.failure = MidiStatus::failure(MidiCode::SystemMessage, e.what());
        }
        if (callbacks.onFinished) callbacks.onFinished(outcome);
    });
    return true;
}

void SendWorker::stop() {
    // The flag goes up before the wake, so a woken send finds it set.
    m_stopRequested.store(true);
    if (m_clock) m_clock->wake();
}

void SendWorker::wait() {
    // Joined first, because the thread uses the send and the clock until it ends.
    if (m_thread.joinable()) m_thread.join();
    m_send.reset();
    m_clock.reset();
}

}  // namespace voxtrail
