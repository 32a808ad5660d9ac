// Files in every form on the command line: names, messages and check read the voices put
// into them; plain, damaged and random files read as they always did; convert turns any
// of them into clean banks. Run as a separate process.
#include "CliRunner.h"
#include "FifoWriter.h"
#include "FileFormFixtures.h"
#include "InitVoice.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <random>

namespace voxtrail {
namespace {

using test::Bytes;
using test::runVoxtrail;
using namespace test::forms;

// Feeds voxtrail DX7 voices in many wrappings (single and joined banks, raw records, single-voice
// dumps, a MIDI file, banks among other bytes) and checks that names, check, messages and convert
// agree on the voices inside. Made-up voices are known by number, so a test lists numbers,
// rebuilds the voices with voicesNo and derives the expected output through namesOf, hexLine and
// the dump helpers. Files lie in the fixture's temporary directory and are passed by relative
// name. Damaged, foreign and FIFO inputs are covered too, as are the rules on which outputs may be
// replaced.
std::string hexLine(const Bytes& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i + 1 < bytes.size() ? "%02X " : "%02X\n", bytes[i]);
        out += hex;
    }
    return out;
}

// names' lines for these voices: the number right-aligned (two places, more for more).
std::string namesOf(const std::vector<PackedVoice>& voices) {
    // The width depends on how many voices are listed, not on each number: voice 3 has one space
    // before it among 64 voices and two among 128.
    const int width = voices.size() >= 1000 ? 4 : voices.size() >= 100 ? 3 : 2;
    std::string out;
    for (std::size_t k = 0; k < voices.size(); ++k) {
        char number[32];
        std::snprintf(number, sizeof number, "%*zu", width, k + 1);
        std::string name(reinterpret_cast<const char*>(&voices[k].bytes[kNameOffset]), kNameLength);
        // Stops the name at its first zero byte; when there is none, find gives npos and substr
        // keeps all kNameLength characters.
        out += std::string(number) + "  " + name.substr(0, name.find('\0')) + "\n";
    }
    return out;
}

std::vector<PackedVoice> voicesNo(const std::vector<int>& numbers) {
    std::vector<PackedVoice> voices;
    for (int k : numbers) voices.push_back(voiceNo(k));
    return voices;
}

// Both ends are included: range(33, 64) gives the 32 numbers that bankNo(1) holds.
std::vector<int> range(int first, int last) {
    std::vector<int> out;
    for (int k = first; k <= last; ++k) out.push_back(k);
    return out;
}

// The 32 records at a bank's fixed places, worked out here: 0xFF past the end.
std::vector<PackedVoice> atBankPlaces(const Bytes& bytes) {
    std::vector<PackedVoice> records(32);
    for (std::size_t k = 0; k < 32; ++k)
        for (std::size_t i = 0; i < 128; ++i) {
            // Record k starts at 6 + 128 * k, whatever the file contains. In a file of 520 bytes
            // the fifth record (k = 4) starts at 518, so it has two real bytes and 126 of 0xFF.
            const std::size_t at = 6 + 128 * k + i;
            records[k].bytes[i] = at < bytes.size() ? bytes[at] : 0xFF;
        }
    return records;
}

class CliForms : public ::testing::Test {
protected:
    std::string file(const std::string& name, const Bytes& bytes) {
        test::writeBytes(dir / name, bytes);
        return name;
    }
    Bytes read(const std::string& name) const {
        const std::string text = test::readText(dir / name);
        return Bytes(text.begin(), text.end());
    }
    test::TempDir dir;
};

// One file and what four commands must make of it: the same voice list drives the expected names,
// dumps and converted banks, while kind is matched against check.
struct FormCase {
    const char* name;
    Bytes bytes;
    std::string kind;         // check's first line, after the path
    std::vector<int> voices;  // the made-up voices put in, in order
};

