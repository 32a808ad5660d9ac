// The port logic shared by the window and the command line: the list of output ports,
// the table of open devices, which one is selected, and the sink sendVoice writes to.
#pragma once

#include "OutputService.h"
#include "ParameterChange.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrail {

//! What selectPort did.
struct [[nodiscard]] PortSelection {
    enum class Outcome {
        Opened,       // the picked device is open
        OpenFailed,   // the picked device is selected but could not be opened (see error)
        NotSelected,  // no device at that position: nothing changed
    };
    Outcome outcome = Outcome::NotSelected;
    std::string error;
    bool opened() const { return outcome == Outcome::Opened; }
};

class MidiPort : public ParameterSink {
public:
    //! The port box text when there are no output devices.
    static constexpr std::string_view kNoSoundCard = "No sound card detected";

    explicit MidiPort(OutputService& service) : m_service(service) {}
    MidiPort(const MidiPort&) = delete;
    MidiPort& operator=(const MidiPort&) = delete;
    //! Closes the open device.
    ~MidiPort() override;

    //! Reads the devices afresh and returns their names in device order; position i
    //! in the list is what selectPort(i) opens. Any open device is closed first,
    //! since positions may now name other devices.
    std::vector<std::string> listOutputPorts();
    //! True when the last listing found no device: the port box shows kNoSoundCard.
    bool noDevices() const { return m_deviceCount == 0; }

    //! Picks the device at position (-1: nothing picked). The previously open device
    //! is closed before the new one is opened; picking the open one reopens it.
    PortSelection selectPort(int position);
    //! Closes the open device, if any.
    void closePort();

    //! Sends F0 43 10 group parameter value F7 to the selected device. Without an open
    //! device, or when the device refuses it, the message is counted and dropped.
    void sendParameter(const ParameterChange& message) override;

    //! How long before a paced burst prepareToSend is worth calling.
    static constexpr std::chrono::milliseconds kPrepareLead{50};
    //! Tells the selected device that messages follow shortly (see OutputConnection::prepare).
    void prepareToSend();

    //! True when the selected device is open.
    bool isOpen() const;
    //! Messages dropped or refused since the last resetSendCounts().
    int messagesNotAccepted() const { return m_notAccepted; }
    //! Why the first of them did not go out; empty when all did.
    const std::string& firstSendError() const { return m_firstSendError; }
    void resetSendCounts();

    int deviceCount() const { return m_deviceCount; }
    int currentDevice() const { return m_currentDevice; }
    int openDevice() const { return m_openDevice; }
    //! True when table entry position holds an open connection.
    bool isEntryOpen(int position) const;

private:
    void closeEntry(int position);
    void countNotAccepted(std::string reason);

    OutputService& m_service;
    int m_deviceCount = 0;
    //! One entry per listed device: its connection, or null while closed.
    std::vector<std::unique_ptr<OutputConnection>> m_midiPortTable;
    int m_currentDevice = 0;
    int m_openDevice = 0;
    int m_notAccepted = 0;
    std::string m_firstSendError;
};

}  // namespace voxtrail
