// The port logic against the recording output service: what is opened and closed
// when, and what goes out.
#include "MidiPort.h"
#include "MidiWords.h"
#include "RecordingOutputService.h"

#include <gtest/gtest.h>

#include <array>

#include <string>
#include <vector>

namespace voxtrail {
namespace {

using Kind = RecordingOutputService::Event::Kind;
using Outcome = PortSelection::Outcome;

// Device 3 does not open; device 2 refuses every message after its first.
const std::vector<std::string> kDevices{"Synth A", "Interface B", "Thru C", "Busy D"};

// One action of a scenario. Only Select reads position; Close and Send leave it at 0.
struct Step {
    enum What { Select, Close, Send } what;
    int position = 0;
};

// The part of a recorded event that the table compares. Message bytes and time are dropped, so an
// expected list needs only the kind and the device number, and the defaulted comparison lets whole
// vectors be checked at once.
struct DeviceEvent {
    Kind kind;
    int device;
    friend bool operator==(const DeviceEvent&, const DeviceEvent&) = default;
};

// Lets gtest print a readable list when the vectors differ. The kind's numeric value indexes the
// names, so their order and count have to follow the Kind enum.
std::ostream& operator<<(std::ostream& out, const DeviceEvent& e) {
    static const char* const names[] = {"Opened", "OpenFailed", "Closed", "Sent", "Refused"};
    return out << names[static_cast<int>(e.kind)] << ' ' << e.device;
}

// A scenario and the state expected after its last step. Each row runs against a new service and
// port, so rows do not depend on one another.
struct PortCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<DeviceEvent> events;
    Outcome lastSelection;  // of the last Select step
    int currentDevice;
    // Read this together with open: after Select 2 and Close it is still 2 while open is false.
    int openDevice;
    bool open;
    // Sends that found no connection plus sends the device refused. With device 2 and three sends,
    // the first goes out and two are refused, giving 2.
    int notAccepted;
};

// Any message will do: the port passes bytes on without reading them.
const std::array<std::uint8_t, 7> kMessage{0xF0, 0x43, 0x10, 0x01, 0x11, 0x41, 0xF7};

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
    {"a send before any pick finds no connection",
     {{Step::Send}, {Step::Send}},
     {}, Outcome::NotSelected, 0, 0, false, 2},
    {"a device that fails to open is selected but not open",
     {{Step::Select, 0}, {Step::Select, 3}, {Step::Send}},
     {{Kind::Opened, 0}, {Kind::Closed, 0}, {Kind::OpenFailed, 3}}, Outcome::OpenFailed, 3, 3, false, 1},
    {"refused messages carry the refusal",
     {{Step::Select, 2}, {Step::Send}, {Step::Send}, {Step::Send}},
     {{Kind::Opened, 2}, {Kind::Sent, 2}, {Kind::Refused, 2}, {Kind::Refused, 2}}, Outcome::Opened, 2, 2, true, 2},
};
// clang-format on

TEST(MidiPort, SelectCloseAndSend) {
    for (const PortCase& c : kPortCases) {
        SCOPED_TRACE(c.name);
        RecordingOutputService service(kDevices);
        service.failOpen(3, "device busy");
        // The 1 is how many messages device 2 takes before it starts refusing.
        service.refuseMessages(2, "port gone", 1);
        MidiPort port(service);
        // The positions in the steps refer to this list, so it is taken before the first step
        // runs.
        port.listOutputPorts();

        // A row without a Select step keeps this value, which is why such rows expect NotSelected.
        Outcome last = Outcome::NotSelected;
        int notAccepted = 0;
        const auto& bytes = kMessage;
        for (const Step& step : c.steps) {
            switch (step.what) {
                case Step::Select:
                    // Each Select overwrites the one before. In the row picking 1, 4, 99 and -2,
                    // the outcome checked is that of -2; the event list shows that 4 and 99 opened
                    // and closed nothing.
                    last = port.selectPort(step.position).outcome;
                    break;
                case Step::Close:
                    port.closePort();
                    break;
                case Step::Send:
                    // The connection is asked for again at each send, because a Select or Close in
                    // between may have ended the previous one.
                    if (OutputConnection* connection = port.connection(); connection == nullptr) {
                        ++notAccepted;
                    } else if (const MidiStatus status = connection->sendMessage(bytes); !status) {
                        // Device 2 is the only one set to refuse, so any failed send must carry
                        // its text.
                        EXPECT_EQ(status.detail, "port gone");
                        ++notAccepted;
                    }
                    break;
            }
        }

        std::vector<DeviceEvent> events;
        for (const auto& e : service.events()) events.push_back({e.kind, e.device});
        // Order counts as well as content: this is what proves that the old device closes before
        // the new one opens, and an extra event fails too.
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(last, c.lastSelection);
        EXPECT_EQ(port.currentDevice(), c.currentDevice);
        EXPECT_EQ(port.openDevice(), c.openDevice);
        EXPECT_EQ(port.isOpen(), c.open);
        EXPECT_EQ(notAccepted, c.notAccepted);
        EXPECT_EQ(port.connection() != nullptr, c.open);
    }
}

