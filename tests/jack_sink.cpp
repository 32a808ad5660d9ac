// A MIDI sink for the end-to-end tests: a JACK input port that records every message
// with its arrival time (steady clock, nanoseconds). Prints "ready" once the port
// exists; on SIGTERM or SIGINT writes "<ns> <hex bytes>" lines to the file and exits.
//
// usage: voxtrail_jack_sink CLIENT_NAME OUTPUT_FILE
#include <RtMidi.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

struct Arrival {
    std::int64_t ns;
    std::vector<unsigned char> bytes;
};

std::mutex g_mutex;
std::vector<Arrival> g_arrivals;

void onMessage(double, std::vector<unsigned char>* message, void*) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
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
    return std::fclose(out) == 0 ? 0 : 1;
}
