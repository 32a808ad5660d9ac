// MIDI input straight through libjack. Opening a source registers an input port of our
// own, joins the graph and connects the source to it; the client stays in the graph
// until the connection is closed. Every call to the server is bounded in time, and a
// server that stops running its clients shows in health().
#pragma once

#include "InputService.h"

#include <memory>
#include <string>
#include <string_view>

namespace voxtrail {

struct [[nodiscard]] JackInputStart {
    std::unique_ptr<InputService> service;  // null when no server answers
    MidiStatus status;  //!< Ok with a service
};

//! Connects to the JACK server that runs now (never starts one). The devices are the
//! MIDI output ports of other clients. After the server went away, the next listing
//! connects to the server that runs then.
JackInputStart startJackInput(std::string_view clientName);

}  // namespace voxtrail
