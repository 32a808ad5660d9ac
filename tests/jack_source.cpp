// A MIDI source for the end-to-end tests: a JACK output port "out" that, once something
// is connected to it, sends the events listed in a file, one event per period, and
// stays until it is terminated. Each line of the file is one event, as hex bytes, or
// "wait N": N periods without an event (375 periods a second at 48 kHz / 128), or
// "stall MS": before the next event, one process callback that takes MS milliseconds, so
// that the server drops a cycle (an xrun). Prints
// "ready" once the port exists and "sent" once every event is out.
//
// usage: voxtrail_jack_source CLIENT_NAME EVENTS_FILE
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Event = std::vector<jack_midi_data_t>;

// Periods to wait after the connection shows, so that the server has taken it up.
constexpr std::uint64_t kSettlePeriods = 4;

jack_port_t* g_port = nullptr;
std::vector<Event> g_events;
std::atomic<std::size_t> g_next{0};
std::uint64_t g_connectedFor = 0;
std::vector<std::uint64_t> g_waitBefore;  // periods to wait before each event
std::vector<unsigned> g_stallBefore;      // milliseconds to stall before each event
std::uint64_t g_waited = 0;

int process(jack_nframes_t frames, void*) {
    void* buffer = jack_port_get_buffer(g_port, frames);
    jack_midi_clear_buffer(buffer);
    if (jack_port_connected(g_port) == 0) {
        g_connectedFor = 0;
        return 0;
    }
    const std::size_t next = g_next.load();
    if (++g_connectedFor < kSettlePeriods || next >= g_events.size()) return 0;
    if (g_waited < g_waitBefore[next]) {
        ++g_waited;
        return 0;
    }
    if (g_stallBefore[next] > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(g_stallBefore[next]));
        g_stallBefore[next] = 0;
        return 0;
    }
    const Event& event = g_events[next];
    if (jack_midi_event_write(buffer, 0, event.data(), event.size()) == 0) {
        g_waited = 0;
        g_next.store(next + 1);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: voxtrail_jack_source CLIENT_NAME EVENTS_FILE\n", stderr);
        return 2;
    }
    std::ifstream in(argv[2]);
    std::uint64_t wait = 0;
    unsigned stall = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        if (line.rfind("wait ", 0) == 0) {
            std::string word;
            fields >> word >> wait;
            continue;
        }
        if (line.rfind("stall ", 0) == 0) {
            std::string word;
            fields >> word >> stall;
            continue;
        }
        Event event;
        for (unsigned byte = 0; fields >> std::hex >> byte;)
            event.push_back(static_cast<jack_midi_data_t>(byte));
        if (!event.empty()) {
            g_events.push_back(std::move(event));
            g_waitBefore.push_back(wait);
            g_stallBefore.push_back(stall);
            wait = 0;
            stall = 0;
        }
    }

    jack_client_t* client = jack_client_open(argv[1], JackNoStartServer, nullptr);
    if (client == nullptr) {
        std::fputs("source: no JACK server\n", stderr);
        return 1;
    }
    g_port = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (g_port == nullptr || jack_set_process_callback(client, process, nullptr) != 0 ||
        jack_activate(client) != 0) {
        std::fputs("source: could not set up the port\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_next.load() < g_events.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::puts(g_next.load() == g_events.size() ? "sent" : "not all sent");
    std::fflush(stdout);
    // Stays in the graph, as an instrument's port does, until terminated.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
