// MIDI output straight through libjack. The client joins the server's graph once per
// send, from before its first message until its last one has left, so connections that
// others make to its port during a send stay. Every call to the server is bounded in
// time, and a server that stops running its clients fails the send.
#pragma once

#include "OutputService.h"

#include <memory>
#include <string>
#include <string_view>

namespace voxtrail {

struct [[nodiscard]] JackOutputStart {
    std::unique_ptr<OutputService> service;  // null when no server answers
    MidiStatus status;  //!< Ok with a service
};

//! Connects to the JACK server that runs now (never starts one). The devices are the
//! MIDI input ports of other clients. After the server went away, the next listing
//! connects to the server that runs then. libjack's own messages to stderr are silenced.
JackOutputStart startJackOutput(std::string_view clientName);

}  // namespace voxtrail
