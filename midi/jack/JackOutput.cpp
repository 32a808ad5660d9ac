// JACK output; see JackOutput.h.
//
// The sending thread puts each message, length first, into a ring buffer; the process
// callback moves whole messages from it into the port buffer, one event each, and
// leaves what does not fit for the next period. Calls that need an answer from the
// server run on a thread of their own and are waited for at most kServerTimeout: a
// stopped server must not hang the program. A client whose call did not come back is
// given up (never used or closed again); the next listing opens a fresh one.
#include "JackOutput.h"

#include "JackSupport.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace voxtrail {
namespace {

using namespace std::chrono_literals;
using jack::Client;
using jack::Clock;
using jack::kServerTimeout;
using Length = std::uint32_t;

// Periods to wait after a new connection shows before writing to it: the server takes
// it up at the start of some later period, and what is written before can go nowhere.
constexpr std::uint64_t kSettlePeriods = 2;
// Far more than a send needs (a whole bank dump is 4104 bytes).
constexpr std::size_t kQueueBytes = 64 * 1024;

class JackConnection : public OutputConnection, public jack::ProcessTarget {
public:
    //! Ok when the connection is ready, else why it is not.
    MidiStatus setUp(std::shared_ptr<Client> client, std::string destination) {
        m_client = std::move(client);
        m_destination = std::move(destination);
        m_queue = jack_ringbuffer_create(kQueueBytes);
        if (m_queue == nullptr) return MidiStatus::failure(MidiCode::OutOfMemory);
        jack_client_t* handle = m_client->handle();
        const auto port = m_client->call([handle] {
            return jack_port_register(handle, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        });
        if (!port) return MidiStatus::failure(MidiCode::ServerDidNotAnswer);
        m_port = *port;
        if (m_port == nullptr) return MidiStatus::failure(MidiCode::OutputPortRefused);
        const double rate = jack_get_sample_rate(handle);
        if (rate > 0) {
            const auto period = std::chrono::duration<double>(jack_get_buffer_size(handle) / rate);
            m_period = std::max(std::chrono::duration_cast<Clock::duration>(period), Clock::duration(1ms));
        }
        m_client->attach(this);
        return MidiStatus::success();
    }

    ~JackConnection() override {
        if (m_client) {
            if (m_active) (void)deactivate();
            m_client->detach(this);
            if (m_port != nullptr && m_client->usable()) {
                jack_client_t* handle = m_client->handle();
                jack_port_t* port = m_port;
                (void)m_client->call([handle, port] { return jack_port_unregister(handle, port); });
            }
            m_client->lent.store(false);
        }
        // detach() above made sure no callback reads the queue any more.
        if (m_queue != nullptr) jack_ringbuffer_free(m_queue);
    }

    MidiStatus begin() override {
        if (MidiStatus status = serverStatus(); !status) return status;
        jack_ringbuffer_reset(m_queue);
        m_connectedSince.store(0);
        m_lastWrite.store(0);
        m_dropped.store(false);
        jack_client_t* handle = m_client->handle();
        const auto rc = m_client->call([handle] { return jack_activate(handle); });
        if (!rc) return unanswered();
        if (*rc != 0) return MidiStatus::failure(MidiCode::ActivateRefused);
        m_active = true;
        m_cycles.restart(m_cycle.load());
        return reachDestination();
    }

    MidiStatus startBurst() override {
        if (MidiStatus status = health(); !status) return status;
        // Asking the graph is local; only a (re)connection needs the server.
        if (jack_port_connected_to(m_port, m_destination.c_str()) != 0) return MidiStatus::success();
        return reachDestination();
    }

    MidiStatus sendMessage(std::span<const std::uint8_t> message) override {
        if (MidiStatus status = serverStatus(); !status) return status;
        if (!m_active) return MidiStatus::failure(MidiCode::NotStarted);
        if (const std::size_t capacity = m_capacity.load(); capacity != 0 && message.size() > capacity) {
            MidiStatus tooLarge = MidiStatus::failure(MidiCode::MessageTooLarge);
            tooLarge.messageBytes = message.size();
            tooLarge.bufferBytes = capacity;
            return tooLarge;
        }
        const std::size_t needed = sizeof(Length) + message.size();
        if (jack_ringbuffer_write_space(m_queue) < needed)
            return MidiStatus::failure(MidiCode::NotTakingMessages);
        const auto length = static_cast<Length>(message.size());
        jack_ringbuffer_write(m_queue, reinterpret_cast<const char*>(&length), sizeof length);
        jack_ringbuffer_write(m_queue, reinterpret_cast<const char*>(message.data()), message.size());
        return MidiStatus::success();
    }

    MidiStatus health() override {
        if (MidiStatus status = serverStatus(); !status) return status;
        if (m_dropped.exchange(false))
            return MidiStatus::failure(MidiCode::MessageDropped);
        if (m_active && !m_cycles.moving(m_cycle.load())) {
            m_client->giveUp();
            return MidiStatus::failure(MidiCode::ServerStalled);
        }
        return MidiStatus::success();
    }

    MidiStatus finish() override {
        if (!m_active) return serverStatus();
        MidiStatus status = MidiStatus::success();
        // Everything queued is written out, and the period that wrote the last of it is
        // over, so that leaving the graph loses nothing.
        while (!delivered()) {
            if (status = health(); !status) break;
            std::this_thread::sleep_for(m_period);
        }
        if (!m_client->usable()) {
            m_active = false;
            return status ? MidiStatus::failure(MidiCode::ServerShutDown) : status;
        }
        if (MidiStatus left = deactivate(); status && !left) status = left;
        if (status && jack_ringbuffer_read_space(m_queue) != 0)
            status = MidiStatus::failure(MidiCode::NotAllTaken);
        return status;
    }

    // Runs on the server's process thread.
    void process(jack_nframes_t frames) override {
        const std::uint64_t cycle = m_cycle.load(std::memory_order_relaxed) + 1;
        void* buffer = jack_port_get_buffer(m_port, frames);
        jack_midi_clear_buffer(buffer);
        const std::size_t capacity = jack_midi_max_event_size(buffer);
        m_capacity.store(capacity, std::memory_order_relaxed);
        if (jack_port_connected(m_port) > 0) {
            std::uint64_t since = m_connectedSince.load(std::memory_order_relaxed);
            if (since == 0) m_connectedSince.store(since = cycle, std::memory_order_relaxed);
            if (cycle >= since + kSettlePeriods) drain(buffer, capacity, cycle);
        } else {
            m_connectedSince.store(0, std::memory_order_relaxed);
        }
        m_cycle.store(cycle);
    }

private:
    MidiStatus serverStatus() const {
        if (m_client->serverGone()) return MidiStatus::failure(MidiCode::ServerShutDown);
        if (!m_client->usable()) return MidiStatus::failure(MidiCode::ServerStoppedAnswering);
        return MidiStatus::success();
    }

    MidiStatus unanswered() {
        m_client->giveUp();
        return MidiStatus::failure(MidiCode::ServerTimedOut);
    }

    // Makes sure our port is connected to the destination and the connection has settled.
    MidiStatus reachDestination() {
        if (jack_port_by_name(m_client->handle(), m_destination.c_str()) == nullptr)
            return MidiStatus::failure(MidiCode::PortGone, m_destination);
        jack_client_t* handle = m_client->handle();
        const std::string from = jack_port_name(m_port);
        const std::string to = m_destination;
        const auto rc = m_client->call([handle, from, to] { return jack_connect(handle, from.c_str(), to.c_str()); });
        if (!rc) return unanswered();
        if (*rc != 0 && *rc != EEXIST) return MidiStatus::failure(MidiCode::ConnectFailed, m_destination);
        // Wait until the callback has seen the connection for a few periods.
        for (;;) {
            const std::uint64_t since = m_connectedSince.load();
            if (since != 0 && m_cycle.load() >= since + kSettlePeriods) return MidiStatus::success();
            if (MidiStatus status = health(); !status) return status;
            std::this_thread::sleep_for(m_period);
        }
    }

    MidiStatus deactivate() {
        m_active = false;
        jack_client_t* handle = m_client->handle();
        const auto rc = m_client->call([handle] { return jack_deactivate(handle); });
        if (!rc) return unanswered();
        return MidiStatus::success();
    }

    bool delivered() const {
        const std::uint64_t lastWrite = m_lastWrite.load();
        return jack_ringbuffer_read_space(m_queue) == 0 && (lastWrite == 0 || m_cycle.load() >= lastWrite + 1);
    }

    // Moves whole messages from the queue into buffer while they fit.
    void drain(void* buffer, std::size_t capacity, std::uint64_t cycle) {
        bool wrote = false;
        for (;;) {
            const std::size_t available = jack_ringbuffer_read_space(m_queue);
            Length length = 0;
            if (available < sizeof length) break;
            jack_ringbuffer_peek(m_queue, reinterpret_cast<char*>(&length), sizeof length);
            if (available < sizeof length + length) break;  // still being written
            if (length > capacity) {  // would never fit: drop it rather than stall the queue
                jack_ringbuffer_read_advance(m_queue, sizeof length + length);
                m_dropped.store(true);
                continue;
            }
            jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, length);
            if (event == nullptr) break;  // full: the rest goes out next period
            jack_ringbuffer_read_advance(m_queue, sizeof length);
            jack_ringbuffer_read(m_queue, reinterpret_cast<char*>(event), length);
            wrote = true;
        }
        if (wrote) m_lastWrite.store(cycle);
    }

