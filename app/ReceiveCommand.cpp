// voxtrail receive: waits on a MIDI input port for the first DX7 voice or bank dump and
// writes it to a file, as it came, without the real-time bytes inside it. Optionally
// asks an instrument that answers requests to send its dump.
#include "ChannelOption.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "DumpReceive.h"
#include "FileWriter.h"
#include "HexText.h"
#include "InterruptWatch.h"
#include "MidiApiOption.h"
#include "MidiPort.h"
#include "PortChoice.h"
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
#include <filesystem>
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

constexpr const char* kInstructions =
    "On a DX7: with system information available (SYS INFO AVAIL), press FUNCTION, then\n"
    "button 8 until \"MIDI TRANSMIT ?\" shows, then YES to send the 32 voices. Selecting a\n"
    "voice sends that voice alone.\n";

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
    if (writable.kind == WriteResult::Kind::Exists) {
        refuseToReplace(options.path);
        return ExitCode::Failure;
    }
    if (!writable.ok()) {
        reportOpenFailure(kCannotOpenOutput, options.path, writable.reason);
        return ExitCode::Failure;
    }
    return ExitCode::Ok;
}

// Names to keep a dump under when its own cannot be written: beside it ("bank-1.syx"),
// unless it is a device or the like, then in the current folder, then in the temporary one.
std::vector<std::string> keepingPlaces(const std::string& path) {
    std::vector<std::string> places;
    const std::filesystem::path target(path);
    struct stat info {};
    const bool special = ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
    const std::string extension = target.extension().empty() ? ".syx" : target.extension().string();
    for (int n = 1; n <= 99 && !special; ++n) {
        std::filesystem::path beside = target;
        beside.replace_filename(target.stem().string() + "-" + std::to_string(n) + extension);
        places.push_back(beside.string());
    }
    const char* tmp = std::getenv("TMPDIR");
    for (const std::string& folder : {std::string("."), std::string(tmp && *tmp ? tmp : "/tmp")})
        for (int n = 1; n <= 99; ++n)
            places.push_back(folder + "/voxtrail-received-" + std::to_string(n) + ".syx");
    return places;
}

// Writes the dump where asked; when that fails, under the first name of keepingPlaces that
// can be created. Returns where it went (empty: nowhere, after saying why).
std::string keepDump(const ReceiveOptions& options, std::string_view bytes) {
    WriteOptions writeOptions;
    writeOptions.replaceExisting = options.force;
    const WriteResult written = writeFileWhole(options.path, bytes, writeOptions);
    if (written.ok()) return options.path;
    const std::string why = written.kind == WriteResult::Kind::Exists
                                ? options.path + " appeared while waiting"
                                : "could not write " + options.path + ": " + written.reason;
    WriteOptions fresh;
    fresh.replaceExisting = false;
    for (const std::string& place : keepingPlaces(options.path)) {
        if (writeFileWhole(place, bytes, fresh).ok()) {
            printError(why + "; the dump is kept in " + place + " instead");
            return place;
        }
    }
    printError(why + "; no other place to keep the dump could be written either");
    return {};
}

// Sends the dump request to the output port named by --request-from; false after
// telling why on stderr.
class Request {
public:
    explicit Request(const ReceiveOptions& options) : m_options(options) {}

    //! Opens the port, before anything is received. apiName: the input's API.
    bool open(const std::string& apiName) {
        m_output = openSystemOutput(apiName);
        if (!m_output.service) {
            printError(m_output.error);
            return false;
        }
        m_port = std::make_unique<MidiPort>(*m_output.service);
        const std::vector<std::string> names = m_port->listOutputPorts();
        const std::optional<int> position = findPort(names, m_options.requestFrom);
        if (!position) {
            printError("no MIDI output port \"" + displayName(m_options.requestFrom) +
                       "\" to send the request to (voxtrail ports lists them)");
            return false;
        }
        m_name = names[static_cast<std::size_t>(*position)];
        if (PortSelection selection = m_port->selectPort(*position); !selection.opened()) {
            printError("could not open MIDI port " + displayName(m_name) + ": " +
                       displayName(selection.error));
            return false;
        }
        return true;
    }

