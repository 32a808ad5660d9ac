// What Voxtrail needs from the system's MIDI output service: the devices, opening one,
// sending a system-exclusive message to it. The RtMidi adapter and the recording
// service used by the tests implement it; nothing above this file knows RtMidi.
#pragma once

#include "MidiStatus.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace voxtrail {

//! One open output device. Destroying it closes the device.
//!
//! A send calls begin() once, then for each burst of messages startBurst() and
//! sendMessage() for each, health() while it waits between bursts, and finish() once
//! at the end (also after a failure or a stop, when begin() succeeded). Every call
//! returns within a bounded time, whatever the system underneath does.
class OutputConnection {
public:
    OutputConnection() = default;
    OutputConnection(const OutputConnection&) = delete;
    OutputConnection& operator=(const OutputConnection&) = delete;
    virtual ~OutputConnection() = default;

    //! Gets the device ready for a send.
    virtual MidiStatus begin() { return MidiStatus::success(); }
    //! Checks, once per burst, that the device is still there.
    virtual MidiStatus startBurst() { return MidiStatus::success(); }
    //! Hands one complete system-exclusive message (F0 ... F7) to the device.
    virtual MidiStatus sendMessage(std::span<const std::uint8_t> message) = 0;
    //! Whether the device and the system behind it still work; asked between bursts.
    virtual MidiStatus health() { return MidiStatus::success(); }
    //! Waits until what was sent has left, then ends the send. A failure means
    //! messages already accepted did not all go out.
    virtual MidiStatus finish() { return MidiStatus::success(); }
};

//! The outcome of OutputService::open: a connection, or why there is none.
struct [[nodiscard]] OpenedOutput {
    std::unique_ptr<OutputConnection> connection;
    MidiStatus status;  //!< Ok with a connection
    explicit operator bool() const { return status.ok(); }
};

class OutputService {
public:
    virtual ~OutputService() = default;

    //! Output devices present now; they are numbered 0 .. deviceCount() - 1.
    virtual int deviceCount() = 0;
    //! Empty when device is not a current device number.
    virtual std::string deviceName(int device) = 0;
    //! Opens device (a current device number) for output.
    virtual OpenedOutput open(int device) = 0;
};

}  // namespace voxtrail
