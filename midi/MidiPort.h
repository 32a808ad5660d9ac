// The port logic shared by the window and the command line: the list of output ports,
// the table of open devices, and which one is selected.
#pragma once

#include "OutputService.h"

#include <memory>
#include <string>
#include <vector>

namespace voxtrail {

//! What selectPort did.
struct [[nodiscard]] PortSelection {
    enum class Outcome {
        Opened,       // the picked device is open
        OpenFailed,   // the picked device is selected but could not be opened (see failure)
        NotSelected,  // no device at that position: nothing changed
    };
    Outcome outcome = Outcome::NotSelected;
    MidiStatus failure;  //!< OpenFailed: why
    bool opened() const { return outcome == Outcome::Opened; }
};

class MidiPort {
public:
    explicit MidiPort(OutputService& service) : m_service(service) {}
    MidiPort(const MidiPort&) = delete;
    MidiPort& operator=(const MidiPort&) = delete;
    //! Closes the open device.
    ~MidiPort();

    //! Reads the devices afresh and returns their names in device order; position i
    //! in the list is what selectPort(i) opens. Any open device is closed first,
    //! since positions may now name other devices.
    std::vector<std::string> listOutputPorts();
    //! Reads the devices afresh like listOutputPorts, but an open device that is still
    //! listed (by its name) stays open, at its new position, and stays selected.
    //! Returns the names; the selected position is currentDevice() when isOpen().
    std::vector<std::string> relistOutputPorts();
    //! True when the last listing found no device: the port box says there is no sound card.
    bool noDevices() const { return m_deviceCount == 0; }

    //! Picks the device at position (-1: nothing picked). The previously open device
    //! is closed before the new one is opened; picking the open one reopens it.
    PortSelection selectPort(int position);
    //! Closes the open device, if any.
    void closePort();

    //! The selected device's connection, or null when it is not open.
    OutputConnection* connection();
    //! True when the selected device is open.
    bool isOpen() const;
    //! The name the selected device had in the last listing; empty when none.
    std::string currentName() const;

    int deviceCount() const { return m_deviceCount; }
    int currentDevice() const { return m_currentDevice; }
    int openDevice() const { return m_openDevice; }
    //! True when table entry position holds an open connection.
    bool isEntryOpen(int position) const;

private:
    void closeEntry(int position);

    OutputService& m_service;
    int m_deviceCount = 0;
    std::vector<std::string> m_names;
    //! One entry per listed device: its connection, or null while closed.
    std::vector<std::unique_ptr<OutputConnection>> m_midiPortTable;
    int m_currentDevice = 0;
    int m_openDevice = 0;
};

}  // namespace voxtrail
