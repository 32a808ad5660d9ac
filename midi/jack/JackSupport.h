// What the JACK output and input share: a client of the server whose calls that need
// an answer are bounded in time, and whose process callback is handed to one target.
#pragma once

#include "MidiStatus.h"
#include "SystemMidi.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace voxtrail::jack {

using Clock = std::chrono::steady_clock;

//! The longest the program waits for the server to answer a call.
inline constexpr Clock::duration kServerTimeout = kJackAnswerLimit;

//! Receives the client's process callback while attached.
class ProcessTarget {
public:
    virtual ~ProcessTarget() = default;
    //! Runs on the server's real-time thread: no locks, no allocation.
    virtual void process(jack_nframes_t frames) = 0;
};

//! A new thread running work that takes no signals (they stay with the program's own
//! threads, for Ctrl-C).
std::thread quietThread(std::function<void()> work);

//! The same, detached.
inline void startQuietThread(std::function<void()> work) {
    quietThread(std::move(work)).detach();
}

//! See lookForJackServerWith.
void setServerLook(std::function<JackServerSeen()> look);

class Client : public std::enable_shared_from_this<Client> {
public:
    //! Opens a client named name on the running server (never starts one); null with
    //! why set when none answers.
    static std::shared_ptr<Client> open(const std::string& name, MidiStatus& why);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    jack_client_t* handle() const { return m_handle; }
    bool serverGone() const { return m_callbacks->serverGone.load(); }
    //! The xruns the server has told of so far: cycles in which some client, perhaps
    //! this one, did not finish in time.
    std::uint64_t xruns() const { return m_callbacks->xruns.load(); }
    //! False once the server went away or a call to it did not come back.
    bool usable() const { return !serverGone() && !m_givenUp.load(); }
    //! Marks the server as not answering: nothing more is asked of it through this client.
    void giveUp() { m_givenUp.store(true); }

    //! Runs call (which talks to the server) and waits at most kServerTimeout for it.
    //! Nothing when the client is not usable or the call did not come back in time
    //! (the client is then given up; the call may finish later on its own).
    template <typename Call>
    std::optional<std::invoke_result_t<Call>> call(Call work);

    void attach(ProcessTarget* target) { m_callbacks->target.store(target); }
    //! After it returns, target's process() no longer runs.
    void detach(ProcessTarget* target);

    //! The MIDI ports of other clients with these flags (JackPortIsInput or ...Output).
    std::vector<std::string> ports(unsigned long flags) const;

    //! Set while a connection uses this client.
    std::atomic<bool> lent{false};

private:
    // What libjack's callbacks reach. It lives as long as libjack may call: past the
    // Client when the client could not be closed (the server hangs or has gone).
    struct Callbacks {
        std::atomic<bool> serverGone{false};
        std::atomic<ProcessTarget*> target{nullptr};
        std::atomic<int> inCallback{0};
        std::atomic<std::uint64_t> xruns{0};
    };

    Client(jack_client_t* handle, Callbacks* callbacks)
        : m_handle(handle), m_callbacks(callbacks) {}
    static void onShutdown(void* callbacks);
    static int onProcess(jack_nframes_t frames, void* callbacks);
    static int onXrun(void* callbacks);

    jack_client_t* m_handle;
    Callbacks* m_callbacks;
    std::atomic<bool> m_givenUp{false};
};

template <typename Call>
std::optional<std::invoke_result_t<Call>> Client::call(Call work) {
    using Result = std::invoke_result_t<Call>;
    if (!usable()) return std::nullopt;
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Result> result;
    };
    auto shared = std::make_shared<Shared>();
    // The thread keeps the client alive for as long as the call takes.
    startQuietThread([shared, keep = shared_from_this(), work]() mutable {
        Result result = work();
        {
            std::lock_guard lock(shared->mutex);
            shared->result = result;
        }
        shared->done.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    if (!shared->done.wait_for(lock, kServerTimeout, [&] { return shared->result.has_value(); })) {
        giveUp();
        return std::nullopt;
    }
    return shared->result;
}

//! Tells a server that stopped running its clients: their process cycles stop moving.
class CycleWatch {
public:
    //! A server whose cycles stop for this long has stopped.
    static constexpr Clock::duration kStallTimeout = std::chrono::seconds(1);

    //! Starts watching from cycle, now.
    void restart(std::uint64_t cycle) {
        m_seen = cycle;
        m_seenAt = Clock::now();
    }
    //! False once cycle has not moved for kStallTimeout.
    bool moving(std::uint64_t cycle) {
        const Clock::time_point now = Clock::now();
        if (cycle != m_seen) {
            m_seen = cycle;
            m_seenAt = now;
            return true;
        }
        return now - m_seenAt < kStallTimeout;
    }

private:
    std::uint64_t m_seen = 0;
    Clock::time_point m_seenAt;
};

//! The MIDI ports of other clients, numbered as last listed, and the client to reach
//! them through. After the server went away or stopped answering, the next listing
//! opens a fresh client on the server that runs then.
class PortListing {
public:
    //! flags: JackPortIsInput (ports to send to) or JackPortIsOutput (to receive from).
    PortListing(std::shared_ptr<Client> client, std::string clientName, unsigned long flags)
        : m_client(std::move(client)), m_clientName(std::move(clientName)), m_flags(flags) {}

    //! Lists the ports afresh; their count.
    int refresh();
    //! The name of the port at position in the last listing; empty when there is none.
    std::string name(int position) const;
    //! A client for a new connection to port: the listing's own while no connection
    //! uses it, else one of its own. Null, with why set, when there is none.
    std::shared_ptr<Client> clientFor(const std::string& port, MidiStatus& why);

private:
    std::shared_ptr<Client> m_client;
    std::string m_clientName;
    unsigned long m_flags;
    std::vector<std::string> m_names;
};

}  // namespace voxtrail::jack
