// Sending a voice with its report, the same for the window and the command line: the
// voice is walked into its bursts first (with the report text), then handed to the
// paced transfer. The outcome says how far the send got and what became of the report;
// front ends only turn it into their texts.
#pragma once

#include "PackedVoice.h"
#include "ReportFile.h"
#include "SendAs.h"
#include "Transfer.h"
#include "TransmissionSequence.h"

#include <string>
#include <string_view>

namespace voxtrail {

class VoiceReport;

//! The 155 parameter changes of voice on channel (1..16), in the transmission
//! sequence's bursts. Runs the label steps and, with report non-null, writes the report.
SendPlan planParameterChanges(VoiceSender& sender, const PackedVoice& voice, VoiceReport* report,
                              int channel = 1);

//! Where a finished voice's report goes. commit() says how the write went.
class ReportTarget {
public:
    virtual ~ReportTarget() = default;
    virtual WriteResult commit(std::string_view text) = 0;
};

//! A report file as a send's report target.
class ReportFileTarget : public ReportTarget {
public:
    explicit ReportFileTarget(ReportFile& file) : m_file(file) {}
    WriteResult commit(std::string_view text) override;

private:
    ReportFile& m_file;
};

//! A transfer's outcome, and what became of the report.
struct [[nodiscard]] SendOutcome : TransferOutcome {
    enum class Report {
        NotAsked,
        Written,
        LeftAlone,  // the send did not run through: an existing report stays as it was
        Failed,     // see reportFailure
    };
    Report report = Report::NotAsked;
    WriteResult reportFailure;  //!< Failed: how the write went
};

//! Sends plan; the report text is committed to target only when the send ran through
//! (every message went out, or there was no output, so nothing was asked of one).
SendOutcome sendPlan(const SendPlan& plan, OutputConnection* connection, SendClock& clock,
                     const TransferEvents& events, ReportTarget* target = nullptr,
                     std::string_view reportText = {});

//! One voice sent as changes or as a single-voice dump: walks it with sender's labels
//! (the report is the same either way), sends it, and when the send did not run through
//! leaves the labels as far as it got, as a sequence that ends between two messages does.
SendOutcome sendOneVoice(VoiceSender& sender, const PackedVoice& voice, VoiceReport* report,
                         SendAs as, int channel, OutputConnection* connection, SendClock& clock,
                         const TransferEvents& events, ReportTarget* target = nullptr);

}  // namespace voxtrail
