// Putting system-exclusive input back together: event splits, real-time bytes inside,
// interruptions, stalls (with an injected clock), and what is ignored.
#include "BankFixtures.h"
#include "DumpReceive.h"
#include "SysexAssembler.h"

#include <gtest/gtest.h>

namespace voxtrail {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

// Events, written one per line, so that a table can state them exactly.
std::string summary(const std::vector<SysexEvent>& events) {
    // Gives one line per event, each ended by a newline, and an empty string for no events. Tests
    // compare the whole text, so an extra, missing or misplaced event fails as surely as a wrong
    // one.
    std::string out;
    for (const SysexEvent& e : events) {
        if (const auto* kept = std::get_if<KeptSysex>(&e)) {
            // The kept bytes are classified anew here, so the line tells what the dump holds and
            // not only that it was kept. Any kind other than a bank is printed as a voice.
            const DumpInfo info = classifyDump(kept->bytes);
            out += std::string(info.kind == DumpInfo::Kind::Bank ? "bank" : "voice") + " channel " +
                   std::to_string(info.channel) + " " + std::to_string(kept->bytes.size()) +
                   (info.checksumOk() ? " ok" : " mismatch");
        } else if (const auto* ignored = std::get_if<IgnoredInput>(&e)) {
            out += "ignored " + describeIgnored(*ignored);
        } else {
            // The last branch takes for granted that only a dropped message is left. Another kind
            // of event in the variant would make std::get throw here.
            out += "dropped " + describeDropped(std::get<DroppedSysex>(e));
        }
        out += "\n";
    }
    return out;
}

// One input event: the bytes that came together and the moment they came. The assembler gets its
// time only from here, so stalls are tested without waiting.
struct Piece {
    Bytes bytes;
    MidiTime at{};
};

// Feeds the pieces in turn; collects the events and the dumps.
// The DX7's dumps are the ones kept whole, as receive keeps them.
const Dx7DumpFilter kDx7Dumps;

// An assembler with a record of all it reported, in order. Each case makes a new one, so that no
// half-finished message or running status carries over from the case before.
struct Receiver {
    SysexAssembler assembler{kDx7Dumps};
    std::vector<SysexEvent> events;
    void feed(const std::vector<Piece>& pieces) {
        for (const Piece& p : pieces) {
            auto got = assembler.feed(p.bytes, p.at);
            events.insert(events.end(), got.begin(), got.end());
        }
    }
    std::vector<SysexBytes> dumps() const {
        std::vector<SysexBytes> out;
        for (const auto& e : events)
            if (const auto* d = std::get_if<KeptSysex>(&e)) out.push_back(d->bytes);
        return out;
    }
};

// The message cut into pieces of the given sizes; 1 ms apart.
std::vector<Piece> split(const Bytes& message, const std::vector<std::size_t>& sizes) {
    // The sizes may not add up to more than the message, or the iterators run past its end. What
    // they leave over becomes one last piece, so no sizes at all means the whole message at once,
    // and {80, 1} means 80 bytes, then one, then the rest.
    std::vector<Piece> pieces;
    std::size_t at = 0;
    for (std::size_t n : sizes) {
        // The number of pieces so far is the time in milliseconds: the first comes at 0, the third
        // at 2 ms.
        pieces.push_back({Bytes(message.begin() + static_cast<long>(at),
                                message.begin() + static_cast<long>(at + n)),
                          MidiTime(1000 * static_cast<long>(pieces.size()))});
        at += n;
    }
    if (at < message.size())
        pieces.push_back({Bytes(message.begin() + static_cast<long>(at), message.end()),
                          MidiTime(1000 * static_cast<long>(pieces.size()))});
    return pieces;
}

Bytes withInserted(Bytes message,
                   std::initializer_list<std::pair<std::size_t, std::uint8_t>> inserts) {
    // From the back, so that the positions refer to the original message.
    std::vector<std::pair<std::size_t, std::uint8_t>> list(inserts);
    // The list must be in rising order of position. Entries with the same position keep their
    // order, because each one put in later lands in front of the one before: F8 to FF at 162 come
    // out as F8, F9 and so on, then the original byte.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        message.insert(message.begin() + static_cast<long>(it->first), it->second);
    return message;
}

Bytes voiceDump() {
    const SysexBytes d = singleVoiceDump(test::workedVoice(), 3);
    return Bytes(d.begin(), d.end());
}

TEST(SysexAssembler, SplitsOfOneDump) {
    const Bytes bank = test::soundBank({test::workedVoice(), test::voiceNamed("SECOND")}, 1);
    const Bytes voice = voiceDump();
    struct Case {
        const char* what;
        Bytes message;
        std::vector<std::size_t> sizes;
    };
    // Most of the lists stop short of the end and leave the rest to split: 16 * 256 = 4096 leaves
    // 8 bytes of the bank, and the uneven sizes add up to 4103 and leave only F7. Byte by byte the
    // bank takes more than 4 seconds, which is fine because each gap is 1 ms.
    const Case cases[] = {
        {"bank whole", bank, {}},
        {"voice whole", voice, {}},
        {"bank in 256-byte pieces", bank, std::vector<std::size_t>(16, 256)},
        {"bank in uneven pieces", bank, {1, 5, 6, 4000, 91}},
        {"voice byte by byte", voice, std::vector<std::size_t>(162, 1)},
        {"bank byte by byte", bank, std::vector<std::size_t>(4103, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Receiver run;
        run.feed(split(c.message, c.sizes));
        EXPECT_EQ(summary(run.events), c.message.size() == 4104 ? "bank channel 1 4104 ok\n"
                                                                : "voice channel 3 163 ok\n");
        EXPECT_EQ(run.dumps(),
                  std::vector<SysexBytes>{SysexBytes(c.message.begin(), c.message.end())});
    }
}

TEST(SysexAssembler, SplitAtEveryPosition) {
    for (const Bytes& message : {voiceDump(), test::soundBank({test::workedVoice()}, 16)}) {
        // From 1 to size - 1, so that neither piece is empty. The last round sends F7 alone.
        for (std::size_t at = 1; at < message.size(); ++at) {
            SCOPED_TRACE(at);
            Receiver run;
            run.feed(split(message, {at}));
            ASSERT_EQ(run.dumps(),
                      std::vector<SysexBytes>{SysexBytes(message.begin(), message.end())});
            // The dump must be the only event; a drop or an ignored remainder beside it would mean
            // the cut was noticed.
            ASSERT_EQ(run.events.size(), 1u);
        }
    }
}

TEST(SysexAssembler, RealTimeBytesInsideAreSkipped) {
    const Bytes bank = test::soundBank({test::workedVoice()});
    const Bytes voice = voiceDump();
    struct Case {
        const char* what;
        Bytes sent;
        Bytes expected;
        std::vector<std::size_t> sizes;
    };
    // Positions refer to the message without the insertions: in the voice dump 162 is F7 and 163
    // is behind it, in the bank 4102 is the checksum and 4103 is F7. With sizes {80, 1} the
    // inserted clock byte travels alone in the middle piece.
    const Case cases[] = {
        {"clock after F0", withInserted(voice, {{1, 0xF8}}), voice, {}},
        {"clock and active sensing all through",
         withInserted(bank, {{1, 0xF8}, {6, 0xFE}, {1000, 0xF8}, {4102, 0xF8}, {4103, 0xFE}}),
         bank,
         {}},
        {"every real-time byte before F7",
         withInserted(voice, {{162, 0xF8},
                              {162, 0xF9},
                              {162, 0xFA},
                              {162, 0xFB},
                              {162, 0xFC},
                              {162, 0xFD},
                              {162, 0xFE},
                              {162, 0xFF}}),
         voice,
         {}},
        {"a clock byte as an event of its own", withInserted(voice, {{80, 0xF8}}), voice, {80, 1}},
        {"real-time bytes around the message",
         withInserted(voice, {{0, 0xFE}, {163, 0xF8}}),
         voice,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Receiver run;
        run.feed(split(c.sent, c.sizes));
        EXPECT_EQ(run.dumps(),
                  std::vector<SysexBytes>{SysexBytes(c.expected.begin(), c.expected.end())});
        // Real-time bytes leave no event of their own, not even those before F0 or after F7.
        EXPECT_EQ(run.events.size(), 1u) << summary(run.events);
    }
}

TEST(SysexAssembler, ChecksumOutcomes) {
    Bytes bank = test::soundBank({test::workedVoice()}, 7);
    // The bank gets a wrong stored checksum over good data, the voice a good checksum over changed
    // data; both must count as a mismatch.
    bank[4102] ^= 0x05;
    Bytes voice = voiceDump();
    voice[20] ^= 0x01;
    Receiver run;
    run.feed({{bank, 0us}, {voice, 1ms}});
    EXPECT_EQ(summary(run.events), "bank channel 7 4104 mismatch\nvoice channel 3 163 mismatch\n");
    const auto& received = std::get<KeptSysex>(run.events[0]);
    const DumpInfo info = classifyDump(received.bytes);
    EXPECT_EQ(info.storedChecksum, bank[4102]);
    // The data were not touched, so the computed sum is the checksum from before the change, and
    // applying the same 0x05 again gives it back.
    EXPECT_EQ(info.computedChecksum, bank[4102] ^ 0x05);
    EXPECT_EQ(received.bytes, bank);  // kept as received, to be written all the same
}

TEST(SysexAssembler, InterruptionsAndStalls) {
    const Bytes voice = voiceDump();
    // The cut leaves 63 bytes in the tail: 62 below 0x80, the checksum among them, and F7. Once
    // the head has been dropped, these come out as two ignored inputs.
    const Bytes head(voice.begin(), voice.begin() + 100);
    const Bytes tail(voice.begin() + 100, voice.end());
    const std::string dropped100 =
        "dropped system exclusive from Yamaha stopped after 100 bytes (F0 43 02 00 01 1B 50 50 "
        "...): ";
    const std::string received = "voice channel 3 163 ok\n";
    struct Case {
        const char* what;
        std::vector<Piece> pieces;
        std::string expected;
    };
    // A gap of exactly 2000 ms drops the message, 1999 ms does not. In the steady case the gaps
    // are 1900 ms each, so 3800 ms in all is still in time. In the clock case the last byte of the
    // message came at 0 ms and the F8 bytes do not move that, so the tail at 2000 ms is late. A
    // byte that interrupts is not lost: the note on and the new F0 each begin their own message.
    const Case cases[] = {
        {"note on inside",
         {{head, 0ms}, {{0x90, 0x3C, 0x40}, 1ms}, {voice, 2ms}},
         dropped100 + "status byte 0x90 came before its end\n" +
             "ignored note on, channel 1: 90 3C 40\n" + received},
        {"a new F0 inside",
         {{head, 0ms}, {voice, 5ms}},
         dropped100 + "status byte 0xF0 came before its end\n" + received},
        {"the rest after 2 s",
         {{head, 0ms}, {tail, 2000ms}, {voice, 2001ms}},
         dropped100 + "no more bytes came\n" +
             "ignored 62 bytes of data without a status byte: 0A 03 00 03 01 02 56 00 ...\n" +
             "ignored end of system exclusive without a start: F7\n" + received},
        {"the rest just within 2 s", {{head, 0ms}, {tail, 1999ms}}, received},
        // The limit runs from the last byte of the message, not from its start.
        {"slow but steady",
         {{head, 0ms},
          {Bytes(tail.begin(), tail.begin() + 30), 1900ms},
          {Bytes(tail.begin() + 30, tail.end()), 3800ms}},
         received},
        {"clock bytes do not keep it alive",
         {{head, 0ms}, {{0xF8}, 1000ms}, {{0xF8}, 1999ms}, {tail, 2000ms}},
         dropped100 + "no more bytes came\n" +
             "ignored 62 bytes of data without a status byte: 0A 03 00 03 01 02 56 00 ...\n" +
             "ignored end of system exclusive without a start: F7\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Receiver run;
        run.feed(c.pieces);
        EXPECT_EQ(summary(run.events), c.expected);
    }
}

TEST(SysexAssembler, PollDropsAStalledMessageAndProgressCounts) {
    const Bytes voice = voiceDump();
    SysexAssembler a(kDx7Dumps);
    EXPECT_EQ(a.pendingBytes(), 0u);
    EXPECT_EQ(a.deadline(), std::nullopt);
    EXPECT_TRUE(a.feed(Bytes(voice.begin(), voice.begin() + 40), 10ms).empty());
    EXPECT_EQ(a.pendingBytes(), 40u);
    // Of these three bytes only the middle one belongs to the message, so the count goes from 40
    // to 41.
    EXPECT_TRUE(a.feed(Bytes{0xF8, voice[40], 0xFE}, 500ms).empty());
    EXPECT_EQ(a.pendingBytes(), 41u);
    // The deadline is the time of the last byte of the message plus the limit: 500 + 2000 = 2500
    // ms. The first piece had set it to 2010 ms.
    EXPECT_EQ(a.deadline(), MidiTime(2500ms));
    EXPECT_TRUE(a.poll(2499ms).empty());
    // The deadline itself already counts as too late; 1 ms earlier nothing happens.
    EXPECT_EQ(summary(a.poll(2500ms)),
              "dropped system exclusive from Yamaha stopped after 41 bytes (F0 43 02 00 01 1B 50 "
              "50 ...): "
              "no more bytes came\n");
    EXPECT_EQ(a.pendingBytes(), 0u);
    EXPECT_EQ(a.deadline(), std::nullopt);
    // The drop is reported once. With nothing pending, time alone brings no further event.
    EXPECT_TRUE(a.poll(10s).empty());
}

TEST(SysexAssembler, OtherInputIsIgnoredAndSaysWhat) {
    Bytes longYamaha = test::soundBank({test::workedVoice()});
    // The extra byte goes in before F7, so the message is still complete and only its length, 4105
    // instead of 4104, keeps it from being a bank.
    longYamaha.insert(longYamaha.end() - 1, 0x00);
    Bytes formatTwo = test::soundBank({test::workedVoice()});
    // Byte 3 is the format, 9 in a bank. The length stays right, so here the header alone has to
    // rule the dump out.
    formatTwo[3] = 0x02;
    struct Case {
        const char* what;
        Bytes bytes;
        std::string expected;
    };
    // With running status, 3E 40 arrives without a status byte and is reported with the 9F of the
    // note before it, as a full message.
    const Case cases[] = {
        {"note on and off",
         {0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00},
         "note on, channel 1: 90 3C 40\nnote off, channel 1: 80 3C 00\n"},
        {"running status",
         {0x9F, 0x3C, 0x40, 0x3E, 0x40},
         "note on, channel 16: 9F 3C 40\nnote on, channel 16: 9F 3E 40\n"},
        {"controller, program, pressure, bend",
         {0xB0, 0x07, 0x64, 0xC1, 0x05, 0xD2, 0x10, 0xE3, 0x00, 0x40},
         "control change, channel 1: B0 07 64\nprogram change, channel 2: C1 05\n"
         "channel pressure, channel 3: D2 10\npitch bend, channel 4: E3 00 40\n"},
        {"system common",
         {0xF2, 0x10, 0x20, 0xF3, 0x01, 0xF6},
         "song position: F2 10 20\nsong select: F3 01\ntune request: F6\n"},
        {"other manufacturer",
         {0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7},
         "system exclusive from manufacturer 0x41, 6 bytes: F0 41 10 42 12 F7\n"},
        {"Yamaha parameter change",
         {0xF0, 0x43, 0x10, 0x01, 0x06, 0x04, 0xF7},
         "system exclusive from Yamaha, 7 bytes: F0 43 10 01 06 04 F7\n"},
        {"bank header, one byte too many", longYamaha,
         "system exclusive from Yamaha, 4105 bytes: F0 43 00 09 20 00 50 50 ...\n"},
        {"another Yamaha format", formatTwo,
         "system exclusive from Yamaha, 4104 bytes: F0 43 00 02 20 00 50 50 ...\n"},
        {"data without status", {0x10, 0x20}, "2 bytes of data without a status byte: 10 20\n"},
        {"a stray F7", {0xF7}, "end of system exclusive without a start: F7\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Receiver run;
        run.feed({{c.bytes, 0ms}});
        std::string expected;
        // Puts the prefix before each line of the expected text. Each text must end with a
        // newline: without one, find returns npos, next + 1 wraps to 0 and the loop starts over.
        for (std::size_t at = 0, next; at < c.expected.size(); at = next + 1) {
            next = c.expected.find('\n', at);
            expected += "ignored " + c.expected.substr(at, next - at + 1);
        }
        EXPECT_EQ(summary(run.events), expected);
    }
}

TEST(SysexAssembler, ANoteSplitOverEventsIsOneMessageThenADumpFollows) {
    Receiver run;
    const Bytes voice = voiceDump();
    // The first three events hold one byte each and must wait for one another. The note is
    // reported only once its last data byte is there, and the F0 that follows then starts a new
    // message without a drop.
    run.feed({{{0x90}, 0ms}, {{0x3C}, 1ms}, {{0x40}, 2ms}, {voice, 3ms}});
    EXPECT_EQ(summary(run.events),
              "ignored note on, channel 1: 90 3C 40\nvoice channel 3 163 ok\n");
}

}  // namespace
}  // namespace voxtrail
