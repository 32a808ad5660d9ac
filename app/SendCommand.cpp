// voxtrail send: one voice of a bank to a MIDI port, paced as the synthesizer needs,
// with the report written alongside when asked for.
#include "ChannelOption.h"
#include "CommandPorts.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "InterruptWatch.h"
#include "MidiApiOption.h"
#include "MidiWords.h"
#include "SendRequest.h"
#include "StatusLine.h"
#include "TransmissionSequence.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace voxtrail::app {
namespace {

// Filled by the option parser and read only after parsing. An empty reportPath means no report.
// The word in as keeps its default, changes, when --as is not given.
struct SendOptions : VoiceArguments {
    std::string port;
    std::string reportPath;
    std::string midiApi;
    std::string as = "changes";
    std::string channel;
    bool force = false;
};

// The steady clock, sleeping in poll() so that a signal ends a wait early.
class InterruptibleClock : public SendClock {
public:
    // Keeps a reference, so the watch has to outlive the clock; runSendCommand declares the watch
    // first for that.
    explicit InterruptibleClock(const InterruptWatch& watch) : m_watch(watch) {}

    TimePoint now() override { return std::chrono::steady_clock::now(); }
    // May return before the moment when a signal comes, so a return does not prove that the time
    // has passed. Whether to go on is answered by stopRequested, which asks the same watch.
    void sleepUntil(TimePoint moment) override {
        using namespace std::chrono;
        // After an interrupt every later wait ends here at once, so no pacing delay holds up the
        // stop.
        if (m_watch.interrupted()) return;
        // Rounded up, because poll() counts whole milliseconds: 2.3 ms left waits 3 ms. Rounding
        // down would wake before the moment and send too early.
        const auto left = ceil<milliseconds>(moment - steady_clock::now());
        // A moment already past must not reach poll(), where a negative timeout means waiting
        // without end.
        if (left.count() <= 0) return;
        pollfd fd{m_watch.wakeFd(), POLLIN, 0};
        ::poll(&fd, fd.fd >= 0 ? 1 : 0, static_cast<int>(left.count()));
    }

private:
    const InterruptWatch& m_watch;
};

// A burst's progress as a line.
std::string progressText(const TransferProgress& progress) {
    // With 40 of 155 messages out and 6 seconds left, the text after the burst's name is " sent
    // (40/155 messages), about 6 s left".
    std::string text = std::string(progress.burst) + " sent (" +
                       std::to_string(progress.messagesSent) + "/" +
                       std::to_string(progress.messageCount) + " messages)";
    // A dump goes out at once: only paced sends have time left to tell.
    if (progress.secondsLeft > 0)
        text += ", about " + std::to_string(progress.secondsLeft) + " s left";
    return text;
}

// The exit status and the words for a send that did not run through.
ExitCode explain(const SendOutcome& outcome, const std::string& portName) {
    const std::string count =
        std::to_string(outcome.messagesAccepted) + " of " + std::to_string(outcome.messageCount);
    switch (outcome.result) {
        // These two results get no words here, but still end in Failure below.
        case TransferOutcome::Result::Sent:
        case TransferOutcome::Result::NoPort:
            break;
        case TransferOutcome::Result::Stopped:
            printError("stopped after " + count + " messages; the voice was not completely sent");
            break;
        case TransferOutcome::Result::PortFailed:
            printError("not everything reached the synthesizer: " + count +
                       " messages went out to " + displayName(portName) + " (" +
                       displayName(midiFailureText(outcome.failure)) + ")");
            break;
    }
    // Said after the reason for the failure, whichever result it was.
    if (outcome.report == SendOutcome::Report::LeftAlone) printError("the report was not written");
    return ExitCode::Failure;
}

ExitCode runSendCommand(const SendOptions& options) {
    // Declared before everything that refers to it, the clock and the lambdas, so that it is
    // destroyed last.
    InterruptWatch watch;
    auto interrupted = [&watch] { return static_cast<ExitCode>(watch.exitStatus()); };

    SendRequest request;
    request.bankPath = options.bankPath;
    request.voice = options.patchNumber;
    // Dereferenced without a test: the IsMember check on --as lets only the words of sendAsWords()
    // through, and the default has to be one of them too.
    request.as = *sendAsNamed(options.as);
    request.channel = channelFromOption(options.channel);
    if (!options.reportPath.empty()) request.reportPath = options.reportPath;
    request.force = options.force;
    // The voice or bank is prepared before the MIDI system is started, so a request that cannot be
    // prepared never opens a port.
    std::optional<PreparedSend> send =
        prepareFromCommandLine(request, VoiceAction::Send, [&watch] { return watch.interrupted(); });
    // Asked before the result is looked at: an interrupted run then ends with the interrupt's exit
    // status, even if there is nothing to send.
    if (watch.interrupted()) return interrupted();
    if (!send) return ExitCode::Failure;
    const bool wholeBank = request.as == SendAs::Bank;
    if (wholeBank)
        printError(
            "this replaces all 32 voices in the synthesizer's internal memory (its memory protect "
            "must be off)");
    if (watch.interrupted()) return interrupted();

    CommandPorts ports;
    if (!ports.start(CommandPorts::Direction::Output, options.midiApi)) return ExitCode::Failure;
    const std::optional<int> position = ports.pick(options.port);
    if (!position) return ExitCode::Failure;
    const std::string& portName = ports.names()[static_cast<std::size_t>(*position)];
    if (!ports.openOutput(*position)) return ExitCode::Failure;
    // The last look before the first message; up to here the synthesizer has received nothing.
    if (watch.interrupted()) return interrupted();

    InterruptibleClock clock(watch);
    StatusLine progress;
    TransferEvents events;
    events.onProgress = [&progress](const TransferProgress& p) { progress.show(progressText(p)); };
    // The clock only cuts a wait short; this answer is what tells the sender to stop.
    events.stopRequested = [&watch] { return watch.interrupted(); };
    VoiceSender sender;
    const SendOutcome outcome = runSend(*send, sender, ports.output().connection(), clock, events);
    ports.output().closePort();
    // Ends the progress display before any of the messages below are printed.
    progress.finish();

    // Only a send that was cut short counts as interrupted: a signal after the last message leaves
    // the result Sent. explain() is called for its words alone, and its Failure gives way to the
    // interrupt's status.
    if (outcome.result == TransferOutcome::Result::Stopped && watch.interrupted()) {
        explain(outcome, portName);
        return interrupted();
    }
    if (!outcome.sent()) return explain(outcome, portName);
    // The voice did go out, but the requested report is missing, so the command fails and the
    // closing "Sent" line is left out.
    if (outcome.report == SendOutcome::Report::Failed) {
        reportOpenFailure(kCannotOpenOutput, options.reportPath,
                          reportFailureText(outcome.reportFailure));
        return ExitCode::Failure;
    }
    if (wholeBank) {
        std::fprintf(stderr, "Sent the 32-voice bank to %s on channel %d (%s).\n",
                     displayName(portName).c_str(), request.channel, ports.api().c_str());
    } else {
        std::fprintf(
            stderr, "Sent voice %d %s to %s on channel %d (%s).\n", options.patchNumber,
            request.as == SendAs::Voice ? "as a single-voice dump" : "as parameter changes",
            displayName(portName).c_str(), request.channel, ports.api().c_str());
    }
    return ExitCode::Ok;
}

}  // namespace

