// The backends linked in; see MidiBackends.h.
#include "MidiBackends.h"

#include "MidiApis.h"

#ifdef VOXTRAIL_HAVE_RTMIDI
#include "RtMidiInputService.h"
#include "RtMidiOutputService.h"
#endif
#ifdef VOXTRAIL_HAVE_JACK
#include "JackInput.h"
#include "JackOutput.h"
#endif

#include <string>

namespace voxtrail {
namespace {

[[maybe_unused]] std::string notBuilt(std::string_view system) {
    return "the MIDI API " + std::string(system) + " is not available in this build";
}

}  // namespace

SystemOutput startBackendOutput(std::string_view system) {
    const std::string reported(system);
#ifdef VOXTRAIL_HAVE_JACK
    // JACK through libjack itself: RtMidi's JACK client stays in the graph, and costs
    // CPU every period, for as long as a port is open, and its waits are unbounded.
    if (system == "jack") {
        JackOutputStart jack = startJackOutput(kMidiClientName);
        if (!jack.service) return {nullptr, {}, std::move(jack.error)};
        return {std::move(jack.service), reported, {}};
    }
#endif
#ifdef VOXTRAIL_HAVE_RTMIDI
    RtMidiOutputStart rt = startRtMidiOutput(system);
    if (!rt.service) return {nullptr, {}, std::move(rt.error)};
    return {std::move(rt.service), reported, {}};
#else
    return {nullptr, {}, notBuilt(system)};
#endif
}

SystemInput startBackendInput(std::string_view system) {
    const std::string reported(system);
#ifdef VOXTRAIL_HAVE_JACK
    // As for the output: bounded calls, and in the graph only while receiving.
    if (system == "jack") {
        JackInputStart jack = startJackInput(kMidiClientName);
        if (!jack.service) return {nullptr, {}, std::move(jack.error)};
        return {std::move(jack.service), reported, {}};
    }
#endif
#ifdef VOXTRAIL_HAVE_RTMIDI
    RtMidiInputStart rt = startRtMidiInput(system);
    if (!rt.service) return {nullptr, {}, std::move(rt.error)};
    return {std::move(rt.service), reported, {}};
#else
    return {nullptr, {}, notBuilt(system)};
#endif
}

}  // namespace voxtrail
