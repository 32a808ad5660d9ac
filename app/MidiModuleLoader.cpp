// The backends for the command-line program: loaded from the MIDI module the first time a
// command uses MIDI, so that the others (names, check, find, duplicates ...) start without
// loading the MIDI libraries. See MidiBackends.h.
#include "MidiBackends.h"
#include "ModuleLoader.h"

#include <string>

namespace voxtrail {
namespace {

struct MidiModule {
    const MidiBackends* backends = nullptr;
    std::string error;  // why there are none
};

const MidiModule& midiModule() {
    static const MidiModule module = [] {
        MidiModule m;
        if (auto entry = reinterpret_cast<const MidiBackends* (*)()>(app::loadModuleEntry(
                "MIDI", VOXTRAIL_MIDI_MODULE, "voxtrail_midiBackends", m.error)))
            m.backends = entry();
        return m;
    }();
    return module;
}

MidiStatus notLoaded(const MidiModule& module) {
    return MidiStatus::failure(MidiCode::ModuleNotLoaded, module.error);
}

}  // namespace

SystemOutput startBackendOutput(std::string_view system) {
    const MidiModule& module = midiModule();
    if (module.backends == nullptr) return notStarted<SystemOutput>(system, notLoaded(module));
    return module.backends->output(system);
}

SystemInput startBackendInput(std::string_view system) {
    const MidiModule& module = midiModule();
    if (module.backends == nullptr) return notStarted<SystemInput>(system, notLoaded(module));
    return module.backends->input(system);
}

}  // namespace voxtrail
