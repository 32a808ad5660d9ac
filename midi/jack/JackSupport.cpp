// The shared JACK client; see JackSupport.h.
#include "JackSupport.h"

#include <pthread.h>
#include <atomic>
#include <csignal>
#include <mutex>
#include <string_view>
#include <thread>

namespace voxtrail::jack {
namespace {

void silent(const char*) {}

// The callbacks' state of clients left unclosed: libjack may still call into it, so it
// stays for the life of the process, and stays reachable.
std::mutex g_keptMutex;
std::vector<void*>& keptCallbacks() {
    static auto* kept = new std::vector<void*>;
    return *kept;
}

// Asked before the first client of this process is opened; never again once one was.
std::mutex g_lookMutex;
std::function<JackServerSeen()> g_look;
std::atomic<bool> g_clientOpened{false};

}  // namespace

void setServerLook(std::function<JackServerSeen()> look) {
    std::lock_guard lock(g_lookMutex);
    g_look = std::move(look);
}

std::thread quietThread(std::function<void()> work) {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::thread thread(std::move(work));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
}

std::shared_ptr<Client> Client::open(const std::string& name, MidiStatus& why) {
    if (!g_clientOpened.load()) {
        std::function<JackServerSeen()> look;
        {
            std::lock_guard lock(g_lookMutex);
            look = g_look;
        }
        switch (look ? look() : JackServerSeen::Unknown) {
            case JackServerSeen::Absent:
                why = MidiStatus::failure(MidiCode::NoServer);
                return nullptr;
            case JackServerSeen::Silent:
                why = MidiStatus::failure(MidiCode::ServerDidNotAnswer);
                return nullptr;
            case JackServerSeen::Answers:
            case JackServerSeen::Unknown:
                break;
        }
    }
    jack_set_error_function(silent);
    jack_set_info_function(silent);
    struct Opened {
        jack_client_t* handle = nullptr;
        jack_status_t status{};
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Opened> opened;
        bool abandoned = false;
    };
    auto shared = std::make_shared<Shared>();
    // libjack's state is set up from here on: looking from outside would save nothing.
    g_clientOpened.store(true);
    startQuietThread([shared, name] {
        Opened opened;
        opened.handle = jack_client_open(name.c_str(), JackNoStartServer, &opened.status);
        std::lock_guard lock(shared->mutex);
        // Nobody waits for it any more: close it here (this thread may block; it is alone).
        if (shared->abandoned) {
            if (opened.handle != nullptr) jack_client_close(opened.handle);
            return;
        }
        shared->opened = opened;
        shared->done.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    if (!shared->done.wait_for(lock, kServerTimeout, [&] { return shared->opened.has_value(); })) {
        shared->abandoned = true;
        why = MidiStatus::failure(MidiCode::ServerDidNotAnswer);
        return nullptr;
    }
    const Opened opened = *shared->opened;
    if (opened.handle == nullptr) {
        why = MidiStatus::failure((opened.status & JackServerFailed) != 0
                                      ? MidiCode::NoServer
                                      : MidiCode::ServerRefusedClient);
        return nullptr;
    }
    auto* callbacks = new Callbacks;
    auto client = std::shared_ptr<Client>(new Client(opened.handle, callbacks));
    jack_on_shutdown(opened.handle, &Client::onShutdown, callbacks);
    // Set once, while the client is inactive, as libjack requires.
    jack_set_process_callback(opened.handle, &Client::onProcess, callbacks);
    jack_set_xrun_callback(opened.handle, &Client::onXrun, callbacks);
    return client;
}

Client::~Client() {
    jack_client_t* handle = m_handle;
    // A server that hangs would hang the close too; and libjack cannot close a client of
    // a server that has gone once a client of a new server is open (it crashes). Such a
    // client is left as it is.
    Callbacks* callbacks = m_callbacks;
    callbacks->target.store(nullptr);
    if (!usable()) {  // the handle and its callbacks stay, deliberately
        std::lock_guard lock(g_keptMutex);
        keptCallbacks().push_back(callbacks);
        return;
    }
    auto shared = std::make_shared<std::atomic<bool>>(false);
    startQuietThread([handle, callbacks, shared] {
        jack_client_close(handle);
        delete callbacks;  // libjack calls no more
        shared->store(true);
    });
    const auto deadline = Clock::now() + kServerTimeout;
    while (!shared->load() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Client::detach(ProcessTarget* target) {
    ProcessTarget* expected = target;
    m_callbacks->target.compare_exchange_strong(expected, nullptr);
    // A callback that started before still runs; it is short.
    const auto deadline = Clock::now() + std::chrono::milliseconds(200);
    while (m_callbacks->inCallback.load() > 0 && Clock::now() < deadline) std::this_thread::yield();
}

std::vector<std::string> Client::ports(unsigned long flags) const {
    std::vector<std::string> names;
    if (!usable()) return names;
    const char** ports = jack_get_ports(m_handle, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    if (ports == nullptr) return names;
    // Ours are the ones named after this client.
    const std::string own = std::string(jack_get_client_name(m_handle)) + ":";
    for (const char** port = ports; *port != nullptr; ++port)
        if (std::string_view(*port).substr(0, own.size()) != own) names.emplace_back(*port);
    jack_free(static_cast<void*>(ports));
    return names;
}

void Client::onShutdown(void* callbacks) {
    static_cast<Callbacks*>(callbacks)->serverGone.store(true);
}

int Client::onProcess(jack_nframes_t frames, void* callbacks) {
    auto* state = static_cast<Callbacks*>(callbacks);
    ++state->inCallback;
    if (ProcessTarget* target = state->target.load()) target->process(frames);
    --state->inCallback;
    return 0;
}

int Client::onXrun(void* callbacks) {
    static_cast<Callbacks*>(callbacks)->xruns.fetch_add(1);
    return 0;
}

int PortListing::refresh() {
    m_names.clear();
    if (!m_client->usable()) {
        MidiStatus why;
        std::shared_ptr<Client> fresh = Client::open(m_clientName, why);
        if (!fresh) return 0;
        m_client = std::move(fresh);
    }
    m_names = m_client->ports(m_flags);
    return static_cast<int>(m_names.size());
}

std::string PortListing::name(int position) const {
    if (position < 0 || position >= static_cast<int>(m_names.size())) return {};
    return m_names[static_cast<std::size_t>(position)];
}

std::shared_ptr<Client> PortListing::clientFor(const std::string& port, MidiStatus& why) {
    if (!m_client->usable()) {
        why = MidiStatus::failure(MidiCode::ServerGone);
        return nullptr;
    }
    if (jack_port_by_name(m_client->handle(), port.c_str()) == nullptr) {
        why = MidiStatus::failure(MidiCode::PortGone, port);
        return nullptr;
    }
    std::shared_ptr<Client> client = m_client;
    if (client->lent.exchange(true)) client = Client::open(m_clientName, why);
    if (client) client->lent.store(true);
    return client;
}

}  // namespace voxtrail::jack
