// Sending a voice; see VoiceSend.h.
#include "VoiceSend.h"

#include "VoiceDump.h"
#include "VoiceReport.h"

namespace voxtrail {

// Turns a voice into bursts of messages, transfers them and settles what becomes of the report.
// sendOneVoice has planParameterChanges walk the voice, which advances the sender's labels and
// fills the report, then gives the plan and the text to sendPlan. That commits the report only
// after a transfer that ran through; otherwise sendOneVoice corrects the labels afterwards.
WriteResult ReportFileTarget::commit(std::string_view text) {
    (void)m_file.commit(text);
    return m_file.result();
}

SendPlan planParameterChanges(VoiceSender& sender, const PackedVoice& voice, VoiceReport* report,
                              int channel) {
    SendPlan plan;
    for (const SequenceBurst& burst : sender.walkVoice(voice, report, channel)) {
        Burst& out = plan.bursts.emplace_back();
        out.label = std::string(burst.label);
        out.markAfter = burst.markAfter;
        out.messages.reserve(burst.changes.size());
        for (const ParameterChange& change : burst.changes) {
            const MessageBytes bytes = change.bytes();
            out.messages.emplace_back(bytes.begin(), bytes.end());
        }
    }
    return plan;
}

SendOutcome sendPlan(const SendPlan& plan, OutputConnection* connection, SendClock& clock,
                     const TransferEvents& events, ReportTarget* target,
                     std::string_view reportText) {
    SendOutcome outcome;
    static_cast<TransferOutcome&>(outcome) = transferPlan(plan, connection, clock, events);
    // Without a target the report stays NotAsked, even when the transfer failed.
    if (target == nullptr) return outcome;
    if (!outcome.ranThrough()) {
        outcome.report = SendOutcome::Report::LeftAlone;
    } else if (WriteResult written = target->commit(reportText); written.ok()) {
        outcome.report = SendOutcome::Report::Written;
    } else {
        outcome.report = SendOutcome::Report::Failed;
        outcome.reportFailure = std::move(written);
    }
    return outcome;
}

SendOutcome sendOneVoice(VoiceSender& sender, const PackedVoice& voice, VoiceReport* report,
                         SendAs as, int channel, OutputConnection* connection, SendClock& clock,
                         const TransferEvents& events, ReportTarget* target) {
    // Copied before planning, because the walk advances the labels for the whole voice before a
    // single message has gone out.
    const VoiceSender before = sender;
    SendPlan plan = planParameterChanges(sender, voice, report, channel);
    // The walk above is still needed for a dump, for its labels and report text; only its messages
    // are replaced.
    if (as == SendAs::Voice) plan = planSingleMessage("voice", singleVoiceDump(voice, channel));
    // The text is read after the walk has written it. Without a report the target is dropped too,
    // so an empty text cannot replace a file.
    SendOutcome outcome =
        sendPlan(plan, connection, clock, events, report != nullptr ? target : nullptr,
                 report != nullptr ? std::string_view(report->text()) : std::string_view());
    if (!outcome.ranThrough()) {
        // If changes stop after 40 attempted messages, the old labels come back and the walk is
        // repeated with 40 as its limit. The null report keeps the text from being written again.
        // A dump keeps the old labels.
        sender = before;
        // A dump that did not run through may not have reached the synthesizer at all;
        // changes leave the labels as a sequence that ended after the same message.
        if (as != SendAs::Voice)
            (void)sender.walkVoice(voice, nullptr, channel, outcome.messagesAttempted);
    }
    return outcome;
}

}  // namespace voxtrail
