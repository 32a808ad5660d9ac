// What the user asked to send, decided once for the window, `send` and `messages`: the
// file is read once, and the bytes judged are the bytes that go out. A request becomes
// either a refusal, with what the front end needs to say why, or a send that is ready.
#pragma once

#include "PackedVoice.h"
#include "ReportFile.h"
#include "SendAs.h"
#include "Transfer.h"
#include "VoiceReport.h"
#include "VoiceSend.h"
#include "VoiceSource.h"

#include <memory>
#include <optional>
#include <string>

namespace voxtrail {

struct SendRequest {
    std::string bankPath;
    int voice = 0;  //!< 1..N as the patch list numbers them; not for a whole bank
    SendAs as = SendAs::Changes;
    int channel = 1;                        //!< 1..16
    std::optional<std::string> reportPath;  //!< none: no report (a whole bank has none)
    //! The number the report's header gives (the window keeps the one picked before).
    std::optional<int> reportNumber;
    //! A whole bank that is not sound goes out as read; a report replaces a file of voices.
    bool force = false;
    //! A whole bank from a file of several: the bank that holds voice `voice` (the window
    //! sends the bank of the voice picked). A file of one bank is sent as it always was.
    bool bankOfVoice = false;
    //! The file as it was when its voices were listed (the window's patch box): the send
    //! goes only from that file, never from one put in its place since.
    std::optional<FileStamp> listedAs;
};

struct SendRefusal {
    enum class Why : std::uint8_t {
        CannotOpen,        //!< the file could not be read: source.file says why
        NoSuchVoice,       //!< voiceCount: how many the file holds (a bank's 32 if unread)
        NoDx7Voices,       //!< whole bank: another synthesizer's data
        NotOneBank,        //!< whole bank: DX7 voices, but not exactly one bank of them
        NotSound,          //!< whole bank: see findings; force sends it anyway
        ReportIsTheBank,   //!< the report would replace the bank it describes
        ReportHoldsVoices, //!< the report would replace a file of DX7 voices (force replaces it)
        ReportCannotOpen,  //!< detail: why the report target cannot be written (errno text)
        ListedGone,        //!< the file listed is no longer there: source.file says why
        ListedReplaced,    //!< the file is not the one listed any more
    };
    Why why = Why::CannotOpen;
    std::string detail;
    int voiceCount = 0;
};

//! A request decided: everything a send of it carries comes from the one reading of
//! the file, and so does everything a refusal says.
struct PreparedSend {
    SendRequest request;
    std::optional<SendRefusal> refusal;      //!< set: nothing may be sent
    VoiceSource source;                      //!< the file as read (description, reading warning)
    PackedVoice voice{};                     //!< changes and voice: the voice asked for
    BankToSend bank;                         //!< whole bank: the records and the check's findings
    SendPlan bankPlan;                       //!< whole bank: the one dump, from the bytes checked
    BankOfVoice bankOf;                      //!< whole bank of a file of several: which (bank > 0)
    std::unique_ptr<ReportFile> reportFile;  //!< when a report was asked for
    std::unique_ptr<VoiceReport> report;     //!< its header written

    bool ready() const { return !refusal; }
    //! A whole bank that is not sound, to be sent because it was forced.
    bool forced() const {
        return request.as == SendAs::Bank && bank.outcome == BankToSend::Outcome::NotSound;
    }
};

//! Reads request's file once and decides. A report target is opened (created only when
//! the report is written) after the file, so a file that cannot be read leaves an old
//! report alone.
PreparedSend prepareSend(const SendRequest& request);

//! A whole bank held in memory (a bank put together in the library), decided as a file's:
//! the same check and refusals, its bytes what goes out.
PreparedSend prepareBankSend(std::vector<std::uint8_t> bytes, int channel);

//! How every file the program writes is written: never over the bank being read (when
//! one is named), and never over an existing file of DX7 voices unless force.
WriteOptions outputOptions(const std::string& bankPath, bool force);

//! The messages a ready send carries, as `messages` shows them; sender's labels advance
//! as a send's do.
SendPlan planOf(const PreparedSend& send, VoiceSender& sender);

//! Sends a ready send through connection (null: no output): a voice with its report, or
//! the bank's one dump. The same for the window's worker and the command line.
SendOutcome runSend(PreparedSend& send, VoiceSender& sender, OutputConnection* connection,
                    SendClock& clock, const TransferEvents& events);

}  // namespace voxtrail
