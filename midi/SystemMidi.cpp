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
    OpenedOutput open(int) override {
        return {nullptr, MidiStatus::failure(MidiCode::NoOutputSystem)};
    }
};

class NoInputService : public InputService {
public:
    int deviceCount() override { return 0; }
    std::string deviceName(int) override { return {}; }
    OpenedInput open(int, InputCallback) override {
        return {nullptr, MidiStatus::failure(MidiCode::NoInputSystem)};
    }
};

SystemOutput start(const Backend& backend) {
    if (!built(backend.system))
        return notStarted<SystemOutput>(backend.system, MidiStatus::failure(MidiCode::ApiNotBuilt));
    return startBackendOutput(backend.system);
}

SystemInput startInput(const Backend& backend) {
    if (!built(backend.system))
        return notStarted<SystemInput>(backend.system, MidiStatus::failure(MidiCode::ApiNotBuilt));
    return startBackendInput(backend.system);
}

const Backend* findBackend(std::string_view name) {
    const auto entry = std::find_if(kBackends.begin(), kBackends.end(),
                                    [&](const Backend& b) { return b.name == name; });
    return entry == kBackends.end() ? nullptr : &*entry;
}

// The API asked for: apiName, else the environment's; empty when neither names one.
std::string chosenApi(std::string_view apiName, bool& fromEnvironment) {
    fromEnvironment = false;
    if (!apiName.empty()) return std::string(apiName);
    const char* named = std::getenv(kMidiApiVariable);
    if (named == nullptr) return {};
    fromEnvironment = true;
    return named;
}

}  // namespace

bool mayStartMidiSystem(std::string_view apiName, std::string_view system) {
    bool fromEnvironment = false;
    const std::string chosen = chosenApi(apiName, fromEnvironment);
    if (!chosen.empty()) {
        const Backend* backend = findBackend(chosen);
        return backend != nullptr && backend->system == system;
    }
    return built(system) &&
           std::find(kPlatformOrder.begin(), kPlatformOrder.end(), system) != kPlatformOrder.end();
}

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
        if (built(platform)) names.emplace_back(findBackend(platform)->system);
    return names;
}

// The chosen API (apiName, else the environment), or the platform's in turn; none is
// a System with the stand-in service and why each API tried did not start.
template <typename System, typename Start>
System openSystem(std::string_view apiName, Start startBackend, System none) {
    bool fromEnvironment = false;
    const std::string chosen = chosenApi(apiName, fromEnvironment);
    const MidiCode unknown = fromEnvironment ? MidiCode::UnknownApiInEnvironment : MidiCode::UnknownApiAsked;
    if (!chosen.empty()) {
        const Backend* backend = findBackend(chosen);
        if (backend == nullptr) return notStarted<System>(chosen, MidiStatus::failure(unknown));
        return startBackend(*backend);
    }
    bool tried = false;
    for (std::string_view name : kPlatformOrder) {
        if (!built(name)) continue;
        tried = true;
        System started = startBackend(*findBackend(name));
        if (started.service) return started;
        for (SystemFailure& failure : started.failures) none.failures.push_back(std::move(failure));
    }
    none.code = tried ? MidiCode::NoSystemStarted : MidiCode::NoSystemBuilt;
    return none;
}

SystemOutput openSystemOutput(std::string_view apiName) {
    return openSystem(apiName, start, SystemOutput{noOutputService(), {}, MidiCode::Ok, {}});
}

SystemInput openSystemInput(std::string_view apiName) {
    return openSystem(apiName, startInput, SystemInput{noInputService(), {}, MidiCode::Ok, {}});
}

std::unique_ptr<OutputService> noOutputService() {
    return std::make_unique<NoOutputService>();
}

std::unique_ptr<InputService> noInputService() {
    return std::make_unique<NoInputService>();
}

}  // namespace voxtrail
