// RtMidi behind the InputService interface. Errors become return values, as in the
// output adapter; a port is opened by its listed name, looked up afresh.
#include "RtMidiInputService.h"

#include "MidiApis.h"
#include "RtMidiSupport.h"

#include <RtMidi.h>

#include <chrono>
#include <utility>
#include <vector>

namespace voxtrail {
namespace {

using namespace std::chrono_literals;
using rtmidi::ErrorCapture;

// RtMidi's own queue is bypassed by the callback; this only bounds what it may hold.
constexpr unsigned kQueueLimit = 1024;
// Each look for the port enumerates every port: not on every question.
constexpr auto kPortCheckInterval = 1s;

// One RtMidi client together with the errors it reports. The service keeps one that opens no port
// and is used just for listing, and each connection owns another that receives. Its in pointer is
// null when the client could not be made, with the reason in error, so in must be checked before
// portNames() or findPort() is called.
struct Input {
    std::unique_ptr<RtMidiIn> in;
    std::unique_ptr<ErrorCapture> errors = std::make_unique<ErrorCapture>();
    std::string error;

    explicit Input(RtMidi::Api api) {
        try {
            in = std::make_unique<RtMidiIn>(api, std::string(kMidiClientName), kQueueLimit);
            // From here on RtMidi hands its errors to this callback instead of throwing them, so a
            // call that returns normally may still have failed.
            in->setErrorCallback(&ErrorCapture::callback, errors.get());
        } catch (const RtMidiError& e) {
            in.reset();
            error = e.getMessage();
        }
    }

    // A name's index is its RtMidi port number, which findPort() relies on. An exception partway
    // ends the listing with the names gathered so far, possibly none.
    std::vector<std::string> portNames() {
        std::vector<std::string> names;
        try {
            const unsigned count = in->getPortCount();
            for (unsigned port = 0; port < count; ++port) names.push_back(in->getPortName(port));
        } catch (const RtMidiError&) {
        }
        return names;
    }
    // The first match wins: with ports A, B, B, a search for B gives 1. Gives -1 when no port has
    // the name.
    int findPort(const std::string& name) {
        const std::vector<std::string> names = portNames();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return static_cast<int>(i);
        return -1;
    }
};

class RtMidiInputConnection : public InputConnection {
public:
    RtMidiInputConnection(std::unique_ptr<Input> input, std::shared_ptr<Input> lister,
                          std::string portName, InputCallback callback)
        : m_input(std::move(input)),
          m_lister(std::move(lister)),
          m_portName(std::move(portName)),
          m_callback(std::move(callback)) {}

    ~RtMidiInputConnection() override {
        // Closing stops RtMidi's input thread, so no callback runs after it.
        try {
            // This runs while m_callback still exists, since members are destroyed after the
            // destructor body. Exceptions stop here because one leaving a destructor would end the
            // program.
            m_input->in->closePort();
            m_input->in->cancelCallback();
        } catch (const RtMidiError&) {
        }
    }

    //! Ok when the port receives, else why not.
    MidiStatus start(int position) {
        try {
            // RtMidi drops SysEx, timing and active sensing messages by default; these flags let
            // all three through.
            m_input->in->ignoreTypes(false, false, false);
            // Set before the port opens, so the first message already finds the callback. RtMidi
            // keeps the raw this pointer, so the connection must stay at its address.
            m_input->in->setCallback(&RtMidiInputConnection::onMessage, this);
            m_input->in->openPort(static_cast<unsigned>(position), "in");
        } catch (const RtMidiError& e) {
            return MidiStatus::failure(MidiCode::OpenRefused, e.getMessage());
        }
        // Covers failures that came through the error callback and so threw nothing.
        if (m_input->errors->failed || !m_input->in->isPortOpen())
            return m_input->errors->said
                       ? MidiStatus::failure(MidiCode::OpenRefused, m_input->errors->text)
                       : MidiStatus::failure(MidiCode::OpenRefusedSilently);
        return MidiStatus::success();
    }

