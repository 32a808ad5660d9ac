// voxtrail receive: waits on a MIDI input port for the first DX7 voice or bank dump and
// writes it to a file, as it came, without the real-time bytes inside it. Optionally
// asks an instrument that answers requests to send its dump.
#include "ChannelOption.h"
#include "CommandPorts.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "FileWriter.h"
#include "HexText.h"
#include "InterruptWatch.h"
#include "MidiApiOption.h"
#include "MidiWords.h"
#include "ReceiveWorker.h"
#include "ReportFile.h"
#include "StatusLine.h"
#include "Transfer.h"
#include "VoiceDump.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace voxtrail::app {
namespace {

// Long enough for any wait at an instrument, short enough to stay an int of seconds.
constexpr int kMaxTimeoutSeconds = 24 * 60 * 60;

struct ReceiveOptions {
    std::string port;
    std::string path;
    std::string timeout;
    bool force = false;
    std::string channel;
    std::string requestFrom;
    bool voice = false;
    bool bank = false;
    std::string midiApi;
};

// What the wait shows on stderr: the progress of a dump under way, and what was ignored or
// dropped. On a terminal the progress line is rewritten in place and each kind of ignored
// input has one line whose count grows in place; elsewhere (a log) a kind's line comes
// again at most once a second, with its count, and once more at the end.
class InputLog {
public:
    explicit InputLog(bool terminal = ::isatty(STDERR_FILENO) == 1) : m_terminal(terminal) {}
    ~InputLog() { finish(); }
    InputLog(const InputLog&) = delete;
    InputLog& operator=(const InputLog&) = delete;

    void progress(std::size_t bytes) {
        if (!m_terminal) {
            if (bytes / 1024 <= m_shownKilobytes) return;
            m_shownKilobytes = bytes / 1024;
        }
        m_progress = "receiving: " + std::to_string(bytes) + " bytes";
        showProgress();
    }

    void ignored(const std::string& kind, const std::string& line) {
        const auto now = std::chrono::steady_clock::now();
        auto it = std::find_if(m_kinds.begin(), m_kinds.end(),
                               [&](const Kind& k) { return k.label == kind; });
        if (it == m_kinds.end()) {
            m_kinds.push_back({kind, 1, 1, now, 0});
            printLine("ignored: " + line);
            m_kinds.back().line = m_lines - 1;
            return;
        }
        ++it->count;
        // Redrawn at most ten times a second on a terminal, once a second in a log.
        if (now - it->shownAt <
            (m_terminal ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1000)))
            return;
        show(*it, now);
    }

    void dropped(const std::string& line) {
        printLine("dropped: " + line);
        m_shownKilobytes = 0;
    }

    //! Brings every count up to date and ends the progress line.
    void finish() {
        const auto now = std::chrono::steady_clock::now();
        for (Kind& kind : m_kinds)
            if (kind.count != kind.shown) show(kind, now);
        endProgress();
    }

private:
    struct Kind {
        std::string label;
        std::size_t count = 0;
        std::size_t shown = 0;
        std::chrono::steady_clock::time_point shownAt;
        std::size_t line = 0;  // which line of ours shows it, on a terminal
    };

    static std::string countLine(const Kind& kind) {
        return "ignored: " + std::to_string(kind.count) + " x " + kind.label;
    }

    void show(Kind& kind, std::chrono::steady_clock::time_point now) {
        kind.shown = kind.count;
        kind.shownAt = now;
        const std::size_t up = m_lines - kind.line;
        // A line scrolled far up is not reached again: the count gets a new line.
        if (!m_terminal || up > kMaxLinesUp) {
            printLine(countLine(kind));
            kind.line = m_lines - 1;
            return;
        }
        // Up to the kind's line, rewrite it, and back down to the progress line.
        std::fprintf(stderr, "\r\033[%zuA\033[K%s\r\033[%zuB", up,
                     displayName(countLine(kind)).c_str(), up);
        showProgress();
    }

    void printLine(const std::string& text) {
        if (m_progressOpen) std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "%s\n", displayName(text).c_str());
        ++m_lines;
        m_progressOpen = false;
        showProgress();
    }

    void showProgress() {
        if (m_progress.empty()) return;
        if (m_terminal) {
            std::fprintf(stderr, "\r\033[K%s", m_progress.c_str());
            m_progressOpen = true;
        } else {
            std::fprintf(stderr, "%s\n", m_progress.c_str());
            m_progress.clear();
        }
        std::fflush(stderr);
    }

    void endProgress() {
        if (m_progressOpen) std::fputc('\n', stderr);
        m_progressOpen = false;
        m_progress.clear();
    }

    static constexpr std::size_t kMaxLinesUp = 20;
    bool m_terminal;
    std::vector<Kind> m_kinds;
    std::size_t m_lines = 0;  // lines printed so far, on a terminal
    std::string m_progress;
    bool m_progressOpen = false;
    std::size_t m_shownKilobytes = 0;
};

