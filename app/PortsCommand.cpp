// voxtrail ports: the MIDI output devices, numbered as send --port takes them; with
// --input, the ports receive --port takes.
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
    bool input = false;
};

void printPorts(const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i)
        std::printf("%zu: %s\n", i, displayName(names[i]).c_str());
}

ExitCode runInputPorts(const PortsOptions& options) {
    SystemInput input = openSystemInput(options.midiApi);
    if (!input.service) {
        printError(input.error);
        return ExitCode::Failure;
    }
    std::vector<std::string> names;
    for (int device = 0, count = input.service->deviceCount(); device < count; ++device)
        names.push_back(input.service->deviceName(device));
    if (names.empty()) {
        std::printf("%.*s\n", static_cast<int>(MidiPort::kNoSoundCard.size()),
                    MidiPort::kNoSoundCard.data());
        if (!input.error.empty()) printError(input.error);
        return ExitCode::Ok;
    }
    printPorts(names);
    return ExitCode::Ok;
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
    if (port.noDevices()) {
        std::printf("%.*s\n", static_cast<int>(MidiPort::kNoSoundCard.size()),
                    MidiPort::kNoSoundCard.data());
        return ExitCode::Ok;
    }
    printPorts(names);
    return ExitCode::Ok;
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
