// The steps every MIDI command takes to reach a port: start the system's MIDI (as
// --midi-api or the environment choose), list its ports, find the one an option names,
// and open it; each step says on stderr why it stopped, in the same words for all.
#pragma once

#include "MidiPort.h"
#include "MidiStatus.h"
#include "SystemMidi.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrail::app {

class CommandPorts {
public:
    enum class Direction { Output, Input };

    //! Starts the system's MIDI in direction and lists its ports; false after saying why.
    bool start(Direction direction, std::string_view api);

    //! The ports as listed, numbered as --port takes them.
    const std::vector<std::string>& names() const { return m_names; }
    //! The listing found no port (the designed "No sound card detected").
    bool none() const;
    //! The API in use; whether one started, and why none (or not the chosen one) did.
    const std::string& api() const;
    bool systemStarted() const;
    std::string systemError() const;

    //! The port wanted names (see findPort); nothing after saying why. purpose follows
    //! the port in the message (" to send the request to"); a listing without ports is
    //! first said as such when sayNone.
    std::optional<int> pick(const std::string& wanted, std::string_view purpose = {},
                            bool sayNone = true) const;
    //! Opens the output port at position; false after saying why.
    bool openOutput(int position);

    //! The output's port (after start for Output).
    MidiPort& output() { return *m_port; }
    //! The input's service (after start for Input).
    InputService& input() { return *m_input.service; }

    //! What a port that would not open is said as, for outputs and inputs alike.
    static void sayCannotOpen(const std::string& name, const MidiStatus& why);

private:
    Direction m_direction = Direction::Output;
    SystemOutput m_output;
    SystemInput m_input;
    std::unique_ptr<MidiPort> m_port;
    std::vector<std::string> m_names;
};

}  // namespace voxtrail::app
