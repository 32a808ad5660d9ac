// The system's MIDI output service, through RtMidi (and on Linux, for JACK, JackOutput.h).
#pragma once

#include "OutputService.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrail {

//! The outcome of openSystemOutput.
struct [[nodiscard]] SystemOutput {
    //! Null only when a forced API could not start.
    std::unique_ptr<OutputService> service;
    //! The API in use ("alsa", "jack", "winmm", "core"); empty when none started.
    std::string api;
    //! Why no API (or not the forced one) started.
    std::string error;
};

//! Names accepted by openSystemOutput, all platforms' (e.g. "alsa", "jack", "winmm", "core").
std::vector<std::string> midiApiNames();

//! Starts the system's MIDI output. With apiName empty the platform's APIs are tried
//! in turn (Linux: ALSA, then JACK) and the first that starts is used; when none does,
//! the service has no devices. With apiName given, only that API is tried.
//! RtMidi's and the sound libraries' own messages to stderr are silenced.
SystemOutput openSystemOutput(std::string_view apiName = {});

}  // namespace voxtrail
