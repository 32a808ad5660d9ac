// RtMidi behind the OutputService interface. RtMidi reports problems by throwing, by
// an error callback or by printing to stderr; here all of them become return values.
// A device is opened by its listed name, looked up in a fresh enumeration, so that a
// device plugged in or out since the listing cannot make another one open.
#include "RtMidiOutputService.h"

#include <RtMidi.h>

#include <algorithm>
#include <array>
#include <utility>

#ifdef VOXTRAIL_PROBE_ALSA
#include <alsa/asoundlib.h>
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
    //! The position of the port named name now, or -1.
    int findPort(const std::string& name) {
        const int count = portCount();
        for (int port = 0; port < count; ++port) {
            try {
                if (out->getPortName(static_cast<unsigned>(port)) == name) return port;
            } catch (const RtMidiError&) {
            }
        }
        return -1;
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

    // Some APIs take messages for a port that has gone without a word: look once per
    // burst, not per message (each look enumerates every port).
    MidiStatus startBurst() override {
        if (m_output->findPort(m_portName) < 0) return MidiStatus::failure("the port " + m_portName + " is gone");
        return MidiStatus::success();
    }

    MidiStatus sendMessage(std::span<const std::uint8_t> message) override {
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

    int deviceCount() override {
        const int count = m_lister->portCount();
        m_names.clear();
        for (int port = 0; port < count; ++port) m_names.push_back(m_lister->portName(port));
        return static_cast<int>(m_names.size());
    }
    std::string deviceName(int device) override {
        if (device < 0 || device >= static_cast<int>(m_names.size())) return {};
        return m_names[static_cast<std::size_t>(device)];
    }

    OpenedOutput open(int device) override {
        const std::string name = deviceName(device);
        if (name.empty()) return {nullptr, "there is no MIDI output device " + std::to_string(device)};
        const int position = m_lister->findPort(name);
        if (position < 0) return {nullptr, name + " is gone"};
        // The listing client opens the port itself while it is free: every JACK client
        // costs a wake-up per period for as long as it lives.
        std::shared_ptr<Output> output = m_lister;
        if (m_lister.use_count() > 2) {  // lent to a connection still open
            output = std::make_shared<Output>(m_api);
            if (!output->out) return {nullptr, output->error};
        }
        output->errors->clear();
        try {
            output->out->openPort(static_cast<unsigned>(position), "out");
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
    std::vector<std::string> m_names;  // of the last count
};

}  // namespace

RtMidiOutputStart startRtMidiOutput(std::string_view apiName) {
    const auto entry = std::find_if(kApiNames.begin(), kApiNames.end(),
                                    [&](const ApiName& e) { return e.name == apiName; });
    if (entry == kApiNames.end()) return {nullptr, "unknown MIDI API " + std::string(apiName)};
    const RtMidi::Api api = entry->api;
    if (!compiledIn(api)) return {nullptr, "the MIDI API " + nameOf(api) + " is not available in this build"};
    if (std::string why = probe(api); !why.empty()) return {nullptr, std::move(why)};
    auto lister = std::make_shared<Output>(api);
    if (!lister->out) return {nullptr, nameOf(api) + ": " + lister->error};
    return {std::make_unique<RtMidiOutputService>(api, std::move(lister)), {}};
}

}  // namespace voxtrail
