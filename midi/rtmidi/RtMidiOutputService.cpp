// RtMidi behind the OutputService interface. RtMidi reports problems by throwing, by
// an error callback or by printing to stderr; here all of them become return values.
// A device is opened by its listed name, looked up in a fresh enumeration, so that a
// device plugged in or out since the listing cannot make another one open.
#include "RtMidiOutputService.h"

#include "MidiApis.h"
#include "RtMidiSupport.h"

#include <RtMidi.h>

#include <algorithm>
#include <utility>

namespace voxtrail {
namespace {

using rtmidi::ErrorCapture;

// An RtMidiOut whose errors land in an ErrorCapture; null with error set when it
// cannot be created.
struct Output {
    std::unique_ptr<RtMidiOut> out;
    std::unique_ptr<ErrorCapture> errors = std::make_unique<ErrorCapture>();
    std::string error;

    explicit Output(RtMidi::Api api) {
        try {
            out = std::make_unique<RtMidiOut>(api, std::string(kMidiClientName));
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
        if (m_output->findPort(m_portName) < 0)
            return MidiStatus::failure(MidiCode::PortGone, m_portName);
        return MidiStatus::success();
    }

    MidiStatus sendMessage(std::span<const std::uint8_t> message) override {
        m_output->errors->clear();
        try {
            m_output->out->sendMessage(message.data(), message.size());
        } catch (const RtMidiError& e) {
            return MidiStatus::failure(MidiCode::SystemMessage, e.getMessage());
        }
        if (m_output->errors->said)
            return MidiStatus::failure(MidiCode::SystemMessage, m_output->errors->text);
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
        if (name.empty())
            return {nullptr, MidiStatus::failure(MidiCode::NoSuchOutput, std::to_string(device))};
        const int position = m_lister->findPort(name);
        if (position < 0) return {nullptr, MidiStatus::failure(MidiCode::NotListed, name)};
        // The listing client opens the port itself while it is free: every JACK client
        // costs a wake-up per period for as long as it lives.
        std::shared_ptr<Output> output = m_lister;
        if (m_lister.use_count() > 2) {  // lent to a connection still open
            output = std::make_shared<Output>(m_api);
            if (!output->out)
                return {nullptr, MidiStatus::failure(MidiCode::ClientFailed, output->error)};
        }
        output->errors->clear();
        try {
            output->out->openPort(static_cast<unsigned>(position), "out");
        } catch (const RtMidiError& e) {
            return {nullptr, MidiStatus::failure(MidiCode::OpenRefused, e.getMessage())};
        }
        if (output->errors->failed || !output->out->isPortOpen()) {
            return {nullptr, output->errors->said
                                 ? MidiStatus::failure(MidiCode::OpenRefused, output->errors->text)
                                 : MidiStatus::failure(MidiCode::OpenRefusedSilently)};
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
    const std::optional<RtMidi::Api> chosen = rtmidi::apiNamed(apiName);
    if (!chosen) return {nullptr, MidiStatus::failure(MidiCode::UnknownToRtMidi)};
    const RtMidi::Api api = *chosen;
    if (MidiStatus why = rtmidi::whyUnavailable(api); !why) return {nullptr, std::move(why)};
    auto lister = std::make_shared<Output>(api);
    if (!lister->out) return {nullptr, MidiStatus::failure(MidiCode::ClientFailed, lister->error)};
    return {std::make_unique<RtMidiOutputService>(api, std::move(lister)), {}};
}

}  // namespace voxtrail
