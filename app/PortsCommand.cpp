// voxtrail ports: the MIDI output devices, numbered as send --port takes them.
#include "CommandSupport.h"
#include "Commands.h"
#include "MidiApiOption.h"
#include "MidiPort.h"

#include <cstdio>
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
    if (port.noDevices()) {
        std::printf("%.*s\n", static_cast<int>(MidiPort::kNoSoundCard.size()), MidiPort::kNoSoundCard.data());
        return ExitCode::Ok;
    }
    for (std::size_t i = 0; i < names.size(); ++i) std::printf("%zu: %s\n", i, names[i].c_str());
    return ExitCode::Ok;
}

}  // namespace

void addPortsCommand(CLI::App& app, CommandContext& ctx) {
    auto options = std::make_shared<PortsOptions>();
    CLI::App* command = app.add_subcommand("ports", "List the MIDI output ports");
    addMidiApiOption(*command, options->midiApi);
    command->callback([options, &ctx] { ctx.exit = runPorts(*options); });
}

}  // namespace voxtrail::app
