// Shared command pieces; see CommandSupport.h.
#include "CommandSupport.h"

#include "BankCheck.h"
#include "FileWriter.h"
#include "ReportFile.h"
#include "ShownText.h"
#include "TransmissionSequence.h"
#include "VoiceReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace voxtrail::app {
namespace {

// The reason the first write to standard output failed; 0 while none did.
int s_standardOutputError = 0;

// isatty gives 0 for a closed descriptor as well as for a file or pipe, so all of these count as
// no terminal.
bool isTerminal(int fd) {
    return ::isatty(fd) == 1;
}

}  // namespace

namespace {

// A file holds far fewer voices; the rest is checked against the file itself.
constexpr long long kLargestVoiceNumber = 999999999;

// "N must be a whole number from 1 to 64", or "N must be 1" for a file of one voice.
std::string voiceNumberExpected(std::string_view name, int count) {
    if (count == 1) return std::string(name) + " must be 1";
    // A count of 64 gives "from 1 to 64"; before the file is read, callers pass kVoicesPerBank
    // instead of a real count.
    return std::string(name) + " must be a whole number from 1 to " + std::to_string(count);
}

// "nothing was sent".
std::string_view doneWord(VoiceAction action) {
    switch (action) {
        case VoiceAction::Send:
            return "sent";
        case VoiceAction::Draw:
            return "drawn";
        case VoiceAction::Print:
            return "printed";
        case VoiceAction::Write:
            return "written";
    }
    // Reached only by a value outside the enumerators; leaving out a default lets compilers point
    // here when an action is added.
    return "sent";
}

}  // namespace

// The voice number arguments: decimal digits only, checked against the file once read; a
// number that is not one is told the numbers of a plain bank, as the file is not read yet.
CLI::Validator voiceNumber(std::string name) {
    return CLI::Validator(
        [name](std::string& text) {
            // The limit here is deliberately loose: 40 passes, and prepareFromCommandLine refuses
            // it once the file turns out to hold only 32 voices.
            const std::optional<long long> value = parseDecimal(text, 1, kLargestVoiceNumber);
            if (!value) throw CLI::ConversionError(voiceNumberExpected(name, kVoicesPerBank));
            text = std::to_string(*value);
            return std::string();
        },
        "", "");
}

int voiceNumberArgument(std::string_view text, std::string_view name) {
    const std::optional<long long> value = parseDecimal(text, 1, kLargestVoiceNumber);
    if (!value) throw CLI::ConversionError(voiceNumberExpected(name, kVoicesPerBank));
    // The limit of 999999999 fits a 32-bit int, so the cast loses nothing.
    return static_cast<int>(*value);
}

void addVoiceArguments(CLI::App& command, VoiceArguments& args) {
    command.add_option("BANK", args.bankPath, "File of DX7 voices (.syx, .mid, ...)")->required();
    // The validator is attached with transform because it rewrites the text; CLI11's check would
    // work on a copy and drop the rewritten digits.
    command.add_option("N", args.patchNumber, "Voice number, 1 to 32 in a bank (see names)")
        ->required()
        ->transform(voiceNumber("N"));
}

// Builds the value digit by digit and stops as soon as it passes max: "040" with a max of 32 goes
// 0, 4, 40 and is refused. Leading zeros cost nothing, however many there are. Since a step can
// reach max * 10 + 9 before the test, max must stay below about a tenth of the long long range.
// Signs are not digits, so a negative min admits no negative number.
std::optional<long long> parseDecimal(std::string_view text, long long min, long long max) {
    if (text.empty()) return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > max) return std::nullopt;  // before it could overflow
    }
    // Tested only after the last digit, since a valid number can start below min: with a min of
    // 10, "12" is 1 on the way.
    if (value < min) return std::nullopt;
    return value;
}

CLI::Validator decimalNumber(std::string what, long long min, long long max) {
    const std::string expected =
        what + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    // Captured by value, as the validator is kept by the option and runs after this call has
    // returned.
    return CLI::Validator(
        [=](std::string& text) {
            const std::optional<long long> value = parseDecimal(text, min, max);
            // Thrown rather than returned: CLI11 would put the option's name before it again.
            if (!value) throw CLI::ConversionError(expected);
            text = std::to_string(*value);
            return std::string();
        },
        "", std::string(kDecimalValidator));
}

// The whole text passes through displayName, so a line break inside a path is escaped and the
// message stays on one line.
void printError(std::string_view text) {
    std::fprintf(stderr, "voxtrail: %s\n", displayName(text).c_str());
}

// Prints two lines: text without the program's prefix, then "voxtrail: PATH: REASON" through
// printError.
void reportOpenFailure(std::string_view text, std::string_view path, std::string_view reason) {
    std::fprintf(stderr, "%s\n", displayName(text).c_str());
    printError(std::string(path) + ": " + std::string(reason));
}

