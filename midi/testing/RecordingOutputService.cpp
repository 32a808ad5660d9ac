// The recording output service; see RecordingOutputService.h.
#include "RecordingOutputService.h"

#include <chrono>
#include <utility>

namespace voxtrail {
namespace {

// Simulates a MIDI output in memory: calls on the service and its connections become events in one
// list, and failures set by the test decide what the calls return. Both sides share a State
// through a shared_ptr, with one mutex around its use once the service is constructed. Most
// failures are kept per device and looked up at the moment of the call, so they can be set before
// or after opening. Breaking goes by connection number instead, which lets a device fail on its
// old connections and work on a new one.
MidiStatus saying(const std::string& reason) {
    return MidiStatus::failure(MidiCode::SystemMessage, reason);
}

}  // namespace

class RecordingOutputService::Connection : public OutputConnection {
public:
    Connection(std::shared_ptr<State> state, int device)
        : m_state(std::move(state)), m_device(device) {
        std::lock_guard lock(m_state->mutex);
        // Numbers start at 0 and are never reused: closing lowers openConnections but leaves
        // connectionsMade alone. breakOpenConnections() relies on this.
        m_number = m_state->connectionsMade++;
        ++m_state->openConnections;
        m_state->record(Event::Kind::Opened, m_device);
    }
    ~Connection() override {
        std::lock_guard lock(m_state->mutex);
        --m_state->openConnections;
        m_state->record(Event::Kind::Closed, m_device);
    }

    MidiStatus begin() override {
        std::lock_guard lock(m_state->mutex);
        m_state->record(Event::Kind::Began, m_device);
        return MidiStatus::success();
    }

    MidiStatus health() override {
        std::lock_guard lock(m_state->mutex);
        // Checked before the device's own failure, so on a broken connection the reason for the
        // break is the one reported.
        if (m_number < m_state->brokenBelow) return saying(m_state->brokenReason);
        const auto failure = m_state->healthFailures.find(m_device);
        // Here firstRefused is a count to reach: after failHealth(1, reason, 3), device 1 is
        // healthy until three messages have been counted, refused ones included. A device without
        // messages counts as 0, so a threshold of 0 fails at once.
        if (failure != m_state->healthFailures.end() &&
            m_state->messagesSeen[m_device] >= failure->second.firstRefused)
            return saying(failure->second.reason);
        return MidiStatus::success();
    }

    MidiStatus finish() override {
        std::lock_guard lock(m_state->mutex);
        // Recorded before the loss is looked up, so a finish() that reports lost messages still
        // shows as Finished.
        m_state->record(Event::Kind::Finished, m_device);
        if (const auto loss = m_state->finishLosses.find(m_device);
            loss != m_state->finishLosses.end())
            return saying(loss->second);
        return MidiStatus::success();
    }

