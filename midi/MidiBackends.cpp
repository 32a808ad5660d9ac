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
#include "JackSupport.h"
#endif

#include <string>
#include <utility>

namespace voxtrail {
namespace {

// A backend's start as the system choice tells it: the service and the system's name, or
// why it did not start.
template <typename System, typename Start>
[[maybe_unused]] System started(Start start, std::string_view system) {
    if (!start.status) return notStarted<System>(system, std::move(start.status));
    System out;
    out.service = std::move(start.service);
    out.api = std::string(system);
    return out;
}

}  // namespace

SystemOutput startBackendOutput(std::string_view system) {
#ifdef VOXTRAIL_HAVE_JACK
    // JACK through libjack itself: RtMidi's JACK client stays in the graph, and costs
    // CPU every period, for as long as a port is open, and its waits are unbounded.
    if (system == "jack") return started<SystemOutput>(startJackOutput(kMidiClientName), system);
#endif
#ifdef VOXTRAIL_HAVE_RTMIDI
    return started<SystemOutput>(startRtMidiOutput(system), system);
#else
    return notStarted<SystemOutput>(system, MidiStatus::failure(MidiCode::ApiNotBuilt));
#endif
}

void lookForJackServerWith([[maybe_unused]] std::function<JackServerSeen()> look) {
#ifdef VOXTRAIL_HAVE_JACK
    jack::setServerLook(std::move(look));
#endif
}

SystemInput startBackendInput(std::string_view system) {
#ifdef VOXTRAIL_HAVE_JACK
    // As for the output: bounded calls, and in the graph only while receiving.
    if (system == "jack") return started<SystemInput>(startJackInput(kMidiClientName), system);
#endif
#ifdef VOXTRAIL_HAVE_RTMIDI
    return started<SystemInput>(startRtMidiInput(system), system);
#else
    return notStarted<SystemInput>(system, MidiStatus::failure(MidiCode::ApiNotBuilt));
#endif
}

}  // namespace voxtrail
