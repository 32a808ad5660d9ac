// JACK input; see JackInput.h.
//
// The process callback copies each event, length first, into a ring buffer (no locks,
// no allocation there); a reader thread of ours drains it every few milliseconds and
// hands the events to the callback. Events that do not fit are counted as lost and
// health() says so. A cycle the server dropped (an xrun) may have lost the events of that
// cycle; inputGaps() counts those, and the receiver, who knows what was under way, decides.
// (A jump in the frame time is no such sign: the dummy driver skips frames for every
// client alike, the source's too, and nothing is lost.)
#include "JackInput.h"

#include "JackSupport.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <pthread.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace voxtrail {
namespace {

using namespace std::chrono_literals;
using jack::Client;
using jack::Clock;
using Length = std::uint32_t;

// Many dumps' worth: the reader empties it every few milliseconds.
constexpr std::size_t kQueueBytes = 256 * 1024;
constexpr auto kReaderInterval = 2ms;
// Looking up the source in the graph is local, but need not happen on every question.
constexpr auto kSourceCheckInterval = 500ms;

class JackInputConnection : public InputConnection, public jack::ProcessTarget {
public:
    ~JackInputConnection() override {
        if (m_client) {
            if (m_active && m_client->usable()) {
                jack_client_t* handle = m_client->handle();
                (void)m_client->call([handle] { return jack_deactivate(handle); });
            }
            m_client->detach(this);
        }
        m_stop.store(true);
        if (m_reader.joinable()) m_reader.join();
        if (m_client) {
            if (m_port != nullptr && m_client->usable()) {
                jack_client_t* handle = m_client->handle();
                jack_port_t* port = m_port;
                (void)m_client->call([handle, port] { return jack_port_unregister(handle, port); });
            }
            m_client->lent.store(false);
        }
        // detach() above made sure no callback writes the queue any more.
        if (m_queue != nullptr) jack_ringbuffer_free(m_queue);
    }

