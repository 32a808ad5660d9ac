// voxtrail receive: waits on a MIDI input port for the first DX7 voice or bank dump and
// writes it to a file, as it came, without the real-time bytes inside it. Optionally
// asks an instrument that answers requests to send its dump.
#include "ChannelOption.h"
#include "CommandSupport.h"
#include "StatusLine.h"
#include "Commands.h"
#include "DumpReceiver.h"
#include "InterruptWatch.h"
#include "MidiApiOption.h"
#include "MidiPort.h"
#include "PortChoice.h"
#include "ReportFile.h"
#include "VoiceDump.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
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
    std::string midiApi;
};

constexpr const char* kInstructions =
    "On a DX7: with system information available (SYS INFO AVAIL), press FUNCTION, then\n"
    "button 8 until \"MIDI TRANSMIT ?\" shows, then YES to send the 32 voices. Selecting a\n"
    "voice sends that voice alone.\n";

// Progress on stderr: rewritten in place on a terminal, a line per kilobyte elsewhere.
class ProgressLine {
public:
    void show(std::size_t bytes) {
        if (!m_line.onTerminal()) {
            if (bytes / 1024 <= m_shownKilobytes) return;
            m_shownKilobytes = bytes / 1024;
        }
        m_line.show("receiving: " + std::to_string(bytes) + " bytes");
    }
    void line(const std::string& text) {
        m_line.finish();
        std::fprintf(stderr, "%s\n", displayName(text).c_str());
        m_shownKilobytes = 0;
    }
    void finish() { m_line.finish(); }

private:
    StatusLine m_line;
    std::size_t m_shownKilobytes = 0;
};

bool pathTaken(const std::string& path) {
    struct stat info {};
    // A dangling link counts: writing through it would create a file elsewhere.
    return ::lstat(path.c_str(), &info) == 0;
}

void refuseToReplace(const std::string& path) {
    printError(displayName(path) + " exists; receive never replaces a file without --force");
}

std::string hexBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += (text.empty() ? "" : " ") + std::string(hex);
    }
    return text;
}

std::string checksumByte(std::uint8_t b) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", b);
    return hex;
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
        const auto message = m_options.voice ? voiceDumpRequest(channel) : bankDumpRequest(channel);
        OutputConnection& connection = *m_port->connection();
        MidiStatus status = connection.begin();
        if (status) status = connection.startBurst();
        if (status) status = connection.sendMessage(message);
        if (MidiStatus finished = connection.finish(); status) status = finished;
        m_port->closePort();
        if (!status) {
            printError("the request did not reach " + displayName(m_name) + ": " +
                       displayName(status.reason()));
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
    if (!options.force && pathTaken(options.path)) {
        refuseToReplace(options.path);
        return ExitCode::Failure;
    }
    const std::filesystem::path folder = std::filesystem::path(options.path).parent_path();
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) {
        reportOpenFailure(kCannotOpenOutput, options.path, std::strerror(errno));
        return ExitCode::Failure;
    }

    InterruptWatch watch;
    SystemInput input = openSystemInput(options.midiApi);
    if (!input.service) {
        printError(input.error);
        return ExitCode::Failure;
    }
    InputService& service = *input.service;
    std::vector<std::string> names;
    for (int device = 0, count = service.deviceCount(); device < count; ++device)
        names.push_back(service.deviceName(device));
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

    ProgressLine progress;
    ReceiveEvents events;
    events.onProgress = [&progress](std::size_t bytes) { progress.show(bytes); };
    events.onIgnored = [&progress](const std::string& line) { progress.line("ignored: " + line); };
    events.onDropped = [&progress](const std::string& line) { progress.line("dropped: " + line); };
    events.stopRequested = [&watch] { return watch.interrupted(); };
    std::optional<MidiTime> timeout;
    if (!options.timeout.empty())
        timeout = std::chrono::seconds(
            parseDecimal(options.timeout, 1, kMaxTimeoutSeconds).value_or(1));
    SteadyReceiveClock clock;
    ReceiveOutcome outcome = receiveDump(queue, *opened.connection, clock, events, timeout);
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
    if (!options.force && pathTaken(options.path)) {  // appeared while we waited
        refuseToReplace(options.path);
        return ExitCode::Failure;
    }
    if (!writeWholeFile(options.path, std::string(dump.bytes.begin(), dump.bytes.end()), {}))
        return ExitCode::Failure;
    const bool bank = dump.info.kind == DumpInfo::Kind::Bank;
    std::fprintf(stderr, "Received a %s (channel %d, %zu bytes) from %s into %s.\n",
                 bank ? "32-voice dump" : "single-voice dump", dump.info.channel, dump.bytes.size(),
                 displayName(portName).c_str(), displayName(options.path).c_str());
    if (!dump.info.checksumOk()) {
        printError("the checksum does not match: the dump says " +
                   checksumByte(dump.info.storedChecksum) + ", its data give " +
                   checksumByte(dump.info.computedChecksum) +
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
        ->transform(decimalNumber("SECONDS", 1, kMaxTimeoutSeconds));
    command->add_flag("--force", options->force, "Replace FILE if it exists");
    CLI::Option* requestFrom = command
                                   ->add_option("--request-from", options->requestFrom,
                                                "Ask the instrument on this output port for its 32 "
                                                "voices (TX7, TX816, DX7II; not the DX7)")
                                   ->type_name("PORT");
    addChannelOption(*command, options->channel)->needs(requestFrom);
    command
        ->add_flag("--voice", options->voice, "With --request-from: ask for the voice being edited")
        ->needs(requestFrom);
    addMidiApiOption(*command, options->midiApi);
    command->callback([options, &ctx] { ctx.exit = runReceive(*options); });
}

}  // namespace voxtrail::app
