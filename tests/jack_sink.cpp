// A MIDI sink for the end-to-end tests: a JACK input port that records every message
// with its arrival time (steady clock, nanoseconds). Prints "ready" once the port
// exists; on SIGTERM or SIGINT writes "<ns> <hex bytes>" lines to the file, then a last
// line "xruns N": the cycles the server dropped meanwhile (heard by a client of its own),
// in any of which messages on their way here may have been lost, and exits.
//
// usage: voxtrail_jack_sink CLIENT_NAME OUTPUT_FILE
#include <RtMidi.h>
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Arrival {
    std::int64_t ns;
    std::vector<unsigned char> bytes;
};

std::mutex g_mutex;
std::vector<Arrival> g_arrivals;
std::atomic<unsigned long long> g_xruns{0};

std::int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int onXrun(void*) {
    g_xruns.fetch_add(1);
    return 0;
}

// A client that only listens for the server's word of a dropped cycle: the server tells
// every client, so this hears of one whether the sender, RtMidi's client or another missed it.
struct XrunWatch {
    jack_client_t* client = nullptr;
    explicit XrunWatch(const std::string& name) {
        client = jack_client_open((name + "-xruns").c_str(), JackNoStartServer, nullptr);
        if (client == nullptr) return;
        jack_set_xrun_callback(client, &onXrun, nullptr);
        if (jack_activate(client) != 0) {
            jack_client_close(client);
            client = nullptr;
        }
    }
    ~XrunWatch() {
        if (client != nullptr) jack_client_close(client);
    }
    XrunWatch(const XrunWatch&) = delete;
    XrunWatch& operator=(const XrunWatch&) = delete;
};

void onMessage(double, std::vector<unsigned char>* message, void*) {
    const auto ns = steadyNs();
    std::lock_guard lock(g_mutex);
    g_arrivals.push_back({ns, *message});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: voxtrail_jack_sink CLIENT_NAME OUTPUT_FILE\n", stderr);
        return 2;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Blocked before RtMidi starts its threads, so that only sigwait below sees them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    g_arrivals.reserve(4096);

    // Before the port is ready, so that no cycle of the test's exchange goes unheard.
    const XrunWatch watch(argv[1]);
    if (watch.client == nullptr) {
        std::fputs("sink: could not open a JACK client to hear of xruns\n", stderr);
        return 1;
    }
    try {
        RtMidiIn in(RtMidi::UNIX_JACK, argv[1], 4096);
        in.ignoreTypes(false, true, true);
        in.setCallback(&onMessage);
        in.openVirtualPort("in");
        std::puts("ready");
        std::fflush(stdout);

        int signal = 0;
        sigwait(&stopSignals, &signal);
        in.closePort();
    } catch (const RtMidiError& e) {
        std::fprintf(stderr, "sink: %s\n", e.getMessage().c_str());
        return 1;
    }

    std::FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) return 1;
    std::lock_guard lock(g_mutex);
    for (const Arrival& a : g_arrivals) {
        std::fprintf(out, "%lld", static_cast<long long>(a.ns));
        for (unsigned char b : a.bytes) std::fprintf(out, " %02X", b);
        std::fputc('\n', out);
    }
    std::fprintf(out, "xruns %llu\n", g_xruns.load());
    return std::fclose(out) == 0 ? 0 : 1;
}
