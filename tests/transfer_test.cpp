// The one send that the window and the command line share, with a fake clock and the
// recording output: what goes out when, how each kind of ending is reported, and what
// becomes of the report and the labels.
#include "MidiPort.h"
#include "RecordingOutputService.h"
#include "VoiceFixtures.h"
#include "VoiceReport.h"
#include "VoiceSend.h"

#include <gtest/gtest.h>

#include <optional>

namespace voxtrail {
namespace {

using namespace std::chrono_literals;
using Result = TransferOutcome::Result;
using ReportFate = SendOutcome::Report;

// Time that moves only when the send sleeps; starts 0.4 s into a second.
class FakeSendClock : public SendClock {
public:
    TimePoint time{std::chrono::milliseconds(1'000'400)};
    int sleeps = 0;
    std::function<void()> duringSleep;

    TimePoint now() override { return time; }
    void sleepUntil(TimePoint moment) override {
        ++sleeps;
        if (duringSleep) duringSleep();
        time = std::max(time, moment);
    }
    double seconds() const {
        return std::chrono::duration<double>(time.time_since_epoch()).count();
    }
};

class MemoryTarget : public ReportTarget {
public:
    std::optional<std::string> written;
    WriteResult failWith;  // Ok: the report is taken
    WriteResult commit(std::string_view text) override {
        if (!failWith.ok()) return failWith;
        written = std::string(text);
        return {};
    }
};

PackedVoice voice() {
    return test::workedVoice();
}

// The report and labels a sequence leaves when it ends before message stopAt + 1.
std::string reportAfterSequence(VoiceSender& sender, const PackedVoice& v, int stopAt) {
    VoiceReport report;
    report.header("bank.syx", 1);
    (void)sender.walkVoice(v, &report, 1, stopAt >= 0 ? stopAt : kParameterCount);
    return report.text();
}

struct Fixture {
    FakeSendClock clock;
    RecordingOutputService service{{"Synth"}, [this] { return clock.seconds(); }};
    MidiPort port{service};
    MemoryTarget target;
    VoiceSender sender;
    VoiceReport report;

