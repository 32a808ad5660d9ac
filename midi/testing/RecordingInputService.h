// An input service for tests: named ports, a record of what was opened, and events
// handed in by the test as if a port had received them. Thread-safe.
#pragma once

#include "InputService.h"

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace voxtrail {

class RecordingInputService : public InputService {
public:
    explicit RecordingInputService(std::vector<std::string> deviceNames = {});

    //! The ports from now on, as if devices came or went.
    void setDeviceNames(std::vector<std::string> names);
    //! open(device) fails with the system's own message reason (MidiCode::SystemMessage).
    void failOpen(int device, std::string reason);
    //! health() of the open connections fails with the system's own message reason.
    void failHealth(std::string reason);
    //! Counts a gap in the input of the open connections, as a JACK xrun would.
    void loseInput();
    //! Hands an event to the callback of the open port, as the backend's thread would.
    //! False when no port is open.
    bool deliver(std::span<const std::uint8_t> bytes, std::chrono::microseconds time);

    int deviceCount() override;
    std::string deviceName(int device) override;
    OpenedInput open(int device, InputCallback callback) override;

    //! The devices opened so far, in order.
    std::vector<int> opened() const;
    int openConnections() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::vector<std::string> names;
        std::map<int, std::string> openFailures;
        std::optional<MidiStatus> healthFailure;
        std::uint64_t gaps = 0;
        std::vector<int> opened;
        InputCallback callback;  // of the open connection
        int openConnections = 0;
    };
    class Connection;

    std::shared_ptr<State> m_state;
};

}  // namespace voxtrail
