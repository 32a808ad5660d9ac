// RtMidi behind the OutputService interface. RtMidi reports problems by throwing, by
// an error callback or by printing to stderr; here all of them become return values.
#include "RtMidiOutputService.h"

#include <RtMidi.h>

#include <algorithm>
#include <array>
#include <utility>

#ifdef VOXTRAIL_PROBE_ALSA
#include <alsa/asoundlib.h>
#endif
#ifdef VOXTRAIL_DIRECT_JACK
#include "JackOutput.h"
#endif

namespace voxtrail {
namespace {

constexpr std::string_view kClientName = "Voxtrail";

struct ApiName {
    std::string_view name;
    RtMidi::Api api;
};

// The first name of each API is the one reported back.
constexpr std::array kApiNames{
    ApiName{"alsa", RtMidi::LINUX_ALSA},  ApiName{"jack", RtMidi::UNIX_JACK},
    ApiName{"winmm", RtMidi::WINDOWS_MM}, ApiName{"windows_mm", RtMidi::WINDOWS_MM},
    ApiName{"core", RtMidi::MACOSX_CORE}, ApiName{"macosx_core", RtMidi::MACOSX_CORE},
};

std::string nameOf(RtMidi::Api api) {
    for (const ApiName& entry : kApiNames)
        if (entry.api == api) return std::string(entry.name);
    return RtMidi::getApiName(api);
}

// The order in which APIs are tried when none is forced.
std::vector<RtMidi::Api> platformApis() {
#if defined(__linux__)
    // RtMidi's default gives up when ALSA has no sequencer instead of trying JACK.
    return {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK};
#elif defined(_WIN32)
    return {RtMidi::WINDOWS_MM};
#elif defined(__APPLE__)
    return {RtMidi::MACOSX_CORE};
#else
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return apis;
#endif
}

bool compiledIn(RtMidi::Api api) {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

#ifdef VOXTRAIL_PROBE_ALSA
void silentAlsaError(const char*, int, const char*, int, const char*, ...) {}
#endif

// Whether api can start, asked of the library underneath so that RtMidi never gets
// to print its complaint. Empty when it can.
std::string probe(RtMidi::Api api) {
#ifdef VOXTRAIL_PROBE_ALSA
    if (api == RtMidi::LINUX_ALSA) {
        snd_lib_error_set_handler(silentAlsaError);
        snd_seq_t* seq = nullptr;
        const int rc = snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0);
        if (rc < 0) return std::string("the ALSA sequencer could not be opened: ") + snd_strerror(rc);
        snd_seq_close(seq);
    }
#endif
    (void)api;
    return {};
}

// Collects what RtMidi reports through its error callback while a call runs.
struct ErrorCapture {
    std::string text;
    bool failed = false;

    void clear() {
        text.clear();
        failed = false;
    }
    static void callback(RtMidiError::Type type, const std::string& message, void* self) {
        auto* capture = static_cast<ErrorCapture*>(self);
        if (!capture->failed) capture->text = message;
        if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING) capture->failed = true;
    }
};

// An RtMidiOut whose errors land in an ErrorCapture; null with error set when it
// cannot be created.
struct Output {
    std::unique_ptr<RtMidiOut> out;
    std::unique_ptr<ErrorCapture> errors = std::make_unique<ErrorCapture>();
    std::string error;

    explicit Output(RtMidi::Api api) {
        try {
            out = std::make_unique<RtMidiOut>(api, std::string(kClientName));
            out->setErrorCallback(&ErrorCapture::callback, errors.get());
        } catch (const RtMidiError& e) {
            out.reset();
            error = e.getMessage();
        }
    }

    int portCount() {
        try {
            return static_cast<int>(out->getPortCount());
        } catch (const RtMidiError&) {
            return 0;
        }
    }
    std::string portName(int port) {
        if (port < 0 || port >= portCount()) return {};
        try {
            return out->getPortName(static_cast<unsigned>(port));
        } catch (const RtMidiError&) {
            return {};
        }
    }
    bool hasPort(const std::string& name) {
        const int count = portCount();
        for (int port = 0; port < count; ++port)
            if (portName(port) == name) return true;
        return false;
    }
};

class RtMidiConnection : public OutputConnection {
public:
    RtMidiConnection(std::shared_ptr<Output> output, std::string portName)
        : m_output(std::move(output)), m_portName(std::move(portName)) {}

