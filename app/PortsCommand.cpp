// voxtrail ports: the MIDI output devices, numbered as send --port takes them; with
// --input, the ports receive --port takes.
#include "CommandSupport.h"
#include "Commands.h"
#include "MidiApiOption.h"
#include "MidiPort.h"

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

ExitCode runInputPorts(const PortsOptions& options) {
    SystemInput input = openSystemInput(options.midiApi);
    if (!input.service) {
        printError(input.error);
        return ExitCode::Failure;
    }
    const std::vector<std::string> names = input.service->listPorts();
    std::string out;
    bool reachable = true;
    if (names.empty()) {
        out = std::string(MidiPort::kNoSoundCard) + "\n";
        reachable = input.error.empty();
        printError(reachable ? "the MIDI system (" + input.api + ") has no input ports"
                             : "no MIDI input found: " + input.error);
    }
    out += portLines(names);
    if (!writeStandardOutput(out)) return ExitCode::Failure;
    // No system to ask is a failure; a system without ports is an answer.
    return reachable ? ExitCode::Ok : ExitCode::Failure;
}

ExitCode runPorts(const PortsOptions& options) {
    if (options.input) return runInputPorts(options);
    SystemOutput output = openSystemOutput(options.midiApi);
    if (!output.service) {
        printError(output.error);
        return ExitCode::Failure;
    }
    MidiPort port(*output.service);
    const std::vector<std::string> names = port.listOutputPorts();
    std::string out;
    bool reachable = true;
    if (port.noDevices()) {
        out = std::string(MidiPort::kNoSoundCard) + "\n";
        // The designed text does not say why: no MIDI system that started (a failure), or
        // one without ports (an answer).
        reachable = output.error.empty();
        printError(reachable ? "the MIDI system (" + output.api + ") has no output ports"
                             : "no MIDI output found: " + output.error);
    }
    out += portLines(names);
    if (!writeStandardOutput(out)) return ExitCode::Failure;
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

}  // namespace voxtrail::app
