// The system's MIDI input through RtMidi: ALSA on Linux, WinMM and CoreMIDI elsewhere.
#pragma once

#include "InputService.h"

#include <memory>
#include <string>
#include <string_view>

namespace voxtrail {

struct [[nodiscard]] RtMidiInputStart {
    std::unique_ptr<InputService> service;  // null when the API cannot start
    MidiStatus status;  //!< Ok with a service
};

//! Starts RtMidi's input for api ("alsa", "jack", "winmm", "core"). Every kind of
//! message is let through (system exclusive, clock, active sensing): the caller sorts.
RtMidiInputStart startRtMidiInput(std::string_view api);

}  // namespace voxtrail
