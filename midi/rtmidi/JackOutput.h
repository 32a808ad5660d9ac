// MIDI output straight through libjack, used instead of RtMidi's JACK output. An active
// JACK client is woken every period (hundreds of times a second); RtMidi's stays active
// for as long as the port is open, which costs more CPU than the whole send. This one
// joins the server's graph only around each burst of messages.
#pragma once

#include "OutputService.h"

#include <memory>
#include <string>
#include <string_view>

namespace voxtrail {

struct [[nodiscard]] JackOutputStart {
    std::unique_ptr<OutputService> service;  // null when no server answers
    std::string error;
};

//! Connects to the JACK server that runs now (never starts one). The devices are the
//! MIDI input ports of other clients. libjack's own messages to stderr are silenced.
JackOutputStart startJackOutput(std::string_view clientName);

}  // namespace voxtrail