void refuseToReplace(const std::string& path) {
    printError(path + " exists; receive never replaces a file without --force");
}

// What can be known before the wait: a dump is never waited for only to be refused.
ExitCode checkTarget(const ReceiveOptions& options) {
    if (options.path.empty()) {
        printError("-o needs a file name");
        return ExitCode::Usage;
    }
    struct stat info {};
    if (options.path.back() == '/' ||
        (::stat(options.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
        printError(options.path + " is a folder; -o needs a file name");
        return ExitCode::Usage;
    }
    WriteOptions writeOptions;
    writeOptions.replaceExisting = options.force;
    const WriteResult writable = checkWritable(options.path, writeOptions);
    if (writable.code == WriteCode::Exists) {
        refuseToReplace(options.path);
        return ExitCode::Failure;
    }
    if (!writable.ok()) {
        reportOpenFailure(kCannotOpenOutput, options.path, writeFailureText(writable));
        return ExitCode::Failure;
    }
    return ExitCode::Ok;
}

// Says where the dump went when not where asked (path); nothing: nowhere, after saying why.
std::optional<std::string> reportKept(const std::string& path, const KeptDump& kept) {
    switch (kept.where) {
        case KeptDump::Where::Asked:
            break;
        case KeptDump::Where::Elsewhere:
            printError(notKeptThereText(path, kept.asked) + "; the dump is kept in " + kept.path +
                       " instead");
            break;
        case KeptDump::Where::Nowhere:
            printError(notKeptThereText(path, kept.asked) +
                       "; no other place to keep the dump could be written either");
            return std::nullopt;
    }
    return kept.path;
}

// Sends the dump request to the output port named by --request-from; false after
// telling why on stderr.
class Request {
public:
    explicit Request(const ReceiveOptions& options) : m_options(options) {}

    //! Opens the port, before anything is received. apiName: the input's API.
    bool open(const std::string& apiName) {
        if (!m_ports.start(CommandPorts::Direction::Output, apiName)) return false;
        const std::optional<int> position =
            m_ports.pick(m_options.requestFrom, " to send the request to", false);
        if (!position) return false;
        m_name = m_ports.names()[static_cast<std::size_t>(*position)];
        return m_ports.openOutput(*position);
    }

    bool send() {
        const int channel = channelFromOption(m_options.channel);
        MidiMessage message;
        const TransferOutcome sent =
            requestDump(m_ports.output().connection(), m_options.voice, channel, message);
        m_ports.output().closePort();
        if (!sent.sent()) {
            printError("the request did not reach " + displayName(m_name) + ": " +
                       displayName(midiFailureText(sent.failure)));
            return false;
        }
        std::fprintf(stderr, "Asked %s for %s (%s).\n", displayName(m_name).c_str(),
                     m_options.voice ? "the voice being edited" : "its 32 voices",
                     hexBytes(message).c_str());
        return true;
    }

private:
    const ReceiveOptions& m_options;
    CommandPorts m_ports;
    std::string m_name;
};

ExitCode runReceive(const ReceiveOptions& options) {
    // Refused at once: a backup is precious, and nothing should be waited for in vain.
    if (const ExitCode refused = checkTarget(options); refused != ExitCode::Ok) return refused;

    InterruptWatch watch;
    CommandPorts ports;
    if (!ports.start(CommandPorts::Direction::Input, options.midiApi)) return ExitCode::Failure;
    const std::optional<int> position = ports.pick(options.port);
    if (!position) return ExitCode::Failure;
    const std::string& portName = ports.names()[static_cast<std::size_t>(*position)];

    std::optional<Request> request;
    if (!options.requestFrom.empty()) {
        request.emplace(options);
        if (!request->open(ports.api())) return ExitCode::Failure;
    }
    if (watch.interrupted()) return static_cast<ExitCode>(watch.exitStatus());

    // The worker opens the port, waits and keeps the dump; stderr tells what it does.
    InputLog progress;
    bool requestFailed = false;
    ReceiveJob job;
    job.service = &ports.input();
    job.device = *position;
    job.target = options.path;
    job.replace = options.force;
    if (!options.timeout.empty())
        job.timeout =
            std::chrono::seconds(parseDecimal(options.timeout, 1, kMaxTimeoutSeconds).value_or(1));
    job.wanted = options.bank ? WantedDump::Bank : WantedDump::VoiceOrBank;
    ReceiveWorker::Callbacks callbacks;
    callbacks.onOpened = [&] {
        std::fprintf(stderr, "Waiting for a DX7 dump from %s (%s); Ctrl-C stops.\n",
                     displayName(portName).c_str(), ports.api().c_str());
        if (!request) {
            std::fwrite(kDx7TransmitSteps.data(), 1, kDx7TransmitSteps.size(), stderr);
            return true;
        }
        requestFailed = !request->send();
        return !requestFailed;
    };
    callbacks.events.onProgress = [&progress](std::size_t bytes) { progress.progress(bytes); };
    callbacks.events.onIgnored = [&progress](const std::string& kind, const std::string& line) {
        progress.ignored(kind, line);
    };
    callbacks.events.onDropped = [&progress](const std::string& line) { progress.dropped(line); };
    callbacks.events.stopRequested = [&watch] { return watch.interrupted(); };
    ReceiveReport report;
    callbacks.onFinished = [&report](const ReceiveReport& finished) { report = finished; };
    ReceiveWorker worker;
    if (!worker.start(std::move(job), std::move(callbacks))) return ExitCode::Failure;
    worker.wait();
    if (requestFailed) return ExitCode::Failure;
    progress.finish();

    const ReceiveOutcome& outcome = report.outcome;
    switch (outcome.result) {
        case ReceiveOutcome::Result::Received:
            break;
        case ReceiveOutcome::Result::OpenFailed:
            CommandPorts::sayCannotOpen(portName, outcome.failure);
            return ExitCode::Failure;
        case ReceiveOutcome::Result::Stopped:
            printError("stopped; nothing was written");
            return static_cast<ExitCode>(watch.exitStatus());
        case ReceiveOutcome::Result::TimedOut:
            printError("no DX7 dump came within " + options.timeout + " s; nothing was written");
            return ExitCode::Failure;
        case ReceiveOutcome::Result::InputFailed:
            printError("receiving from " + displayName(portName) +
                       " failed: " + displayName(midiFailureText(outcome.failure)) +
                       "; nothing was written");
            return ExitCode::Failure;
    }

    const ReceivedDump& dump = *outcome.dump;
    const std::optional<std::string> kept = reportKept(options.path, *report.kept);
    if (!kept) return ExitCode::Failure;
    const std::string& keptIn = *kept;
    const bool bank = dump.info.kind == DumpInfo::Kind::Bank;
    std::fprintf(stderr, "Received a %s (channel %d, %zu bytes) from %s into %s.\n",
                 bank ? "32-voice dump" : "single-voice dump", dump.info.channel, dump.bytes.size(),
                 displayName(portName).c_str(), displayName(keptIn).c_str());
    if (keptIn != options.path) return ExitCode::Failure;
    if (!dump.info.checksumOk()) {
        printError("the checksum does not match: the dump says " +
                   hexByte(dump.info.storedChecksum) + ", its data give " +
                   hexByte(dump.info.computedChecksum) +
                   "; the file is written as received (it may be the only copy)");
        return ExitCode::Failure;
    }
    return ExitCode::Ok;
}

}  // namespace

void addReceiveCommand(CLI::App& app, CommandContext& ctx) {
    auto options = std::make_shared<ReceiveOptions>();
    CLI::App* command = app.add_subcommand(
        "receive", "Wait for a DX7 voice or 32-voice dump and write it to a file");
    command
        ->add_option("--port", options->port,
                     "Input port: its number in voxtrail ports --input, or its name")
        ->type_name("P")
        ->required();
    command
        ->add_option("-o,--output", options->path,
                     "The file to write the dump to (never replaced without --force)")
        ->type_name("FILE")
        ->required();
    command->add_option("--timeout", options->timeout, "Give up after SECONDS without a dump")
        ->type_name("SECONDS")
        ->transform(decimalNumber("--timeout", 1, kMaxTimeoutSeconds));
    command->add_flag("--force", options->force, "Replace FILE if it exists");
    CLI::Option* requestFrom = command
                                   ->add_option("--request-from", options->requestFrom,
                                                "Ask the instrument on this output port for its 32 "
                                                "voices (TX7, TX816, DX7II; not the DX7)")
                                   ->type_name("P");
    CLI::Option* channel = addChannelOption(*command, options->channel);
    channel->description("With --request-from: the channel to ask on, 1 to 16 (default 1)");
    command->add_flag("--voice", options->voice,
                      "With --request-from: ask for the voice being edited");
    command->add_flag("--bank", options->bank,
                      "Wait for 32 voices only: a single voice (a voice button touched on the "
                      "instrument) does not end the wait");
    addMidiApiOption(*command, options->midiApi);
    command->callback([options, requestFrom, channel, &ctx] {
        // Said in the program's words, and kept out of the help's option column.
        if (requestFrom->count() == 0) {
            if (options->voice)
                throw CLI::ValidationError("--voice asks for a voice: it needs --request-from");
            if (channel->count() > 0)
                throw CLI::ValidationError(
                    "--channel is the channel of a request: it needs --request-from");
        }
        if (options->voice && options->bank)
            throw CLI::ValidationError(
                "--voice asks for one voice, --bank waits for 32: give one of them");
        ctx.exit = runReceive(*options);
    });
}

}  // namespace voxtrail::app