// The callback runs after this function has returned, so it shares ownership of the options; ctx
// is held by reference and must outlive the parsing.
void addSendCommand(CLI::App& app, CommandContext& ctx) {
    auto options = std::make_shared<SendOptions>();
    CLI::App* command =
        app.add_subcommand("send", "Send a voice of a bank, or the whole bank, to a MIDI port");
    // Has to come before get_option("N"), which throws when no such option has been added.
    addVoiceArguments(*command, *options);
    // A whole bank takes no voice number: whether N is needed depends on --as.
    CLI::Option* number = command->get_option("N")->required(false);
    command
        ->add_option(
            "--as", options->as,
            "changes (155 paced parameter changes, default), voice (one single-voice dump) or "
            "bank (the 32-voice dump: replaces the synthesizer's 32 internal voices)")
        ->check(CLI::IsMember(sendAsWords()));
    addChannelOption(*command, options->channel);
    command->add_flag("--force", options->force,
                      "With --as bank: send a bank that is not sound, as read; with --report: "
                      "replace a file that holds DX7 voices");
    command
        ->add_option("--port", options->port,
                     "Output port: its number in voxtrail ports, or its name")
        ->type_name("P")
        ->required();
    command
        ->add_option("--report", options->reportPath, "Also write the voice's report to this file")
        ->type_name("FILE");
    addMidiApiOption(*command, options->midiApi);
    // Runs once the whole line is parsed, so these rules hold in whatever order the options were
    // given.
    command->callback([options, number, &ctx] {
        const bool wholeBank = options->as == "bank";
        if (wholeBank && number->count() > 0)
            throw CLI::ValidationError("N", "--as bank sends the whole bank: give no voice number");
        // Restores the requirement lifted above, for the sends that need a number: a bank path
        // alone is refused, the same with --as bank is accepted.
        if (!wholeBank && number->count() == 0) throw CLI::RequiredError("N");
        if (wholeBank && !options->reportPath.empty())
            throw CLI::ValidationError("--report",
                                       "a whole bank has no report; send one voice for that");
        ctx.exit = runSendCommand(*options);
    });
}

}  // namespace voxtrail::app
