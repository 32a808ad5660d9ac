// What Voxtrail needs from the system's MIDI input: the ports one can receive from, and
// opening one so that its raw events come to a callback. The JACK and RtMidi backends
// and the recording service used by the tests implement it.
#pragma once

#include "OutputService.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace voxtrail {

//! Steady-clock time of an input event, as the backends stamp it.
inline std::chrono::microseconds steadyInputTime() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

//! Gets the bytes of each input event as it came, and when. Runs on the backend's own
//! thread, one event at a time.
using InputCallback =
    std::function<void(std::span<const std::uint8_t> bytes, std::chrono::microseconds time)>;

//! One open input port. Destroying it stops the events (no callback runs once the
//! destructor has returned) and closes the port, within a bounded time.
class InputConnection {
public:
    InputConnection() = default;
    InputConnection(const InputConnection&) = delete;
    InputConnection& operator=(const InputConnection&) = delete;
    virtual ~InputConnection() = default;

    //! Whether the port and the system behind it still work; cheap enough to ask often.
    virtual MidiStatus health() { return MidiStatus::success(); }
    //! How often so far input may have been lost while the port went on working (with
    //! JACK: cycles the server dropped). The receiver decides whether one mattered: only
    //! what was under way at the time can have lost a piece.
    virtual std::uint64_t inputGaps() { return 0; }
    //! What such a gap is: the code a receive cut by one fails with.
    virtual MidiCode gapKind() { return MidiCode::InputGap; }
};

struct [[nodiscard]] OpenedInput {
    std::unique_ptr<InputConnection> connection;
    MidiStatus status;  //!< Ok with a connection
    explicit operator bool() const { return status.ok(); }
};

class InputService {
public:
    virtual ~InputService() = default;

    //! Ports one can receive from now; numbered 0 .. deviceCount() - 1.
    virtual int deviceCount() = 0;
    //! Empty when device is not a current device number.
    virtual std::string deviceName(int device) = 0;
    //! Opens device (a current device number); its events go to callback from then on.
    virtual OpenedInput open(int device, InputCallback callback) = 0;

    //! The names of the ports now, in device order.
    std::vector<std::string> listPorts() {
        std::vector<std::string> names;
        for (int device = 0, count = deviceCount(); device < count; ++device)
            names.push_back(deviceName(device));
        return names;
    }
};

}  // namespace voxtrail
