// The smallest JACK client that does what a send needs of the server: one MIDI output
// port, connected to a destination, active for a given time. The benchmark compares a
// send's CPU time with this one's.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

jack_port_t* g_port = nullptr;

int process(jack_nframes_t frames, void*) {
    jack_midi_clear_buffer(jack_port_get_buffer(g_port, frames));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: jack_reference_client DESTINATION SECONDS\n", stderr);
        return 2;
    }
    jack_client_t* client = jack_client_open("vxreference", JackNoStartServer, nullptr);
    if (client == nullptr) return 1;
    g_port = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, process, nullptr);
    if (g_port == nullptr || jack_activate(client) != 0) return 1;
    if (jack_connect(client, jack_port_name(g_port), argv[1]) != 0) return 1;
    std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[2])));
    jack_deactivate(client);
    jack_client_close(client);
    return 0;
}
