// The MIDI module: the backends and their libraries, which the command-line program loads
// the first time a command uses MIDI (see MidiModuleLoader.cpp).
#include "MidiBackends.h"

#include <cstddef>
#include <string_view>

#if defined(_WIN32)
#define VOXTRAIL_EXPORT extern "C" __declspec(dllexport)
#else
#define VOXTRAIL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

VOXTRAIL_EXPORT void voxtrail_startMidiOutput(const char* system, std::size_t length,
                                              voxtrail::SystemOutput* started) {
    *started = voxtrail::startBackendOutput(std::string_view(system, length));
}

VOXTRAIL_EXPORT void voxtrail_startMidiInput(const char* system, std::size_t length,
                                             voxtrail::SystemInput* started) {
    *started = voxtrail::startBackendInput(std::string_view(system, length));
}