// The place in the file decides a voice's number, whatever the wrapping: junk.syx holds bankNo(1)
// before bankNo(0), so its voice 1 is made-up voice 33.
std::vector<FormCase> forms() {
    const Bytes bank0 = bankNo(0), bank1 = bankNo(1);
    Bytes singles;
    for (int k : {7, 3, 40}) singles = singles + singleNo(k);
    const Bytes select{0xF0, 0x43, 0x10, 0x19, 0x4D, 0x00, 0xF7};
    // 0x08 and 0x60 are the length 1120 in seven-bit halves: 8 * 128 + 96.
    const Bytes amem = otherForm(0x06, 0x08, 0x60, 1120);
    Bytes count1000 = bankNo(1, 16);
    // Makes the header's count 0x10 * 128 = 2048 instead of 4096; the bank must still be found and
    // its 32 voices read.
    count1000[4] = 0x10;
    // The skipped counts are the bytes put around the messages: 13 characters and a two-byte line
    // end make 15 in header.syx, and 2 + 1 + 3 make 6 in junk.syx.
    return {
        {"two.syx", bank0 + bank1, "2 banks of DX7 voices (64 voices)", range(1, 64)},
        {"four.syx", bank0 + bank1 + bankNo(2) + bankNo(3), "4 banks of DX7 voices (128 voices)",
         range(1, 128)},
        {"raw.syx", rawOf(bank1), "32 DX7 voices without header (raw voice data)", range(33, 64)},
        {"raw64.dx7", rawOf(bank0) + rawOf(bank1), "64 DX7 voices without header (raw voice data)",
         range(1, 64)},
        {"one.syx", singleNo(12), "a DX7 single voice", {12}},
        {"singles.syx", singles, "3 DX7 single voices", {7, 3, 40}},
        {"tx802.syx", select + amem + bank1,
         "DX7II voice bank: block select, supplement, 32 voices", range(33, 64)},
        {"header.syx", text("Sysex Manager\r\n") + bank1,
         "a bank of 32 DX7 voices (15 other bytes skipped)", range(33, 64)},
        {"junk.syx", Bytes{0, 1} + count1000 + Bytes{2} + bank0 + Bytes{3, 4, 5},
         "2 banks of DX7 voices (64 voices) (6 other bytes skipped)", range(33, 64) + range(1, 32)},
        {"song.mid",
         midiFile(sysexEvents(bank0, {3000}) + std::vector<Bytes>{{0x90, 60, 100}} +
                  sysexEvents(bank1, {10, 2000, 4103})),
         "a Standard MIDI file with 2 DX7 banks", range(1, 64)},
    };
}

TEST_F(CliForms, EveryFormGivesTheVoicesPutIntoIt) {
    for (const FormCase& c : forms()) {
        SCOPED_TRACE(c.name);
        file(c.name, c.bytes);
        const std::vector<PackedVoice> voices = voicesNo(c.voices);

        const auto names = runVoxtrail({"names", c.name}, dir.path());
        EXPECT_EQ(names.status, 0);
        EXPECT_EQ(names.err, "");
        EXPECT_EQ(names.out, namesOf(voices));

        const auto check = runVoxtrail({"check", c.name}, dir.path());
        // Only the first line counts here. Without a newline in the output, npos + 1 wraps to 0
        // and the empty string fails the comparison.
        EXPECT_EQ(check.out.substr(0, check.out.find('\n') + 1),
                  std::string(c.name) + ": " + c.kind + "\n");

        // The first, a middle and the last voice, as dumps.
        for (std::size_t n : {std::size_t{1}, (voices.size() + 1) / 2, voices.size()}) {
            const auto dump =
                runVoxtrail({"messages", c.name, std::to_string(n), "--as", "voice"}, dir.path());
            EXPECT_EQ(dump.status, 0) << dump.err;
            EXPECT_EQ(dump.out, hexLine(singleVoiceDump(voices[n - 1]))) << "voice " << n;
        }
        // One past the last voice is a usage error; a file with one voice gets the shorter wording
        // "N must be 1".
        const auto beyond = runVoxtrail(
            {"messages", c.name, std::to_string(voices.size() + 1), "--as", "voice"}, dir.path());
        EXPECT_EQ(beyond.status, 2);
        EXPECT_EQ(beyond.err, "voxtrail: N must be " +
                                  (voices.size() == 1 ? std::string("1")
                                                      : "a whole number from 1 to " +
                                                            std::to_string(voices.size())) +
                                  "\nRun with --help for more information.\n");

        // convert gives back exactly the voices put in.
        const auto convert = runVoxtrail(
            {"convert", c.name, "-o", std::string("out-") + c.name + ".syx"}, dir.path());
        EXPECT_EQ(convert.status, 0) << convert.err;
        // Rounds up: 3 voices need one bank and 64 need two.
        const std::size_t banks = (voices.size() + 31) / 32;
        for (std::size_t b = 0; b < banks; ++b) {
            // A number is added only when there is more than one bank, and it goes in front of the
            // last extension: out-two.syx.syx becomes out-two.syx-1.syx and out-two.syx-2.syx.
            const std::string out = std::string("out-") + c.name +
                                    (banks > 1 ? "-" + std::to_string(b + 1) : std::string()) +
                                    ".syx";
            std::vector<PackedVoice> expected;
            // Free places in the last bank take the init voice: singles.syx fills three and leaves
            // 29.
            for (std::size_t k = 0; k < 32; ++k)
                expected.push_back(b * 32 + k < voices.size() ? voices[b * 32 + k] : initVoice());
            EXPECT_EQ(read(out), test::soundBank(expected)) << out;
        }
    }
}