    Fixture() {
        (void)port.listOutputPorts();
        EXPECT_TRUE(port.selectPort(0).opened());
        report.header("bank.syx", 1);
    }
    SendOutcome send(const TransferEvents& events = {}, bool withPort = true) {
        return sendOneVoice(sender, voice(), &report, SendAs::Changes, 1,
                            withPort ? port.connection() : nullptr, clock, events, &target);
    }
    int sent() const { return static_cast<int>(service.sentMessages().size()); }
};

TEST(VoiceTransfer, PlanHoldsTheSequenceInBurstsWithTheirMarks) {
    VoiceSender sender;
    const SendPlan plan = planParameterChanges(sender, voice(), nullptr);
    struct Expected {
        const char* label;
        std::size_t messages;
        int mark;
    };
    const Expected expected[] = {{"OP1", 31, 3}, {"OP2", 21, 4}, {"OP3", 21, 5},  {"OP4", 21, 6},
                                 {"OP5", 21, 7}, {"OP6", 21, 8}, {"voice", 19, 9}};
    ASSERT_EQ(plan.bursts.size(), std::size(expected));
    for (std::size_t i = 0; i < plan.bursts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plan.bursts[i].label, expected[i].label);
        EXPECT_EQ(plan.bursts[i].messages.size(), expected[i].messages);
        EXPECT_EQ(plan.bursts[i].markAfter, expected[i].mark);
    }
    EXPECT_EQ(plan.messageCount(), kParameterCount);
}

TEST(VoiceTransfer, WholeSendGoesOutOnTheMarksAndWritesTheReport) {
    Fixture f;
    const SendOutcome outcome = f.send();
    EXPECT_EQ(outcome.result, Result::Sent);
    EXPECT_EQ(outcome.messagesAccepted, kParameterCount);
    EXPECT_EQ(outcome.report, ReportFate::Written);

    // The same bytes, in the same order, as the sequence produces.
    VoiceSender reference;
    const SendPlan plan = planParameterChanges(reference, voice(), nullptr);
    std::vector<MidiMessage> all;
    for (const Burst& b : plan.bursts) all.insert(all.end(), b.messages.begin(), b.messages.end());
    EXPECT_EQ(f.service.sentMessages(), all);
    VoiceSender labels;
    EXPECT_EQ(f.target.written, reportAfterSequence(labels, voice(), -1));

    // Bursts leave at once, then on whole seconds 3 .. 8 after the second the first one
    // left in; the send ends at 9, and the output was begun and finished once.
    std::vector<double> burstTimes;
    int begins = 0, finishes = 0;
    double finishedAt = 0, previous = -1;
    for (const auto& e : f.service.events()) {
        if (e.kind == RecordingOutputService::Event::Kind::Began) ++begins;
        if (e.kind == RecordingOutputService::Event::Kind::Finished)
            ++finishes, finishedAt = e.time;
        if (e.kind == RecordingOutputService::Event::Kind::Sent && e.time != previous)
            burstTimes.push_back(previous = e.time);
    }
    EXPECT_EQ(burstTimes, (std::vector<double>{1000.4, 1003, 1004, 1005, 1006, 1007, 1008}));
    EXPECT_EQ(finishedAt, 1009);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(finishes, 1);
}

// How a send ends, and what it does to an existing report.
struct EndingCase {
    const char* name;
    std::function<void(Fixture&, TransferEvents&)> arrange;
    bool withPort;
    Result result;
    int accepted;  // by the port
    int atPort;    // messages the port has seen as sent
    ReportFate report;
    const char* reason;
};

const EndingCase kEndings[] = {
    {"refused at message 40: stops there",
     [](Fixture& f, TransferEvents&) { f.service.refuseMessages(0, "device unplugged", 39); }, true,
     Result::PortFailed, 39, 39, ReportFate::LeftAlone, "device unplugged"},
    {"refused at the first message",
     [](Fixture& f, TransferEvents&) { f.service.refuseMessages(0, "busy", 0); }, true,
     Result::PortFailed, 0, 0, ReportFate::LeftAlone, "busy"},
    {"stopped after message 60, mid-burst",
     [](Fixture& f, TransferEvents& e) { e.stopRequested = [&f] { return f.sent() >= 60; }; }, true,
     Result::Stopped, 60, 60, ReportFate::LeftAlone, ""},
    {"stopped during the wait after the first burst",
     [](Fixture& f, TransferEvents& e) {
         auto asked = std::make_shared<bool>(false);
         f.clock.duringSleep = [asked] { *asked = true; };
         e.stopRequested = [asked] { return *asked; };
     },
     true, Result::Stopped, 31, 31, ReportFate::LeftAlone, ""},
    {"port lost between bursts",
     [](Fixture& f, TransferEvents&) { f.service.failHealth(0, "the server has shut down", 52); },
     true, Result::PortFailed, 52, 52, ReportFate::LeftAlone, "the server has shut down"},
    {"last burst lost on the way out",
     [](Fixture& f, TransferEvents&) {
         f.service.loseOnFinish(0, "the server did not take all messages");
     },
     true, Result::PortFailed, 155, 155, ReportFate::LeftAlone,
     "the server did not take all messages"},
    {"no port: nothing sent, report written", [](Fixture&, TransferEvents&) {}, false,
     Result::NoPort, 0, 0, ReportFate::Written, ""},
    {"report cannot be written",
     [](Fixture& f, TransferEvents&) {
         f.target.failWith = {WriteCode::Failed, "No space left on device"};
     },
     true,
     Result::Sent, 155, 155, ReportFate::Failed, ""},
};

TEST(VoiceTransfer, EndingsAndTheReport) {
    for (const EndingCase& c : kEndings) {
        SCOPED_TRACE(c.name);
        Fixture f;
        TransferEvents events;
        c.arrange(f, events);
        const SendOutcome outcome = f.send(events, c.withPort);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.messagesAccepted, c.accepted);
        EXPECT_EQ(outcome.messageCount, kParameterCount);
        EXPECT_EQ(f.sent(), c.atPort);
        EXPECT_EQ(outcome.report, c.report);
        EXPECT_EQ(outcome.failure.detail, c.reason);
        EXPECT_EQ(f.target.written.has_value(), c.report == ReportFate::Written);
        if (c.report == ReportFate::Failed) {
            EXPECT_EQ(outcome.reportFailure.detail, "No space left on device");
        }
        if (!c.withPort) {
            EXPECT_EQ(f.clock.sleeps, 0) << "nothing to pace without a port";
        }
    }
}

