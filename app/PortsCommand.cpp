// voxtrail ports: the MIDI output devices, numbered as send --port takes them.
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
};

ExitCode runPorts(const PortsOptions& options) {
    SystemOutput output = openSystemOutput(options.midiApi);
    if (!output.service) {
        printError(output.error);
        return ExitCode::Failure;
    }
    MidiPort port(*output.service);
    const std::vector<std::string> names = port.listOutputPorts();
    std::string out;
    if (port.noDevices()) {
        out = std::string(MidiPort::kNoSoundCard) + "\n";
        // The designed text does not say why; a MIDI system that did not start is the
        // usual cause.
        if (!output.error.empty()) printError("no MIDI output found: " + output.error);
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        out += std::to_string(i) + ": " + names[i] + "\n";
    return writeStandardOutput(out) ? ExitCode::Ok : ExitCode::Failure;
}

}  // namespace

void addPortsCommand(CLI::App& app, CommandContext& ctx) {
    auto options = std::make_shared<PortsOptions>();
    CLI::App* command = app.add_subcommand("ports", "List the MIDI output ports");
    addMidiApiOption(*command, options->midiApi);
    command->callback([options, &ctx] { ctx.exit = runPorts(*options); });
}

}  // namespace voxtrail::app
