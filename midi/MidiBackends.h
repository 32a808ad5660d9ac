// The backends behind SystemMidi, one system at a time: linked in (MidiBackends.cpp, for
// the window and the tests), or, in the command-line program, loaded from the MIDI module
// the first time a command uses MIDI, so that the commands that do not never load the
// MIDI libraries.
#pragma once

#include "SystemMidi.h"

#include <string_view>

namespace voxtrail {

//! Starts one system's output ("alsa", "jack", "winmm", "core": one this build has).
//! The api of the outcome is the system's name when it started.
SystemOutput startBackendOutput(std::string_view system);

//! The same for input.
SystemInput startBackendInput(std::string_view system);

//! Both, as the MIDI module hands them to the program that loads it.
struct MidiBackends {
    SystemOutput (*output)(std::string_view system);
    SystemInput (*input)(std::string_view system);
};

}  // namespace voxtrail
