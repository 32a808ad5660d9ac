// The --midi-api option shared by the commands that talk to MIDI devices.
#pragma once

#include "MidiWords.h"
#include "SystemMidi.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace voxtrail::app {

inline void addMidiApiOption(CLI::App& command, std::string& apiName) {
    const char* help =
        "MIDI system to use (default: $VOXTRAIL_MIDI_API, else the first that starts)";
    CLI::Option* option = command.add_option("--midi-api", apiName, help)->type_name("API");
    // The systems this build has; a build without any refuses every name, saying why.
    const std::vector<std::string> names = midiApiNames();
    if (!names.empty()) {
        option->check(CLI::IsMember(names));
    } else {
        auto refuse = [](const std::string&) { return std::string(kNoMidiSystemBuilt); };
        option->check(CLI::Validator(refuse, ""));
    }
}

}  // namespace voxtrail::app