TEST_F(CliForms, CheckNamesTheKindAndChecksEachDx7Block) {
    const Bytes bank0 = bankNo(0), bank1 = bankNo(1);
    const Bytes fourOp = otherForm(0x04, 0x20, 0x00, 4096);
    const std::uint8_t sum = bank1[4102];
    char checksum[64];
    std::snprintf(checksum, sizeof checksum, "checksum 0x%02X, computed 0x%02X", sum ^ 1, sum);
    struct Case {
        const char* name;
        Bytes bytes;
        int status;
        std::string out;
    };
    // With several blocks each complaint carries the block's offset counted from 0, so the second
    // bank is at byte 4104 and the dump after one single voice at byte 163; a file of one block
    // goes without it. fourop.syx has no DX7 block, so it is held against a bank from its first
    // byte: HEAD is read as 48 45 41 44, and the size is 4 + 4104.
    const Case cases[] = {
        {"good.syx", bank0 + bank1, 0,
         "good.syx: 2 banks of DX7 voices (64 voices)\ngood.syx: sound\n"},
        {"bad.syx", bank0 + withChecksum(bank1, static_cast<std::uint8_t>(sum ^ 1)), 1,
         "bad.syx: 2 banks of DX7 voices (64 voices)\nbad.syx: at byte 4104: not sound: " +
             std::string(checksum) + "\n"},
        {"cut.syx", singleNo(1) + cutShort(singleNo(2), 50), 1,
         "cut.syx: 1 DX7 voice with other data: single voice, a DX7 single-voice dump cut short "
         "(50 "
         "of 163 bytes)\ncut.syx: at byte 163: not sound: a DX7 single-voice dump cut short (50 "
         "of 163 bytes)\n"},
        {"high.syx",
         [] {
             // A status byte among a single voice's values, under a right checksum.
             auto data = voiceDumpData(voiceNo(7));
             data[10] |= 0x80;
             return test::dumpOf({0xF0, 0x43, 0x00, 0x00, 0x01, 0x1B},
                                 Bytes(data.begin(), data.end()));
         }(),
         1,
         "high.syx: a DX7 single voice\nhigh.syx: not sound: voice 1 \"VOICE 7   \": 1 data byte "
         "above 0x7F\n"},
        {"fourop.syx", text("HEAD") + fourOp, 1,
         "fourop.syx: a 4-op voice bank (DX21, DX27, DX100, TX81Z): no DX7 voices (4 other bytes "
         "skipped)\nfourop.syx: not sound: size 4108 bytes, expected 4104\nfourop.syx: not "
         "sound: header 48 45 41 44 F0 43, expected F0 43 0n 09 20 00\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file(c.name, c.bytes);
        const auto r = runVoxtrail({"check", c.name}, dir.path());
        EXPECT_EQ(r.status, c.status);
        // Compares just the start, so a row need not spell out further lines that the command may
        // print.
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(CliForms, AVoiceAfterACutBankIsReadWhereItIs) {
    // The voice's F7 falls where the bank's would have been, and around it.
    const Bytes voice = singleNo(99);
    // A single-voice dump is 163 bytes, so after 3941 bytes it ends at 4104, exactly a bank's
    // length; 3940 and 3942 miss that by one, and 2000 is far from it. In none of these may the
    // file pass as one whole bank that hides the voice.
    for (std::size_t cut : {3940u, 3941u, 3942u, 2000u}) {
        SCOPED_TRACE(cut);
        file("meet.syx", cutShort(bankNo(0), cut) + voice);
        // The cut bank's 32 places first, as a damaged bank always lists, then the voice.
        const std::string names = runVoxtrail({"names", "meet.syx"}, dir.path()).out;
        EXPECT_EQ(std::count(names.begin(), names.end(), '\n'), 33);
        // namesOf numbers its only voice 1 in two places; dropping those two characters leaves the
        // rest of the line to follow 33.
        const std::string voiceLine = namesOf(voicesNo({99})).substr(2);  // " 1" -> "33"
        EXPECT_TRUE(names.ends_with("\n33" + voiceLine)) << names;
        const auto dump = runVoxtrail({"messages", "meet.syx", "33", "--as", "voice"}, dir.path());
        EXPECT_EQ(dump.out, hexLine(voice));
        EXPECT_EQ(runVoxtrail({"messages", "meet.syx", "34", "--as", "voice"}, dir.path()).status,
                  2);
    }
}

// No command replaces a file of DX7 voices (whole or damaged) given as its output unless
// --force; any other file it replaces as it always did.
TEST_F(CliForms, AnOutputThatHoldsVoicesIsKeptUnlessForced) {
    file("in.syx", bankNo(0));
    // A whole bank, a bank cut at 520 bytes, a single voice and raw records: each of these counts
    // as DX7 voices to be kept.
    const Bytes banks[] = {bankNo(1), cutShort(bankNo(1), 520), singleNo(5), rawOf(bankNo(2))};
    const std::vector<std::vector<std::string>> commands{
        {"show", "in.syx", "1", "-o", "out.syx"},
        {"report", "in.syx", "1", "-o", "out.syx"},
        {"messages", "in.syx", "1", "--syx", "out.syx"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        for (const Bytes& bank : banks) {
            file("out.syx", bank);
            const auto kept = runVoxtrail(command, dir.path());
            EXPECT_EQ(kept.status, 1);
            EXPECT_EQ(kept.err,
                      "voxtrail: out.syx holds DX7 voices (--force replaces it): nothing was written\n");
            EXPECT_EQ(read("out.syx"), bank);
        }
        std::vector<std::string> forced = command;
        forced.push_back("--force");
        EXPECT_EQ(runVoxtrail(forced, dir.path()).status, 0);
        EXPECT_NE(read("out.syx"), banks[0]);
        file("out.syx", text("an old report\n"));
        EXPECT_EQ(runVoxtrail(command, dir.path()).status, 0);
        EXPECT_NE(read("out.syx"), text("an old report\n"));
    }
    // convert refuses a folder or an empty name before it reads anything.
    std::filesystem::create_directory(dir / "folder");
    for (const std::string out : {"folder", "folder/", ""}) {
        const auto r = runVoxtrail({"convert", "in.syx", "-o", out}, dir.path());
        EXPECT_EQ(r.status, 2) << out;
        EXPECT_TRUE(r.err.starts_with("voxtrail: --output: OUT ")) << r.err;
    }
}

TEST_F(CliForms, PlainDamagedAndRandomFilesReadAsTheyAlwaysDid) {
    // The fixed seed and the standardised sequence of mt19937 give the same noise on each run.
    std::mt19937 random(3);
    Bytes noise(5000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    const Bytes bank = bankNo(0);
    const Bytes amem = otherForm(0x06, 0x08, 0x60, 1120);
    // Extra bytes after a whole bank bring no warning, and neither does a wrong checksum, while
    // noise.syx is long enough for a bank at 5000 bytes but is warned about because nothing in it
    // is known.
    const struct {
        const char* name;
        Bytes bytes;
        std::string err;  // names' standard error
    } cases[] = {
        {"plain.syx", bank, ""},
        {"checksum.syx", withChecksum(bank, 0x00), ""},
        {"short.syx", cutShort(bank, 520),
         "voxtrail: warning: short.syx is shorter than a bank: 520 of 4104 bytes\n"},
        {"nof7.syx", cutShort(bank, 4103),
         "voxtrail: warning: nof7.syx is shorter than a bank: 4103 of 4104 bytes\n"},
        {"longer.syx", bank + Bytes(100, 0x55), ""},
        {"amem.syx", bank + amem, ""},
        // Nothing recognised: listed as always, and said to be no voices.
        {"noise.syx", noise,
         "voxtrail: warning: noise.syx: no DX7 data: no DX7 voices (listed at a bank's places)\n"},
        {"empty.syx", {}, "voxtrail: warning: empty.syx is shorter than a bank: 0 of 4104 bytes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        file(c.name, c.bytes);
        // The expected records come from plain offsets and not from the program's own reader, so
        // the two must agree on the 0xFF filling as well.
        const std::vector<PackedVoice> records = atBankPlaces(c.bytes);
        const auto names = runVoxtrail({"names", c.name}, dir.path());
        EXPECT_EQ(names.err, c.err);
        // names shows bytes above 0x7E in its own way; the voices are checked byte for byte
        // through their dumps below, so plain names are enough here.
        if (c.bytes.size() >= 4102 && std::string(c.name) != "noise.syx") {
            // 4102 is 6 + 32 * 128, the first length at which all 32 names lie inside the file, so
            // no 0xFF filling shows in them.
            EXPECT_EQ(names.out, namesOf(records));
        }
        // Voice 32 lies wholly past the end in short.syx, and all three do in empty.syx, so these
        // dumps also cover the filling.
        for (int n : {1, 2, 32}) {
            const auto dump =
                runVoxtrail({"messages", c.name, std::to_string(n), "--as", "voice"}, dir.path());
            EXPECT_EQ(dump.out, hexLine(singleVoiceDump(records[static_cast<std::size_t>(n - 1)])));
        }
        // A bank that is not sound is given only with --force, as send gives it.
        const auto whole = runVoxtrail({"messages", c.name, "--as", "bank", "--force"}, dir.path());
        BankRecords asRecords;
        std::copy(records.begin(), records.end(), asRecords.begin());
        // bankDump is given only the records, so whatever checksum or tail the file had cannot
        // reach the expected output.
        EXPECT_EQ(whole.out, hexLine(bankDump(asRecords)));
        if (std::string(c.name) == "plain.syx") {
            EXPECT_EQ(whole.err, "");
        }
        // Voice 33 does not exist even in longer.syx and amem.syx, whose extra bytes hold no DX7
        // voice.
        EXPECT_EQ(runVoxtrail({"report", c.name, "33"}, dir.path()).status, 2);
    }
}

TEST_F(CliForms, OtherSynthesizersDataIsNamedAndNeverTakenAsDx7Voices) {
    // 0x20 * 128 = 4096 is the data length of a DX7 bank too, so length alone cannot tell the two
    // apart; the format byte 0x04 has to.
    const Bytes fourOp = otherForm(0x04, 0x20, 0x00, 4096);
    file("fourop.syx", fourOp);
    const auto names = runVoxtrail({"names", "fourop.syx"}, dir.path());
    // names still lists the 32 places and ends with 0; the warning on standard error is what says
    // that they are not DX7 voices.
    EXPECT_EQ(names.status, 0);
    std::string shown;  // every name byte is 0x11, shown as \x11
    for (int k = 1; k <= 32; ++k) {
        char number[8];
        std::snprintf(number, sizeof number, "%2d  ", k);
        shown += number;
        for (int i = 0; i < 10; ++i) shown += "\\x11";
        shown += "\n";
    }
    EXPECT_EQ(names.out, shown);
    EXPECT_EQ(names.err,
              "voxtrail: warning: fourop.syx: a 4-op voice bank (DX21, DX27, DX100, TX81Z): no DX7 "
              "voices\n");
    // --force does not help here: it lets a damaged DX7 bank through, not another synthesizer's
    // data.
    const auto send =
        runVoxtrail({"send", "fourop.syx", "--as", "bank", "--port", "0", "--force"}, dir.path());
    EXPECT_EQ(send.status, 1);
    EXPECT_EQ(send.err,
              "voxtrail: fourop.syx: a 4-op voice bank (DX21, DX27, DX100, TX81Z): no DX7 voices: "
              "nothing was sent\n");
    const auto convert = runVoxtrail({"convert", "fourop.syx", "-o", "out.syx"}, dir.path());
    EXPECT_EQ(convert.status, 1);
    EXPECT_EQ(convert.err,
              "voxtrail: fourop.syx: nothing taken (a 4-op voice bank (DX21, DX27, DX100, TX81Z): "
              "no DX7 voices)\nvoxtrail: no DX7 voices in the inputs: nothing was written\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.syx"));
}

TEST_F(CliForms, AWholeBankGoesOutOnlyWhenTheFileIsOneBank) {
    file("two.syx", bankNo(0) + bankNo(1));
    file("raw.syx", rawOf(bankNo(1)));
    // Both commands refuse for the same reason and end with what did not happen: printed for
    // messages, sent for send. send refuses even with --force.
    const auto two = runVoxtrail({"messages", "two.syx", "--as", "bank"}, dir.path());
    EXPECT_EQ(two.status, 1);
    EXPECT_EQ(two.out, "");
    EXPECT_EQ(two.err,
              "voxtrail: two.syx: 2 banks of DX7 voices (64 voices): not exactly one bank; "
              "voxtrail convert makes clean banks of its voices: nothing was printed\n");
    const auto send =
        runVoxtrail({"send", "two.syx", "--as", "bank", "--port", "0", "--force"}, dir.path());
    EXPECT_EQ(send.status, 1);
    EXPECT_EQ(send.err,
              "voxtrail: two.syx: 2 banks of DX7 voices (64 voices): not exactly one bank; "
              "voxtrail convert makes clean banks of its voices: nothing was sent\n");
    // One raw block is one bank: its dump is a clean bank of its voices.
    const auto raw = runVoxtrail({"messages", "raw.syx", "--as", "bank"}, dir.path());
    EXPECT_EQ(raw.status, 0);
    // 4096 raw bytes go in and 4104 come out, since the dump gains six header bytes, the checksum
    // and F7.
    EXPECT_EQ(raw.out, hexLine(bankNo(1)));
}

// A bank named on the command line as a FIFO (written once, the writer starting only once
// voxtrail waits) reads as the file does: every command's output is the file's.
TEST_F(CliForms, AFifoWrittenOnceReadsAsTheFile) {
    const Bytes sound = bankNo(1);
    // The damaged copy brings refusals and complaints into the comparison, not just good output.
    const Bytes damaged = withChecksum(sound, static_cast<std::uint8_t>(sound[4102] ^ 1));
    struct FifoCase {
        std::vector<std::string> args;  // the bank is bank.syx
        Bytes bytes;
    };
    const FifoCase cases[] = {
        {{"names", "bank.syx"}, sound},
        {{"check", "bank.syx"}, sound},
        {{"check", "bank.syx"}, damaged},
        {{"messages", "bank.syx", "--as", "bank"}, sound},
        {{"messages", "bank.syx", "--as", "bank"}, damaged},
        {{"messages", "bank.syx", "5", "--as", "voice"}, sound},
        {{"report", "bank.syx", "7"}, sound},
        {{"show", "bank.syx", "7"}, sound},
        {{"diff", "bank.syx", "1", "other.syx", "2"}, sound},
        {{"convert", "bank.syx", "-o", "out.syx"}, sound},
    };
    int row = 0;
    for (const FifoCase& c : cases) {
        // Each row has its own file and fifo folders, so no out.syx from an earlier row is met;
        // the bank has the same name in both, which lets the messages be compared word for word.
        const std::string where = "row" + std::to_string(++row);
        SCOPED_TRACE(where + ": " + c.args[0]);
        for (const char* kind : {"file", "fifo"}) {
            std::filesystem::create_directories(dir / where / kind);
            file(where + "/" + kind + "/other.syx", bankNo(2));
        }
        file(where + "/file/bank.syx", c.bytes);
        const auto fromFile = runVoxtrail(c.args, dir / where / "file");
        // Must stand before the run, as nothing else here creates fifo/bank.syx. The bytes can be
        // read from a FIFO only once, so a command that needed to read its input a second time
        // would not give the file's output.
        const test::FifoWriter writer(dir / where / "fifo" / "bank.syx", c.bytes,
                                      test::FifoWriter::Start::AfterReader);
        const auto fromFifo = runVoxtrail(c.args, dir / where / "fifo");
        EXPECT_TRUE(writer.wroteAll());
        EXPECT_EQ(fromFifo.status, fromFile.status);
        EXPECT_EQ(fromFifo.out, fromFile.out);
        EXPECT_EQ(fromFifo.err, fromFile.err);
        EXPECT_EQ(read(where + "/fifo/out.syx"), read(where + "/file/out.syx"));
    }
}

TEST_F(CliForms, ConvertWritesBanksInOrderAndKeepsWhatExists) {
    // A folder read in natural order, recursively; hidden files left out.
    std::filesystem::create_directories(dir / "in" / "sub");
    // Natural order compares the numbers, so bank2 comes before bank10; plain text order would put
    // bank10 first.
    file("in/bank10.syx", bankNo(2));
    file("in/bank2.syx", bankNo(1));
    file("in/sub/a.syx", singleNo(200));
    file("in/.hidden.syx", bankNo(5));
    file("in/zz.txt", text("not a bank"));
    file("first.syx", bankNo(0));
    const auto r =
        runVoxtrail({"convert", "first.syx", "in", "missing.syx", "-o", "all.syx"}, dir.path());
    EXPECT_EQ(r.status, 1) << "an input could not be read, another held no voices";
    // 32 + 32 + 32 + 1 = 97 voices need four banks, and the last has 31 places left to fill.
    EXPECT_EQ(r.err,
              "voxtrail: first.syx: 32 voices (a bank of 32 DX7 voices)\n"
              "voxtrail: in/bank2.syx: 32 voices (a bank of 32 DX7 voices)\n"
              "voxtrail: in/bank10.syx: 32 voices (a bank of 32 DX7 voices)\n"
              "voxtrail: in/sub/a.syx: 1 voice (a DX7 single voice)\n"
              "voxtrail: in/zz.txt: nothing taken (no DX7 data)\n"
              "voxtrail: missing.syx: nothing taken (No such file or directory)\n"
              "voxtrail: wrote 97 voices in 4 banks: all-1.syx to all-4.syx (the last filled up "
              "with 31 INIT VOICE)\n");
    EXPECT_EQ(read("all-1.syx"), bankNo(0));
    EXPECT_EQ(read("all-2.syx"), bankNo(1));
    EXPECT_EQ(read("all-3.syx"), bankNo(2));
    // Voices run on from one input to the next, so the lone voice of in/sub/a.syx opens the fourth
    // bank.
    std::vector<PackedVoice> last(32, initVoice());
    last[0] = voiceNo(200);
    EXPECT_EQ(read("all-4.syx"), test::soundBank(last));
    // What convert writes passes check and lists 32 voices.
    const auto check = runVoxtrail({"check", "all-4.syx"}, dir.path());
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, "all-4.syx: a bank of 32 DX7 voices\nall-4.syx: sound\n");

    // Outputs that exist are refused, all of them before any is written; --force replaces.
    const Bytes before = read("all-2.syx");
    // Without first.syx there are 65 voices for three outputs, all of which exist already.
    // all-2.syx is compared afterwards to show that the refused run left it alone.
    const auto again = runVoxtrail({"convert", "in", "-o", "all.syx"}, dir.path());
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(
        again.err.find("voxtrail: all-1.syx exists (--force replaces it): nothing was written\n"),
        std::string::npos);
    EXPECT_EQ(read("all-2.syx"), before);
    const auto forced = runVoxtrail({"convert", "in", "-o", "all.syx", "--force"}, dir.path());
    EXPECT_EQ(forced.status, 1) << "zz.txt holds no voices";
    EXPECT_EQ(read("all-1.syx"), bankNo(1));
    // An input is never written, with --force neither.
    const auto self =
        runVoxtrail({"convert", "first.syx", "-o", "first.syx", "--force"}, dir.path());
    EXPECT_EQ(self.status, 1);
    EXPECT_EQ(self.err,
              "voxtrail: first.syx: 32 voices (a bank of 32 DX7 voices)\n"
              "voxtrail: first.syx is one of the inputs: nothing was written\n");
    EXPECT_EQ(read("first.syx"), bankNo(0));
    // Usage: no inputs, no output.
    EXPECT_EQ(runVoxtrail({"convert", "first.syx"}, dir.path()).status, 2);
    EXPECT_EQ(runVoxtrail({"convert", "-o", "x.syx"}, dir.path()).status, 2);
}

}  // namespace
}  // namespace voxtrail