    // Captured errors are looked at on every call, the port list at most once per
    // kPortCheckInterval: after a look at 0 s, a call at 0.4 s skips it and one at 1 s repeats it.
    MidiStatus health() override {
        if (m_input->errors->failed)
            return MidiStatus::failure(MidiCode::SystemMessage, m_input->errors->text);
        const auto now = std::chrono::steady_clock::now();
        if (now - m_portCheckedAt >= kPortCheckInterval) {
            m_portCheckedAt = now;
            if (m_lister->findPort(m_portName) < 0)
                return MidiStatus::failure(MidiCode::PortGone, m_portName);
        }
        return MidiStatus::success();
    }

private:
    // Runs on RtMidi's input thread. RtMidi's delta time is ignored; the message is stamped with
    // the time read here.
    static void onMessage(double, std::vector<unsigned char>* message, void* self) {
        if (message == nullptr || message->empty()) return;
        static_cast<RtMidiInputConnection*>(self)->m_callback(*message, steadyInputTime());
    }

    std::unique_ptr<Input> m_input;
    std::shared_ptr<Input> m_lister;
    std::string m_portName;
    InputCallback m_callback;
    // Counts from construction, so the first look comes an interval later; open() has just found
    // the port.
    std::chrono::steady_clock::time_point m_portCheckedAt = std::chrono::steady_clock::now();
};

// Device numbers index the names of the last deviceCount(), so they hold until the next one, and
// before the first there are none.
class RtMidiInputService : public InputService {
public:
    RtMidiInputService(RtMidi::Api api, std::shared_ptr<Input> lister)
        : m_api(api), m_lister(std::move(lister)) {}

    int deviceCount() override {
        m_names = m_lister->portNames();
        return static_cast<int>(m_names.size());
    }
    std::string deviceName(int device) override {
        if (device < 0 || device >= static_cast<int>(m_names.size())) return {};
        return m_names[static_cast<std::size_t>(device)];
    }

    // Turns the number into a name, then finds that name in the new client's own listing. If
    // device 2 was listed and a port ahead of it has since gone, it is opened at position 1.
    OpenedInput open(int device, InputCallback callback) override {
        const std::string name = deviceName(device);
        if (name.empty())
            return {nullptr, MidiStatus::failure(MidiCode::NoSuchInput, std::to_string(device))};
        auto input = std::make_unique<Input>(m_api);
        if (!input->in) return {nullptr, MidiStatus::failure(MidiCode::OpenRefused, input->error)};
        const int position = input->findPort(name);
        if (position < 0) return {nullptr, MidiStatus::failure(MidiCode::NotListed, name)};
        auto connection = std::make_unique<RtMidiInputConnection>(std::move(input), m_lister, name,
                                                                  std::move(callback));
        // On failure the connection is destroyed on return, which closes whatever start() had
        // opened.
        if (MidiStatus why = connection->start(position); !why) return {nullptr, std::move(why)};
        return {std::move(connection), {}};
    }

private:
    RtMidi::Api m_api;
    std::shared_ptr<Input> m_lister;
    std::vector<std::string> m_names;  // of the last count
};

}  // namespace

RtMidiInputStart startRtMidiInput(std::string_view apiName) {
    const std::optional<RtMidi::Api> api = rtmidi::apiNamed(apiName);
    if (!api) return {nullptr, MidiStatus::failure(MidiCode::UnknownToRtMidi)};
    if (MidiStatus why = rtmidi::whyUnavailable(*api); !why) return {nullptr, std::move(why)};
    // Shared because each connection also looks for its port through it and may outlive the
    // service.
    auto lister = std::make_shared<Input>(*api);
    if (!lister->in) return {nullptr, MidiStatus::failure(MidiCode::ClientFailed, lister->error)};
    return {std::make_unique<RtMidiInputService>(*api, std::move(lister)), {}};
}

}  // namespace voxtrail