TEST(MidiPort, ListsDevicesInOrder) {
    RecordingOutputService service(kDevices);
    MidiPort port(service);
    EXPECT_EQ(port.listOutputPorts(), kDevices);
    EXPECT_FALSE(port.noDevices());
    EXPECT_EQ(port.deviceCount(), 4);
    // Listing alone opens nothing.
    for (int p = 0; p < 4; ++p) EXPECT_FALSE(port.isEntryOpen(p));
}

TEST(MidiPort, NoDevicesMeansNoSoundCard) {
    RecordingOutputService service;
    MidiPort port(service);
    EXPECT_TRUE(port.listOutputPorts().empty());
    EXPECT_TRUE(port.noDevices());
    EXPECT_EQ(kNoSoundCard, "No sound card detected");
    // Position 0 is refused when the list is empty, and the empty event list below shows that no
    // open was even tried.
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
    EXPECT_EQ(selection.failure.detail, "device busy");
}

// A full listing forgets the selection, unlike relistOutputPorts. Device 2 is picked so that the
// return to 0 can be seen.
TEST(MidiPort, ListingAgainClosesTheOpenDevice) {
    RecordingOutputService service(kDevices);
    MidiPort port(service);
    port.listOutputPorts();
    ASSERT_TRUE(port.selectPort(2).opened());
    port.listOutputPorts();
    EXPECT_EQ(service.openConnections(), 0);
    EXPECT_EQ(port.currentDevice(), 0);
    // The 0 here does not mean that device 0 is open; isOpen tells that.
    EXPECT_EQ(port.openDevice(), 0);
    EXPECT_FALSE(port.isOpen());
}

// The open device is followed by name: "Thru C" moves from position 2 to 3 when "New E" appears in
// front of it.
TEST(MidiPort, RelistingKeepsTheOpenDeviceByNameAtItsNewPosition) {
    struct RelistCase {
        const char* name;
        std::vector<std::string> after;
        bool open;
        // Compared only when open is true, so the 0 in the closed rows is never checked.
        int position;
    };
    // The last row puts another name at position 2, so a port that matched by position would
    // wrongly stay open.
    const RelistCase cases[] = {
        {"a device plugged in before it", {"New E", "Synth A", "Interface B", "Thru C"}, true, 3},
        {"unchanged", kDevices, true, 2},
        {"unplugged", {"Synth A", "Interface B"}, false, 0},
        {"another device at its old position", {"Synth A", "Interface B", "Other F"}, false, 0},
    };
    for (const RelistCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingOutputService service(kDevices);
        MidiPort port(service);
        port.listOutputPorts();
        ASSERT_TRUE(port.selectPort(2).opened());
        service.setDeviceNames(c.after);
        EXPECT_EQ(port.relistOutputPorts(), c.after);
        EXPECT_EQ(port.isOpen(), c.open);
        // Counted on the service's side, so a connection the port dropped without closing would
        // show up.
        EXPECT_EQ(service.openConnections(), c.open ? 1 : 0);
        if (c.open) {
            EXPECT_EQ(port.currentDevice(), c.position);
            EXPECT_EQ(port.currentName(), "Thru C");
        }
    }
}

// The names stay the same here, so matching by name alone would keep the device; the failed health
// is what closes it.
TEST(MidiPort, RelistingDropsAConnectionWhoseSystemFailed) {
    RecordingOutputService service(kDevices);
    MidiPort port(service);
    port.listOutputPorts();
    ASSERT_TRUE(port.selectPort(1).opened());
    service.failHealth(1, "server gone");
    port.relistOutputPorts();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(service.openConnections(), 0);
}

// The inner scope ends the port while the service still lives, so the count can be read
// afterwards. Two devices are opened in turn, and neither may remain.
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
