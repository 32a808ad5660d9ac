// One send for every front end; see VoiceTransfer.h.
#include "VoiceTransfer.h"

#include "VoiceDump.h"
#include "VoiceReport.h"

#include <algorithm>
#include <optional>

namespace voxtrail {
namespace {

using std::chrono::seconds;

// Collects the sequence's messages into bursts: a wait ends a burst.
class PlanningClock : public PacingClock, public ParameterSink {
public:
    // Grows while the sequence calls this object as its clock and its sink; taken out once the
    // sequence has ended.
    SendPlan plan;

    // Time stands still at 0, so a target given to waitUntil() can be stored as it comes, as
    // seconds after the origin.
    std::int64_t seconds() override { return 0; }
    // Does not wait: it notes the target on the open burst and closes it. Messages A and B, a wait
    // for 1, then message C give a burst of A and B with mark 1 and a burst of C with mark 0.
    void waitUntil(std::int64_t target) override {
        current().markAfter = static_cast<int>(target);
        m_open = false;
    }
    void sendParameter(const ParameterChange& message) override {
        const MessageBytes bytes = message.bytes();
        current().messages.emplace_back(bytes.begin(), bytes.end());
    }
    // Names the open burst, so it has to come before the wait that closes it; after that wait it
    // would open the next burst and name that one.
    void label(std::string_view block) { current().label = std::string(block); }

private:
    // Opens a burst on first use after a wait. The reference points into plan.bursts and may
    // dangle once another burst is added, so use it at once and do not store it.
    Burst& current() {
        if (!m_open) plan.bursts.emplace_back();
        m_open = true;
        return plan.bursts.back();
    }
    bool m_open = false;
};

// Carries out a finished plan and fills in the sending half of the outcome. The report and the
// sender's labels are left to transferPlan() and sendOneVoice(), which act on the result it
// returns.
class Transfer {
public:
    Transfer(const SendPlan& plan, OutputConnection& connection, SendClock& clock, const TransferEvents& events)
        : m_plan(plan), m_connection(connection), m_clock(clock), m_events(events) {
        m_outcome.messageCount = plan.messageCount();
    }

    TransferOutcome run() {
        // A stop asked for before the start leaves the connection untouched: neither begin() nor
        // finish() is called.
        if (stopRequested()) return stopped();
        if (!fail(m_connection.begin())) return m_outcome;
        runBursts();
        // Also after a stop or a failure: what was accepted still leaves, and the output
        // gets to end the send.
        const MidiStatus finished = m_connection.finish();
        // A stop or failure already recorded takes precedence over what finish() returns.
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
                // Raised before the message is handed over; sendOneVoice() relies on this count
                // including a refused message when it replays the labels.
                ++m_outcome.messagesAttempted;
                if (!fail(m_connection.sendMessage(message))) return;
                ++m_outcome.messagesAccepted;
            }
            // Rounded down to the whole second and kept for all later bursts, so a slow burst
            // shortens the wait after it instead of moving the marks that follow.
            if (!origin) origin = wholeSecond(m_clock.now());
            const SendClock::TimePoint mark = *origin + seconds(burst.markAfter);
            if (m_events.onProgress) {
                const auto left = std::chrono::duration_cast<seconds>(*origin + seconds(lastMark) - m_clock.now());
                m_events.onProgress({burst.label, m_outcome.messagesAccepted, m_outcome.messageCount,
                                     static_cast<int>(std::max<seconds::rep>(0, left.count()))});
            }
            // A mark of 0 goes straight on to the next burst, without the stop and health checks
            // of a wait.
            if (burst.markAfter > 0 && !waitUntil(mark)) return;
        }
    }

    // Waits for a mark, watching the output and the stop request meanwhile.
    bool waitUntil(SendClock::TimePoint mark) {
        for (;;) {
            if (stopRequested()) {
                markStopped();
                return false;
            }
            if (!fail(m_connection.health())) return false;
            const SendClock::TimePoint now = m_clock.now();
            if (now >= mark) return true;
            // Wakes at the mark or after one watch interval, whichever comes first, and then looks
            // at the stop request and the output again.
            m_clock.sleepUntil(std::min(mark, now + kTransferWatchInterval));
        }
    }

    static SendClock::TimePoint wholeSecond(SendClock::TimePoint t) {
        return SendClock::TimePoint(std::chrono::floor<seconds>(t.time_since_epoch()));
    }

    // An empty stopRequested function means no stop; calling it unchecked would throw.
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
        m_outcome.reason = status.reason();
        return false;
    }

    const SendPlan& m_plan;
    OutputConnection& m_connection;
    SendClock& m_clock;
    const TransferEvents& m_events;
    TransferOutcome m_outcome;
};

}  // namespace

