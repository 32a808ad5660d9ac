// The recording input; see RecordingInputService.h.
#include "RecordingInputService.h"

#include <utility>

namespace voxtrail {

// Simulates MIDI input in memory: open() stores the caller's callback, and deliver() calls it on
// the test's own thread. The service and its connections share one State through a shared_ptr, and
// its mutex guards every access made after construction. State has a single callback slot, filled
// by open() and emptied when a connection is destroyed. Failures set by the test wait in State
// until open() or health() looks them up.
class RecordingInputService::Connection : public InputConnection {
public:
    explicit Connection(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    ~Connection() override {
        std::lock_guard lock(m_state->mutex);
        m_state->callback = nullptr;
        --m_state->openConnections;
    }
    MidiStatus health() override {
        std::lock_guard lock(m_state->mutex);
        // An empty healthFailure means healthy. Once set it stays, and connections opened later
        // report it too.
        return m_state->healthFailure.value_or(MidiStatus::success());
    }
    std::uint64_t inputGaps() override {
        std::lock_guard lock(m_state->mutex);
        // A running total that open() does not reset: after two calls of loseInput(), a connection
        // opened next starts at 2.
        return m_state->gaps;
    }

private:
    std::shared_ptr<State> m_state;
};

RecordingInputService::RecordingInputService(std::vector<std::string> deviceNames)
    : m_state(std::make_shared<State>()) {
    m_state->names = std::move(deviceNames);
}

void RecordingInputService::failOpen(int device, std::string reason) {
    std::lock_guard lock(m_state->mutex);
    // Keyed by position, not by name, so the failure stays with that number when setDeviceNames()
    // changes the list.
    m_state->openFailures[device] = std::move(reason);
}

void RecordingInputService::failHealth(std::string reason) {
    std::lock_guard lock(m_state->mutex);
    m_state->healthFailure = MidiStatus::failure(MidiCode::SystemMessage, std::move(reason));
}

void RecordingInputService::loseInput() {
    std::lock_guard lock(m_state->mutex);
    ++m_state->gaps;
}

bool RecordingInputService::deliver(std::span<const std::uint8_t> bytes,
                                    std::chrono::microseconds time) {
    // Under the lock, so that no event arrives once the connection is gone.
    std::lock_guard lock(m_state->mutex);
    if (!m_state->callback) return false;
    // Runs with the mutex held, and the mutex is not recursive: the callback must not call this
    // service or destroy its connection.
    m_state->callback(bytes, time);
    return true;
}

void RecordingInputService::setDeviceNames(std::vector<std::string> names) {
    std::lock_guard lock(m_state->mutex);
    m_state->names = std::move(names);
}

int RecordingInputService::deviceCount() {
    std::lock_guard lock(m_state->mutex);
    return static_cast<int>(m_state->names.size());
}

std::string RecordingInputService::deviceName(int device) {
    std::lock_guard lock(m_state->mutex);
    if (device < 0 || device >= static_cast<int>(m_state->names.size())) return {};
    return m_state->names[static_cast<std::size_t>(device)];
}

OpenedInput RecordingInputService::open(int device, InputCallback callback) {
    std::lock_guard lock(m_state->mutex);
    // The range is checked first: with two names, device 2 gives NoSuchInput even if failOpen(2,
    // ...) was called.
    if (device < 0 || device >= static_cast<int>(m_state->names.size()))
        return {nullptr, MidiStatus::failure(MidiCode::NoSuchInput, std::to_string(device))};
    if (const auto failure = m_state->openFailures.find(device);
        failure != m_state->openFailures.end())
        return {nullptr, MidiStatus::failure(MidiCode::SystemMessage, failure->second)};
    // Reached by successful opens only; a refused attempt leaves no trace in opened().
    m_state->opened.push_back(device);
    m_state->callback = std::move(callback);
    // Paired with the decrement in ~Connection(). The constructor takes no lock, so the connection
    // can be made while this one is held.
    ++m_state->openConnections;
    return {std::make_unique<Connection>(m_state), {}};
}

std::vector<int> RecordingInputService::opened() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->opened;
}

int RecordingInputService::openConnections() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->openConnections;
}

}  // namespace voxtrail
