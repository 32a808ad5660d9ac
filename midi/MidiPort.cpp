// Port logic; see MidiPort.h.
#include "MidiPort.h"

#include <algorithm>
#include <cstddef>

namespace voxtrail {

// Keeps a table with one slot per listed device, parallel to the list of names, in which a slot
// holds a connection while that device is open and null otherwise. Listing rebuilds both,
// selecting fills one slot, and the remaining calls look at the selected slot. A slot owns its
// connection, so emptying it closes the device, and ending the port does the same.
MidiPort::~MidiPort() { closePort(); }

std::vector<std::string> MidiPort::listOutputPorts() {
    m_midiPortTable.clear();
    // Position 0 is only a starting value: it has no connection yet, so isOpen() stays false until
    // a device is selected.
    m_currentDevice = 0;
    m_openDevice = 0;

    m_deviceCount = std::max(m_service.deviceCount(), 0);
    m_names.clear();
    m_names.reserve(static_cast<std::size_t>(m_deviceCount));
    for (int device = 0; device < m_deviceCount; ++device) m_names.push_back(m_service.deviceName(device));
    m_midiPortTable.resize(m_names.size());
    return m_names;
}

std::vector<std::string> MidiPort::relistOutputPorts() {
    std::unique_ptr<OutputConnection> kept;
    std::string keptName;
    if (isOpen()) {
        // Taken out of the table first, because listOutputPorts clears the table and would close
        // the device with it.
        kept = std::move(m_midiPortTable[static_cast<std::size_t>(m_currentDevice)]);
        keptName = m_names[static_cast<std::size_t>(m_currentDevice)];
    }
    listOutputPorts();
    // A device whose system went away in the meantime is not worth keeping.
    if (kept && !kept->health()) kept.reset();
    if (kept) {
        const auto found = std::find(m_names.begin(), m_names.end(), keptName);
        if (found != m_names.end()) {
            // With names A, B, C and C open at 2, a new list A, C gives 1 here. If the name is
            // gone, kept closes the device on return.
            const auto position = static_cast<std::size_t>(found - m_names.begin());
            m_midiPortTable[position] = std::move(kept);
            m_currentDevice = m_openDevice = static_cast<int>(position);
        }
    }
    return m_names;
}

PortSelection MidiPort::selectPort(int position) {
    if (position < 0 || position >= static_cast<int>(m_midiPortTable.size())) {
        return {PortSelection::Outcome::NotSelected, {}};
    }
    m_currentDevice = position;
    // Closes first, so that picking the open device again never has two connections to it at once.
    closeEntry(m_openDevice);
    OpenedOutput opened = m_service.open(position);
    m_midiPortTable[static_cast<std::size_t>(position)] = std::move(opened.connection);
    m_openDevice = position;
    if (!isEntryOpen(position)) {
        // A service that gave no connection gives a reason, or this one.
        if (opened.status) opened.status = MidiStatus::failure(MidiCode::NotOpened);
        return {PortSelection::Outcome::OpenFailed, std::move(opened.status)};
    }
    return {PortSelection::Outcome::Opened, {}};
}

void MidiPort::closePort() { closeEntry(m_openDevice); }

OutputConnection* MidiPort::connection() {
    return isOpen() ? m_midiPortTable[static_cast<std::size_t>(m_currentDevice)].get() : nullptr;
}

std::string MidiPort::currentName() const {
    if (m_currentDevice < 0 || m_currentDevice >= static_cast<int>(m_names.size())) return {};
    return m_names[static_cast<std::size_t>(m_currentDevice)];
}

bool MidiPort::isOpen() const { return isEntryOpen(m_currentDevice); }

bool MidiPort::isEntryOpen(int position) const {
    return position >= 0 && position < static_cast<int>(m_midiPortTable.size()) &&
           m_midiPortTable[static_cast<std::size_t>(position)] != nullptr;
}

void MidiPort::closeEntry(int position) {
    if (isEntryOpen(position)) m_midiPortTable[static_cast<std::size_t>(position)].reset();
}

}  // namespace voxtrail
