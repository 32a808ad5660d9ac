// Port logic; see MidiPort.h.
#include "MidiPort.h"

#include <cstddef>

namespace voxtrail {

MidiPort::~MidiPort() { closePort(); }

std::vector<std::string> MidiPort::listOutputPorts() {
    m_midiPortTable.clear();
    m_currentDevice = 0;
    m_openDevice = 0;

    m_deviceCount = m_service.deviceCount();
    if (m_deviceCount < 0) m_deviceCount = 0;
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(m_deviceCount));
    for (int device = 0; device < m_deviceCount; ++device) names.push_back(m_service.deviceName(device));
    m_midiPortTable.resize(names.size());
    return names;
}

PortSelection MidiPort::selectPort(int position) {
    if (position < 0 || position >= static_cast<int>(m_midiPortTable.size())) {
        return {PortSelection::Outcome::NotSelected, {}};
    }
    m_currentDevice = position;
    closeEntry(m_openDevice);
    OpenedOutput opened = m_service.open(position);
    m_midiPortTable[static_cast<std::size_t>(position)] = std::move(opened.connection);
    m_openDevice = position;
    if (!isEntryOpen(position)) {
        return {PortSelection::Outcome::OpenFailed,
                opened.error.empty() ? "the device could not be opened" : std::move(opened.error)};
    }
    return {PortSelection::Outcome::Opened, {}};
}

void MidiPort::closePort() { closeEntry(m_openDevice); }

void MidiPort::sendParameter(const ParameterChange& message) {
    const MessageBytes bytes = message.bytes();
    if (!isOpen()) {
        countNotAccepted("no MIDI output device is open");
        return;
    }
    MidiStatus status = m_midiPortTable[static_cast<std::size_t>(m_currentDevice)]->sendMessage(bytes);
    if (!status) countNotAccepted(status.reason());
}

void MidiPort::prepareToSend() {
    if (isOpen()) m_midiPortTable[static_cast<std::size_t>(m_currentDevice)]->prepare();
}

bool MidiPort::isOpen() const { return isEntryOpen(m_currentDevice); }

void MidiPort::resetSendCounts() {
    m_notAccepted = 0;
    m_firstSendError.clear();
}

bool MidiPort::isEntryOpen(int position) const {
    return position >= 0 && position < static_cast<int>(m_midiPortTable.size()) &&
           m_midiPortTable[static_cast<std::size_t>(position)] != nullptr;
}

void MidiPort::closeEntry(int position) {
    if (isEntryOpen(position)) m_midiPortTable[static_cast<std::size_t>(position)].reset();
}

void MidiPort::countNotAccepted(std::string reason) {
    if (m_notAccepted == 0) m_firstSendError = std::move(reason);
    ++m_notAccepted;
}

}  // namespace voxtrail