    bool send() {
        const int channel = channelFromOption(m_options.channel);
        MidiMessage message;
        const TransferOutcome sent =
            requestDump(m_port->connection(), m_options.voice, channel, message);
        m_port->closePort();
        if (!sent.sent()) {
            printError("the request did not reach " + displayName(m_name) + ": " +
                       displayName(sent.reason));
            return false;
        }
        std::fprintf(stderr, "Asked %s for %s (%s).\n", displayName(m_name).c_str(),
                     m_options.voice ? "the voice being edited" : "its 32 voices",
                     hexBytes(message).c_str());
        return true;
    }

private:
    const ReceiveOptions& m_options;
    SystemOutput m_output;
    std::unique_ptr<MidiPort> m_port;
    std::string m_name;
};

ExitCode runReceive(const ReceiveOptions& options) {
    // Refused at once: a backup is precious, and nothing should be waited for in vain.
    if (const ExitCode refused = checkTarget(options); refused != ExitCode::Ok) return refused;

    InterruptWatch watch;
    SystemInput input = openSystemInput(options.midiApi);
    if (!input.service) {
        printError(input.error);
        return ExitCode::Failure;
    }
    InputService& service = *input.service;
    const std::vector<std::string> names = service.listPorts();
    if (names.empty()) {
        printError(std::string(MidiPort::kNoSoundCard));
        if (!input.error.empty()) printError(input.error);
        return ExitCode::Failure;
    }
    const std::optional<int> position = findPort(names, options.port);
    if (!position) {
        printError("no MIDI input port \"" + displayName(options.port) +
                   "\" (voxtrail ports --input lists them)");
        return ExitCode::Failure;
    }
    const std::string& portName = names[static_cast<std::size_t>(*position)];

    std::optional<Request> request;
    if (!options.requestFrom.empty()) {
        request.emplace(options);
        if (!request->open(input.api)) return ExitCode::Failure;
    }
    if (watch.interrupted()) return static_cast<ExitCode>(watch.exitStatus());

    InputQueue queue;
    OpenedInput opened = service.open(*position, queue.callback());
    if (!opened) {
        printError("could not open MIDI port " + displayName(portName) + ": " +
                   displayName(opened.error));
        return ExitCode::Failure;
    }
    std::fprintf(stderr, "Waiting for a DX7 dump from %s (%s); Ctrl-C stops.\n",
                 displayName(portName).c_str(), input.api.c_str());
    if (request) {
        if (!request->send()) return ExitCode::Failure;
    } else {
        std::fputs(kInstructions, stderr);
    }

    InputLog progress;
    ReceiveEvents events;
    events.onProgress = [&progress](std::size_t bytes) { progress.progress(bytes); };
    events.onIgnored = [&progress](const std::string& kind, const std::string& line) {
        progress.ignored(kind, line);
    };
    events.onDropped = [&progress](const std::string& line) { progress.dropped(line); };
    events.stopRequested = [&watch] { return watch.interrupted(); };
    std::optional<MidiTime> timeout;
    if (!options.timeout.empty())
        timeout =
            std::chrono::seconds(parseDecimal(options.timeout, 1, kMaxTimeoutSeconds).value_or(1));
    SteadyReceiveClock clock;
    ReceiveOutcome outcome = receiveDump(queue, *opened.connection, clock, events, timeout,
                                         options.bank ? WantedDump::Bank : WantedDump::VoiceOrBank);
    opened.connection.reset();
    progress.finish();

    switch (outcome.result) {
        case ReceiveOutcome::Result::Received:
            break;
        case ReceiveOutcome::Result::Stopped:
            printError("stopped; nothing was written");
            return static_cast<ExitCode>(watch.exitStatus());
        case ReceiveOutcome::Result::TimedOut:
            printError("no DX7 dump came within " + options.timeout + " s; nothing was written");
            return ExitCode::Failure;
        case ReceiveOutcome::Result::InputFailed:
            printError("receiving from " + displayName(portName) +
                       " failed: " + displayName(outcome.reason) + "; nothing was written");
            return ExitCode::Failure;
    }

    const ReceivedDump& dump = *outcome.dump;
    const std::string keptIn = keepDump(
        options,
        std::string_view(reinterpret_cast<const char*>(dump.bytes.data()), dump.bytes.size()));
    if (keptIn.empty()) return ExitCode::Failure;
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