TEST(VoiceTransfer, AStoppedSendLeavesTheLabelsWhereTheSequenceStopped) {
    // Labels carry over from send to send; a send that ends early must leave them as a
    // sequence stopped after the same message does, so the next report is the same.
    PackedVoice odd = voice();
    odd.bytes.fill(0x7F);  // codes without a text leave labels as they were
    for (const int stopAt : {0, 12, 31, 60, 154}) {
        SCOPED_TRACE(stopAt);
        Fixture f;
        (void)f.send();  // the worked voice sets every label
        TransferEvents events;
        events.stopRequested = [&f, stopAt] { return f.sent() >= kParameterCount + stopAt; };
        (void)sendOneVoice(f.sender, odd, nullptr, SendAs::Changes, 1, f.port.connection(), f.clock,
                           events);

        VoiceSender reference;
        (void)reportAfterSequence(reference, voice(), -1);
        (void)reportAfterSequence(reference, odd, stopAt);
        EXPECT_EQ(reportAfterSequence(f.sender, voice(), -1),
                  reportAfterSequence(reference, voice(), -1));
        EXPECT_EQ(reportAfterSequence(f.sender, odd, -1), reportAfterSequence(reference, odd, -1));
    }
}

TEST(VoiceTransfer, WaitsWatchTheOutputAndTheStopOften) {
    Fixture f;
    TransferEvents events;
    const SendOutcome outcome = f.send(events);
    ASSERT_EQ(outcome.result, Result::Sent);
    // About 8.6 s of waiting in steps of at most the watch interval.
    EXPECT_GE(f.clock.sleeps, 86);
}

// An output that takes time for some messages, as a slow driver or a full buffer does.
class SlowOutput : public OutputConnection {
public:
    SlowOutput(FakeSendClock& clock, std::function<std::chrono::milliseconds(int index)> cost)
        : m_clock(clock), m_cost(std::move(cost)) {}
    std::vector<double> sentAt;  // seconds, by message
    MidiStatus sendMessage(std::span<const std::uint8_t>) override {
        sentAt.push_back(m_clock.seconds());
        m_clock.time += m_cost(static_cast<int>(sentAt.size()));
        return MidiStatus::success();
    }

private:
    FakeSendClock& m_clock;
    std::function<std::chrono::milliseconds(int)> m_cost;
};

TEST(VoiceTransfer, BurstsKeepTheirMarksWhenOneIsSlow) {
    struct Case {
        const char* name;
        std::function<std::chrono::milliseconds(int index)> cost;  // message 1..155
        std::vector<double> burstStarts;                           // OP1 .. voice
        double endsAt;
    };
    const Case cases[] = {
        {"every message at once",
         [](int) { return 0ms; },
         {1000.4, 1003, 1004, 1005, 1006, 1007, 1008},
         1009},
        // OP2's 21 messages take 2.1 s, past the OP3 and OP4 marks: those go at once, OP5
        // is back on its own mark.
        {"a slow OP2 shortens the next waits only",
         [](int index) { return index >= 32 && index <= 52 ? 100ms : 0ms; },
         {1000.4, 1003, 1005.1, 1005.1, 1006, 1007, 1008},
         1009},
        // OP1 ends in the next second: the marks count from that one.
        {"a slow OP1 moves the origin",
         [](int index) { return index <= 31 ? 30ms : 0ms; },
         {1000.4, 1004, 1005, 1006, 1007, 1008, 1009},
         1010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSendClock clock;
        SlowOutput output(clock, c.cost);
        VoiceSender sender;
        const SendPlan plan = planParameterChanges(sender, voice(), nullptr);
        const TransferOutcome outcome = transferPlan(plan, &output, clock, {});
        ASSERT_EQ(outcome.result, Result::Sent);
        std::vector<double> starts;
        std::size_t first = 0;
        for (const Burst& burst : plan.bursts) {
            starts.push_back(output.sentAt.at(first));
            first += burst.messages.size();
        }
        ASSERT_EQ(starts.size(), c.burstStarts.size());
        for (std::size_t i = 0; i < starts.size(); ++i)
            EXPECT_NEAR(starts[i], c.burstStarts[i], 1e-6) << i;
        EXPECT_NEAR(clock.seconds(), c.endsAt, 1e-6);
    }
}

}  // namespace
}  // namespace voxtrail
