// The file recogniser: a table of small files made here (each kind, messages joined and
// split, junk before, between and after, wrong checksums, dumps cut short, MIDI files with
// continuation packets), the reading rule, and packing single voices.
#include "FifoWriter.h"
#include "FileFormFixtures.h"
#include "FileRecogniser.h"
#include "FrontWords.h"
#include "VoiceDump.h"
#include "VoiceFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

namespace voxtrail {
namespace {

using test::Bytes;
using namespace test::forms;

// One row of the table. The description is compared as a whole string, so a changed word or byte
// count in it fails the row. skipped and plain have defaults, so a row names them only when they
// differ from 0 and false.
struct Case {
    const char* what;
    // The whole file as the recogniser sees it. It is built in memory, so no row touches the disk.
    Bytes bytes;
    std::string description;
    // Numbers for voiceNo, counted from 1: bankNo(0) holds 1 to 32 and bankNo(1) holds 33 to 64.
    // Order matters, as the row {5, 9, 2} shows: voices are reported in file order, not sorted.
    std::vector<int> voices;  // the made-up voice numbers found, in order
    std::size_t skipped = 0;
    // Compared with plainBank. It is true for a lone bank, also with a wrong checksum, with a
    // supplement behind it or cut one byte short. It stays false once a second bank follows or
    // another message comes first.
    bool plain = false;
};

// Both ends are included, so range(33, 64) gives the 32 numbers of the second bank. If first is
// greater than last the result is empty.
std::vector<int> range(int first, int last) {
    std::vector<int> out;
    for (int k = first; k <= last; ++k) out.push_back(k);
    return out;
}

// Each row goes through recogniseFile once. Its description, skipped bytes, plain flag and voices
// are checked first, then the links between blocks and voices that must hold whatever the file
// was.
TEST(FileRecogniser, TableOfMadeUpFiles) {
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(7);
    Bytes noise(4096);
    // Masking to seven bits keeps F0 and F7 out of the noise. With 4096 bytes it has just the
    // length of 32 raw voices, so only the values can tell it from a bank without header.
    for (auto& b : noise) b = static_cast<std::uint8_t>(random() & 0x7F);
    std::string upper;
    while (upper.size() < 4096) upper += "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123. ";
    upper.resize(4096);
    // The 4096 data bytes of bank 0 without header, checksum or end byte, still to be altered
    // below.
    Bytes rawHigh = rawOf(bankNo(0));
    // The indexes run 20, 60, 100 and so on to 4060, which makes 102 bytes of 4096 with bit 7 set.
    // The file must still be taken as voices.
    for (std::size_t i = 20; i < 4096; i += 40) rawHigh[i] |= 0x80;  // ~2.5 %, as one real file
    // A value of 0x70 with bit 7 set becomes 0xF0, which would start a message in the middle of
    // raw data. Turning it into 0xF1 keeps bit 7 set and the data free of message starts.
    for (auto& b : rawHigh) b = b == 0xF0 ? 0xF1 : b;
    // A complete message of seven bytes that holds no voices. In front of a bank it is named in
    // the description, and the file no longer counts as plain.
    const Bytes blockSelect{0xF0, 0x43, 0x10, 0x19, 0x4D, 0x00, 0xF7};
    // The two bytes before the length are the count in groups of seven bits: 0x08 and 0x60 give 8
    // * 128 + 96 = 1120. The other calls follow the same pattern, such as 0x20 and 0x00 for 4096,
    // or 0x00 and 0x5D for 93.
    const Bytes amem = otherForm(0x06, 0x08, 0x60, 1120);
    const Bytes bank0 = bankNo(0), bank1 = bankNo(1);
    Bytes count1000 = bankNo(0, 16);
    // Byte 4 is the high half of the count. With 0x10 there the header claims 16 * 128 = 2048
    // bytes although 4096 follow, and the file must still be read as a full bank of 32 voices.
    count1000[4] = 0x10;

    const std::vector<Case> cases{
        {"a bank", bank0, "a bank of 32 DX7 voices", range(1, 32), 0, true},
        {"channel 16, count 10 00", count1000, "a bank of 32 DX7 voices", range(1, 32), 0, true},
        {"wrong checksum", withChecksum(bank0, 0x01), "a bank of 32 DX7 voices", range(1, 32), 0,
         true},
        {"two banks joined", bank0 + bank1, "2 banks of DX7 voices (64 voices)", range(1, 64)},
        {"text header before", text("Sysex Manager ") + bank0,
         "a bank of 32 DX7 voices (14 other bytes skipped)", range(1, 32), 14},
        {"junk between and after", bank0 + Bytes{0, 0, 0} + bank1 + Bytes{0x7F},
         "2 banks of DX7 voices (64 voices) (4 other bytes skipped)", range(1, 64), 4},
        {"bank and supplement", bank0 + amem, "DX7II voice bank: 32 voices, supplement",
         range(1, 32), 0, true},
        {"block select, supplement, bank", blockSelect + amem + bank1,
         "DX7II voice bank: block select, supplement, 32 voices", range(33, 64)},
        {"single voices back to back",
         singleNo(5) + singleNo(9) + singleNo(2),
         "3 DX7 single voices",
         {5, 9, 2}},
        {"one single voice", singleNo(4), "a DX7 single voice", {4}},
        {"voices of every kind", singleNo(70) + bank0 + singleNo(71) + singleNo(72),
         "35 DX7 voices: single voice, 32 voices, 2 x single voice",
         std::vector<int>{70} + range(1, 32) + std::vector<int>{71, 72}},
        {"a bank cut short, then a bank", cutShort(bank0, 520) + bank1,
         "32 DX7 voices with other data: a DX7 32-voice dump cut short (520 of 4104 bytes), 32 "
         "voices",
         range(33, 64)},
        {"a bank cut short",
         cutShort(bank0, 4103),
         "a DX7 32-voice dump cut short (4103 of 4104 bytes)",
         {},
         0,
         true},
        {"a single voice cut short, then one",
         cutShort(singleNo(1), 100) + singleNo(2),
         "1 DX7 voice with other data: a DX7 single-voice dump cut short (100 of 163 bytes), "
         "single voice",
         {2}},
        {"4-op bank",
         otherForm(0x04, 0x20, 0x00, 4096),
         "a 4-op voice bank (DX21, DX27, DX100, TX81Z): no DX7 voices",
         {}},
        {"performance bank after text",
         text("Sysex Manager-Version 1.0\r\n") + otherForm(0x02, 0x20, 0x00, 4096),
         "a TX7/DX5 performance bank: no DX7 voices (27 other bytes skipped)",
         {},
         27},
        {"TX81Z extras and a 4-op voice",
         universal("LM  8976AE", 23) + otherForm(0x03, 0x00, 0x5D, 93),
         "TX81Z additional 4-op voice data, a 4-op voice (DX21, DX27, DX100, TX81Z): no DX7 voices",
         {}},
        {"another maker, then a bank", Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7} + bank0,
         "32 DX7 voices with other data: another maker's system exclusive (ID 41), 32 voices",
         range(1, 32)},
        {"raw 32 voices", rawOf(bank0), "32 DX7 voices without header (raw voice data)",
         range(1, 32)},
        {"raw 64 voices", rawOf(bank0) + rawOf(bank1),
         "64 DX7 voices without header (raw voice data)", range(1, 64)},
        {"raw with bit 7 here and there", rawHigh, "32 DX7 voices without header (raw voice data)",
         range(1, 32)},
        {"random 7-bit bytes", noise, "no DX7 data", {}, 4096},
        {"raw, one byte short", cutShort(rawOf(bank0), 4095), "no DX7 data", {}, 4095},
        {"AppleDouble",
         Bytes{0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00} + Bytes(202, 0),
         "macOS metadata (an AppleDouble \"._\" file), not DX7 data",
         {}},
        {"empty", {}, "an empty file", {}},
        {"MIDI file, one bank in one event", midiFile(sysexEvents(bank0, {})),
         "a Standard MIDI file with a DX7 bank", range(1, 32)},
        {"MIDI file, banks in continuation packets, notes between",
         midiFile(sysexEvents(bank0, {100, 2000}) +
                  std::vector<Bytes>{{0x90, 0x3C, 0x40}, {0x3E, 0x40}} +
                  sysexEvents(bank1, {4103})),
         "a Standard MIDI file with 2 DX7 banks", range(1, 64)},
        {"RIFF MIDI file",
         [&] {
             // The bank inside is split at byte 500 as well, so this row needs both the RIFF
             // wrapper removed and the continuation packets joined before the voices come out.
             const Bytes smf = midiFile(sysexEvents(bank1, {500}));
             const auto n = static_cast<std::uint32_t>(smf.size());
             // RIFF stores its sizes with the lowest byte first, unlike the sizes inside a MIDI
             // file, so the four bytes are written out by hand and don't depend on the machine's
             // byte order.
             const Bytes size{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                              static_cast<std::uint8_t>(n >> 16),
                              static_cast<std::uint8_t>(n >> 24)};
             // The outer size counts what follows it: "RMID", "data" and the inner size take four
             // bytes each, which makes 12, plus the MIDI file itself. The word "RIFF" and the
             // outer size field are not counted.
             const auto riff = static_cast<std::uint32_t>(smf.size() + 12);
             return text("RIFF") +
                    Bytes{static_cast<std::uint8_t>(riff), static_cast<std::uint8_t>(riff >> 8),
                          static_cast<std::uint8_t>(riff >> 16),
                          static_cast<std::uint8_t>(riff >> 24)} +
                    text("RMIDdata") + size + smf;
         }(),
         "a Standard MIDI file with a DX7 bank", range(33, 64)},
        {"MIDI file, no system exclusive",
         midiFile({{0x90, 0x3C, 0x40}}),
         "a Standard MIDI file with no system exclusive: no DX7 voices",
         {}},
        {"MIDI file, a bank whose last packet is missing",
         midiFile({sysexEvents(bank0, {100})[0]}),
         "a Standard MIDI file with another system-exclusive message: no DX7 voices",
         {}},
    };
    for (const Case& c : cases) {
        // The row's name is added to each failure message below, since the line number alone would
        // be the same for all rows.
        SCOPED_TRACE(c.what);
        const RecognisedFile file = recogniseFile(c.bytes);
        EXPECT_EQ(file.description, c.description);
        EXPECT_EQ(file.skippedBytes, c.skipped);
        EXPECT_EQ(file.plainBank, c.plain);
        // This must be an ASSERT, because the loop below indexes file.voices by the expected
        // count. When it fails it leaves the whole test, so the rows after this one are not run.
        ASSERT_EQ(file.voices.size(), c.voices.size());
        for (std::size_t i = 0; i < c.voices.size(); ++i) {
            PackedVoice voice = file.voices[i].voice;  // bytes as they stand, bit 7 too
            // The row with bit 7 here and there gives voices that still carry those bits, while
            // voiceNo has none. Clearing them in the copy lets one comparison serve all rows.
            for (auto& b : voice.bytes) b &= 0x7F;
            EXPECT_EQ(voice, voiceNo(c.voices[i])) << "voice " << i + 1;
        }
        // Every block's bytes lie where it says, and voices name their block.
        for (const FileBlock& block : file.blocks) {
            // The piece cut from the file by offset and length must have the full length, so a
            // block can't claim more bytes than blockBytes finds for it.
            EXPECT_EQ(file.blockBytes(block, c.bytes).size(), block.length);
            // Blocks name their voices by first index and count, and voices name their block by
            // index; the two must agree. With two banks joined, the second block has firstVoice 32
            // and voiceCount 32, so voices 32 to 63 must all point to block 1. Comparing addresses
            // proves it is this very block and not one with equal contents. A block without voices
            // skips the loop.
            for (int v = block.firstVoice; v < block.firstVoice + block.voiceCount; ++v)
                EXPECT_EQ(&file.blocks[static_cast<std::size_t>(
                              file.voices[static_cast<std::size_t>(v)].block)],
                          &block);
        }
    }
}

// Random bytes of every value are no file of messages, stray F0 ... F7 pairs and all; raw
// voice data is taken when it looks like voices, also as a cartridge with junk slots.
TEST(FileRecogniser, RandomBytesAndJunkSlots) {
    // Seeded for repeatable files. One generator runs on through all five sizes, so no file is
    // just the start of a longer one.
    std::mt19937 random(11);
    // Random bytes of every value, as many files as it takes to meet stray F0 ... F7 pairs.
    std::vector<Bytes> randomFiles;
    // 8192 is exactly two raw banks of 4096 bytes, so there the length alone can't rule out voice
    // data. The other four sizes are not whole numbers of 128-byte voices.
    for (std::size_t size : {4999u, 6101u, 8192u, 12000u, 20000u}) {
        Bytes r(size);
        // The cast keeps the low eight bits, so F0, F7 and other bytes with bit 7 set do occur,
        // unlike in the seven-bit noise of the table.
        for (auto& b : r) b = static_cast<std::uint8_t>(random());
        randomFiles.push_back(r);
    }
    // A cartridge dumped without its header whose second half holds junk slots: a few
    // values out of range in each, names of zero bytes.
    Bytes junkSlots = rawOf(bankNo(0));
    // Slots 16 to 31 are the second half, and slot v starts at byte v * 128. For v = 16 that is
    // 2048, and its ten name bytes start at 2048 + 118 = 2166.
    for (std::size_t v = 16; v < 32; ++v) {
        for (std::size_t i = 0; i < 10; ++i) junkSlots[v * 128 + 118 + i] = 0;
        // 0x7B is 123, a proper seven-bit value but above 99, the top of these parameters. The
        // slot is therefore junk by its ranges and not by bit 7.
        for (std::size_t at : {3u, 26u, 51u, 104u, 112u}) junkSlots[v * 128 + at] = 0x7B;
    }
    // With slot 15 spoiled too, 17 slots are junk and 15 are voices. The file before it has 16 of
    // each and is still taken, so the pair of rows marks the border on both sides.
    Bytes halfJunk = junkSlots;  // one slot more of junk than of voices: not taken
    for (std::size_t i = 0; i < 10; ++i) halfJunk[15 * 128 + 118 + i] = 0;
    // Two values out of range and a name of zero bytes are enough here to tip the whole file from
    // 32 voices to none.
    for (std::size_t at : {3u, 26u}) halfJunk[15 * 128 + at] = 0x7B;
    struct Raw {
        const char* what;
        Bytes bytes;
        std::string description;
        // Only the number is compared. The junk slots of a cartridge that is taken count too, so
        // 32 are expected and not 16.
        std::size_t voices;
    };
    std::vector<Raw> cases{
        {"a cartridge with junk slots", junkSlots, "32 DX7 voices without header (raw voice data)",
         32},
        {"more junk slots than voices", halfJunk, "no DX7 data", 0},
    };
    // The random files share one name and one expectation, so they are added here; this is why the
    // list is not const.
    for (const Bytes& r : randomFiles) cases.push_back({"random bytes", r, "no DX7 data", 0});
    for (const Raw& c : cases) {
        SCOPED_TRACE(c.what);
        const RecognisedFile file = recogniseFile(c.bytes);
        EXPECT_EQ(file.description, c.description);
        EXPECT_EQ(file.voices.size(), c.voices);
    }
}

// A message ends at its first F7 and a new F0 cuts it short, as MIDI frames it: a dump is
// whole only when its own bytes end where its count says, never because an F7 of the next
// message happens to fall there.
TEST(FileRecogniser, DumpsAreFramedAsMidiFramesThem) {
    const Bytes bank0 = bankNo(0), voice = singleNo(99);
    // 4104 - 163 = 3941. A voice placed after 3941 bytes of the bank ends at byte 4104, so its F7
    // stands at index 4103, just where a whole bank would have its own.
    const std::size_t meet = 4104 - voice.size();  // the voice's F7 where the bank's would be
    Bytes earlyEnd = bank0;
    // The message now ends at index 100 and is 101 bytes long. The remaining 4104 - 101 = 4003
    // bytes belong to no message and are counted as skipped.
    earlyEnd[100] = 0xF7;
    Bytes startInside = voice;
    // The first dump is cut to its 50 bytes before the new F0. What follows is framed as a message
    // of its own, whose maker ID is simply the next voice byte, and it runs to the voice's F7.
    startInside[50] = 0xF0;
    // A short "bank" and another maker's message whose F7 lands at byte 4104.
    const Bytes shortBank = cutShort(bank0, 106) + Bytes{0xF7};
    // The short bank has 107 bytes, and this message has 2 + 3994 + 1 = 3997, which together make
    // 4104. A check of the F7 at the bank's expected end alone would take the two for one whole
    // dump.
    const Bytes filler = Bytes{0xF0, 0x7D} + Bytes(4104 - 107 - 3, 0x11) + Bytes{0xF7};
    struct Frame {
        const char* what;
        Bytes bytes;
        std::string description;
        std::vector<int> voices;
    };
    // The first three rows cut the bank at 3940, 3941 and 3942 bytes, one on each side of the
    // meeting point and one on it. The result must be the same but for the number told.
    const std::vector<Frame> cases{
        {"cut one byte before the meeting point, then a voice", cutShort(bank0, meet - 1) + voice,
         "1 DX7 voice with other data: a DX7 32-voice dump cut short (3940 of 4104 bytes), single "
         "voice",
         {99}},
        {"cut where the F7s meet, then a voice", cutShort(bank0, meet) + voice,
         "1 DX7 voice with other data: a DX7 32-voice dump cut short (3941 of 4104 bytes), single "
         "voice",
         {99}},
        {"cut one byte after, then a voice", cutShort(bank0, meet + 1) + voice,
         "1 DX7 voice with other data: a DX7 32-voice dump cut short (3942 of 4104 bytes), single "
         "voice",
         {99}},
        {"an early F7 inside a bank", earlyEnd,
         "a DX7 32-voice dump cut short (101 of 4104 bytes) (4003 other bytes skipped)", {}},
        {"a short message, then one that ends at byte 4104", shortBank + filler,
         "a DX7 32-voice dump cut short (107 of 4104 bytes), another maker's system exclusive (ID "
         "7D)",
         {}},
        {"an F0 inside a single voice, then a voice", startInside + singleNo(3),
         "1 DX7 voice with other data: a DX7 single-voice dump cut short (50 of 163 bytes), "
         "another maker's system exclusive (ID 32), single voice",
         {3}},
    };
    for (const Frame& c : cases) {
        SCOPED_TRACE(c.what);
        const RecognisedFile file = recogniseFile(c.bytes);
        EXPECT_EQ(file.description, c.description);
        // Stops the test on a wrong count before the loop indexes past the voices found.
        ASSERT_EQ(file.voices.size(), c.voices.size());
        for (std::size_t i = 0; i < c.voices.size(); ++i)
            EXPECT_EQ(file.voices[i].voice, voiceNo(c.voices[i]));
    }
}

TEST(FileRecogniser, BlocksHavePlacesChannelsAndChecksumStates) {
    // A bank on channel 5 whose stored checksum is replaced. The data stay as they were, so the
    // right value can still be computed and compared.
    const Bytes bad = withChecksum(bankNo(1, 5), 0x01);
    // Two stray bytes in front move both blocks, so an offset counted from the first message
    // instead of from the file's start would show.
    const Bytes file = Bytes{0x00, 0x00} + bankNo(0) + bad;
    const RecognisedFile r = recogniseFile(file);
    ASSERT_EQ(r.blocks.size(), 2u);
    EXPECT_EQ(r.blocks[0].offset, 2u);
    EXPECT_EQ(r.blocks[0].length, 4104u);
    // Channels are counted from 1 here, and a bank made without naming one is on channel 1.
    EXPECT_EQ(r.blocks[0].channel, 1);
    EXPECT_EQ(r.blocks[0].checksum, FileBlock::Checksum::Right);
    // 2 stray bytes + 4104 bytes of the first bank = 4106.
    EXPECT_EQ(r.blocks[1].offset, 4106u);
    EXPECT_EQ(r.blocks[1].channel, 5);
    EXPECT_EQ(r.blocks[1].checksum, FileBlock::Checksum::Wrong);
    EXPECT_EQ(r.blocks[1].storedChecksum, 0x01);
    // A bank is a header of 6 bytes, 4096 bytes of data, the checksum and F7, so the checksum
    // stands at index 6 + 4096 = 4102. An unaltered copy of the bank supplies the expected value.
    EXPECT_EQ(r.blocks[1].computedChecksum, bankNo(1, 5)[4102]);
    // Voices are numbered from 0 through the whole file, not within a block, so the second bank
    // starts at 32.
    EXPECT_EQ(r.blocks[1].firstVoice, 32);
    EXPECT_EQ(r.blocks[1].voiceCount, 32);

    // A universal dump sent as several packets, each with its checksum.
    Bytes packets{0xF0, 0x43, 0x00, 0x7E};
    // The packets share one F0 and one F7. Each carries its own count, data and checksum, and the
    // fill byte k makes their data differ.
    for (int k = 0; k < 3; ++k) {
        const Bytes data = text("LM  FKSYC ") + Bytes(20, static_cast<std::uint8_t>(k));
        // The text has 10 bytes and the filling 20, so the count is 30 and fits in the low
        // seven-bit byte with 0x00 above it. Data of 128 bytes or more would need the high byte as
        // well.
        packets = packets + Bytes{0x00, static_cast<std::uint8_t>(data.size())} + data +
                  Bytes{test::sumToZero(data)};
    }
    packets.push_back(0xF7);
    const RecognisedFile scaling = recogniseFile(packets);
    // Three packets inside one message make one block, not three.
    ASSERT_EQ(scaling.blocks.size(), 1u);
    EXPECT_EQ(scaling.blocks[0].kind, BlockKind::UniversalDump);
    EXPECT_TRUE(scaling.blocks[0].complete);
    EXPECT_EQ(scaling.blocks[0].checksum, FileBlock::Checksum::Right);
    EXPECT_EQ(scaling.description, "DX7II fractional scaling: no DX7 voices");
}

// Each file is recognised and then handed to voicesToRead, which picks one of two rules.
// BankPlaces cuts 32 records at fixed positions, whatever the bytes are; AsFound gives the voices
// the recogniser found, in file order.
TEST(ReadingRule, PlainAndVoicelessFilesAtBankPlacesOthersAsFound) {
    const Bytes bank0 = bankNo(0), bank1 = bankNo(1);
    struct RuleCase {
        const char* what;
        Bytes bytes;
        VoiceReading::Rule rule;
        std::vector<int> voices;  // AsFound: the made-up numbers; BankPlaces: checked apart
        // True when the voices are those of a single bank. That is not the same as 32 voices: 32
        // single voices give false, while a raw bank and a bank cut short give true.
        bool oneBank;
        // Checked against both otherData and the warning text, which must come together. The 4-op
        // bank warns, whereas bytes that are nothing known are read without a word.
        bool warns;
    };
    const Bytes blockSelect{0xF0, 0x43, 0x10, 0x19, 0x4D, 0x00, 0xF7};
    const std::vector<RuleCase> cases{
        {"plain bank", bank0, VoiceReading::Rule::BankPlaces, {}, true, false},
        {"bank and more bytes",
         bank0 + Bytes{1, 2, 3},
         VoiceReading::Rule::BankPlaces,
         {},
         true,
         false},
        {"short bank", cutShort(bank0, 520), VoiceReading::Rule::BankPlaces, {}, true, false},
        {"random", Bytes(300, 0x33), VoiceReading::Rule::BankPlaces, {}, false, false},
        {"4-op bank",
         otherForm(0x04, 0x20, 0x00, 4096),
         VoiceReading::Rule::BankPlaces,
         {},
         false,
         true},
        {"two banks", bank0 + bank1, VoiceReading::Rule::AsFound, range(1, 64), false, false},
        {"select then bank", blockSelect + bank1, VoiceReading::Rule::AsFound, range(33, 64), true,
         false},
        {"raw", rawOf(bank1), VoiceReading::Rule::AsFound, range(33, 64), true, false},
        {"one voice", singleNo(3), VoiceReading::Rule::AsFound, {3}, false, false},
        {"32 single voices",
         [] {
             // As many voices as a bank holds, but each in its own message, so the AsFound rule
             // applies and oneBank stays false.
             Bytes all;
             for (int k = 1; k <= 32; ++k) all = all + singleNo(k);
             return all;
         }(),
         VoiceReading::Rule::AsFound, range(1, 32), false, false},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The same bytes are passed twice on purpose: the recognised file tells where things are,
        // and reading at bank places needs the bytes themselves.
        const VoiceReading reading = voicesToRead(recogniseFile(c.bytes), c.bytes);
        EXPECT_EQ(reading.rule, c.rule);
        EXPECT_EQ(reading.oneBank, c.oneBank);
        EXPECT_EQ(reading.otherData, c.warns);
        EXPECT_EQ(reading.warning.empty(), !c.warns);
        if (c.rule == VoiceReading::Rule::BankPlaces) {
            // Under this rule the expected voices are whatever lies at the fixed places, even for
            // random bytes, so they come from recordsAtBankPlaces and not from the row.
            const BankRecords records = recordsAtBankPlaces(c.bytes);
            EXPECT_EQ(reading.voices, std::vector<PackedVoice>(records.begin(), records.end()));
            // These rows leave their voice list empty, so the comparison by number below would
            // fail for them.
            continue;
        }
        ASSERT_EQ(reading.voices.size(), c.voices.size());
        for (std::size_t i = 0; i < c.voices.size(); ++i)
            EXPECT_EQ(reading.voices[i], voiceNo(c.voices[i])) << "voice " << i + 1;
    }

    // A file that starts with a damaged bank keeps its 32 records first, as always.
    const Bytes damaged = cutShort(bank0, 4000) + bank1;
    // The first bank breaks off after 4000 bytes. Its last record starts at 6 + 31 * 128 = 3974,
    // so it has 26 bytes of its own and then runs on into the second bank's header and data.
    const VoiceReading reading = voicesToRead(recogniseFile(damaged), damaged);
    // 32 records at fixed places plus the 32 voices of the whole bank behind them. The check also
    // guards begin() + 32 and the index 32 below.
    ASSERT_EQ(reading.voices.size(), 64u);
    const BankRecords first = recordsAtBankPlaces(damaged);
    EXPECT_EQ(std::vector<PackedVoice>(reading.voices.begin(), reading.voices.begin() + 32),
              std::vector<PackedVoice>(first.begin(), first.end()));
    // The whole bank follows unmixed from index 32, and its first voice is number 33.
    EXPECT_EQ(reading.voices[32], voiceNo(33));
    EXPECT_FALSE(reading.oneBank);
}

TEST(RecordsAtBankPlaces, FillPastTheEndWithFF) {
    const Bytes bank = bankNo(0);
    // The cut leaves 6 header bytes, all 128 bytes of record 0 and 5 bytes of record 1, or 139 in
    // all.
    const BankRecords records = recordsAtBankPlaces(cutShort(bank, 6 + 128 + 5));
    EXPECT_EQ(records[0], voiceNo(1));
    // Index 4 is the last byte of record 1 that is still in the file and index 5 the first that is
    // missing, so these two lines pin the change from file bytes to filling.
    EXPECT_EQ(records[1].bytes[4], bank[6 + 128 + 4]);
    EXPECT_EQ(records[1].bytes[5], 0xFF);
    // Records that lie wholly past the end are filled too, so a caller gets 32 records however
    // short the file is.
    EXPECT_EQ(records[31].bytes[0], 0xFF);
}

// A packed voice can hold bits that a dump has no place for, so the two functions are inverse only
// from the dump's side. The rounds therefore compare dumps first, then a voice that has been
// through packing once.
TEST(PackVoiceDumpData, IsTheInverseOfVoiceDumpData) {
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        PackedVoice voice;
        // All eight bits are random, including those the packed form leaves unused, so the
        // original voice itself can't be expected back.
        for (auto& b : voice.bytes) b = static_cast<std::uint8_t>(random());
        const auto data = voiceDumpData(voice);
        // Packing keeps every value a dump carries; unpacking it again gives the same dump.
        EXPECT_EQ(voiceDumpData(packVoiceDumpData(data)), data);
        // A voice whose bytes the DX7 uses in full comes back unchanged.
        const PackedVoice clean = packVoiceDumpData(data);
        // clean was made by packing, so it has no unused bits set and must survive another round
        // trip unchanged.
        EXPECT_EQ(packVoiceDumpData(voiceDumpData(clean)), clean);
    }
    // A fixed voice as well, which must come back exactly without first being cleaned by a round
    // of packing.
    EXPECT_EQ(packVoiceDumpData(voiceDumpData(test::workedVoice())), test::workedVoice());
}

