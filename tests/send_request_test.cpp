// Deciding a send from what the user asked, and the worker that runs one on its own
// thread: what is refused and why, what a ready send carries, and that a worker never
// leaves a send running behind it.
#include "BankFixtures.h"
#include "MidiPort.h"
#include "RecordingOutputService.h"
#include "SendRequest.h"
#include "SendWorker.h"
#include "TestFiles.h"
#include "VoiceDump.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>

namespace voxtrail {
namespace {

using Why = SendRefusal::Why;
using test::Bytes;

// Checks the path from a SendRequest to a running send. Files lays out a temporary folder of
// banks; prepareSend reads one of them and returns either a refusal or everything the send needs,
// and planOf turns a ready send into bursts without going back to the file. The worker test then
// starts such a send against a recording output service and a clock that stands still, which holds
// the send at its first wait. Tests that change the folder do so between listing, preparing and
// planning, as that order is what they are about.
struct Files {
    test::TempDir dir;
    Bytes sound =
        test::soundBank({test::voiceNamed("FIRST     "), test::voiceNamed("SECOND    ")}, 3);
    std::string path(const char* name) const { return (dir / name).string(); }
    Files() {
        test::writeBytes(dir / "sound.syx", sound);
        Bytes unsound = sound;
        // The checksum follows 6 header bytes and 4096 data bytes, hence index 4102. Flipping its
        // lowest bit leaves the voices intact and keeps the byte below 0x80, so the file still
        // reads as a bank but fails its check.
        unsound[4102] ^= 0x01;  // checksum
        test::writeBytes(dir / "unsound.syx", unsound);
        Bytes two = sound;
        two.insert(two.end(), sound.begin(), sound.end());
        test::writeBytes(dir / "two.syx", two);
        test::writeBytes(dir / "other.syx", Bytes{0xF0, 0x41, 0x10, 0x16, 0x12, 0x00, 0xF7});
    }
};

TEST(SendRequest, RefusesOrMakesReadyFromOneReading) {
    Files f;
    struct Case {
        const char* name;
        const char* file;
        int voice;
        SendAs as;
        bool force;
        const char* report;  // relative to the folder; "" none, "=" the bank itself
        std::optional<Why> refused;
        int messages;  // of a ready send
    };
    // Voices count from 1, so 32 is the last and 33 is refused; bank rows leave the voice at 0. An
    // unsound bank is refused only when it is sent as a bank, and force lifts just that: two banks
    // in one file and a file without DX7 voices stay refused with force set. A voice sent as
    // changes takes 155 messages, a dump of either kind one.
    const Case cases[] = {
        {"changes", "sound.syx", 2, SendAs::Changes, false, "", std::nullopt, 155},
        {"a voice dump", "sound.syx", 32, SendAs::Voice, false, "", std::nullopt, 1},
        {"a sound bank", "sound.syx", 0, SendAs::Bank, false, "", std::nullopt, 1},
        {"an unsound bank", "unsound.syx", 0, SendAs::Bank, false, "", Why::NotSound, 0},
        {"an unsound bank, forced", "unsound.syx", 0, SendAs::Bank, true, "", std::nullopt, 1},
        {"a voice of an unsound bank", "unsound.syx", 1, SendAs::Changes, false, "", std::nullopt,
         155},
        {"two banks as one", "two.syx", 0, SendAs::Bank, true, "", Why::NotOneBank, 0},
        {"another synthesizer's data", "other.syx", 0, SendAs::Bank, true, "", Why::NoDx7Voices, 0},
        {"a voice beyond the file", "sound.syx", 33, SendAs::Changes, false, "", Why::NoSuchVoice,
         0},
        {"a file that is not there", "missing.syx", 1, SendAs::Voice, false, "", Why::CannotOpen,
         0},
        {"a bank that is not there", "missing.syx", 0, SendAs::Bank, false, "", Why::CannotOpen, 0},
        {"the report is the bank", "sound.syx", 1, SendAs::Changes, false, "=",
         Why::ReportIsTheBank, 0},
        {"the report's folder is missing", "sound.syx", 1, SendAs::Changes, false,
         "no/such/report.txt", Why::ReportCannotOpen, 0},
        {"a report", "sound.syx", 1, SendAs::Voice, false, "report.txt", std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendRequest request;
        request.bankPath = f.path(c.file);
        request.voice = c.voice;
        request.as = c.as;
        request.channel = 3;
        request.force = c.force;
        if (std::string_view(c.report) == "=")
            request.reportPath = request.bankPath;
        else if (*c.report != '\0')
            request.reportPath = f.path(c.report);

        const PreparedSend send = prepareSend(request);
        // This has to stop the test on a mismatch, because the lines below read through the
        // refusal or build a plan on the strength of it.
        ASSERT_EQ(send.refusal.has_value(), c.refused.has_value());
        if (c.refused) {
            EXPECT_EQ(send.refusal->why, *c.refused);
            if (*c.refused == Why::NoSuchVoice) {
                EXPECT_EQ(send.refusal->voiceCount, 32);
            }
            if (*c.refused == Why::CannotOpen) {
                EXPECT_EQ(send.source.file.code, ReadCode::Failed);
                EXPECT_FALSE(send.source.file.detail.empty());
            }
            if (*c.refused == Why::ReportCannotOpen) {
                EXPECT_FALSE(send.refusal->detail.empty());
            }
            if (*c.refused == Why::NotSound) {
                EXPECT_FALSE(send.bank.check.findings.empty());
            }
            continue;
        }
        VoiceSender sender;
        const SendPlan plan = planOf(send, sender);
        EXPECT_EQ(plan.messageCount(), c.messages);
        // Of the rows that get this far, only the unsound bank sent as a bank needed force, and
        // only that one may say so.
        EXPECT_EQ(send.forced(),
                  c.force && std::string_view(c.file) == "unsound.syx" && c.as == SendAs::Bank);
        EXPECT_EQ(send.reportFile != nullptr, request.reportPath.has_value());
        // Nothing is written before a send runs through.
        if (request.reportPath) {
            EXPECT_FALSE(std::filesystem::exists(*request.reportPath));
        }
        if (c.as == SendAs::Bank) {
            // The bytes read are the bytes sent: the dump is the file's, on the channel asked.
            Bytes expected =
                std::string_view(c.file) == "sound.syx" ? f.sound : bankDump(send.bank.records, 3);
            // The channel goes out counted from 0 in the low half of the third byte, so channel 3
            // is 0x02.
            expected[2] = 0x02;
            EXPECT_EQ(plan.bursts.at(0).messages.at(0), expected);
        } else {
            EXPECT_EQ(send.voice,
                      send.source.reading.voices.at(static_cast<std::size_t>(c.voice - 1)));
        }
    }
}

TEST(SendRequest, TheBankSentIsTheBankReadEvenIfTheFileChangesAfterwards) {
    Files f;
    SendRequest request;
    request.bankPath = f.path("sound.syx");
    request.as = SendAs::Bank;
    request.channel = 3;  // the file's own
    const PreparedSend send = prepareSend(request);
    ASSERT_TRUE(send.ready());
    // The file is overwritten after preparing and before planning, so a plan that went back to the
    // disk would carry these 100 bytes instead of the bank.
    test::writeBytes(f.dir / "sound.syx", Bytes(100, 0xFF));
    VoiceSender sender;
    EXPECT_EQ(planOf(send, sender).bursts.at(0).messages.at(0), f.sound);
}

// The window sends only from the file whose names it listed: a file put in its place since,
// even with the same bytes, or a file that is gone, is refused before anything is judged.
TEST(SendRequest, AFileNoLongerTheOneListedIsRefused) {
    struct Case {
        const char* name;
        std::function<void(const Files&)> change;
        std::optional<Why> refused;
    };
    // Writing a second file and renaming it over the first puts a different file at the same path,
    // even when the bytes are equal. Writing in place would keep the same file and so would not
    // test the identity.
    const auto replaceWith = [](const Files& f, const Bytes& bytes) {
        test::writeBytes(f.dir / "new.tmp", bytes);
        std::filesystem::rename(f.dir / "new.tmp", f.dir / "sound.syx");
    };
    const Case cases[] = {
        {"unchanged", [](const Files&) {}, std::nullopt},
        {"replaced by another bank",
         [&](const Files& f) { replaceWith(f, test::soundBank({test::voiceNamed("OTHER     ")}, 3)); },
         Why::ListedReplaced},
        {"replaced by a copy of itself", [&](const Files& f) { replaceWith(f, f.sound); },
         Why::ListedReplaced},
        {"replaced by fewer voices than the one asked for",
         [&](const Files& f) { replaceWith(f, Bytes(10, 0x00)); }, Why::ListedReplaced},
        {"gone", [](const Files& f) { std::filesystem::remove(f.dir / "sound.syx"); },
         Why::ListedGone},
    };
    for (const SendAs as : {SendAs::Changes, SendAs::Bank}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Each case replaces or removes the bank, so each needs a folder of its own.
            Files f;
            // Listed as the window lists it: from the reading of its names.
            const VoiceSource listed = openVoiceSource(f.path("sound.syx"));
            ASSERT_TRUE(listed);
            c.change(f);
            SendRequest request;
            request.bankPath = f.path("sound.syx");
            request.voice = 2;
            request.as = as;
            request.channel = 3;
            // This ties the request to the file as listed. The ten-byte replacement has no voice 2
            // either, yet the expected reason is ListedReplaced, so the identity is judged before
            // the contents.
            request.listedAs = listed.file.identity;
            const PreparedSend send = prepareSend(request);
            EXPECT_EQ(send.refusal ? std::optional(send.refusal->why) : std::nullopt, c.refused);
            if (c.refused == Why::ListedGone) {
                EXPECT_EQ(send.source.file.detail, std::strerror(ENOENT));
            }
        }
    }
}

// A clock whose sleeps end only when the send is stopped, so a send under way stays
// under way until then.
class HeldClock : public SendClock {
public:
    TimePoint now() override { return m_now; }
    // Ignores the moment asked for and waits for wake. The flag is cleared on the way out, so one
    // wake ends one sleep and the next sleep holds again. A wake that comes before the sleep is
    // not lost, as the flag is already set when the wait begins.
    void sleepUntil(TimePoint moment) override {
        std::unique_lock lock(m_mutex);
        m_asleep = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_woken; });
        m_woken = false;
        (void)moment;
    }
    void wake() override {
        std::lock_guard lock(m_mutex);
        m_woken = true;
        m_changed.notify_all();
    }
    void waitUntilAsleep() {
        std::unique_lock lock(m_mutex);
        // m_asleep is not cleared again, so this tells that a first sleep has begun, not that one
        // is going on now.
        m_changed.wait(lock, [this] { return m_asleep; });
    }

private:
    TimePoint m_now{};
    std::mutex m_mutex;
    // Serves both waits, for falling asleep and for being woken, which is why both sides notify
    // all.
    std::condition_variable m_changed;
    bool m_asleep = false;
    bool m_woken = false;
};

