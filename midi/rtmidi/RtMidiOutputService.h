// The system's MIDI output through RtMidi: ALSA on Linux, WinMM and CoreMIDI elsewhere.
#pragma once

#include "OutputService.h"

#include <memory>
#include <string>
#include <string_view>

namespace voxtrail {

struct [[nodiscard]] RtMidiOutputStart {
    std::unique_ptr<OutputService> service;  // null when the API cannot start
    MidiStatus status;  //!< Ok with a service
};

//! Starts RtMidi's output for api ("alsa", "jack", "winmm", "core"). RtMidi's and the
//! sound libraries' own messages to stderr are silenced.
RtMidiOutputStart startRtMidiOutput(std::string_view api);

}  // namespace voxtrail