std::string ReportFileTarget::commit(std::string_view text) {
    if (m_file.commit(text)) return {};
    // An empty return means success to the caller, so a failed write without an error text still
    // has to return some words.
    return m_file.error().empty() ? std::string("the report could not be written") : m_file.error();
}

int SendPlan::messageCount() const {
    int count = 0;
    for (const Burst& burst : bursts) count += static_cast<int>(burst.messages.size());
    return count;
}

SendPlan planParameterChanges(VoiceSender& sender, const PackedVoice& voice, VoiceReport* report, int channel) {
    PlanningClock planner;
    ChannelSink onChannel(planner, channel);
    SendEvents events;
    // Gives the burst being collected the name of the block under way. The lambda refers to the
    // local planner, so events must not be used after this function returns.
    events.onProgress = [&planner](const SendProgress& progress) { planner.label(progress.block); };
    (void)sender.sendVoice(voice, onChannel, planner, report, events);
    // The move is needed because plan is a member of a local: returning it plainly would copy all
    // its messages.
    return std::move(planner.plan);
}

SendPlan planSingleMessage(std::string label, MidiMessage message) {
    SendPlan plan;
    plan.bursts.push_back({std::move(label), {std::move(message)}, 0});
    return plan;
}

TransferOutcome transferPlan(const SendPlan& plan, OutputConnection* connection, SendClock& clock,
                             const TransferEvents& events, ReportTarget* target, std::string_view reportText) {
    TransferOutcome outcome;
    if (connection == nullptr) {
        outcome.result = TransferOutcome::Result::NoPort;
        outcome.messageCount = plan.messageCount();
    } else {
        outcome = Transfer(plan, *connection, clock, events).run();
    }
    if (target != nullptr) {
        // With no output the report is still written, although no message was sent.
        const bool complete = outcome.sent() || outcome.result == TransferOutcome::Result::NoPort;
        if (!complete) {
            // The target is not called at all here, so whatever it already holds stays.
            outcome.report = TransferOutcome::Report::LeftAlone;
        } else if (std::string error = target->commit(reportText); error.empty()) {
            // An empty error text means success; error stays in scope for the else branch, which
            // passes it on.
            outcome.report = TransferOutcome::Report::Written;
        } else {
            outcome.report = TransferOutcome::Report::Failed;
            outcome.reportError = std::move(error);
        }
    }
    return outcome;
}

TransferOutcome sendOneVoice(VoiceSender& sender, const PackedVoice& voice, VoiceReport* report, VoiceSendMode mode,
                             int channel, OutputConnection* connection, SendClock& clock,
                             const TransferEvents& events, ReportTarget* target) {
    // Copied before planning, because planning already runs the label steps on sender and a send
    // that breaks off has to undo them.
    const VoiceSender before = sender;
    // Done for a dump too: it writes the report and moves the labels on. For a dump only the
    // planned messages are then replaced, by a single one.
    SendPlan plan = planParameterChanges(sender, voice, report, channel);
    if (mode == VoiceSendMode::Dump) plan = planSingleMessage("voice", singleVoiceDump(voice, channel));
    TransferOutcome outcome =
        transferPlan(plan, connection, clock, events, report != nullptr ? target : nullptr,
                     report != nullptr ? std::string_view(report->text()) : std::string_view());
    const bool ranThrough = outcome.sent() || outcome.result == TransferOutcome::Result::NoPort;
    if (!ranThrough && mode == VoiceSendMode::Dump) {
        sender = before;  // nothing of the voice reached the synthesizer for sure
    } else if (!ranThrough) {
        // The labels as a sequence that stopped after the same message leaves them.
        sender = before;
        // If 10 messages were accepted and the 11th refused, this is 11; after a stop between two
        // messages it equals the number accepted.
        const int reached = outcome.messagesAttempted;
        // Counts the replayed changes and throws them away, so the replay sends nothing to the
        // output.
        struct Discard : ParameterSink {
            int sent = 0;
            void sendParameter(const ParameterChange&) override { ++sent; }
        } sink;
        ImmediateClock immediate;
        SendEvents replay;
        // Ends the replay once as many changes have been made as were attempted, which leaves
        // sender's labels at that point. The report is passed as null so that its pieces are not
        // written a second time.
        replay.stopRequested = [&sink, reached] { return sink.sent >= reached; };
        (void)sender.sendVoice(voice, sink, immediate, nullptr, replay);
    }
    return outcome;
}

}  // namespace voxtrail