    MidiStatus sendMessage(std::span<const std::uint8_t> message) override {
        std::lock_guard lock(m_state->mutex);
        // Returns before the counter and the record: a message to a broken connection leaves no
        // event and does not bring a refusal nearer.
        if (m_number < m_state->brokenBelow) return saying(m_state->brokenReason);
        // The index is the count before this message. With firstRefused 2, messages 0 and 1 are
        // sent, and those from 2 on are refused; refused messages are counted as well.
        const int index = m_state->messagesSeen[m_device]++;
        // The span only borrows the caller's bytes, while the event outlives the call, so it needs
        // a copy.
        std::vector<std::uint8_t> bytes(message.begin(), message.end());
        const auto refusal = m_state->refusals.find(m_device);
        if (refusal != m_state->refusals.end() && index >= refusal->second.firstRefused) {
            m_state->record(Event::Kind::Refused, m_device, std::move(bytes));
            return saying(refusal->second.reason);
        }
        m_state->record(Event::Kind::Sent, m_device, std::move(bytes));
        return MidiStatus::success();
    }

private:
    std::shared_ptr<State> m_state;
    int m_device;
    int m_number = 0;
};

void RecordingOutputService::State::record(Event::Kind kind, int device,
                                           std::vector<std::uint8_t> message) {
    // The caller must hold the mutex, as none is taken here. The clock therefore runs under the
    // lock too, and a now function supplied by a test must not call the service.
    events.push_back({kind, device, std::move(message), now()});
}

RecordingOutputService::RecordingOutputService(std::vector<std::string> deviceNames,
                                               std::function<double()> now)
    : m_state(std::make_shared<State>()) {
    m_state->names = std::move(deviceNames);
    // An empty function selects the steady clock. Its epoch is arbitrary, so only differences
    // between the default timestamps mean anything.
    m_state->now = now ? std::move(now) : [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
}

RecordingOutputService::~RecordingOutputService() = default;

void RecordingOutputService::setDeviceNames(std::vector<std::string> names) {
    std::lock_guard lock(m_state->mutex);
    m_state->names = std::move(names);
}

void RecordingOutputService::failOpen(int device, std::string reason) {
    std::lock_guard lock(m_state->mutex);
    m_state->openFailures[device] = std::move(reason);
}

void RecordingOutputService::refuseMessages(int device, std::string reason, int firstRefused) {
    std::lock_guard lock(m_state->mutex);
    // The threshold counts from the device's first message, not from this call: if five have
    // already gone to it, a firstRefused of 3 refuses the very next one. A second call replaces
    // the first.
    m_state->refusals[device] = {std::move(reason), firstRefused};
}

void RecordingOutputService::breakOpenConnections(std::string reason) {
    std::lock_guard lock(m_state->mutex);
    // After three connections, numbered 0 to 2, this becomes 3: those three are broken, and the
    // next one gets number 3 and works.
    m_state->brokenBelow = m_state->connectionsMade;
    m_state->brokenReason = std::move(reason);
}

void RecordingOutputService::loseOnFinish(int device, std::string reason) {
    std::lock_guard lock(m_state->mutex);
    m_state->finishLosses[device] = std::move(reason);
}

void RecordingOutputService::failHealth(int device, std::string reason, int afterMessages) {
    std::lock_guard lock(m_state->mutex);
    m_state->healthFailures[device] = {std::move(reason), afterMessages};
}

int RecordingOutputService::deviceCount() {
    std::lock_guard lock(m_state->mutex);
    return static_cast<int>(m_state->names.size());
}

std::string RecordingOutputService::deviceName(int device) {
    std::lock_guard lock(m_state->mutex);
    if (device < 0 || device >= static_cast<int>(m_state->names.size())) return {};
    return m_state->names[static_cast<std::size_t>(device)];
}

OpenedOutput RecordingOutputService::open(int device) {
    std::unique_lock lock(m_state->mutex);
    if (device < 0 || device >= static_cast<int>(m_state->names.size())) {
        // The number is recorded as it was asked for, so an event can carry a device outside the
        // list, such as -1.
        m_state->record(Event::Kind::OpenFailed, device);
        return {nullptr, MidiStatus::failure(MidiCode::NoSuchOutput, std::to_string(device))};
    }
    if (const auto failure = m_state->openFailures.find(device);
        failure != m_state->openFailures.end()) {
        m_state->record(Event::Kind::OpenFailed, device);
        return {nullptr, saying(failure->second)};
    }
    // Connection's constructor locks the same mutex, which is not recursive; holding it any longer
    // would deadlock.
    lock.unlock();
    return {std::make_unique<Connection>(m_state, device), {}};
}

std::vector<RecordingOutputService::Event> RecordingOutputService::events() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->events;
}

int RecordingOutputService::openConnections() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->openConnections;
}

std::vector<std::vector<std::uint8_t>> RecordingOutputService::sentMessages() const {
    std::lock_guard lock(m_state->mutex);
    std::vector<std::vector<std::uint8_t>> sent;
    // Events are in the order in which they took the lock, so messages to different devices come
    // out interleaved as they were sent.
    for (const Event& e : m_state->events)
        if (e.kind == Event::Kind::Sent) sent.push_back(e.message);
    return sent;
}

}  // namespace voxtrail
