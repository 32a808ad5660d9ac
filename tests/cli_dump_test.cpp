// The check command and messages --as/--channel, run as a separate process.
#include "BankFixtures.h"
#include "CliRunner.h"

#include <gtest/gtest.h>

#include <sstream>

namespace voxtrail {
namespace {

using test::Bytes;
using test::runVoxtrail;

// Runs the check and messages commands on made-up banks and compares exit status, standard output
// and standard error with text spelled out here. Each test writes its files into the fixture's
// temporary directory and passes their bare names to runVoxtrail along with that directory. The
// damaged files come from a sound 4104-byte bank (6 header bytes, 32 records of 128, checksum,
// F7), changed or cut in one place, or from plain zeros. Status 0 means done, 1 a file that failed
// and 2 a usage error.
std::string hexLine(const Bytes& bytes) {
    std::string out;
    for (std::uint8_t b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", b);
        out += hex;
    }
    // Turns the space after the last byte into the line end, so bytes must not be empty.
    out.back() = '\n';
    return out;
}

// Takes the bank by value and returns the altered copy, so one sound bank can serve many rows. The
// checksum is not worked out again: a change in a data byte's low seven bits breaks the sum as
// well.
Bytes changed(Bytes b, std::size_t at, std::uint8_t value) {
    b[at] = value;
    return b;
}

class CliDump : public ::testing::Test {
protected:
    // Gives back the bare name rather than the full path, because the expected messages begin with
    // the name exactly as it was passed.
    std::string bank(const std::string& name, const Bytes& bytes) {
        test::writeBytes(dir / name, bytes);
        return name;
    }
    test::TempDir dir;
};

TEST_F(CliDump, CheckNamesWhatIsWrong) {
    const Bytes sound = test::soundBank({test::voiceNamed("FIRST"), test::voiceNamed("SECOND")});
    PackedVoice wide = test::voiceNamed("WIDE");
    // 40 is 0x28: its low five bits give 8, which is algorithm 9 counted from 1, and bit 5 is the
    // surplus one. The warning leaves the bank sound, so the status stays 0.
    setField(wide, Field::ALG, 40);
    std::vector<PackedVoice> voices(32, test::voiceNamed("FIRST"));
    voices[1] = voices[3] = wide;
    const Bytes warned = test::soundBank(voices);
    // Index 4102 holds the checksum, right after 6 + 32 * 128 bytes. Flipping its lowest bit gives
    // a value that is sure to differ from the computed one.
    const std::uint8_t sum = sound[4102];
    char checksum[64];
    std::snprintf(checksum, sizeof checksum, "checksum 0x%02X, computed 0x%02X", sum ^ 0x01, sum);

    struct Case {
        const char* name;
        Bytes bytes;
        int status;
        std::string out;
    };
    // The first line says what the file was recognised as, the later ones whether it is sound, and
    // the two can disagree: with 0x10 in the count byte the file is still called a DX7 bank yet
    // fails its header check. F0 in place of the final F7 starts a second message, hence a cut
    // dump of 4103 bytes and an empty one; the soundness line counts that byte from 1, as 4104.
    const Case cases[] = {
        {"sound.syx", sound, 0, "sound.syx: a bank of 32 DX7 voices\nsound.syx: sound\n"},
        {"warned.syx", warned, 0,
         "warned.syx: a bank of 32 DX7 voices\n"
         "warned.syx: voice 2 \"WIDE      \": ALG byte 0x28 has bits 5-6 set, which the DX7 does not use: it takes ALG 8 (algorithm 9)\n"
         "warned.syx: voice 4 \"WIDE      \": ALG byte 0x28 has bits 5-6 set, which the DX7 does not use: it takes ALG 8 (algorithm 9)\n"
         "warned.syx: sound\n"},
        {"short.syx", Bytes(sound.begin(), sound.begin() + 520), 1,
         "short.syx: a DX7 32-voice dump cut short (520 of 4104 bytes)\n"
         "short.syx: not sound: size 520 bytes, expected 4104\n"},
        {"sum.syx", changed(sound, 4102, static_cast<std::uint8_t>(sum ^ 0x01)), 1,
         "sum.syx: a bank of 32 DX7 voices\nsum.syx: not sound: " + std::string(checksum) + "\n"},
        // Bit 7 on OP6's curve byte: an unused bit, and the 7-bit sum stays as it was.
        {"high.syx",
         changed(sound, 6 + 128 + 11, static_cast<std::uint8_t>(sound[6 + 128 + 11] | 0x80)), 1,
         "high.syx: a bank of 32 DX7 voices\n"
         "high.syx: not sound: voice 2 \"SECOND    \": 1 data byte above 0x7F\n"},
        {"nof7.syx", changed(sound, 4103, 0xF0), 1,
         "nof7.syx: a DX7 32-voice dump cut short (4103 of 4104 bytes), an empty "
         "system-exclusive message, cut short\n"
         "nof7.syx: not sound: byte 4104 is 0xF0, expected F7\n"},
        {"header.syx", changed(sound, 4, 0x10), 1,
         "header.syx: a bank of 32 DX7 voices\n"
         "header.syx: not sound: header F0 43 00 09 10 00, expected F0 43 0n 09 20 00\n"},
        {"odd\x1Bname.syx", changed(sound, 3, 0x04), 1,
         "odd\\x1Bname.syx: a 4-op voice bank (DX21, DX27, DX100, TX81Z): no DX7 voices\n"
         "odd\\x1Bname.syx: not sound: header F0 43 00 04 20 00, expected F0 43 0n 09 20 00\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bank(c.name, c.bytes);
        const auto r = runVoxtrail({"check", c.name}, dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(CliDump, CheckOfSeveralBanks) {
    const auto good = bank("good.syx", test::soundBank({test::workedVoice()}));
    const auto bad = bank("bad.syx", Bytes(100, 0x00));

    const auto allGood = runVoxtrail({"check", good, good}, dir.path());
    EXPECT_EQ(allGood.status, 0);
    EXPECT_EQ(allGood.out,
              "good.syx: a bank of 32 DX7 voices\ngood.syx: sound\n"
              "good.syx: a bank of 32 DX7 voices\ngood.syx: sound\n");

    // A file that cannot be opened does not end the run: the bank after it is still checked and
    // reported on standard output, the failure goes to standard error, and the status is 1 for the
    // whole run.
    const auto mixed = runVoxtrail({"check", bad, "missing.syx", good}, dir.path());
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(mixed.out,
              "bad.syx: no DX7 data\n"
              "bad.syx: not sound: size 100 bytes, expected 4104\n"
              "bad.syx: not sound: header 00 00 00 00 00 00, expected F0 43 0n 09 20 00\n"
              "good.syx: a bank of 32 DX7 voices\ngood.syx: sound\n");
    EXPECT_EQ(
        mixed.err,
        "Could not open input data file.\nvoxtrail: missing.syx: No such file or directory\n");

    const auto unopenable = runVoxtrail({"check", "missing.syx"}, dir.path());
    EXPECT_EQ(unopenable.status, 1);
    EXPECT_EQ(unopenable.out, "");

    const auto usage = runVoxtrail({"check"}, dir.path());
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
}

TEST_F(CliDump, MessagesAsVoiceAndBank) {
    const Bytes sound = test::soundBank({test::voiceNamed("FIRST"), test::workedVoice()});
    const auto b = bank("b.syx", sound);
    // Six operators of 21 values each, then 19 values for the whole voice, make 145; the ten name
    // characters bring it to 155. The header's count bytes say the same in seven-bit halves: 0x01
    // * 128 + 0x1B = 155.
    Bytes voiceData;  // the worked voice's values in parameter order, spelled out
    for (int v : {80, 80, 80, 80, 90, 80, 70, 0,  1,  50, 50, 3,  3, 0, 0, 1, 40, 0, 14, 99, 8,
                  99, 20, 30, 40, 99, 50, 0,  0,  99, 99, 0,  0,  3, 2, 2, 4, 60, 1, 3,  0,  6,
                  50, 50, 50, 50, 99, 99, 99, 0,  60, 20, 20, 2,  1, 1, 0, 0, 75, 0, 3,  25, 14,
                  5,  60, 90, 50, 99, 95, 0,  0,  0,  0,  99, 1,  2, 7, 3, 7, 0,  1, 2,  50, 0,
                  72, 76, 99, 71, 99, 88, 96, 0,  41, 35, 10, 3,  0, 3, 1, 2, 86, 0, 0,  1,  10,
                  99, 99, 99, 99, 99, 99, 99, 0,  39, 0,  0,  0,  0, 0, 0, 0, 99, 0, 1,  0,  7,
                  99, 99, 99, 99, 50, 50, 50, 50, 4,  6,  1,  35, 0, 0, 0, 0, 4,  3, 24})
        voiceData.push_back(static_cast<std::uint8_t>(v));
    for (char c : std::string("TEST VOICE")) voiceData.push_back(static_cast<std::uint8_t>(c));
    // n is the channel less one: --channel 16 gives 0x0F, and leaving the option out gives 0x00.
    auto voiceDump = [&](std::uint8_t n) {
        return test::dumpOf({0xF0, 0x43, n, 0x00, 0x01, 0x1B}, voiceData);
    };
    Bytes short1000(sound.begin(), sound.begin() + 1000);
    bank("short.syx", short1000);
    // Built with 10 to match --channel 010, whose leading zero must not make it octal 8.
    Bytes shortDump = test::soundBank({test::workedVoice()}, 10);  // data replaced below
    // The file ends after 1000 bytes; data bytes beyond that are expected as 0x7F, and the
    // checksum then has to be worked out again over all 4096 data bytes.
    for (std::size_t k = 6; k < 4102; ++k) shortDump[k] = k < 1000 ? sound[k] : 0x7F;
    shortDump[4102] = test::sumToZero(Bytes(shortDump.begin() + 6, shortDump.begin() + 4102));

    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Another channel alters only byte 2 of a bank dump: the checksum covers the data and not the
    // header, so it stays right.
    const Case cases[] = {
        {{"messages", b, "2", "--as", "voice"}, hexLine(voiceDump(0x00))},
        {{"messages", b, "2", "--as", "voice", "--channel", "16"}, hexLine(voiceDump(0x0F))},
        {{"messages", b, "--as", "bank"}, hexLine(sound)},
        {{"messages", b, "--as", "bank", "--channel", "5"}, hexLine(changed(sound, 2, 0x04))},
        {{"messages", "short.syx", "--as", "bank", "--channel", "010", "--force"}, hexLine(shortDump)},
        {{"messages", b, "2", "--channel", "3"}, ""},  // parameter changes: checked below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto r = runVoxtrail(c.args, dir.path());
        EXPECT_EQ(r.status, 0);
        if (c.args.back() != "--force") {
            EXPECT_EQ(r.err, "");
        }
        if (!c.out.empty()) {
            EXPECT_EQ(r.out, c.out);
        }
    }

    // As send --as bank: a bank that is not sound is given only with --force, printed or
    // written.
    for (const std::vector<std::string>& more : {std::vector<std::string>{},
                                                std::vector<std::string>{"--syx", "out.syx"}}) {
        std::vector<std::string> args{"messages", "short.syx", "--as", "bank"};
        args.insert(args.end(), more.begin(), more.end());
        const auto refused = runVoxtrail(args, dir.path());
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err,
                  "short.syx: not sound: size 1000 bytes, expected 4104\n"
                  "voxtrail: short.syx is not a sound 32-voice bank: nothing was " +
                      std::string(more.empty() ? "printed" : "written") +
                      " (--force writes its 32 records as read)\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "out.syx"));
    }

    // Parameter changes on channel 3: today's messages with 12 for 10.
    const auto plain = runVoxtrail({"messages", b, "2"}, dir.path());
    const auto third = runVoxtrail({"messages", b, "2", "--channel", "3"}, dir.path());
    std::string expected = plain.out;
    // The search text and its replacement are both nine characters, so moving on by 9 lands just
    // behind the one replaced. Channel 3 gives 0x10 + 2 = 0x12.
    for (std::size_t at = 0; (at = expected.find("F0 43 10 ", at)) != std::string::npos; at += 9)
        expected.replace(at, 9, "F0 43 12 ");
    // One message for each of the voice's 155 parameters, one to a line.
    EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), 155);
    EXPECT_EQ(third.out, expected);

    const auto syx =
        runVoxtrail({"messages", b, "2", "--as", "voice", "--syx", "v.syx"}, dir.path());
    EXPECT_EQ(syx.status, 0);
    EXPECT_EQ(syx.out, "");
    const Bytes v = voiceDump(0x00);
    EXPECT_EQ(test::readText(dir / "v.syx"), std::string(v.begin(), v.end()));
    const auto whole = runVoxtrail({"messages", b, "--as", "bank", "--syx", "w.syx"}, dir.path());
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(test::readText(dir / "w.syx"), std::string(sound.begin(), sound.end()));
}

TEST_F(CliDump, MessagesUsageAndFailures) {
    const auto b = bank("b.syx", test::soundBank({test::workedVoice()}));
    const std::string badChannel = "voxtrail: --channel must be a whole number from 1 to 16\n";
    struct Case {
        std::vector<std::string> args;
        std::string errStart;
    };
    // An empty errStart asks only for some message, since the prefix compared is then empty too.
    // The channel is taken as plain decimal digits: 0x4, +4 and 4.0 are refused, and the twenty
    // nines, too large for 64 bits, must be refused rather than wrap round.
    const Case cases[] = {
        {{"messages", b, "1", "--as", "bank"}, ""},
        {{"messages", b, "--as", "voice"}, ""},
        {{"messages", b}, ""},
        {{"messages", b, "1", "--as", "single"}, ""},
        {{"messages", b, "1", "--channel", "0"}, badChannel},
        {{"messages", b, "1", "--channel", "17"}, badChannel},
        {{"messages", b, "1", "--channel", "0x4"}, badChannel},
        {{"messages", b, "1", "--channel", "+4"}, badChannel},
        {{"messages", b, "1", "--channel", "4.0"}, badChannel},
        {{"messages", b, "1", "--channel", "-1"}, ""},
        {{"messages", b, "--as", "bank", "--channel", "99999999999999999999"}, badChannel},
        {{"messages", b, "1", "--channel", ""}, badChannel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto r = runVoxtrail(c.args, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
        EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart);
    }
    // The arguments are fine here, so a file that is not there gives 1 and not 2.
    const auto missing = runVoxtrail({"messages", "gone.syx", "--as", "bank"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "Could not open input data file.\nvoxtrail: gone.syx: No such file or directory\n");
}

}  // namespace
}  // namespace voxtrail