    std::shared_ptr<Client> m_client;
    std::string m_destination;
    jack_port_t* m_port = nullptr;
    jack_ringbuffer_t* m_queue = nullptr;
    Clock::duration m_period = 3ms;
    bool m_active = false;
    jack::CycleWatch m_cycles;

    // Written by the process callback.
    std::atomic<std::uint64_t> m_cycle{0};           // callbacks run so far
    std::atomic<std::uint64_t> m_lastWrite{0};       // the cycle that last wrote a message
    std::atomic<std::uint64_t> m_connectedSince{0};  // the cycle that first saw the connection
    std::atomic<std::size_t> m_capacity{0};          // bytes in an empty port buffer
    std::atomic<bool> m_dropped{false};
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

class JackOutputService : public OutputService {
public:
    JackOutputService(std::shared_ptr<Client> client, std::string clientName)
        : m_ports(std::move(client), std::move(clientName), JackPortIsInput) {}

    // The numbers stand for the ports of the last count: listing walks the server's
    // whole port table, too slow to repeat for every name.
    int deviceCount() override { return m_ports.refresh(); }
    std::string deviceName(int device) override { return m_ports.name(device); }

    OpenedOutput open(int device) override {
        const std::string name = deviceName(device);
        if (name.empty())
            return {nullptr, MidiStatus::failure(MidiCode::NoSuchOutput, std::to_string(device))};
        MidiStatus why;
        std::shared_ptr<Client> client = m_ports.clientFor(name, why);
        if (!client) return {nullptr, std::move(why)};
        auto connection = std::make_unique<JackConnection>();
        if (why = connection->setUp(std::move(client), name); !why) return {nullptr, std::move(why)};
        return {std::move(connection), {}};
    }

private:
    jack::PortListing m_ports;
};

}  // namespace

JackOutputStart startJackOutput(std::string_view clientName) {
    MidiStatus why;
    std::shared_ptr<Client> client = Client::open(std::string(clientName), why);
    if (!client) return {nullptr, std::move(why)};
    return {std::make_unique<JackOutputService>(std::move(client), std::string(clientName)), {}};
}

}  // namespace voxtrail
