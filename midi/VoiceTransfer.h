// One send of a voice to an output, the same for the window and the command line: the
// messages are planned whole first (with the report text), then handed to the output
// in bursts on the whole-second marks. The outcome says how far the send got and what
// became of the report; front ends only turn it into their texts.
#pragma once

#include "OutputService.h"
#include "PacingClock.h"
#include "PackedVoice.h"
#include "ReportFile.h"
#include "TransmissionSequence.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrail {

class VoiceReport;

using MidiMessage = std::vector<std::uint8_t>;

//! Messages that go out together, then the mark (seconds after the origin) to wait for.
struct Burst {
    std::string label;
    std::vector<MidiMessage> messages;
    int markAfter = 0;  // 0: no wait after this burst
};

//! Everything a send hands to the output. The origin of the marks is read right after
//! the first burst.
struct SendPlan {
    std::vector<Burst> bursts;
    int messageCount() const;
};

//! The 155 parameter changes of voice on channel (1..16), in bursts as the transmission
//! sequence paces them. Runs the label steps and, with report non-null, writes the
//! report pieces.
SendPlan planParameterChanges(VoiceSender& sender, const PackedVoice& voice, VoiceReport* report,
                              int channel = 1);

//! One message sent alone, without pacing: a dump.
SendPlan planSingleMessage(std::string label, MidiMessage message);

//! How one voice goes to the synthesizer.
enum class VoiceSendMode {
    Changes,  // 155 paced parameter changes
    Dump,     // one single-voice dump into the edit buffer
};

//! Where a finished voice's report goes. commit() returns an empty text on success,
//! else the reason.
class ReportTarget {
public:
    virtual ~ReportTarget() = default;
    virtual std::string commit(std::string_view text) = 0;
};

//! A report file as a send's report target.
class ReportFileTarget : public ReportTarget {
public:
    explicit ReportFileTarget(ReportFile& file) : m_file(file) {}
    std::string commit(std::string_view text) override;

private:
    ReportFile& m_file;
};

//! Where a send stands: handed to TransferEvents::onProgress after each burst.
struct TransferProgress {
    std::string_view burst;
    int messagesSent = 0;
    int messageCount = 0;
    int secondsLeft = 0;  // until the last mark
};

struct TransferEvents {
    std::function<void(const TransferProgress&)> onProgress;
    //! Asked before every message and while waiting; true ends the send there.
    std::function<bool()> stopRequested;
};

struct [[nodiscard]] TransferOutcome {
    enum class Result {
        Sent,        // every message left
        Stopped,     // the user stopped it between two messages
        PortFailed,  // the output refused a message, went away or lost messages
        NoPort,      // there was no output: nothing was sent, nothing waited for
    };
    enum class Report {
        NotAsked,
        Written,
        LeftAlone,  // the send did not run through: an existing report stays as it was
        Failed,     // see reportError
    };
    Result result = Result::Sent;
    int messagesAccepted = 0;  // by the output
    int messagesAttempted = 0;  // handed to it, the refused one included
    int messageCount = 0;
    std::string reason;  // PortFailed: why
    Report report = Report::NotAsked;
    std::string reportError;

    bool sent() const { return result == Result::Sent; }
};

//! How often a waiting send looks at the output and at a stop request.
inline constexpr std::chrono::milliseconds kTransferWatchInterval{100};

//! Sends plan through connection (null: no output). The report text is committed to
//! target only when every message went out, or when there was no output at all, since
//! nothing was asked of one then.
TransferOutcome transferPlan(const SendPlan& plan, OutputConnection* connection, SendClock& clock,
                             const TransferEvents& events, ReportTarget* target = nullptr,
                             std::string_view reportText = {});

//! One voice sent: plans it with sender's labels (the report is the same in both modes),
//! sends it, and when the send did not run through leaves the labels as far as it got,
//! as a sequence that ends between two messages does.
TransferOutcome sendOneVoice(VoiceSender& sender, const PackedVoice& voice, VoiceReport* report,
                             VoiceSendMode mode, int channel, OutputConnection* connection, SendClock& clock,
                             const TransferEvents& events, ReportTarget* target = nullptr);

//! The 155 parameter changes on channel 1; see sendOneVoice.
inline TransferOutcome sendVoiceChanges(VoiceSender& sender, const PackedVoice& voice, VoiceReport* report,
                                        OutputConnection* connection, SendClock& clock,
                                        const TransferEvents& events, ReportTarget* target = nullptr) {
    return sendOneVoice(sender, voice, report, VoiceSendMode::Changes, 1, connection, clock, events, target);
}

}  // namespace voxtrail
