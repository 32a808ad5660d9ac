// The backends for the command-line program: loaded from the MIDI module the first time a
// command uses MIDI, so that the others (names, check, find, duplicates ...) start without
// loading the MIDI libraries. See MidiBackends.h.
#include "MidiBackends.h"
#include "ModuleLoader.h"

#include <cstddef>
#include <string>

namespace voxtrail {
namespace {

using StartOutput = void (*)(const char*, std::size_t, SystemOutput*);
using StartInput = void (*)(const char*, std::size_t, SystemInput*);

struct MidiModule {
    StartOutput output = nullptr;
    StartInput input = nullptr;
    std::string error;  // why there are none
};

const MidiModule& midiModule() {
    static const MidiModule module = [] {
        MidiModule m;
        m.output = reinterpret_cast<StartOutput>(app::loadModuleEntry(
            "MIDI", VOXTRAIL_MIDI_MODULE, "voxtrail_startMidiOutput", m.error));
        if (m.output != nullptr) {
            m.input = reinterpret_cast<StartInput>(app::loadModuleEntry(
                "MIDI", VOXTRAIL_MIDI_MODULE, "voxtrail_startMidiInput", m.error));
        }
        if (m.input == nullptr) m.output = nullptr;
        return m;
    }();
    return module;
}

}  // namespace

SystemOutput startBackendOutput(std::string_view system) {
    const MidiModule& module = midiModule();
    if (module.output == nullptr) return {nullptr, {}, module.error};
    SystemOutput started;
    module.output(system.data(), system.size(), &started);
    return started;
}

SystemInput startBackendInput(std::string_view system) {
    const MidiModule& module = midiModule();
    if (module.input == nullptr) return {nullptr, {}, module.error};
    SystemInput started;
    module.input(system.data(), system.size(), &started);
    return started;
}

}  // namespace voxtrail
