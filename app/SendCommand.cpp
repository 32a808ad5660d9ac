// voxtrail send: one voice of a bank to a MIDI port, paced as the synthesizer needs,
// with the report written alongside when asked for.
#include "CommandSupport.h"
#include "Commands.h"
#include "MidiApiOption.h"
#include "MidiPort.h"
#include "ReportFile.h"
#include "TransmissionSequence.h"
#include "VoiceReport.h"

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

// Ctrl-C while this exists asks the send to stop instead of killing the process, so
// the port is closed and no half-written report is left. The handler writes to a pipe
// that the pacing waits watch, so a wait ends at once.
class InterruptWatch {
public:
    InterruptWatch() {
        if (::pipe(s_pipe) == 0) {
            for (int fd : s_pipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            for (int fd : s_pipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        } else {
            s_pipe[0] = s_pipe[1] = -1;
        }
        struct sigaction action {};
        action.sa_handler = &InterruptWatch::onSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &m_previous);
    }
    ~InterruptWatch() {
        ::sigaction(SIGINT, &m_previous, nullptr);
        for (int& fd : s_pipe) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool interrupted() const { return s_interrupted.load(); }
    int wakeFd() const { return s_pipe[0]; }

private:
    static void onSignal(int) {
        s_interrupted.store(true);
        if (s_pipe[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(s_pipe[1], &byte, 1);
        }
    }

    static inline std::atomic<bool> s_interrupted{false};
    static inline int s_pipe[2] = {-1, -1};
    struct sigaction m_previous {};
};

static_assert(std::atomic<bool>::is_always_lock_free);

// Whole-second pacing that sleeps in poll() so that Ctrl-C ends a wait early.
class InterruptiblePacingClock : public SteadyPacingClock {
public:
    explicit InterruptiblePacingClock(const InterruptWatch& watch) : m_watch(watch) {}

protected:
    bool sleepUntil(TimePoint moment) override {
        using namespace std::chrono;
        while (!m_watch.interrupted()) {
            const auto left = ceil<milliseconds>(moment - steady_clock::now());
            if (left.count() <= 0) return true;
            pollfd fd{m_watch.wakeFd(), POLLIN, 0};
            ::poll(&fd, fd.fd >= 0 ? 1 : 0, static_cast<int>(left.count()));
        }
        return false;
    }

private:
    const InterruptWatch& m_watch;
};

// Progress on stderr: one line per block, rewritten in place on a terminal.
class ProgressLine {
public:
    ProgressLine() : m_terminal(::isatty(STDERR_FILENO) == 1) {}
    ~ProgressLine() { finish(); }

    void show(const SendProgress& progress) {
        const long long left = static_cast<long long>(progress.endsAt - progress.now);
        std::fprintf(stderr, "%s%.*s sent (%d/%d messages), about %lld s left%s",
                     m_terminal ? "\r\033[K" : "", static_cast<int>(progress.block.size()),
                     progress.block.data(), progress.messagesSent, kParameterCount, left,
                     m_terminal ? "" : "\n");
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

// The position of --port: an exact port name, else a number in the list.
std::optional<int> findPort(const std::vector<std::string>& names, const std::string& wanted) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == wanted) return static_cast<int>(i);
    try {
        std::size_t used = 0;
        const int position = std::stoi(wanted, &used);
        if (used == wanted.size() && position >= 0 && position < static_cast<int>(names.size())) return position;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

ExitCode runSend(const SendOptions& options) {
    InterruptWatch watch;

    const std::optional<PackedVoice> voice = loadVoice(options.bankPath, options.patchNumber);
    if (!voice) return ExitCode::Failure;

    std::optional<ReportFile> reportFile;
    VoiceReport report;
    if (!options.reportPath.empty()) {
        // Opened before anything is sent, so that a bad path costs no send.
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
        return ExitCode::Failure;
    }
    const std::optional<int> position = findPort(names, options.port);
    if (!position) {
        printError("no MIDI output port \"" + options.port + "\" (voxtrail ports lists them)");
        return ExitCode::Failure;
    }
    const std::string& portName = names[static_cast<std::size_t>(*position)];
    if (PortSelection selection = port.selectPort(*position); !selection.opened()) {
        printError("could not open MIDI port " + portName + ": " + selection.error);
        return ExitCode::Failure;
    }

    InterruptiblePacingClock clock(watch);
    clock.setBeforeMark(MidiPort::kPrepareLead, [&port] { port.prepareToSend(); });
    ProgressLine progress;
    SendEvents events;
    events.onProgress = [&progress](const SendProgress& p) { progress.show(p); };
    // A message that did not go out means the port is unusable: stop rather than
    // wait out the rest of the send.
    events.stopRequested = [&] { return watch.interrupted() || port.messagesNotAccepted() > 0; };

    VoiceSender sender;
    const SendResult result =
        watch.interrupted() ? SendResult{0, true}
                            : sender.sendVoice(*voice, port, clock, reportFile ? &report : nullptr, events);
    port.closePort();
    progress.finish();

    if (watch.interrupted()) {
        printError("interrupted after " + std::to_string(result.messagesSent) + " of " +
                   std::to_string(kParameterCount) + " messages; the voice was not completely sent");
        return ExitCode::Interrupted;
    }
    if (port.messagesNotAccepted() > 0 || result.stopped || result.messagesSent != kParameterCount) {
        const int reached = result.messagesSent - port.messagesNotAccepted();
        printError("not everything reached the synthesizer: " + std::to_string(reached) + " of " +
                   std::to_string(kParameterCount) + " messages went out to " + portName + " (" +
                   port.firstSendError() + ")");
        return ExitCode::Failure;
    }
    if (reportFile && !reportFile->commit(report.text())) {
        reportOpenFailure(kCannotOpenOutput, options.reportPath, reportFile->error());
        return ExitCode::Failure;
    }
    std::fprintf(stderr, "Sent voice %d to %s (%s).\n", options.patchNumber, portName.c_str(), output.api.c_str());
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
