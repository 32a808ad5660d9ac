// Deciding a send; see SendRequest.h.
#include "SendRequest.h"

#include "VoiceDump.h"
#include "FileRecogniser.h"
#include "VoiceSend.h"

#include <cerrno>

namespace voxtrail {
namespace {

// Turns a request into a PreparedSend that either carries a refusal or holds what a send needs,
// then plans or runs it. The source is filled first, from a path or from bytes in memory, and the
// voice, the bank records and the voice count are taken from it. prepareSend and prepareBankSend
// both end in prepareBank for a whole bank, so a file and a bank in memory meet the same check. A
// refused send is moved through with whatever was filled in so far, which lets the front end say
// more than the bare reason. planOf and runSend choose by request.as and do not look at the
// refusal themselves.
PreparedSend refuse(PreparedSend send, SendRefusal::Why why, std::string detail = {}) {
    send.refusal = SendRefusal{why, std::move(detail), 0};
    return send;
}

// Force lifts only NotSound. A source that is not one bank, or holds no DX7 voices, is refused
// even when forced.
std::optional<SendRefusal::Why> bankRefusal(BankToSend::Outcome outcome, bool force) {
    switch (outcome) {
        case BankToSend::Outcome::Ready:
            return std::nullopt;
        case BankToSend::Outcome::NotSound:
            // A DX7 writes a 32-voice dump into its memory as it arrives and finds a bad
            // checksum only at the end: such a bank goes out only when forced.
            if (force) return std::nullopt;
            return SendRefusal::Why::NotSound;
        case BankToSend::Outcome::NotOneBank:
            return SendRefusal::Why::NotOneBank;
        case BankToSend::Outcome::NoDx7Voices:
            return SendRefusal::Why::NoDx7Voices;
    }
    // Reached only by a value outside the enumerators: it is refused, not sent.
    return SendRefusal::Why::NoDx7Voices;
}

}  // namespace

WriteOptions outputOptions(const std::string& bankPath, bool force) {
    WriteOptions options;
    if (!bankPath.empty()) options.protectedInputs.push_back(bankPath);
    // Force drops only the guard on existing voice files; the bank's own path stays protected
    // either way. The guard judges a file by its content, not its name.
    if (!force) {
        options.keepExisting = [](std::string_view content) {
            return holdsDx7VoiceData({reinterpret_cast<const std::uint8_t*>(content.data()),
                                      content.size()});
        };
    }
    return options;
}

namespace {

// A whole bank from the source read: its check decides.
PreparedSend prepareBank(PreparedSend send) {
    const SendRequest& request = send.request;
    if (!send.source) return refuse(std::move(send), SendRefusal::Why::CannotOpen);
    // When no bank is found for the voice, or none was asked for, the source is judged as a whole.
    const std::optional<BankOfVoice> of =
        request.bankOfVoice ? bankOfVoice(send.source, request.voice) : std::nullopt;
    send.bank = of ? bankToSend(send.source, *of) : bankToSend(send.source);
    // Set before the check, so that a refusal also carries which bank was judged.
    if (of) send.bankOf = *of;
    if (const auto why = bankRefusal(send.bank.outcome, request.force))
        return refuse(std::move(send), *why);
    // Built from the records just judged, with no second reading. A forced bank that is not sound
    // comes through here too.
    send.bankPlan = planSingleMessage("bank", bankDump(send.bank.records, request.channel));
    return send;
}

}  // namespace

// force and bankOfVoice keep their default of false, so a bank in memory that is not sound is
// refused and the bytes are judged as a whole.
PreparedSend prepareBankSend(std::vector<std::uint8_t> bytes, int channel) {
    PreparedSend send;
    send.request.as = SendAs::Bank;
    send.request.channel = channel;
    send.source = voiceSourceOf(std::move(bytes));
    return prepareBank(std::move(send));
}

PreparedSend prepareSend(const SendRequest& request) {
    PreparedSend send;
    send.request = request;
    send.source = openVoiceSource(request.bankPath);
    // Judged by the descriptor the voices were read from: a file put in the listed one's
    // place at any moment before is caught.
    if (request.listedAs) {
        // Only a missing path counts as ListedGone. Another failure to open, such as a denied
        // permission, goes on to the checks below.
        const int error = send.source.file.errorCode;
        if (!send.source && (error == ENOENT || error == ENOTDIR))
            return refuse(std::move(send), SendRefusal::Why::ListedGone);
        if (send.source && send.source.file.identity != *request.listedAs)
            return refuse(std::move(send), SendRefusal::Why::ListedReplaced);
    }

    // A whole bank leaves here, so its request's voice number is not range-checked and a report
    // path has no effect.
    if (request.as == SendAs::Bank) return prepareBank(std::move(send));

    // A number no bank has is refused as such, whether the file opens or not.
    const int count = send.source ? send.source.count() : kVoicesPerBank;
    // With an unread file the count is 32: voice 40 is refused here, while voice 5 passes and is
    // refused as CannotOpen just below.
    if (request.voice < 1 || request.voice > count) {
        send.refusal = SendRefusal{SendRefusal::Why::NoSuchVoice, {}, count};
        return send;
    }
    if (!send.source) return refuse(std::move(send), SendRefusal::Why::CannotOpen);
    // Voices are numbered from 1, so voice 1 is voices[0]; the range check above rules out 0 and
    // negative numbers.
    send.voice = send.source.reading.voices[static_cast<std::size_t>(request.voice - 1)];

    if (request.reportPath) {
        auto file = std::make_unique<ReportFile>(*request.reportPath,
                                                 outputOptions(request.bankPath, request.force));
        // These two cases are asked about before ok(), so that each gets its own reason and not
        // the general ReportCannotOpen.
        if (file->isInput()) return refuse(std::move(send), SendRefusal::Why::ReportIsTheBank);
        if (file->kept()) return refuse(std::move(send), SendRefusal::Why::ReportHoldsVoices);
        if (!file->ok()) {
            std::string reason = file->result().detail;
            return refuse(std::move(send), SendRefusal::Why::ReportCannotOpen, std::move(reason));
        }
        send.reportFile = std::move(file);
        send.report = std::make_unique<VoiceReport>();
        // With reportNumber 5 and voice 7 the header says 5, though voice 7 is what goes out.
        send.report->header(request.bankPath, request.reportNumber.value_or(request.voice));
    }
    return send;
}

SendPlan planOf(const PreparedSend& send, VoiceSender& sender) {
    switch (send.request.as) {
        case SendAs::Bank:
            return send.bankPlan;
        case SendAs::Voice:
            return planSingleMessage("voice", singleVoiceDump(send.voice, send.request.channel));
        case SendAs::Changes:
            break;
    }
    // The null report keeps planning from adding to the report text; runSend passes the real one.
    return planParameterChanges(sender, send.voice, nullptr, send.request.channel);
}

SendOutcome runSend(PreparedSend& send, VoiceSender& sender, OutputConnection* connection,
                    SendClock& clock, const TransferEvents& events) {
    if (send.request.as == SendAs::Bank) return sendPlan(send.bankPlan, connection, clock, events);
    // Lives in this frame for the whole call, so the pointer handed on stays valid; it is null
    // when no report was asked for.
    std::optional<ReportFileTarget> target;
    if (send.reportFile) target.emplace(*send.reportFile);
    return sendOneVoice(sender, send.voice, send.report.get(), send.request.as,
                        send.request.channel, connection, clock, events,
                        target ? &*target : nullptr);
}

}  // namespace voxtrail
