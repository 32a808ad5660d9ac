// An output service that only records: what was opened, closed and sent, and when.
// The tests use it in place of the system's MIDI service; it can be told to have
// devices that do not open, to refuse messages, to lose them and to fail. Thread-safe:
// a send may run on a thread of its own.
#pragma once

#include "OutputService.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace voxtrail {

class RecordingOutputService : public OutputService {
public:
    struct Event {
        enum class Kind { Opened, OpenFailed, Closed, Sent, Refused, Began, Finished };
        Kind kind;
        int device;
        std::vector<std::uint8_t> message;  // Sent and Refused only
        double time;                        // from the service's clock
        friend bool operator==(const Event&, const Event&) = default;
    };

    //! now gives the timestamps; by default seconds of the steady clock.
    explicit RecordingOutputService(std::vector<std::string> deviceNames = {},
                                    std::function<double()> now = {});
    ~RecordingOutputService() override;

    //! The devices from now on, as after a hot-plug.
    void setDeviceNames(std::vector<std::string> names);
    // Each failure below comes as the system's own message, reason (MidiCode::SystemMessage).

    //! open(device) fails with reason.
    void failOpen(int device, std::string reason);
    //! Messages to device are refused with reason, from its firstRefused-th message
    //! (0-based, counted over every connection to it) on.
    void refuseMessages(int device, std::string reason, int firstRefused = 0);
    //! A send's finish() on device fails with reason, as when messages were lost.
    void loseOnFinish(int device, std::string reason);
    //! Every connection open now fails from now on (health and messages) with reason, as
    //! after a server stalled; connections opened later work.
    void breakOpenConnections(std::string reason);
    //! health() on device fails with reason once messagesSeen messages went to it.
    void failHealth(int device, std::string reason, int afterMessages = 0);

    int deviceCount() override;
    std::string deviceName(int device) override;
    OpenedOutput open(int device) override;

    //! A copy: a send may be recording on another thread.
    std::vector<Event> events() const;
    //! The accepted messages, in order, on every device.
    std::vector<std::vector<std::uint8_t>> sentMessages() const;
    //! Connections open now.
    int openConnections() const;

private:
    struct Refusal {
        std::string reason;
        int firstRefused;
    };
    // Shared with the connections, which may outlive the service in a careless test.
    struct State {
        std::vector<std::string> names;
        std::function<double()> now;
        std::map<int, std::string> openFailures;
        std::map<int, Refusal> refusals;
        std::map<int, std::string> finishLosses;
        std::map<int, Refusal> healthFailures;
        mutable std::mutex mutex;
        std::map<int, int> messagesSeen;
        std::vector<Event> events;
        int openConnections = 0;
        int connectionsMade = 0;
        int brokenBelow = 0;  // connections numbered below this are broken
        std::string brokenReason;
        void record(Event::Kind kind, int device, std::vector<std::uint8_t> message = {});
    };
    class Connection;

    std::shared_ptr<State> m_state;
};

}  // namespace voxtrail