TEST(ReadVoiceFile, ReadsWholeFilesAndSaysWhyNot) {
    const test::TempDir dir;
    Bytes big(300000);
    // The product is cut to eight bits. Since 7 is odd, each run of 256 bytes holds all 256
    // values, so zeros, line ends and bytes above 0x7F must all pass unchanged.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    test::writeBytes(dir / "big.syx", big);
    const VoiceFileBytes read = readVoiceFile((dir / "big.syx").string());
    ASSERT_TRUE(read.ok()) << read.detail;
    EXPECT_EQ(read.bytes, big);

    test::writeBytes(dir / "empty.syx", {});
    // A file without bytes is a success with nothing in it, not an error. The recogniser is what
    // calls it an empty file.
    const VoiceFileBytes empty = readVoiceFile((dir / "empty.syx").string());
    EXPECT_TRUE(empty.ok());
    EXPECT_TRUE(empty.bytes.empty());

    // detail carries the system's own error text, so these strings are those of Linux.
    EXPECT_EQ(readVoiceFile((dir / "missing.syx").string()).detail, "No such file or directory");
    EXPECT_EQ(readVoiceFile(dir.path().string()).detail, "Is a directory");
    EXPECT_EQ(readVoiceFile("").errorCode, ENOENT);
    // A device is not refused for its kind: this one ends at once and reads as empty.
    EXPECT_TRUE(readVoiceFile("/dev/null").ok());

    // Larger than any file of voices: refused at once, without reading it.
    test::writeBytes(dir / "huge.syx", {});
    // One byte over the limit is the smallest size that must be refused. Resizing leaves a hole,
    // so no 64 MiB are written to the disk.
    std::filesystem::resize_file(dir / "huge.syx", kVoiceFileLimit + 1);  // sparse
    const VoiceFileBytes huge = readVoiceFile((dir / "huge.syx").string());
    EXPECT_FALSE(huge.ok());
    // The refusal has a code of its own beside the errno value, and the text for the user is made
    // from the result by readFailureText.
    EXPECT_EQ(huge.code, ReadCode::TooLarge);
    EXPECT_EQ(huge.errorCode, EFBIG);
    EXPECT_EQ(readFailureText(huge), "larger than 64 MiB, not read");
}