std::string displayName(std::string_view bytes) {
    // Asked once, at the first call, and kept for the life of the process; redirecting standard
    // error later does not change the escaping.
    static const bool terminal = isTerminal(STDERR_FILENO);
    return shownText(bytes, {.keepLineBreaks = false, .escapeC1 = terminal});
}

std::string displayNameOut(std::string_view bytes) {
    // Kept apart from the answer in displayName, because standard output may go to a pipe while
    // standard error is still a terminal.
    static const bool terminal = isTerminal(STDOUT_FILENO);
    return shownText(bytes, {.keepLineBreaks = false, .escapeC1 = terminal});
}

std::string displayText(std::string_view bytes) {
    // C1 controls are escaped without asking what the output is, unlike in the two functions
    // above.
    return shownText(bytes, {.keepLineBreaks = true, .escapeC1 = true});
}

bool writeStandardOutput(std::string_view bytes) {
    // Straight to the descriptor, after whatever stdio holds, so that a signal handled
    // meanwhile (EINTR) costs no output.
    errno = 0;
    // EIO stands in when the flush fails but leaves errno at 0; an error of 0 would be taken as
    // success below.
    int error = std::fflush(stdout) == 0 ? 0 : (errno != 0 ? errno : EIO);
    while (error == 0 && !bytes.empty()) {
        // write may take only part: of 10,000 bytes it may accept 4,096, and the next pass offers
        // the remaining 5,904.
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 for a non-empty request counts as EIO; trying again could loop without
        // end.
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (error == 0) return true;
    // Only the first reason is kept, as later failures are often just its consequences.
    if (s_standardOutputError == 0) s_standardOutputError = error;
    return false;
}

bool finishStandardOutput() {
    // A flush that failed elsewhere was most likely the last call that failed.
    const int lastError = errno;
    errno = 0;
    // cout goes before stdio, since a cout synchronised with stdio passes its bytes on to stdout,
    // which the fflush below then empties.
    std::cout.flush();
    const bool coutFailed = std::cout.fail();
    if (std::fflush(stdout) != 0 && s_standardOutputError == 0) s_standardOutputError = errno;
    // ferror remembers an earlier failed print, even when this last flush had nothing left to
    // write and succeeded.
    if (s_standardOutputError == 0 && !coutFailed && std::ferror(stdout) == 0) return true;
    int error = s_standardOutputError;
    // No reason was recorded, so one is worked out: a descriptor that is closed or open only for
    // reading gives EBADF, then the errno found on entry is used, and EIO is the last resort. With
    // standard output closed, fcntl returns -1 and the message is that of EBADF.
    if (error == 0) {
        const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
        error = flags < 0 || (flags & O_ACCMODE) == O_RDONLY ? EBADF
                : lastError != 0                             ? lastError
                                                             : EIO;
    }
    printError(std::string("cannot write standard output: ") + std::strerror(error));
    return false;
}

std::optional<VoiceSource> loadVoiceSource(const std::string& path) {
    VoiceSource source = openVoiceSource(path);
    if (!source) {
        reportOpenFailure(kCannotOpenInput, path, readFailureText(source.file));
        return std::nullopt;
    }
    return source;
}

void warnAboutVoices(const std::string& path, const VoiceSource& source) {
    if (!source.reading.otherData) return;
    // Output already printed goes out first, so that the warning does not overtake it when both
    // streams reach the same terminal.
    std::fflush(stdout);
    printError("warning: " + path + ": " + source.reading.warning);
}

std::string notOneBank(const std::string& path, const VoiceSource& source) {
    return path + ": " + source.recognised.description +
           ": not exactly one bank; voxtrail convert makes clean banks of its voices";
}

std::optional<PreparedSend> prepareFromCommandLine(const SendRequest& request,
                                                   VoiceAction action,
                                                   const std::function<bool()>& interrupted,
                                                   std::string_view numberName) {
    // prepareSend makes the decision; the rest of this function only words it. The result holds
    // the source as read, which the messages below draw on even when the send is refused.
    PreparedSend send = prepareSend(request);
    const std::string& path = request.bankPath;
    // Ctrl-C while waiting for a FIFO's writer: the caller says it was interrupted.
    if (send.refusal && send.refusal->why == SendRefusal::Why::CannotOpen && interrupted &&
        interrupted())
        return std::nullopt;
    // Anything but a whole bank is settled inside this block, and each path through it returns or
    // throws. The messages about bank findings and --force further down therefore concern whole
    // banks only.
    if (request.as != SendAs::Bank) {
        if (send.refusal && send.refusal->why == SendRefusal::Why::NoSuchVoice) {
            // A number no file has is a usage error, as CLI11 says one.
            throw CLI::ConversionError(voiceNumberExpected(numberName, send.refusal->voiceCount));
        }
        if (send.refusal && send.refusal->why == SendRefusal::Why::CannotOpen) {
            reportOpenFailure(kCannotOpenInput, path, readFailureText(send.source.file));
            return std::nullopt;
        }
        // Comes after the open failure, as the warning describes a file that was read, and before
        // the report refusals, so it is shown even if the report then stops the command.
        warnAboutVoices(path, send.source);
        if (!send.refusal) return send;
        // The refusals left here concern the report file, and all three branches dereference
        // reportPath. A new refusal that can arise without a report needs its own branch above
        // this one.
        if (send.refusal->why == SendRefusal::Why::ReportIsTheBank) {
            printError(*request.reportPath + " " + std::string(kIsTheBankBeingRead));
        } else if (send.refusal->why == SendRefusal::Why::ReportHoldsVoices) {
            reportKeptVoices(*request.reportPath);
        } else {
            reportOpenFailure(kCannotOpenOutput, *request.reportPath, send.refusal->detail);
        }
        return std::nullopt;
    }

    const std::string nothing = ": nothing was " + std::string(doneWord(action));
    if (send.refusal) {
        // These three end here because there is no single bank whose findings could be listed. Any
        // other refusal leaves the switch, so that the findings are printed before the refusal
        // itself.
        switch (send.refusal->why) {
            case SendRefusal::Why::CannotOpen:
                reportOpenFailure(kCannotOpenInput, path, readFailureText(send.source.file));
                return std::nullopt;
            case SendRefusal::Why::NoDx7Voices:
                printError(path + ": " + send.source.reading.warning + nothing);
                return std::nullopt;
            case SendRefusal::Why::NotOneBank:
                printError(notOneBank(path, send.source) + nothing);
                return std::nullopt;
            default:
                break;
        }
    }
    const bool sending = action == VoiceAction::Send;
    const bool sound = send.bank.outcome == BankToSend::Outcome::Ready;
    // Escaped here because the path goes straight to fprintf below, not through printError.
    const std::string shown = displayName(path);
    // A send lists every finding; the messages of a sound bank stay alone on stderr.
    if (sending || !sound)
        for (const FileFinding& f : send.bank.check.findings)
            std::fprintf(stderr, "%s: %s%s\n", shown.c_str(), f.where.c_str(),
                         describeFinding(f.finding, displayName(f.finding.voiceName)).c_str());
    // A refusal that got this far is a bank with errors sent without --force; its findings are
    // already on stderr, so this line only sums up.
    if (send.refusal) {
        printError(path + " is not a sound 32-voice bank" + nothing +
                   (sending ? " (--force sends" : " (--force writes") + " its 32 records as read)");
        return std::nullopt;
    }
    // A forced send goes ahead, but is announced after the findings it overrides.
    if (send.forced())
        printError(std::string(sending ? "--force: sending" : "--force: writing") +
                   " the 32 records as read, with a correct header and checksum");
    return send;
}

std::vector<std::string> sendAsWords() {
    std::vector<std::string> words;
    for (const SendAsChoice& choice : kSendAsChoices) words.emplace_back(choice.word);
    return words;
}

std::optional<PackedVoice> loadVoice(const std::string& bankPath, int n,
                                     std::string_view numberName) {
    SendRequest request;
    request.bankPath = bankPath;
    request.voice = n;
    // The empty function means no interrupt is asked about, so a read cut short by a signal is
    // reported as a file that could not be opened. A number beyond the file's voices leaves here
    // as a CLI::ConversionError, not as an empty result.
    std::optional<PreparedSend> send = prepareFromCommandLine(request, VoiceAction::Send, {}, numberName);
    if (!send) return std::nullopt;
    return send->voice;
}

std::string voiceReportText(const std::string& bankPath, int patchNumber,
                            const PackedVoice& voice) {
    VoiceReport report;
    // The header is written before the walk, so that it stands above what the walk adds to the
    // same report.
    report.header(bankPath, patchNumber);
    (void)VoiceSender().walkVoice(voice, &report);
    return report.text();
}

void reportKeptVoices(const std::string& path) {
    printError(path + " holds DX7 voices (--force replaces it): nothing was written");
}

bool writeWholeFile(const std::string& path, const std::string& text, const std::string& bankPath,
                    bool force) {
    // The bank's path and force go in as options, so the writer itself refuses the input file or a
    // file to be kept; the switch below only words the outcome.
    const WriteResult written = writeFileWhole(path, text, outputOptions(bankPath, force));
    switch (written.code) {
        case WriteCode::Ok:
            return true;
        case WriteCode::Kept:
            reportKeptVoices(path);
            return false;
        case WriteCode::IsInput:
            printError(path + " " + writeFailureText(written));
            return false;
        // Both share the two-line message for a file that cannot be opened, with the reason taken
        // from the write result.
        case WriteCode::Exists:
        case WriteCode::Failed:
            break;
    }
    reportOpenFailure(kCannotOpenOutput, path, writeFailureText(written));
    return false;
}

}  // namespace voxtrail::app
