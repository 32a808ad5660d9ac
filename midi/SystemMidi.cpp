// Choosing the MIDI backend; see SystemMidi.h.
#include "SystemMidi.h"

#include "MidiApis.h"
#include "MidiBackends.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace voxtrail {
namespace {

// Every name a system answers to; the system's own name is the one reported back.
using Backend = MidiApiName;
constexpr const auto& kBackends = kMidiApiNames;

// Tried in this order when none is chosen.
constexpr std::array kPlatformOrder {
#if defined(__linux__)
    std::string_view{"alsa"}, std::string_view{"jack"},
#elif defined(_WIN32)
    std::string_view{"winmm"},
#elif defined(__APPLE__)
    std::string_view{"core"},
#else
    std::string_view{"jack"},
#endif
};

// The systems this build has (cmake/MidiSystems.cmake): JACK through libjack, ALSA through
// RtMidi where it was asked for, the other platforms' systems through RtMidi.
#ifdef VOXTRAIL_HAVE_JACK
constexpr bool kHaveJack = true;
#else
constexpr bool kHaveJack = false;
#endif
#ifdef VOXTRAIL_HAVE_ALSA
constexpr bool kHaveAlsa = true;
#else
constexpr bool kHaveAlsa = false;
#endif
#ifdef VOXTRAIL_HAVE_RTMIDI
constexpr bool kHaveRtMidi = true;
#else
constexpr bool kHaveRtMidi = false;
#endif

constexpr bool built(std::string_view rtMidiName) {
    if (rtMidiName == "jack") return kHaveJack;
    if (rtMidiName == "alsa") return kHaveAlsa;
    return kHaveRtMidi;
}

// Stands in when no API starts: a system without MIDI output devices.
class NoOutputService : public OutputService {
public:
    int deviceCount() override { return 0; }
    std::string deviceName(int) override { return {}; }
    OpenedOutput open(int) override { return {nullptr, "no MIDI output is available"}; }
};

class NoInputService : public InputService {
public:
    int deviceCount() override { return 0; }
    std::string deviceName(int) override { return {}; }
    OpenedInput open(int, InputCallback) override {
        return {nullptr, "no MIDI input is available"};
    }
};

std::string reportedName(const Backend& backend) {
    return std::string(backend.system);
}

SystemOutput start(const Backend& backend) {
    if (!built(backend.system)) return {nullptr, {}, midiApiNotBuilt(reportedName(backend))};
    return startBackendOutput(backend.system);
}

SystemInput startInput(const Backend& backend) {
    if (!built(backend.system)) return {nullptr, {}, midiApiNotBuilt(reportedName(backend))};
    return startBackendInput(backend.system);
}

const Backend* findBackend(std::string_view name) {
    const auto entry = std::find_if(kBackends.begin(), kBackends.end(),
                                    [&](const Backend& b) { return b.name == name; });
    return entry == kBackends.end() ? nullptr : &*entry;
}

}  // namespace

std::vector<std::string> midiApiNames() {
    // The systems of this platform that this build has, each under every name it answers to.
    std::vector<std::string> names;
    for (const Backend& backend : kBackends)
        for (std::string_view platform : kPlatformOrder)
            if (backend.system == platform && built(platform)) names.emplace_back(backend.name);
    return names;
}

std::vector<std::string> builtMidiApis() {
    std::vector<std::string> names;
    for (std::string_view platform : kPlatformOrder)
        if (built(platform)) names.push_back(reportedName(*findBackend(platform)));
    return names;
}

// The chosen API (apiName, else the environment), or the platform's in turn; none is
// a System with no service whose error says why.
template <typename System, typename Start>
System openSystem(std::string_view apiName, Start startBackend, System none) {
    std::string chosen(apiName);
    std::string source = "--midi-api";
    if (chosen.empty()) {
        if (const char* fromEnvironment = std::getenv(kMidiApiVariable);
            fromEnvironment != nullptr) {
            chosen = fromEnvironment;
            source = kMidiApiVariable;
        }
    }
    if (!chosen.empty()) {
        const Backend* backend = findBackend(chosen);
        if (backend == nullptr)
            return {nullptr, {}, "unknown MIDI API \"" + chosen + "\" in " + source};
        return startBackend(*backend);
    }
    std::string errors;
    for (std::string_view name : kPlatformOrder) {
        if (!built(name)) continue;
        System started = startBackend(*findBackend(name));
        if (started.service) return started;
        // Each reason once: systems that failed alike (none could be loaded) say so once.
        if (errors.find(started.error) == std::string::npos)
            errors += (errors.empty() ? "" : "; ") + started.error;
    }
    none.error = errors.empty() ? std::string(kNoMidiSystemBuilt) : errors;
    return none;
}

SystemOutput openSystemOutput(std::string_view apiName) {
    return openSystem(apiName, start, SystemOutput{noOutputService(), {}, {}});
}

SystemInput openSystemInput(std::string_view apiName) {
    return openSystem(apiName, startInput, SystemInput{noInputService(), {}, {}});
}

std::unique_ptr<OutputService> noOutputService() {
    return std::make_unique<NoOutputService>();
}

std::unique_ptr<InputService> noInputService() {
    return std::make_unique<NoInputService>();
}

}  // namespace voxtrail
