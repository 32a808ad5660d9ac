// voxtrail ports: the MIDI output devices, numbered as send --port takes them; with
// --input, the ports receive --port takes.
#include "CommandPorts.h"
#include "CommandSupport.h"
#include "JackLook.h"
#include "Commands.h"
#include "MidiApiOption.h"
#include "MidiWords.h"

#include <memory>
#include <string>

namespace voxtrail::app {
namespace {

struct PortsOptions {
    std::string midiApi;
    bool input = false;
};

std::string portLines(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out += std::to_string(i) + ": " + displayNameOut(names[i]) + "\n";
    return out;
}

ExitCode runPorts(const PortsOptions& options) {
    CommandPorts ports;
    if (!ports.start(options.input ? CommandPorts::Direction::Input : CommandPorts::Direction::Output,
                     options.midiApi))
        return ExitCode::Failure;
    const char* direction = options.input ? "input" : "output";
    std::string out;
    bool reachable = true;
    if (ports.none()) {
        out = std::string(kNoSoundCard) + "\n";
        // The designed text does not say why: no MIDI system that started (a failure), or
        // one without ports (an answer).
        reachable = ports.systemStarted();
        printError(reachable ? "the MIDI system (" + ports.api() + ") has no " + direction + " ports"
                             : "no MIDI " + std::string(direction) + " found: " + ports.systemError());
    }
    out += portLines(ports.names());
    if (!writeStandardOutput(out)) return ExitCode::Failure;
    // No system to ask is a failure; a system without ports is an answer.
    return reachable ? ExitCode::Ok : ExitCode::Failure;
}

}  // namespace

void addPortsCommand(CLI::App& app, CommandContext& ctx) {
    auto options = std::make_shared<PortsOptions>();
    CLI::App* command =
        app.add_subcommand("ports", "List the MIDI output ports (--input: input ports)");
    command->add_flag("--input", options->input,
                      "List the ports voxtrail receive can receive from");
    addMidiApiOption(*command, options->midiApi);
    command->callback([options, &ctx] { ctx.exit = runPorts(*options); });
}

void addJackLookCommand(CLI::App& app, CommandContext& ctx) {
    // In no group: the window runs it (JackLook.h); the help, the manual and the
    // completions leave it out.
    CLI::App* command = app.add_subcommand(kJackLookCommand, "Tell by the exit status whether a JACK server answers");
    command->group("");
    command->callback([&ctx] {
        ctx.exit = static_cast<ExitCode>(jackLookExitStatus(openSystemOutput("jack")));
    });
}

}  // namespace voxtrail::app
