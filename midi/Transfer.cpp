// The paced transfer; see Transfer.h.
#include "Transfer.h"

#include <algorithm>
#include <optional>

namespace voxtrail {
namespace {

using std::chrono::seconds;

// One run of a plan through one connection. run() puts begin() and finish() around runBursts(),
// and the steps share m_outcome, whose result stays Sent until markStopped() or fail() changes it.
class Transfer {
public:
    Transfer(const SendPlan& plan, OutputConnection& connection, SendClock& clock,
             const TransferEvents& events)
        : m_plan(plan), m_connection(connection), m_clock(clock), m_events(events) {
        m_outcome.messageCount = plan.messageCount();
    }

    TransferOutcome run() {
        if (stopRequested()) return stopped();
        // When begin() fails, no burst is started and finish() is not called.
        if (!fail(m_connection.begin())) return m_outcome;
        runBursts();
        // Also after a stop or a failure: what was accepted still leaves, and the output
        // gets to end the send.
        const MidiStatus finished = m_connection.finish();
        // The status of finish() counts only while the result is still Sent, so it cannot replace
        // an earlier stop or the reason of the first failure.
        if (m_outcome.result == TransferOutcome::Result::Sent) fail(finished);
        return m_outcome;
    }

private:
    void runBursts() {
        std::optional<SendClock::TimePoint> origin;
        const int lastMark = m_plan.bursts.empty() ? 0 : m_plan.bursts.back().markAfter;
        for (const Burst& burst : m_plan.bursts) {
            if (!fail(m_connection.startBurst())) return;
            for (const MidiMessage& message : burst.messages) {
                if (stopRequested()) {
                    markStopped();
                    return;
                }
                // Counted before the call so that a refused message is included: when the 4th is
                // refused, 4 were attempted and 3 accepted.
                ++m_outcome.messagesAttempted;
                if (!fail(m_connection.sendMessage(message))) return;
                ++m_outcome.messagesAccepted;
            }
            // Set once, after the first burst's messages, so later marks are measured from one
            // point and delays do not add up. A first burst that ends at 12.7 s gives the origin
            // 12 s; its mark 1 is then due at 13 s, 0.3 s later.
            if (!origin) origin = wholeSecond(m_clock.now());
            const SendClock::TimePoint mark = *origin + seconds(burst.markAfter);
            if (m_events.onProgress) {
                // Time to the last burst's mark, cut to whole seconds: 4.6 s is told as 4. When
                // the transfer runs late this is negative, and the max below makes it 0.
                const auto left = std::chrono::duration_cast<seconds>(*origin + seconds(lastMark) -
                                                                      m_clock.now());
                m_events.onProgress({burst.label, m_outcome.messagesAccepted,
                                     m_outcome.messageCount,
                                     static_cast<int>(std::max<seconds::rep>(0, left.count()))});
            }
            if (burst.markAfter > 0 && !waitUntil(mark)) return;
        }
    }

    // Waits for a mark, watching the output and the stop request meanwhile. A stop once
    // every message has been accepted only ends the closing wait: the send is whole.
    bool waitUntil(SendClock::TimePoint mark) {
        for (;;) {
            if (stopRequested()) {
                if (m_outcome.messagesAccepted < m_outcome.messageCount) markStopped();
                return false;
            }
            // Asked before the clock is read, so the output is checked even when the mark has
            // already passed.
            if (!fail(m_connection.health())) return false;
            const SendClock::TimePoint now = m_clock.now();
            if (now >= mark) return true;
            // Sleeps in slices so that a stop or a lost output is noticed soon: a mark 250 ms away
            // takes sleeps of 100, 100 and 50 ms.
            m_clock.sleepUntil(std::min(mark, now + kTransferWatchInterval));
        }
    }

    static SendClock::TimePoint wholeSecond(SendClock::TimePoint t) {
        return SendClock::TimePoint(std::chrono::floor<seconds>(t.time_since_epoch()));
    }

    bool stopRequested() const { return m_events.stopRequested && m_events.stopRequested(); }

    TransferOutcome stopped() {
        markStopped();
        return m_outcome;
    }
    void markStopped() { m_outcome.result = TransferOutcome::Result::Stopped; }

    // Records a failure; true when status is a success.
    bool fail(const MidiStatus& status) {
        if (status) return true;
        m_outcome.result = TransferOutcome::Result::PortFailed;
        m_outcome.failure = status;
        return false;
    }

    const SendPlan& m_plan;
    OutputConnection& m_connection;
    SendClock& m_clock;
    const TransferEvents& m_events;
    TransferOutcome m_outcome;
};

}  // namespace

int SendPlan::messageCount() const {
    int count = 0;
    for (const Burst& burst : bursts) count += static_cast<int>(burst.messages.size());
    return count;
}

SendPlan planSingleMessage(std::string label, MidiMessage message) {
    SendPlan plan;
    plan.bursts.push_back({std::move(label), {std::move(message)}, 0});
    return plan;
}

TransferOutcome transferPlan(const SendPlan& plan, OutputConnection* connection, SendClock& clock,
                             const TransferEvents& events) {
    // The temporary lives until run() has returned its outcome, so the references it holds need
    // last no longer than this call.
    if (connection != nullptr) return Transfer(plan, *connection, clock, events).run();
    TransferOutcome outcome;
    outcome.result = TransferOutcome::Result::NoPort;
    outcome.messageCount = plan.messageCount();
    return outcome;
}

}  // namespace voxtrail
