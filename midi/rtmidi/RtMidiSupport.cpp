// The shared RtMidi pieces; see RtMidiSupport.h.
#include "RtMidiSupport.h"

#include "MidiApis.h"

#include <algorithm>
#include <array>
#include <vector>

#ifdef VOXTRAIL_PROBE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace voxtrail::rtmidi {
namespace {

// RtMidi's API for each system (the names users give are in MidiApis.h).
struct ApiName {
    // The spelling must match what midiSystemNamed() returns, since apiNamed() compares the two
    // for equality.
    std::string_view system;
    RtMidi::Api api;
};

constexpr std::array kApiNames{
    ApiName{"alsa", RtMidi::LINUX_ALSA},
    ApiName{"jack", RtMidi::UNIX_JACK},
    ApiName{"winmm", RtMidi::WINDOWS_MM},
    ApiName{"core", RtMidi::MACOSX_CORE},
};

// An entry in kApiNames says nothing about the RtMidi library linked here, so its own list of
// built backends is asked.
bool compiledIn(RtMidi::Api api) {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

#ifdef VOXTRAIL_PROBE_ALSA
void silentAlsaError(const char*, int, const char*, int, const char*, ...) {}
#endif

}  // namespace

// Works in two steps: midiSystemNamed() turns the user's name into a system, then the table gives
// its API. A name that yields no system ends in nullopt.
std::optional<RtMidi::Api> apiNamed(std::string_view name) {
    const std::string_view system = midiSystemNamed(name);
    const auto entry = std::find_if(kApiNames.begin(), kApiNames.end(), [&](const ApiName& e) {
        return !system.empty() && e.system == system;
    });
    if (entry == kApiNames.end()) return std::nullopt;
    return entry->api;
}

MidiStatus whyUnavailable(RtMidi::Api api) {
    if (!compiledIn(api)) return MidiStatus::failure(MidiCode::ApiNotBuilt);
#ifdef VOXTRAIL_PROBE_ALSA
    if (api == RtMidi::LINUX_ALSA) {
        // Set before the trial open, so that a failure prints nothing. The handler is global to
        // the process and stays set after the return.
        snd_lib_error_set_handler(silentAlsaError);
        snd_seq_t* seq = nullptr;
        const int rc = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0);
        if (rc < 0) return MidiStatus::failure(MidiCode::AlsaUnavailable, snd_strerror(rc));
        // The open was only a trial, so the handle is given back at once.
        snd_seq_close(seq);
    }
#endif
    return MidiStatus::success();
}

}  // namespace voxtrail::rtmidi