    //! Ok when the port receives from source, else why it does not.
    MidiStatus setUp(std::shared_ptr<Client> client, std::string source, InputCallback callback) {
        m_client = std::move(client);
        m_source = std::move(source);
        m_callback = std::move(callback);
        m_queue = jack_ringbuffer_create(kQueueBytes);
        if (m_queue == nullptr) return MidiStatus::failure(MidiCode::OutOfMemory);
        jack_client_t* handle = m_client->handle();
        const auto port = m_client->call([handle] {
            return jack_port_register(handle, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        });
        if (!port) return MidiStatus::failure(MidiCode::ServerDidNotAnswer);
        m_port = *port;
        if (m_port == nullptr) return MidiStatus::failure(MidiCode::InputPortRefused);
        m_client->attach(this);
        m_reader = jack::quietThread([this] { readEvents(); });

        const auto activated = m_client->call([handle] { return jack_activate(handle); });
        if (!activated) return MidiStatus::failure(MidiCode::ServerDidNotAnswer);
        if (*activated != 0) return MidiStatus::failure(MidiCode::ActivateRefused);
        m_active = true;
        m_cycles.restart(m_cycle.load());

        const std::string from = m_source;
        const std::string to = jack_port_name(m_port);
        const auto rc = m_client->call(
            [handle, from, to] { return jack_connect(handle, from.c_str(), to.c_str()); });
        if (!rc) return MidiStatus::failure(MidiCode::ServerDidNotAnswer);
        if (*rc != 0 && *rc != EEXIST) return MidiStatus::failure(MidiCode::SourceNotConnected);
        return MidiStatus::success();
    }

    MidiStatus health() override {
        if (m_client->serverGone()) return MidiStatus::failure(MidiCode::ServerShutDown);
        if (!m_client->usable()) return MidiStatus::failure(MidiCode::ServerStoppedAnswering);
        if (m_lost.load()) return MidiStatus::failure(MidiCode::InputOverflow);
        const Clock::time_point now = Clock::now();
        if (!m_cycles.moving(m_cycle.load())) {
            m_client->giveUp();
            return MidiStatus::failure(MidiCode::ServerStalled);
        }
        if (now - m_sourceCheckedAt >= kSourceCheckInterval) {
            m_sourceCheckedAt = now;
            if (jack_port_by_name(m_client->handle(), m_source.c_str()) == nullptr)
                return MidiStatus::failure(MidiCode::PortGone, m_source);
        }
        return MidiStatus::success();
    }

    std::uint64_t inputGaps() override { return m_client->xruns(); }
    MidiCode gapKind() override { return MidiCode::CycleDropped; }

    // Runs on the server's process thread.
    void process(jack_nframes_t frames) override {
        void* buffer = jack_port_get_buffer(m_port, frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0) continue;
            const auto length = static_cast<Length>(event.size);
            if (jack_ringbuffer_write_space(m_queue) < sizeof length + event.size) {
                m_lost.store(true);
                continue;
            }
            jack_ringbuffer_write(m_queue, reinterpret_cast<const char*>(&length), sizeof length);
            jack_ringbuffer_write(m_queue, reinterpret_cast<const char*>(event.buffer), event.size);
        }
        m_cycle.fetch_add(1);
    }

private:
    void readEvents() {
        std::vector<std::uint8_t> bytes;
        while (!m_stop.load()) {
            for (;;) {
                Length length = 0;
                const std::size_t available = jack_ringbuffer_read_space(m_queue);
                if (available < sizeof length) break;
                jack_ringbuffer_peek(m_queue, reinterpret_cast<char*>(&length), sizeof length);
                if (available < sizeof length + length) break;  // still being written
                jack_ringbuffer_read_advance(m_queue, sizeof length);
                bytes.resize(length);
                jack_ringbuffer_read(m_queue, reinterpret_cast<char*>(bytes.data()), length);
                m_callback(bytes, steadyInputTime());
            }
            std::this_thread::sleep_for(kReaderInterval);
        }
    }

    std::shared_ptr<Client> m_client;
    std::string m_source;
    InputCallback m_callback;
    jack_port_t* m_port = nullptr;
    jack_ringbuffer_t* m_queue = nullptr;
    bool m_active = false;
    std::thread m_reader;
    std::atomic<bool> m_stop{false};

    // Asked by health() on the caller's thread.
    jack::CycleWatch m_cycles;
    Clock::time_point m_sourceCheckedAt;

    // Written by the process callback.
    std::atomic<std::uint64_t> m_cycle{0};
    std::atomic<bool> m_lost{false};
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

class JackInputService : public InputService {
public:
    JackInputService(std::shared_ptr<Client> client, std::string clientName)
        : m_ports(std::move(client), std::move(clientName), JackPortIsOutput) {}

    int deviceCount() override { return m_ports.refresh(); }
    std::string deviceName(int device) override { return m_ports.name(device); }

    OpenedInput open(int device, InputCallback callback) override {
        const std::string name = deviceName(device);
        if (name.empty())
            return {nullptr, MidiStatus::failure(MidiCode::NoSuchInput, std::to_string(device))};
        MidiStatus why;
        std::shared_ptr<Client> client = m_ports.clientFor(name, why);
        if (!client) return {nullptr, std::move(why)};
        auto connection = std::make_unique<JackInputConnection>();
        if (why = connection->setUp(std::move(client), name, std::move(callback)); !why)
            return {nullptr, std::move(why)};
        return {std::move(connection), {}};
    }

private:
    jack::PortListing m_ports;
};

}  // namespace

JackInputStart startJackInput(std::string_view clientName) {
    MidiStatus why;
    std::shared_ptr<Client> client = Client::open(std::string(clientName), why);
    if (!client) return {nullptr, std::move(why)};
    return {std::make_unique<JackInputService>(std::move(client), std::string(clientName)), {}};
}

}  // namespace voxtrail
