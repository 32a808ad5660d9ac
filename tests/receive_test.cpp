// Waiting for a dump: the receive loop, and the worker both front ends run it on, over a
// recording input with a scripted clock, so that stalls, timeouts and failures take no
// real time.
#include "BankFixtures.h"
#include "DumpReceive.h"
#include "FrontWords.h"
#include "MidiWords.h"
#include "ReceiveWorker.h"
#include "RecordingInputService.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace voxtrail {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

// One entry of a scripted input. A script has to be in time order, with entries of one time next
// to each other, because ScriptedClock looks only at the next undelivered entry and never searches
// ahead.
struct Scheduled {
    std::chrono::milliseconds at;
    Bytes bytes;  // none: a gap in the input (as a JACK xrun), told at that time
};

// Time moves only while the loop waits: to the next scripted events (which the input then
// delivers, all of one time at once) or to the loop's own deadline, whichever comes first.
class ScriptedClock : public ReceiveClock {
public:
    // Keeps a reference to the input, so the input has to outlive the clock. The script is taken
    // over by value, and each wait works through it from where the last one stopped.
    ScriptedClock(RecordingInputService& input, std::vector<Scheduled> script)
        : m_input(input), m_script(std::move(script)) {}

    // Reading the time never moves it, so after receiveDump returns this still gives the moment
    // the loop ended. The tests compare that with the expected end.
    MidiTime now() override { return m_now; }
    // The queue is not touched here: bytes go in through the input, whose open() was given the
    // queue's callback, so they take the path a real delivery would. An entry due exactly at the
    // deadline is still delivered before the wait ends. For example, with entries at 10 ms and 20
    // ms and a deadline of 1 s, the first call stops at 10 ms, the second at 20 ms, and the third
    // jumps to its deadline.
    void waitForInput(InputQueue&, MidiTime until) override {
        ++waits;
        if (m_next < m_script.size() && m_script[m_next].at <= until) {
            const auto at = m_script[m_next].at;
            // Time never runs backwards: an entry whose time has already passed is delivered late,
            // stamped with the present time.
            m_now = std::max<MidiTime>(m_now, at);
            for (; m_next < m_script.size() && m_script[m_next].at == at; ++m_next) {
                if (m_script[m_next].bytes.empty())
                    m_input.loseInput();
                else
                    EXPECT_TRUE(m_input.deliver(m_script[m_next].bytes, m_now));
            }
            // Returning early hands control back to the loop with the time at the entry, not at
            // the deadline, so the loop sees the input at the moment it came.
            return;
        }
        // Nothing is due before the deadline, so the whole wait passes at once. This is how a
        // timeout or a stall of seconds costs no real time.
        m_now = std::max(m_now, until);
    }
    // Counts calls, not time, so that a test can tell a loop that sleeps from one that wakes too
    // often.
    int waits = 0;

private:
    RecordingInputService& m_input;
    std::vector<Scheduled> m_script;
    // Index of the first entry not yet delivered. It only grows, so no entry is delivered twice.
    std::size_t m_next = 0;
    MidiTime m_now{0};
};

// A single-voice dump of 163 bytes: 6 of header, 155 of data, a checksum and the closing F7. The
// header gives the size in two 7-bit halves, 0x01 and 0x1B, which is 1 * 128 + 27 = 155. Channels
// count from 1 here and from 0 in the dump, so channel 5 shows up as the 04 in the expected lines.
Bytes voiceDump(int channel = 1) {
    Bytes data(155);
    // The remainder keeps each data byte below 100 and so below 0x80. A higher value would read as
    // a status byte and cut the dump short.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 100);
    return test::dumpOf({0xF0, 0x43, static_cast<std::uint8_t>(channel - 1), 0x00, 0x01, 0x1B},
                        data);
}

// The bytes from index from up to but not including to, so slices that share a bound join without
// loss or overlap. The caller keeps to within the size; nothing is checked here.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

