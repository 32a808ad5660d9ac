// The commands' steps to a port; see CommandPorts.h.
#include "CommandPorts.h"

#include "CommandSupport.h"
#include "MidiWords.h"
#include "PortChoice.h"

namespace voxtrail::app {

// Takes a MIDI command from the choice of a system API to an open output port. start must succeed
// first: it records the direction, opens that side's service and fills the list of names. pick
// then turns what the user asked for into a position in that list, and openOutput hands the
// position to the MidiPort that start made. Each failing step prints its own message, so callers
// only test the result.
bool CommandPorts::start(Direction direction, std::string_view api) {
    m_direction = direction;
    if (direction == Direction::Output) {
        m_output = openSystemOutput(api);
        if (!m_output.service) {
            printError(systemFailureText(m_output));
            return false;
        }
        // Made only here, so none() in the output direction, openOutput and output() must wait
        // until start has returned true.
        m_port = std::make_unique<MidiPort>(*m_output.service);
        m_names = m_port->listOutputPorts();
        return true;
    }
    m_input = openSystemInput(api);
    if (!m_input.service) {
        printError(systemFailureText(m_input));
        return false;
    }
    m_names = m_input.service->listPorts();
    return true;
}

bool CommandPorts::none() const {
    return m_direction == Direction::Output ? m_port->noDevices() : m_names.empty();
}

const std::string& CommandPorts::api() const {
    return m_direction == Direction::Output ? m_output.api : m_input.api;
}

bool CommandPorts::systemStarted() const {
    return m_direction == Direction::Output ? m_output.started() : m_input.started();
}

std::string CommandPorts::systemError() const {
    return m_direction == Direction::Output ? systemFailureText(m_output)
                                            : systemFailureText(m_input);
}

std::optional<int> CommandPorts::pick(const std::string& wanted, std::string_view purpose,
                                      bool sayNone) const {
    // Without ports the search is skipped and the general message given; with sayNone false an
    // empty list goes on to findPort.
    if (sayNone && none()) {
        printError(std::string(kNoSoundCard));
        // An empty list may only mean that the system did not start, so its reason follows as a
        // second line.
        if (!systemStarted()) printError(systemError());
        return std::nullopt;
    }
    const std::optional<int> position = findPort(m_names, wanted);
    if (!position) {
        const bool output = m_direction == Direction::Output;
        printError(std::string("no MIDI ") + (output ? "output" : "input") + " port \"" +
                   displayName(wanted) + "\"" + std::string(purpose) +
                   (output ? " (voxtrail ports lists them)" : " (voxtrail ports --input lists them)"));
    }
    return position;
}

bool CommandPorts::openOutput(int position) {
    const PortSelection selection = m_port->selectPort(position);
    if (selection.opened()) return true;
    // The index is not checked: position must come from pick, or otherwise lie within the names
    // that start listed.
    sayCannotOpen(m_names[static_cast<std::size_t>(position)], selection.failure);
    return false;
}

void CommandPorts::sayCannotOpen(const std::string& name, const MidiStatus& why) {
    printError("could not open MIDI port " + displayName(name) + ": " +
               displayName(portOpenFailureText(why, name)));
}

}  // namespace voxtrail::app
