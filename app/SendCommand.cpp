// voxtrail send: one voice of a bank to a MIDI port, paced as the synthesizer needs,
// with the report written alongside when asked for.
#include "CommandSupport.h"
#include "Commands.h"
#include "InterruptWatch.h"
#include "MidiApiOption.h"
#include "MidiPort.h"
#include "PortChoice.h"
#include "ReportFile.h"
#include "TransmissionSequence.h"
#include "VoiceTransfer.h"
#include "VoiceReport.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace voxtrail::app {
namespace {

struct SendOptions : VoiceArguments {
    std::string port;
    std::string reportPath;
    std::string midiApi;
};

// The steady clock, sleeping in poll() so that a signal ends a wait early.
class InterruptibleClock : public SendClock {
public:
    explicit InterruptibleClock(const InterruptWatch& watch) : m_watch(watch) {}

    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void sleepUntil(TimePoint moment) override {
        using namespace std::chrono;
        if (m_watch.interrupted()) return;
        const auto left = ceil<milliseconds>(moment - steady_clock::now());
        if (left.count() <= 0) return;
        pollfd fd{m_watch.wakeFd(), POLLIN, 0};
        ::poll(&fd, fd.fd >= 0 ? 1 : 0, static_cast<int>(left.count()));
    }

private:
    const InterruptWatch& m_watch;
};

// The report file of a send, written only once the send has run through.
class ReportFileTarget : public ReportTarget {
public:
    explicit ReportFileTarget(ReportFile& file) : m_file(file) {}
    std::string commit(std::string_view text) override {
        if (m_file.commit(text)) return {};
        return m_file.error().empty() ? std::string("the report could not be written") : m_file.error();
    }

private:
    ReportFile& m_file;
};

// Progress on stderr: one line per burst, rewritten in place on a terminal.
class ProgressLine {
public:
    ProgressLine() : m_terminal(::isatty(STDERR_FILENO) == 1) {}
    ~ProgressLine() { finish(); }

    void show(const TransferProgress& progress) {
        std::fprintf(stderr, "%s%.*s sent (%d/%d messages), about %d s left%s", m_terminal ? "\r\033[K" : "",
                     static_cast<int>(progress.burst.size()), progress.burst.data(), progress.messagesSent,
                     progress.messageCount, progress.secondsLeft, m_terminal ? "" : "\n");
        std::fflush(stderr);
        m_open = m_terminal;
    }
    void finish() {
        if (m_open) std::fputc('\n', stderr);
        m_open = false;
    }

private:
    bool m_terminal;
    bool m_open = false;
};

// The exit status and the words for a send that did not run through.
ExitCode explain(const TransferOutcome& outcome, const std::string& portName) {
    const std::string count = std::to_string(outcome.messagesAccepted) + " of " + std::to_string(outcome.messageCount);
    switch (outcome.result) {
        case TransferOutcome::Result::Sent:
        case TransferOutcome::Result::NoPort: break;
        case TransferOutcome::Result::Stopped:
            printError("stopped after " + count + " messages; the voice was not completely sent");
            break;
        case TransferOutcome::Result::PortFailed:
            printError("not everything reached the synthesizer: " + count + " messages went out to " +
                       displayName(portName) + " (" + displayName(outcome.reason) + ")");
            break;
    }
    if (outcome.report == TransferOutcome::Report::LeftAlone) printError("the report was not written");
    return ExitCode::Failure;
}

ExitCode runSend(const SendOptions& options) {
    InterruptWatch watch;
    auto interrupted = [&watch] { return static_cast<ExitCode>(watch.exitStatus()); };

    const std::optional<PackedVoice> voice = loadVoice(options.bankPath, options.patchNumber);
    if (watch.interrupted()) return interrupted();
    if (!voice) return ExitCode::Failure;

    std::optional<ReportFile> reportFile;
    VoiceReport report;
    if (!options.reportPath.empty()) {
        // Checked before anything is sent, so that a bad path costs no send.
        reportFile.emplace(options.reportPath);
        if (!reportFile->ok()) {
            reportOpenFailure(kCannotOpenOutput, options.reportPath, reportFile->error());
            return ExitCode::Failure;
        }
        report.header(options.bankPath, options.patchNumber);
    }

    SystemOutput output = openSystemOutput(options.midiApi);
    if (!output.service) {
        printError(output.error);
        return ExitCode::Failure;
    }
    MidiPort port(*output.service);
    const std::vector<std::string> names = port.listOutputPorts();
    if (port.noDevices()) {
        printError(std::string(MidiPort::kNoSoundCard));
        if (!output.error.empty()) printError(output.error);
        return ExitCode::Failure;
    }
    const std::optional<int> position = findPort(names, options.port);
    if (!position) {
        printError("no MIDI output port \"" + displayName(options.port) + "\" (voxtrail ports lists them)");
        return ExitCode::Failure;
    }
    const std::string& portName = names[static_cast<std::size_t>(*position)];
    if (PortSelection selection = port.selectPort(*position); !selection.opened()) {
        printError("could not open MIDI port " + displayName(portName) + ": " + displayName(selection.error));
        return ExitCode::Failure;
    }
    if (watch.interrupted()) return interrupted();

    InterruptibleClock clock(watch);
    ProgressLine progress;
    TransferEvents events;
    events.onProgress = [&progress](const TransferProgress& p) { progress.show(p); };
    events.stopRequested = [&watch] { return watch.interrupted(); };
    std::optional<ReportFileTarget> target;
    if (reportFile) target.emplace(*reportFile);

    VoiceSender sender;
    const TransferOutcome outcome = sendVoiceChanges(sender, *voice, reportFile ? &report : nullptr,
                                                     port.connection(), clock, events, target ? &*target : nullptr);
    port.closePort();
    progress.finish();

    if (outcome.result == TransferOutcome::Result::Stopped && watch.interrupted()) {
        explain(outcome, portName);
        return interrupted();
    }
    if (!outcome.sent()) return explain(outcome, portName);
    if (outcome.report == TransferOutcome::Report::Failed) {
        reportOpenFailure(kCannotOpenOutput, options.reportPath, outcome.reportError);
        return ExitCode::Failure;
    }
    std::fprintf(stderr, "Sent voice %d to %s (%s).\n", options.patchNumber, displayName(portName).c_str(),
                 output.api.c_str());
    return ExitCode::Ok;
}

}  // namespace

void addSendCommand(CLI::App& app, CommandContext& ctx) {
    auto options = std::make_shared<SendOptions>();
    CLI::App* command = app.add_subcommand("send", "Send one voice of a bank to a MIDI port");
    addVoiceArguments(*command, *options);
    command->add_option("--port", options->port, "Output port: its number in voxtrail ports, or its name")
        ->required();
    command->add_option("--report", options->reportPath, "Also write the voice's report to this file");
    addMidiApiOption(*command, options->midiApi);
    command->callback([options, &ctx] { ctx.exit = runSend(*options); });
}

}  // namespace voxtrail::app
