// The port logic against the recording output service: what is opened and closed
// when, and what goes out.
#include "MidiPort.h"
#include "RecordingOutputService.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace voxtrail {
namespace {

using Kind = RecordingOutputService::Event::Kind;
using Outcome = PortSelection::Outcome;

// Device 3 does not open; device 2 refuses every message after its first.
const std::vector<std::string> kDevices{"Synth A", "Interface B", "Thru C", "Busy D"};

struct Step {
    enum What { Select, Close, Send } what;
    int position = 0;
};

struct DeviceEvent {
    Kind kind;
    int device;
    friend bool operator==(const DeviceEvent&, const DeviceEvent&) = default;
};

std::ostream& operator<<(std::ostream& out, const DeviceEvent& e) {
    static const char* const names[] = {"Opened", "OpenFailed", "Closed", "Sent", "Refused"};
    return out << names[static_cast<int>(e.kind)] << ' ' << e.device;
}

struct PortCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<DeviceEvent> events;
    Outcome lastSelection;  // of the last Select step
    int currentDevice;
    int openDevice;
    bool open;
    int notAccepted;
};

const ParameterChange kMessage{0x01, 0x11, 0x41};

// clang-format off
const PortCase kPortCases[] = {
    {"first pick opens without closing",
     {{Step::Select, 2}},
     {{Kind::Opened, 2}}, Outcome::Opened, 2, 2, true, 0},
    {"picking the open device reopens it",
     {{Step::Select, 1}, {Step::Select, 1}},
     {{Kind::Opened, 1}, {Kind::Closed, 1}, {Kind::Opened, 1}}, Outcome::Opened, 1, 1, true, 0},
    {"the old device is closed before the new one opens",
     {{Step::Select, 1}, {Step::Select, 0}},
     {{Kind::Opened, 1}, {Kind::Closed, 1}, {Kind::Opened, 0}}, Outcome::Opened, 0, 0, true, 0},
    {"close without a pick closes nothing",
     {{Step::Close}},
     {}, Outcome::NotSelected, 0, 0, false, 0},
    {"close after a pick",
     {{Step::Select, 2}, {Step::Close}, {Step::Send}},
     {{Kind::Opened, 2}, {Kind::Closed, 2}}, Outcome::Opened, 2, 2, false, 1},
    {"nothing picked leaves the open device",
     {{Step::Select, 1}, {Step::Select, -1}, {Step::Send}},
     {{Kind::Opened, 1}, {Kind::Sent, 1}}, Outcome::NotSelected, 1, 1, true, 0},
    {"a position past the table leaves the open device",
     {{Step::Select, 1}, {Step::Select, 4}, {Step::Select, 99}, {Step::Select, -2}, {Step::Send}},
     {{Kind::Opened, 1}, {Kind::Sent, 1}}, Outcome::NotSelected, 1, 1, true, 0},
    {"a send before any pick is dropped",
     {{Step::Send}, {Step::Send}},
     {}, Outcome::NotSelected, 0, 0, false, 2},
    {"a device that fails to open is selected but not open",
     {{Step::Select, 0}, {Step::Select, 3}, {Step::Send}},
     {{Kind::Opened, 0}, {Kind::Closed, 0}, {Kind::OpenFailed, 3}}, Outcome::OpenFailed, 3, 3, false, 1},
    {"refused messages are counted",
     {{Step::Select, 2}, {Step::Send}, {Step::Send}, {Step::Send}},
     {{Kind::Opened, 2}, {Kind::Sent, 2}, {Kind::Refused, 2}, {Kind::Refused, 2}}, Outcome::Opened, 2, 2, true, 2},
};
// clang-format on

TEST(MidiPort, SelectCloseAndSend) {
    for (const PortCase& c : kPortCases) {
        SCOPED_TRACE(c.name);
        RecordingOutputService service(kDevices);
        service.failOpen(3, "device busy");
        service.refuseMessages(2, "port gone", 1);
        MidiPort port(service);
        port.listOutputPorts();

        Outcome last = Outcome::NotSelected;
        for (const Step& step : c.steps) {
            switch (step.what) {
                case Step::Select: last = port.selectPort(step.position).outcome; break;
                case Step::Close: port.closePort(); break;
                case Step::Send: port.sendParameter(kMessage); break;
            }
        }

        std::vector<DeviceEvent> events;
        for (const auto& e : service.events()) events.push_back({e.kind, e.device});
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(last, c.lastSelection);
        EXPECT_EQ(port.currentDevice(), c.currentDevice);
        EXPECT_EQ(port.openDevice(), c.openDevice);
        EXPECT_EQ(port.isOpen(), c.open);
        EXPECT_EQ(port.messagesNotAccepted(), c.notAccepted);
        EXPECT_EQ(port.firstSendError().empty(), c.notAccepted == 0);
    }
}