// A FIFO as the command line reads it (waiting for its writer, to the end, as cat does)
// and as the window reads it (what it holds at the moment, never waiting).
TEST(ReadVoiceFile, AFifoIsWaitedForOnlyWhenAsked) {
    using Start = test::FifoWriter::Start;
    using namespace std::chrono;
    Bytes bank(4104);
    for (std::size_t i = 0; i < bank.size(); ++i) bank[i] = static_cast<std::uint8_t>(i * 13);
    struct FifoCase {
        const char* what;
        StreamWait wait;
        // No value means that no writer ever opens the FIFO. That is used only without waiting,
        // since a waiting read would then not end.
        std::optional<Start> writer;
        Bytes expected;
    };
    const FifoCase cases[] = {
        {"waiting, the writer starts after the reader", StreamWait::ForWriter, Start::AfterReader,
         bank},
        {"waiting, the writer started first", StreamWait::ForWriter, Start::BeforeReader, bank},
        {"not waiting, no writer: empty at once", StreamWait::Never, std::nullopt, {}},
    };
    for (const FifoCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so the FIFO's name is free each time.
        const test::TempDir dir;
        const std::filesystem::path fifo = dir / "bank.syx";
        // Declared after dir, so it is destroyed before it and the writer is finished before the
        // folder goes.
        std::optional<test::FifoWriter> writer;
        if (c.writer)
            writer.emplace(fifo, bank, *c.writer);
        else
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const auto started = steady_clock::now();
        const VoiceFileBytes read = readVoiceFile(fifo.string(), c.wait);
        ASSERT_TRUE(read.ok()) << read.detail;
        EXPECT_EQ(read.bytes, c.expected);
        // Set apart from success: a FIFO can be read well and still must not be reported as a
        // regular file.
        EXPECT_FALSE(read.regularFile);
        // A generous bound that only catches a read that waits for some long timeout; a healthy
        // one takes a small part of it.
        EXPECT_LT(steady_clock::now() - started, 10s);
    }

    // A writer that holds the FIFO open and writes nothing keeps only a waiting read.
    const test::TempDir dir;
    const std::filesystem::path fifo = dir / "silent.syx";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened first and without blocking, since opening a FIFO for writing waits until there is a
    // reader. This end is never read from; it only lets the next line return.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int silent = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(silent, 0);
    // A writer is there but has sent nothing, so there is neither data nor an end. Without
    // waiting, that counts as an empty success.
    const VoiceFileBytes now = readVoiceFile(fifo.string(), StreamWait::Never);
    EXPECT_TRUE(now.ok());
    EXPECT_TRUE(now.bytes.empty());

    // A signal whose handler does not restart calls (Ctrl-C while a command waits) ends
    // the wait.
    struct sigaction action {
    }, previous{};
    // The handler does nothing, and the flags are zero from the empty braces, so SA_RESTART is not
    // set and a blocked system call returns EINTR instead of going on.
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, &previous);
    // The signal must reach the thread that is blocked in the read. Sent to the process as a
    // whole, it could be delivered to the interrupter instead and the wait would go on.
    const pthread_t waiting = ::pthread_self();
    std::atomic<bool> returned{false};
    // Again and again, as a user presses Ctrl-C: one sent before the wait began is lost.
    std::thread interrupter([waiting, &returned] {
        while (!returned.load()) {
            std::this_thread::sleep_for(100ms);
            if (!returned.load()) ::pthread_kill(waiting, SIGUSR1);
        }
    });
    // silent is still open for writing, so the read sees neither bytes nor an end, and only the
    // signal can finish it.
    const VoiceFileBytes interrupted = readVoiceFile(fifo.string(), StreamWait::ForWriter);
    // Stop the interrupter and join it before the old handler is put back. A SIGUSR1 arriving
    // after that would meet the default action, which ends the process.
    returned.store(true);
    interrupter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_FALSE(interrupted.ok());
    EXPECT_EQ(interrupted.errorCode, EINTR);
    ::close(silent);
    ::close(reader);

    // A stream that never ends stops at the limit.
    const VoiceFileBytes endless = readVoiceFile("/dev/zero", StreamWait::ForWriter);
    EXPECT_FALSE(endless.ok());
    // The device reports no useful size beforehand, so the limit must also hold for the bytes
    // counted while reading, with the same error as for a file that is too large.
    EXPECT_EQ(endless.errorCode, EFBIG);
}

}  // namespace
}  // namespace voxtrail