// Puts b in front of the byte at index at, in a copy, so the caller's bytes stay as they were.
// With the 104-byte tail of a bank and at = 103, the new byte lands between the checksum and the
// closing F7, the last place where it is still inside the dump.
Bytes withInside(Bytes bytes, std::size_t at, std::uint8_t b) {
    bytes.insert(bytes.begin() + static_cast<long>(at), b);
    return bytes;
}

// Each case runs receiveDump once over a fresh input, queue and clock, then checks how the wait
// ended, which dump it gave, what it reported on the way and at what scripted time it returned.
TEST(ReceiveDump, Outcomes) {
    using Result = ReceiveOutcome::Result;
    const Bytes voice = voiceDump(5);
    const Bytes bank = test::soundBank({test::voiceNamed("BACKUP")});
    // The defaults at the end let most cases leave out the input failure, the stop and the wanted
    // kind. A case without a timeout has to end through its script, a failure or a stop, or the
    // loop would go on for good.
    struct Case {
        const char* name;
        std::vector<Scheduled> script;
        std::optional<MidiTime> timeout;
        Result result;
        Bytes dump;         // when Received
        std::string lines;  // ignored and dropped, one a line
        // Compared only for Received and TimedOut; the 0ms in the failed and stopped cases is a
        // filler.
        MidiTime endsAt;
        const char* failHealth = nullptr;
        bool stop = false;
        WantedDump wanted = WantedDump::VoiceOrBank;
    };
    // Bytes every 500 ms from at on, without an end: an endless trickle.
    const auto trickle = [](std::chrono::milliseconds at, Bytes first) {
        // With at = 4000 ms the 60 further pieces run until 34 s, far past any end the cases
        // expect, so the wait has to end by the loop's own limits and not because the input falls
        // silent.
        std::vector<Scheduled> script{{at, std::move(first)}};
        for (int k = 1; k <= 60; ++k) script.push_back({at + k * 500ms, {0x11, 0x22}});
        return script;
    };
    // The end times follow from a stall limit of 2 s and 320 microseconds for each byte at MIDI
    // speed. A dump that stalls after 4900 ms is given up at 6900 ms, though the timeout was 5 s.
    // The trickling bank starts at 4 s and may take 4104 * 320 microseconds, about 1.313 s, plus 2
    // s, so the wait ends at about 7.313 s.
    const Case cases[] = {
        {"a note, then a bank in pieces with clock bytes inside",
         {{10ms, {0x90, 0x3C, 0x40}},
          {20ms, withInside(slice(bank, 0, 1000), 500, 0xF8)},
          {30ms, withInside(slice(bank, 1000, 4000), 1, 0xFE)},
          {40ms, withInside(slice(bank, 4000, 4104), 103, 0xF8)}},
         std::nullopt,
         Result::Received,
         bank,
         "ignored note on, channel 1: 90 3C 40\n",
         40ms},
        {"a dump cut short by a status byte, then a whole voice",
         {{10ms, slice(voice, 0, 80)}, {20ms, {0x80, 0x3C, 0x00}}, {30ms, voice}},
         std::nullopt,
         Result::Received,
         voice,
         "dropped system exclusive from Yamaha stopped after 80 bytes (F0 43 04 00 01 1B 00 01 "
         "...): "
         "status byte 0x80 came before its end\n"
         "ignored note off, channel 1: 80 3C 00\n",
         30ms},
        {"a dump that stalls is dropped after 2 s, the next one is taken",
         {{10ms, slice(voice, 0, 100)}, {5000ms, voice}},
         std::nullopt,
         Result::Received,
         voice,
         "dropped system exclusive from Yamaha stopped after 100 bytes (F0 43 04 00 01 1B 00 01 "
         "...): "
         "no more bytes came\n",
         5000ms},
        {"the first dump ends the wait",
         {{10ms, voice}, {20ms, bank}},
         std::nullopt,
         Result::Received,
         voice,
         "",
         10ms},
        {"nothing within the timeout",
         {{9000ms, voice}},
         MidiTime(5s),
         Result::TimedOut,
         {},
         "",
         5000ms},
        {"a dump under way at the timeout is let finish",
         {{4900ms, slice(voice, 0, 50)}, {5300ms, slice(voice, 50, 163)}},
         MidiTime(5s),
         Result::Received,
         voice,
         "",
         5300ms},
        {"a dump under way at the timeout that stalls ends the wait",
         {{4900ms, slice(voice, 0, 50)}},
         MidiTime(5s),
         Result::TimedOut,
         {},
         "dropped system exclusive from Yamaha stopped after 50 bytes (F0 43 04 00 01 1B 00 01 "
         "...): "
         "no more bytes came\n",
         6900ms},
        {"another maker's system exclusive trickling in does not hold the timeout",
         trickle(1000ms, {0xF0, 0x41, 0x10}),
         MidiTime(5s),
         Result::TimedOut,
         {},
         "",
         5000ms},
        {"a DX7 bank trickling in gets its size at MIDI speed and the stall limit, no more",
         trickle(4000ms, {0xF0, 0x43, 0x00, 0x09, 0x20, 0x00}),
         MidiTime(5s),
         Result::TimedOut,
         {},
         "",
         4000ms + MidiTime(4104 * 320) + 2000ms},
        {"waiting for a bank: a single voice does not end the wait",
         {{10ms, voice}, {20ms, bank}},
         std::nullopt,
         Result::Received,
         bank,
         "ignored single-voice dump, channel 5 (waiting for 32 voices)\n",
         20ms,
         nullptr,
         false,
         WantedDump::Bank},
        {"the input fails",
         {{10ms, slice(voice, 0, 50)}},
         std::nullopt,
         Result::InputFailed,
         {},
         "",
         0ms,
         "the port is gone"},
        {"stopped",
         {{10ms, slice(voice, 0, 50)}},
         std::nullopt,
         Result::Stopped,
         {},
         "",
         0ms,
         nullptr,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingInputService input({"synth"});
        InputQueue queue;
        OpenedInput opened = input.open(0, queue.callback());
        ASSERT_TRUE(opened);
        // Set before the loop starts, so the input is already failing when the loop first looks at
        // its health.
        if (c.failHealth) input.failHealth(c.failHealth);
        ScriptedClock clock(input, c.script);
        std::string lines;
        ReceiveEvents events;
        // Both callbacks write to one string, so the comparison also checks the order of ignored
        // and dropped lines, such as a cut dump being told before the note off that cut it.
        events.onIgnored = [&](const std::string&, const std::string& line) {
            lines += "ignored " + line + "\n";
        };
        events.onDropped = [&](const std::string& line) { lines += "dropped " + line + "\n"; };
        events.stopRequested = [&] { return c.stop; };

        const ReceiveOutcome outcome =
            receiveDump(queue, *opened.connection, clock, events, c.timeout, c.wanted);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(lines, c.lines);
        if (c.result == Result::Received) {
            ASSERT_TRUE(outcome.dump);
            EXPECT_EQ(outcome.dump->bytes, c.dump);
            // Shows that the loop returned on the dump itself: in the case with a bank at 20 ms
            // after a voice at 10 ms, a later time would mean it had waited on.
            EXPECT_EQ(clock.now(), c.endsAt);
        } else {
            EXPECT_FALSE(outcome.dump);
        }
        if (c.result == Result::TimedOut) {
            EXPECT_EQ(clock.now(), c.endsAt);
        }
        if (c.failHealth) {
            EXPECT_EQ(outcome.failure.detail, c.failHealth);
        }
        // The loop wakes at least once a second (for a stop or a failed input), not often.
        EXPECT_LE(clock.waits, 80);
    }
}

// Progress is told in bytes of the message so far. The bank's 4104 bytes come as four pieces of
// 1000 and one of 104; the last piece completes the dump, so it ends the wait and brings no
// progress call of its own.
TEST(ReceiveDump, ProgressGrowsWithTheMessageUnderWay) {
    const Bytes bank = test::soundBank({test::voiceNamed("BACKUP")});
    RecordingInputService input({"synth"});
    InputQueue queue;
    OpenedInput opened = input.open(0, queue.callback());
    ASSERT_TRUE(opened);
    std::vector<Scheduled> script;
    // Piece k comes at k * 100 ms, so each arrives in a wait of its own. Pieces sharing one time
    // would be delivered together and could not show progress growing step by step.
    for (std::size_t at = 0, k = 1; at < bank.size(); at += 1000, ++k)
        script.push_back({std::chrono::milliseconds(k * 100),
                          slice(bank, at, std::min(at + 1000, bank.size()))});
    ScriptedClock clock(input, script);
    std::vector<std::size_t> progress;
    ReceiveEvents events;
    events.onProgress = [&](std::size_t bytes) { progress.push_back(bytes); };
    const ReceiveOutcome outcome = receiveDump(queue, *opened.connection, clock, events);
    EXPECT_EQ(outcome.result, ReceiveOutcome::Result::Received);
    EXPECT_EQ(progress, (std::vector<std::size_t>{1000, 2000, 3000, 4000}));
}

// A gap in the input fails the wait only when it can have cut a dump; a gap while the
// input is idle, or in other input, lets the wait go on.
TEST(ReceiveDump, AGapFailsTheWaitOnlyWhenItCanHaveCutADump) {
    using Result = ReceiveOutcome::Result;
    const Bytes voice = voiceDump(5);
    // Still starts with F0 and ends with F7, so it reads as a complete message, but of 163 - 20 =
    // 143 bytes. It is therefore reported as ignored system exclusive, not as a dropped dump.
    const Bytes shortVoice = [&voice] {  // a voice that lost 20 bytes in the middle
        Bytes bytes = voice;
        bytes.erase(bytes.begin() + 60, bytes.begin() + 80);
        return bytes;
    }();
    // Empty bytes make the scripted clock call loseInput() instead of delivering anything.
    const Bytes gap;
    struct Case {
        const char* name;
        std::vector<Scheduled> script;
        Result result;
        std::string lines;  // ignored, one a line
    };
    // The order within one time matters: at 20 ms the gap is told first and the rest of the dump
    // follows in the same wait, so the loop finds both at once. The two short dumps differ only in
    // when the gap is told: 50 ms after the dump it fails the wait, 990 ms after it does not.
    const Case cases[] = {
        {"inside a dump", {{10ms, slice(voice, 0, 50)}, {15ms, gap}, {20ms, slice(voice, 50, 163)}},
         Result::InputFailed, ""},
        {"told with the dump's last bytes",
         {{10ms, slice(voice, 0, 50)}, {20ms, gap}, {20ms, slice(voice, 50, 163)}},
         Result::InputFailed, ""},
        // Told only after the rest of the dump came and was found short.
        {"told just after a dump that came short", {{10ms, shortVoice}, {60ms, gap}},
         Result::InputFailed, "ignored system exclusive from Yamaha, 143 bytes: F0 43 04 00 01 "
                              "1B 00 01 ...\n"},
        {"before a dump", {{10ms, gap}, {500ms, voice}}, Result::Received, ""},
        {"after a note", {{10ms, {0x90, 0x3C, 0x40}}, {12ms, gap}, {500ms, voice}},
         Result::Received, "ignored note on, channel 1: 90 3C 40\n"},
        {"inside another maker's system exclusive",
         {{10ms, {0xF0, 0x41, 0x10, 0x42}}, {12ms, gap}, {14ms, {0x12, 0xF7}}, {500ms, voice}},
         Result::Received, "ignored system exclusive from manufacturer 0x41, 6 bytes: F0 41 10 42 12 F7\n"},
        {"long after a dump that came short", {{10ms, shortVoice}, {1000ms, gap}},
         Result::TimedOut, "ignored system exclusive from Yamaha, 143 bytes: F0 43 04 00 01 "
                           "1B 00 01 ...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingInputService input({"synth"});
        InputQueue queue;
        OpenedInput opened = input.open(0, queue.callback());
        ASSERT_TRUE(opened);
        ScriptedClock clock(input, c.script);
        std::string lines;
        ReceiveEvents events;
        events.onIgnored = [&](const std::string&, const std::string& line) {
            lines += "ignored " + line + "\n";
        };
        // The 3 s limit is there for the last case, where neither a dump nor a failure ends the
        // wait. The whole voices come at 500 ms, well inside it.
        const ReceiveOutcome outcome =
            receiveDump(queue, *opened.connection, clock, events, MidiTime(3s));
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(lines, c.lines);
        if (c.result == Result::InputFailed) {
            EXPECT_EQ(outcome.failure.code, MidiCode::InputGap);
            EXPECT_EQ(midiFailureText(outcome.failure),
                      "input may have been lost while a dump was coming in; bytes of it may have "
                      "been lost");
        }
        if (c.result == Result::Received) {
            ASSERT_TRUE(outcome.dump);
            EXPECT_EQ(outcome.dump->bytes, voice);
        } else {
            EXPECT_FALSE(outcome.dump);
        }
    }
}

// Reads in binary so that no byte is changed. A file that cannot be opened gives an empty string,
// which then fails the comparison with a dump instead of throwing.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One character for each byte, so that a dump can be compared with what fileText read.
std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The worker from start to its report: it opens the port, waits, closes the port before
// it keeps the dump, and tells the end once.
TEST(ReceiveWorker, RunsAWaitToItsEnd) {
    using Result = ReceiveOutcome::Result;
    const Bytes voice = voiceDump(3);
    // The stopped case has neither script nor timeout, so only the call to stop() can end it.
    struct Case {
        const char* name;
        std::vector<Scheduled> script;
        std::optional<MidiTime> timeout;
        Result result;
        const char* openFailure = nullptr;
        bool refuseAtOpen = false;  // onOpened says no (a request that did not go out)
        bool stopWhileWaiting = false;
    };
    const Case cases[] = {
        {"a dump arrives and is kept", {{10ms, {0xF8}}, {20ms, voice}}, std::nullopt,
         Result::Received},
        {"nothing within the timeout", {{9000ms, voice}}, MidiTime(5s), Result::TimedOut},
        {"stopped by the user while waiting", {}, std::nullopt, Result::Stopped, nullptr, false,
         true},
        {"the port does not open", {{10ms, voice}}, std::nullopt, Result::OpenFailed,
         "device busy"},
        {"the front end ends it once the port is open", {{10ms, voice}}, std::nullopt,
         Result::Stopped, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto target = dir / "backup.syx";
        RecordingInputService input({"other", "synth"});
        if (c.openFailure) input.failOpen(1, c.openFailure);
        // The worker asks for its clock through this function. It refers to input and c, which are
        // declared before the worker and so outlive it.
        ReceiveWorker worker([&input, &c] {
            return std::make_unique<ScriptedClock>(input, c.script);
        });
        ReceiveJob job;
        job.service = &input;
        job.device = 1;
        job.target = target.string();
        job.timeout = c.timeout;
        int opened = 0;
        int finished = 0;
        // Starts at -1, a count no input can give, so that a callback that never ran is not
        // mistaken for a closed port.
        int connectionsAtEnd = -1;
        ReceiveReport report;
        ReceiveWorker::Callbacks callbacks;
        callbacks.onOpened = [&] {
            ++opened;
            return !c.refuseAtOpen;
        };
        callbacks.onFinished = [&](const ReceiveReport& r) {
            ++finished;
            // Taken inside the callback, since only there does it show that the port was closed
            // before the end was told; after wait() it would be closed either way.
            connectionsAtEnd = input.openConnections();
            report = r;
        };
        ASSERT_TRUE(worker.start(job, callbacks));
        EXPECT_FALSE(worker.start(job, callbacks)) << "one wait at a time";
        if (c.stopWhileWaiting) worker.stop();
        // The counters and the report are read only after this, when the callbacks have finished
        // with them.
        worker.wait();
        EXPECT_FALSE(worker.busy());

        EXPECT_EQ(report.outcome.result, c.result);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(connectionsAtEnd, 0) << "the port is closed before the end is told";
        // A failed open leaves no entry, and onOpened is then not called either. Otherwise the
        // list holds device 1, \"synth\", and not the first in the list.
        EXPECT_EQ(input.opened(), c.openFailure ? std::vector<int>{} : std::vector<int>{1});
        EXPECT_EQ(opened, c.openFailure ? 0 : 1);
        if (c.openFailure) {
            EXPECT_EQ(report.outcome.failure.detail, c.openFailure);
        }
        if (c.result == Result::Received) {
            ASSERT_TRUE(report.kept);
            EXPECT_EQ(report.kept->path, target.string());
            EXPECT_EQ(report.kept->where, KeptDump::Where::Asked);
            EXPECT_EQ(fileText(target), textOf(voice));
        } else {
            EXPECT_FALSE(report.kept);
            EXPECT_FALSE(std::filesystem::exists(target)) << "nothing is written";
        }
    }
}

// A dump that came is never lost to a name: the same places, in the same order, for the
// window and the command line.
class KeepReceivedDump : public ::testing::Test {
protected:
    // The current folder and TMPDIR belong to the whole process, so both are saved before they are
    // pointed into m_root. TMPDIR's value is copied into a string because setenv may invalidate
    // the pointer from getenv.
    void SetUp() override {
        std::filesystem::create_directories(m_cwd);
        std::filesystem::create_directories(m_tmp);
        m_oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(m_cwd);
        if (const char* tmp = std::getenv("TMPDIR")) m_oldTmp = tmp;
        ::setenv("TMPDIR", m_tmp.c_str(), 1);
    }
    // Leaves the test's folder before m_root is destroyed, which happens after TearDown. A TMPDIR
    // that was not set is unset again, not left as an empty value.
    void TearDown() override {
        std::filesystem::current_path(m_oldCwd);
        if (m_oldTmp)
            ::setenv("TMPDIR", m_oldTmp->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // The content \"old\" differs from any dump, so a test can tell whether the file was replaced.
    // The folder has to exist already.
    static void touch(const std::filesystem::path& path) { std::ofstream(path) << "old"; }

    // Declared first because the initializers of m_cwd and m_tmp use it, and members are set up in
    // the order of declaration.
    test::TempDir m_root;
    std::filesystem::path m_cwd = m_root / "here";
    std::filesystem::path m_tmp = m_root / "tmp";
    std::filesystem::path m_oldCwd;
    std::optional<std::string> m_oldTmp;
};

TEST_F(KeepReceivedDump, TriesBesideThenHereThenTheTemporaryFolder) {
    const Bytes dump = voiceDump();
    const auto files = m_root / "files";
    std::filesystem::create_directories(files);
    struct Case {
        const char* name;
        std::string path;
        bool replace;
        std::vector<std::string> existing;  // made first, relative to the root
        std::string keptIn;                 // relative to the root
        // An empty text also means that the dump is expected at the path asked for. Only the start
        // is compared, because a write failure goes on with the system's own reason.
        std::string why;                    // its start
    };
    const std::string bank = (files / "bank.syx").string();
    const Case cases[] = {
        {"its own name", bank, false, {}, "files/bank.syx", ""},
        {"an existing file replaced as agreed", bank, true, {"files/bank.syx"}, "files/bank.syx",
         ""},
        {"a file that appeared meanwhile is never replaced", bank, false, {"files/bank.syx"},
         "files/bank-1.syx", bank + " appeared while waiting"},
        {"the first free name beside it", bank, false,
         {"files/bank.syx", "files/bank-1.syx", "files/bank-2.syx"}, "files/bank-3.syx",
         bank + " appeared while waiting"},
        {"without an extension, .syx", (files / "bank").string(), false, {"files/bank"},
         "files/bank-1.syx", (files / "bank").string() + " appeared while waiting"},
        {"a folder that is gone: the current one", (files / "gone" / "bank.syx").string(), false,
         {}, "here/voxtrail-received-1.syx", "could not write " + (files / "gone" / "bank.syx").string() + ": "},
        {"never beside a device", "/dev/null", false, {}, "here/voxtrail-received-1.syx",
         "/dev/null appeared while waiting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied, not removed: the current folder stays the one this process is in.
        for (const auto& folder : {files, m_cwd})
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                std::filesystem::remove_all(entry.path());
        for (const std::string& name : c.existing) touch(m_root / name);
        const KeptDump kept = keepReceivedDump(c.path, dump, c.replace);
        const std::string keptIn = (m_root / c.keptIn).string();
        // The current folder is named as ./ when the dump goes there.
        const bool here = c.keptIn.starts_with("here/");
        // For \"here/voxtrail-received-1.syx\" the first 5 characters are cut, which leaves
        // \"./voxtrail-received-1.syx\".
        EXPECT_EQ(kept.path, here ? "./" + c.keptIn.substr(5) : keptIn);
        EXPECT_EQ(kept.where, c.why.empty() ? KeptDump::Where::Asked : KeptDump::Where::Elsewhere);
        if (kept.where != KeptDump::Where::Asked) {
            const std::string why = notKeptThereText(c.path, kept.asked);
            EXPECT_EQ(why.substr(0, c.why.size()), c.why);
        }
        EXPECT_EQ(fileText(keptIn), textOf(dump));
    }
}

TEST_F(KeepReceivedDump, GoesToTheTemporaryFolderWhenNoNameIsLeftHere) {
    // Takes every numbered name from 1 to 99, the range tried in the current folder. The folder
    // \"gone\" does not exist, so nothing can be written beside the asked path either. With number
    // 1 taken in the temporary folder too, the dump gets number 2 there.
    for (int n = 1; n <= 99; ++n)
        touch(m_cwd / ("voxtrail-received-" + std::to_string(n) + ".syx"));
    touch(m_tmp / "voxtrail-received-1.syx");
    const Bytes dump = voiceDump();
    const std::string path = (m_root / "gone" / "bank.syx").string();
    const KeptDump kept = keepReceivedDump(path, dump, false);
    EXPECT_EQ(kept.path, (m_tmp / "voxtrail-received-2.syx").string());
    EXPECT_EQ(fileText(kept.path), textOf(dump));
    EXPECT_EQ(fileText(m_cwd / "voxtrail-received-1.syx"), "old") << "nothing is replaced";
}

// Nowhere to go: the dump is not kept, and the reason of the first failure is given.
TEST_F(KeepReceivedDump, SaysWhyWhenNoPlaceCanBeWritten) {
    ::setenv("TMPDIR", (m_root / "no-such-folder").c_str(), 1);
    // Here the filled folder is the current one, while TMPDIR names a folder that does not exist.
    // TearDown puts both back.
    std::filesystem::current_path(m_root / "tmp");
    for (int n = 1; n <= 99; ++n) touch(m_tmp / ("voxtrail-received-" + std::to_string(n) + ".syx"));
    const std::string path = (m_root / "gone" / "bank.syx").string();
    const KeptDump kept = keepReceivedDump(path, voiceDump(), false);
    EXPECT_FALSE(kept.kept());
    EXPECT_EQ(kept.asked.code, WriteCode::Failed);
    // The text has to name the path asked for, not one of the places tried after it.
    const std::string start = "could not write " + path + ": ";
    EXPECT_EQ(notKeptThereText(path, kept.asked).substr(0, start.size()), start);
}

TEST(InputQueue, AFloodIsCutAndSaidSo) {
    InputQueue queue;
    // 20 chunks of 65536 bytes make 1310720 bytes, which has to be more than kMaxBytes for the
    // queue to overflow.
    const Bytes chunk(64 * 1024, 0x10);
    for (int i = 0; i < 20; ++i) queue.push(chunk, MidiTime(i));
    EXPECT_TRUE(queue.overflowed());
    const auto events = queue.takeAll();
    // Chunks are kept whole or not at all, so the count is the number of full chunks that fit
    // under the limit.
    EXPECT_EQ(events.size(), InputQueue::kMaxBytes / chunk.size());
    // takeAll() emptied the queue, so a further wait finds nothing, even though the queue had
    // overflowed.
    EXPECT_FALSE(queue.waitFor(1ms));
}

}  // namespace
}  // namespace voxtrail
