// The --midi-api option shared by the commands that talk to MIDI devices.
#pragma once

#include "SystemMidi.h"

#include <CLI/CLI.hpp>

#include <string>

namespace voxtrail::app {

inline void addMidiApiOption(CLI::App& command, std::string& apiName) {
    command.add_option("--midi-api", apiName, "MIDI system to use (default: $VOXTRAIL_MIDI_API, else the first that starts)")
        ->type_name("API")
        ->check(CLI::IsMember(midiApiNames()));
}

}  // namespace voxtrail::app