TEST(SendWorker, RunsOneSendAtATimeAndNeverOutlivesItself) {
    Files f;
    RecordingOutputService service({"Synth"});
    MidiPort port(service);
    (void)port.listOutputPorts();
    ASSERT_TRUE(port.selectPort(0).opened());
    VoiceSender sender;
    SendRequest request;
    request.bankPath = f.path("sound.syx");
    request.voice = 1;

    // The clock pointer, the outcome and the mutex are declared outside the worker's scope because
    // its callbacks refer to them until its destructor has finished.
    HeldClock* clock = nullptr;
    std::optional<SendOutcome> outcome;
    std::mutex mutex;
    {
        SendWorker worker([&clock] {
            auto made = std::make_unique<HeldClock>();
            // The worker gets the ownership; this plain pointer is good only while the worker
            // keeps the clock, so it is used only inside the scope.
            clock = made.get();
            return made;
        });
        SendWorker::Callbacks callbacks;
        callbacks.onFinished = [&](const SendOutcome& o) {
            std::lock_guard lock(mutex);
            outcome = o;
        };
        ASSERT_TRUE(worker.start(prepareSend(request), sender, port.connection(), callbacks));
        EXPECT_TRUE(worker.busy());
        clock->waitUntilAsleep();  // after the first burst, waiting for its mark
        EXPECT_FALSE(worker.start(prepareSend(request), sender, port.connection(), callbacks));
        // A refused request never starts.
        SendRequest missing = request;
        missing.voice = 99;
        EXPECT_FALSE(worker.start(prepareSend(missing), sender, port.connection(), callbacks));
    }  // the worker goes with the send under way: it stops it and waits for it
    std::lock_guard lock(mutex);
    // An outcome here means onFinished had already run when the worker's destructor returned.
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->result, TransferOutcome::Result::Stopped);
    // The first burst is the ten name bytes and the 21 parameters of OP1, 31 messages; the stop
    // comes while waiting after it.
    EXPECT_EQ(outcome->messagesAccepted, 31);
    EXPECT_EQ(static_cast<int>(service.sentMessages().size()), 31);
}

}  // namespace
}  // namespace voxtrail
