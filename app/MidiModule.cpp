// The MIDI module: the backends and their libraries, which the command-line program loads
// the first time a command uses MIDI (see MidiModuleLoader.cpp).
#include "MidiBackends.h"

#if defined(_WIN32)
#define VOXTRAIL_EXPORT extern "C" __declspec(dllexport)
#else
#define VOXTRAIL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

VOXTRAIL_EXPORT const voxtrail::MidiBackends* voxtrail_midiBackends() {
    static constexpr voxtrail::MidiBackends kBackends{voxtrail::startBackendOutput,
                                                      voxtrail::startBackendInput};
    return &kBackends;
}
