// JACK output; see JackOutput.h.
//
// The sending thread puts each message, length first, into a ring buffer; the process
// callback moves whole messages from it into the port buffer, one event each, and
// leaves what does not fit for the next period. The client is activated when a message
// comes while it is inactive, and a thread of ours deactivates it once nothing has
// come for kIdle and the callback has handed everything on.
#include "JackOutput.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>
#include <vector>

namespace voxtrail {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Length = std::uint32_t;

// The messages of a burst come back to back and bursts come a second apart: a client
// idle this long has finished its burst.
constexpr auto kIdle = 30ms;
// How long a client that joined ahead of a burst waits for the burst's first message.
constexpr auto kPreparedHold = 300ms;
// A server that takes nothing from the queue for this long is stuck; waits give up.
constexpr auto kStallTimeout = 300ms;
// Periods to wait after a new connection shows before writing to it.
constexpr std::uint64_t kSettlePeriods = 2;
// Far more than a burst needs (a whole voice is under 2 KiB with the lengths).
constexpr std::size_t kQueueBytes = 64 * 1024;

void silent(const char*) {}

// One client of the server. The service lists ports through it and lends it to one
// connection at a time; a second connection gets a client of its own.
class Client {
public:
    static std::shared_ptr<Client> open(const std::string& name, std::string& error) {
        jack_set_error_function(silent);
        jack_set_info_function(silent);
        jack_status_t status{};
        jack_client_t* handle = jack_client_open(name.c_str(), JackNoStartServer, &status);
        if (handle == nullptr) {
            error = (status & JackServerFailed) != 0 ? "no JACK server is running"
                                                     : "the JACK server refused a client";
            return nullptr;
        }
        auto client = std::shared_ptr<Client>(new Client(handle, name));
        jack_on_shutdown(handle, &Client::onShutdown, client.get());
        jack_set_port_registration_callback(handle, &Client::onPortRegistration, client.get());
        return client;
    }
    ~Client() { jack_client_close(m_handle); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    jack_client_t* handle() const { return m_handle; }
    const std::string& name() const { return m_name; }
    bool serverGone() const { return m_serverGone.load(); }
    //! Changes whenever a port comes or goes anywhere on the server.
    unsigned portChanges() const { return m_portChanges.load(); }

    //! The MIDI input ports of the other clients.
    std::vector<std::string> destinations() const {
        std::vector<std::string> names;
        if (serverGone()) return names;
        const char** ports = jack_get_ports(m_handle, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        if (ports == nullptr) return names;
        // Ours are the ones named after this client.
        const std::string own = std::string(jack_get_client_name(m_handle)) + ":";
        for (const char** port = ports; *port != nullptr; ++port)
            if (std::string_view(*port).substr(0, own.size()) != own) names.emplace_back(*port);
        jack_free(static_cast<void*>(ports));
        return names;
    }

    //! Set while a connection uses this client.
    std::atomic<bool> lent{false};

private:
    Client(jack_client_t* handle, std::string name) : m_handle(handle), m_name(std::move(name)) {}
    static void onShutdown(void* self) { static_cast<Client*>(self)->m_serverGone.store(true); }
    static void onPortRegistration(jack_port_id_t, int, void* self) { ++static_cast<Client*>(self)->m_portChanges; }

    jack_client_t* m_handle;
    std::string m_name;
    std::atomic<bool> m_serverGone{false};
    std::atomic<unsigned> m_portChanges{0};
};

class JackConnection : public OutputConnection {
public:
    //! Empty when the connection is ready, else why it is not.
    std::string setUp(std::shared_ptr<Client> client, std::string destination) {
        m_client = std::move(client);
        m_destination = std::move(destination);
        jack_client_t* handle = m_client->handle();
        m_queue = jack_ringbuffer_create(kQueueBytes);
        if (m_queue == nullptr) return "out of memory";
        m_port = jack_port_register(handle, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (m_port == nullptr) return "the JACK server refused an output port";
        if (jack_set_process_callback(handle, &JackConnection::process, this) != 0)
            return "the JACK server refused the process callback";
        const double rate = jack_get_sample_rate(handle);
        if (rate > 0) {
            const auto period = std::chrono::duration<double>(jack_get_buffer_size(handle) / rate);
            m_period = std::max(std::chrono::duration_cast<Clock::duration>(period), Clock::duration(1ms));
        }
        m_client->lent.store(true);
        startIdleThread();
        return {};
    }

    ~JackConnection() override {
        if (m_idleThread.joinable()) {
            {
                std::lock_guard lock(m_mutex);
                m_closing = true;
                if (m_active) settle();
            }
            m_wake.notify_one();
            m_idleThread.join();
        }
        if (m_client) {
            if (m_port != nullptr && !m_client->serverGone()) jack_port_unregister(m_client->handle(), m_port);
            m_client->lent.store(false);
        }
        if (m_queue != nullptr) jack_ringbuffer_free(m_queue);
    }

    MidiStatus sendMessage(std::span<const std::uint8_t> message) override {
        std::lock_guard lock(m_mutex);
        if (m_client->serverGone()) return MidiStatus::failure("the JACK server has shut down");
        if (!m_lost.empty()) return MidiStatus::failure(std::exchange(m_lost, {}));
        if (m_dropped.exchange(false))
            return MidiStatus::failure("a message was too long for a JACK MIDI buffer and was dropped");
        if (const std::size_t capacity = m_capacity.load(); capacity != 0 && message.size() > capacity)
            return MidiStatus::failure("a message of " + std::to_string(message.size()) +
                                       " bytes does not fit a JACK MIDI buffer");
        // The destination is checked at the start of a burst and after ports came or went,
        // not for every message: asking the server about connections takes longer than
        // sending the message.
        if (const unsigned changes = m_client->portChanges(); !m_active || changes != m_seenPortChanges) {
            if (MidiStatus status = reachDestination(); !status) return status;
            m_seenPortChanges = changes;
        }

        const std::size_t needed = sizeof(Length) + message.size();
        if (!waitFor([&] { return jack_ringbuffer_write_space(m_queue) >= needed; }))
            return MidiStatus::failure(m_client->serverGone() ? "the JACK server has shut down"
                                                              : "the JACK server is not taking messages");
        const auto length = static_cast<Length>(message.size());
        jack_ringbuffer_write(m_queue, reinterpret_cast<const char*>(&length), sizeof length);
        jack_ringbuffer_write(m_queue, reinterpret_cast<const char*>(message.data()), message.size());
        m_lastSend = Clock::now();
        m_holdUntil = {};
        return MidiStatus::success();
    }

    // Joins the graph ahead of a burst, so the burst goes out on its mark instead of
    // after an activation that can take tens of milliseconds.
    void prepare() override {
        std::lock_guard lock(m_mutex);
        if (m_client->serverGone() || m_active) return;
        if (reachDestination()) m_holdUntil = Clock::now() + kPreparedHold;
    }

private:
    // Joins the graph if need be and makes sure our port is connected to the destination.
    MidiStatus reachDestination() {
        if (jack_port_by_name(m_client->handle(), m_destination.c_str()) == nullptr)
            return MidiStatus::failure("the port " + m_destination + " is gone");
        // Deactivation drops our connections, and so does a destination that went and came
        // back; just after activation there is no need to ask.
        bool connected = false;
        if (!m_active) {
            m_connectedSince.store(0);  // the callback is not running: inactive
            if (jack_activate(m_client->handle()) != 0) return MidiStatus::failure("the JACK server refused to activate");
            m_active = true;
            m_lastSend = Clock::now();
            m_wake.notify_one();  // the idle thread now has a deadline to watch
        } else {
            connected = jack_port_connected_to(m_port, m_destination.c_str()) != 0;
        }
        if (!connected) {
            const int rc = jack_connect(m_client->handle(), jack_port_name(m_port), m_destination.c_str());
            if (rc != 0 && rc != EEXIST) return MidiStatus::failure("could not connect to " + m_destination);
        }
        return MidiStatus::success();
    }

    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackConnection*>(arg);
        const std::uint64_t cycle = self->m_cycle.load(std::memory_order_relaxed) + 1;
        void* buffer = jack_port_get_buffer(self->m_port, frames);
        jack_midi_clear_buffer(buffer);
        const std::size_t capacity = jack_midi_max_event_size(buffer);
        self->m_capacity.store(capacity, std::memory_order_relaxed);
        // The server takes up a new connection at the start of some later period, and the
        // order in which it runs us and the destination may change in the periods after;
        // what is written before the graph has settled can go nowhere, a whole burst at a
        // time. So writing starts a few periods after the connection shows.
        if (jack_port_connected(self->m_port) > 0) {
            std::uint64_t since = self->m_connectedSince.load(std::memory_order_relaxed);
            if (since == 0) self->m_connectedSince.store(since = cycle, std::memory_order_relaxed);
            if (cycle >= since + kSettlePeriods) self->drain(buffer, capacity, cycle);
        } else {
            self->m_connectedSince.store(0, std::memory_order_relaxed);
        }
        self->m_cycle.store(cycle);
        return 0;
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

    // Waits, a period at a time and holding the lock, until done() holds. Gives up when
    // the server dies, or when the queue has not shrunk for kStallTimeout.
    template <typename Done>
    bool waitFor(Done done) {
        std::size_t queued = jack_ringbuffer_read_space(m_queue);
        Clock::time_point progressAt = Clock::now();
        while (!done()) {
            if (m_client->serverGone()) return false;
            if (const std::size_t now = jack_ringbuffer_read_space(m_queue); now < queued) {
                queued = now;
                progressAt = Clock::now();
            } else if (Clock::now() - progressAt > kStallTimeout) {
                return false;
            }
            std::this_thread::sleep_for(m_period);
        }
        return true;
    }

    // Everything queued has been written out, and the period that wrote the last of it
    // is over, so that deactivating loses nothing.
    bool delivered() const {
        const std::uint64_t lastWrite = m_lastWrite.load();
        return jack_ringbuffer_read_space(m_queue) == 0 && (lastWrite == 0 || m_cycle.load() >= lastWrite + 2);
    }

    // Lets the queue drain, then leaves the graph. Called with m_mutex held.
    void settle() {
        const bool drained = waitFor([this] { return delivered(); });
        if (!m_client->serverGone()) {
            jack_deactivate(m_client->handle());
            // Inactive now: the callback no longer reads the queue.
            if (!drained) {
                jack_ringbuffer_reset(m_queue);
                m_lost = "the JACK server did not take all messages";
            }
        }
        m_active = false;
    }

    void idleLoop() {
        std::unique_lock lock(m_mutex);
        while (!m_closing) {
            if (!m_active) {
                m_wake.wait(lock);
            } else if (const auto deadline = std::max(m_lastSend + kIdle, m_holdUntil); Clock::now() < deadline) {
                m_wake.wait_until(lock, deadline);
            } else {
                settle();
            }
        }
    }

    // Signals stay with the program's own threads: the send's Ctrl-C handling.
    void startIdleThread() {
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        m_idleThread = std::thread([this] { idleLoop(); });
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    std::shared_ptr<Client> m_client;
    std::string m_destination;
    jack_port_t* m_port = nullptr;
    jack_ringbuffer_t* m_queue = nullptr;
    Clock::duration m_period = 3ms;

    // Written by the process callback.
    std::atomic<std::uint64_t> m_cycle{0};      // callbacks run so far
    std::atomic<std::uint64_t> m_lastWrite{0};  // the cycle that last wrote a message
    std::atomic<std::uint64_t> m_connectedSince{0};  // the cycle that first saw the connection
    std::atomic<std::size_t> m_capacity{0};     // bytes in an empty port buffer
    std::atomic<bool> m_dropped{false};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_active = false;
    bool m_closing = false;
    unsigned m_seenPortChanges = 0;
    Clock::time_point m_lastSend;
    Clock::time_point m_holdUntil;  // prepared for a burst: stay joined until then
    std::string m_lost;  // why messages were lost since the last send
    std::thread m_idleThread;
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

class JackOutputService : public OutputService {
public:
    explicit JackOutputService(std::shared_ptr<Client> client) : m_client(std::move(client)) {}

    // The numbers stand for the ports of the last count: listing walks the server's
    // whole port table, too slow to repeat for every name.
    int deviceCount() override {
        m_names = m_client->destinations();
        return static_cast<int>(m_names.size());
    }

    std::string deviceName(int device) override {
        if (device < 0 || device >= static_cast<int>(m_names.size())) return {};
        return m_names[static_cast<std::size_t>(device)];
    }

    OpenedOutput open(int device) override {
        std::string name = deviceName(device);
        if (name.empty()) return {nullptr, "there is no MIDI output device " + std::to_string(device)};
        if (jack_port_by_name(m_client->handle(), name.c_str()) == nullptr) return {nullptr, name + " is gone"};
        std::shared_ptr<Client> client = m_client;
        std::string error;
        if (client->lent.load()) client = Client::open(m_client->name(), error);
        if (!client) return {nullptr, "could not open " + name + ": " + error};
        auto connection = std::make_unique<JackConnection>();
        if (error = connection->setUp(std::move(client), name); !error.empty())
            return {nullptr, "could not open " + name + ": " + error};
        return {std::move(connection), {}};
    }

private:
    std::shared_ptr<Client> m_client;
    std::vector<std::string> m_names;
};

}  // namespace

JackOutputStart startJackOutput(std::string_view clientName) {
    std::string error;
    std::shared_ptr<Client> client = Client::open(std::string(clientName), error);
    if (!client) return {nullptr, std::move(error)};
    return {std::make_unique<JackOutputService>(std::move(client)), {}};
}

}  // namespace voxtrail