    ~RtMidiConnection() override {
        try {
            m_output->out->closePort();
        } catch (const RtMidiError&) {
        }
    }

    MidiStatus sendMessage(std::span<const std::uint8_t> message) override {
        // Some APIs take messages for a port that has gone without a word.
        if (!m_output->hasPort(m_portName)) return MidiStatus::failure("the port " + m_portName + " is gone");
        m_output->errors->clear();
        try {
            m_output->out->sendMessage(message.data(), message.size());
        } catch (const RtMidiError& e) {
            return MidiStatus::failure(e.getMessage());
        }
        if (!m_output->errors->text.empty()) return MidiStatus::failure(m_output->errors->text);
        return MidiStatus::success();
    }

private:
    std::shared_ptr<Output> m_output;
    std::string m_portName;
};

class RtMidiOutputService : public OutputService {
public:
    RtMidiOutputService(RtMidi::Api api, std::shared_ptr<Output> lister)
        : m_api(api), m_lister(std::move(lister)) {}

    int deviceCount() override { return m_lister->portCount(); }
    std::string deviceName(int device) override { return m_lister->portName(device); }

    OpenedOutput open(int device) override {
        const std::string name = deviceName(device);
        if (name.empty()) return {nullptr, "there is no MIDI output device " + std::to_string(device)};
        // The listing client opens the port itself while it is free: every JACK client
        // costs a wake-up per period for as long as it lives.
        std::shared_ptr<Output> output = m_lister;
        if (m_lister.use_count() > 2) {  // lent to a connection still open
            output = std::make_shared<Output>(m_api);
            if (!output->out) return {nullptr, output->error};
        }
        output->errors->clear();
        try {
            output->out->openPort(static_cast<unsigned>(device), "out");
        } catch (const RtMidiError& e) {
            return {nullptr, "could not open " + name + ": " + e.getMessage()};
        }
        if (output->errors->failed || !output->out->isPortOpen()) {
            const std::string why = output->errors->text.empty() ? "refused" : output->errors->text;
            return {nullptr, "could not open " + name + ": " + why};
        }
        return {std::make_unique<RtMidiConnection>(std::move(output), name), {}};
    }

private:
    RtMidi::Api m_api;
    std::shared_ptr<Output> m_lister;
};

// Stands in when no API starts: a system without MIDI output devices.
class NoOutputService : public OutputService {
public:
    int deviceCount() override { return 0; }
    std::string deviceName(int) override { return {}; }
    OpenedOutput open(int) override { return {nullptr, "no MIDI output is available"}; }
};

// Starts api; on failure service is null and error says why.
SystemOutput start(RtMidi::Api api) {
#ifdef VOXTRAIL_DIRECT_JACK
    if (api == RtMidi::UNIX_JACK) {
        JackOutputStart jack = startJackOutput(kClientName);
        if (!jack.service) return {nullptr, {}, std::move(jack.error)};
        return {std::move(jack.service), nameOf(api), {}};
    }
#endif
    if (!compiledIn(api)) return {nullptr, {}, "the MIDI API " + nameOf(api) + " is not available in this build"};
    if (std::string why = probe(api); !why.empty()) return {nullptr, {}, std::move(why)};
    auto lister = std::make_shared<Output>(api);
    if (!lister->out) return {nullptr, {}, nameOf(api) + ": " + lister->error};
    return {std::make_unique<RtMidiOutputService>(api, std::move(lister)), nameOf(api), {}};
}

}  // namespace

std::vector<std::string> midiApiNames() {
    std::vector<std::string> names;
    for (const ApiName& entry : kApiNames) names.emplace_back(entry.name);
    return names;
}

SystemOutput openSystemOutput(std::string_view apiName) {
    if (!apiName.empty()) {
        const auto entry = std::find_if(kApiNames.begin(), kApiNames.end(),
                                        [&](const ApiName& e) { return e.name == apiName; });
        if (entry == kApiNames.end()) return {nullptr, {}, "unknown MIDI API " + std::string(apiName)};
        return start(entry->api);
    }
    std::string errors;
    for (RtMidi::Api api : platformApis()) {
        SystemOutput started = start(api);
        if (started.service) return started;
        errors += (errors.empty() ? "" : "; ") + started.error;
    }
    return {std::make_unique<NoOutputService>(), {}, errors};
}

}  // namespace voxtrail