TEST(MidiPort, ListsDevicesInOrder) {
    RecordingOutputService service(kDevices);
    MidiPort port(service);
    EXPECT_EQ(port.listOutputPorts(), kDevices);
    EXPECT_FALSE(port.noDevices());
    EXPECT_EQ(port.deviceCount(), 4);
    for (int p = 0; p < 4; ++p) EXPECT_FALSE(port.isEntryOpen(p));
}

TEST(MidiPort, NoDevicesMeansNoSoundCard) {
    RecordingOutputService service;
    MidiPort port(service);
    EXPECT_TRUE(port.listOutputPorts().empty());
    EXPECT_TRUE(port.noDevices());
    EXPECT_EQ(MidiPort::kNoSoundCard, "No sound card detected");
    EXPECT_EQ(port.selectPort(0).outcome, Outcome::NotSelected);
    EXPECT_TRUE(service.events().empty());
}

TEST(MidiPort, OpenFailureCarriesTheReason) {
    RecordingOutputService service(kDevices);
    service.failOpen(0, "device busy");
    MidiPort port(service);
    port.listOutputPorts();
    const PortSelection selection = port.selectPort(0);
    EXPECT_EQ(selection.outcome, Outcome::OpenFailed);
    EXPECT_EQ(selection.error, "device busy");
}

TEST(MidiPort, SendsTheBytesAsGiven) {
    struct BytesCase {
        ParameterChange message;
        std::vector<std::uint8_t> bytes;
    };
    const BytesCase cases[] = {
        {{0x01, 0x11, 0x41}, {0xF0, 0x43, 0x10, 0x01, 0x11, 0x41, 0xF7}},
        {{0x00, 0x7F, 0x63}, {0xF0, 0x43, 0x10, 0x00, 0x7F, 0x63, 0xF7}},
        // Values are masked before they get here; the port passes them through.
        {{0x00, 0x05, 0xC8}, {0xF0, 0x43, 0x10, 0x00, 0x05, 0xC8, 0xF7}},
    };
    RecordingOutputService service(kDevices);
    MidiPort port(service);
    port.listOutputPorts();
    ASSERT_TRUE(port.selectPort(0).opened());
    std::vector<std::vector<std::uint8_t>> expected;
    for (const BytesCase& c : cases) {
        port.sendParameter(c.message);
        expected.push_back(c.bytes);
    }
    EXPECT_EQ(service.sentMessages(), expected);
    EXPECT_EQ(port.messagesNotAccepted(), 0);
}

TEST(MidiPort, ResetClearsTheCountsAndRelistingClosesTheOpenDevice) {
    RecordingOutputService service(kDevices);
    MidiPort port(service);
    port.listOutputPorts();
    port.sendParameter(kMessage);
    EXPECT_EQ(port.messagesNotAccepted(), 1);
    port.resetSendCounts();
    EXPECT_EQ(port.messagesNotAccepted(), 0);
    EXPECT_TRUE(port.firstSendError().empty());

    ASSERT_TRUE(port.selectPort(2).opened());
    port.listOutputPorts();
    EXPECT_EQ(service.openConnections(), 0);
    EXPECT_EQ(port.currentDevice(), 0);
    EXPECT_EQ(port.openDevice(), 0);
}

TEST(MidiPort, DestructionClosesTheOpenDevice) {
    RecordingOutputService service(kDevices);
    {
        MidiPort port(service);
        port.listOutputPorts();
        ASSERT_TRUE(port.selectPort(1).opened());
        ASSERT_TRUE(port.selectPort(2).opened());
    }
    EXPECT_EQ(service.openConnections(), 0);
}

}  // namespace
}  // namespace voxtrail
