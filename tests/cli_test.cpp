// The headless commands: names, messages and report, checked on stdout, stderr and status.
#include "CliRunner.h"
#include "VoiceFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace voxtrail {
namespace {

using test::Bytes;
using test::runVoxtrail;

// A complete dump whose voice k is a copy of the given voices, cycling.
Bytes bankOf(const std::vector<PackedVoice>& voices) {
    Bytes bytes{0xF0, 0x43, 0x00, 0x09, 0x20, 0x00};
    for (std::size_t k = 0; k < 32; ++k) {
        const auto& v = voices[k % voices.size()].bytes;
        bytes.insert(bytes.end(), v.begin(), v.end());
    }
    bytes.push_back(0x00);
    bytes.push_back(0xF7);
    return bytes;
}

PackedVoice named(std::string_view name) {
    PackedVoice v = test::workedVoice();
    for (std::size_t i = 0; i < kNameLength; ++i)
        v.bytes[kNameOffset + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0;
    return v;
}

class Cli : public ::testing::Test {
protected:
    std::string bank(const std::string& name, const Bytes& bytes) {
        test::writeBytes(dir / name, bytes);
        return name;
    }
    test::TempDir dir;
};

TEST_F(Cli, NamesShowsEveryByteSafely) {
    const auto path = bank("odd.syx", bankOf({named("PLAIN"),
                                              named("A\tB\x1B"
                                                    "C\x7F"),
                                              named("\xC4\xFF\x80"), named("TEN CHARS!")}));
    const auto r = runVoxtrail({"names", path}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::istringstream lines(r.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    ASSERT_EQ(got.size(), 32u);
    EXPECT_EQ(got[0], " 1  PLAIN");
    EXPECT_EQ(got[1], " 2  A\\x09B\\x1BC\\x7F");
    EXPECT_EQ(got[2], " 3  \xC3\x84\xC3\xBF\xC2\x80");
    EXPECT_EQ(got[3], " 4  TEN CHARS!");
    EXPECT_EQ(got[31], "32  TEN CHARS!");
}

TEST_F(Cli, NamesOfSeveralBanksGoOnPastOneThatCannotBeOpened) {
    const auto a = bank("a.syx", bankOf({named("ALPHA")}));
    const auto r = runVoxtrail({"names", a, "missing.syx", a}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err,
        "Could not open input data file.\nvoxtrail: missing.syx: No such file or directory\n");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 64);
    EXPECT_EQ(r.out.substr(0, 15), "a.syx: 1  ALPHA");
}

// Each line carries its bank's path in display form; a short file is named on stderr
// with its size while its lines still come out, padded as ever.
TEST_F(Cli, NamesOfSeveralBanksExactly) {
    const auto full = bank("full.syx", bankOf({named("ALPHA"), named("BETA")}));
    Bytes cut = bankOf({named("GAMMA")});
    cut.resize(6 + 128 + 10);
    const auto shortBank = bank("odd\x1B.syx", cut);
    Bytes tiny = cut;
    tiny.resize(1);
    const auto oneByte = bank("one.syx", tiny);
    const auto r = runVoxtrail({"names", full, shortBank, oneByte}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "voxtrail: warning: odd\\x1B.syx is shorter than a bank: 144 of 4104 bytes\n"
              "voxtrail: warning: one.syx is shorter than a bank: 1 of 4104 bytes\n");
    auto lines = [](const std::string& prefix, auto nameOf) {
        std::string text;
        for (int k = 1; k <= 32; ++k) {
            char number[4];
            std::snprintf(number, sizeof number, "%2d", k);
            text += prefix + number + "  " + nameOf(k) + "\n";
        }
        return text;
    };
    std::string pastEnd;  // ten 0xFF bytes, each shown as its Latin-1 character
    for (int i = 0; i < kNameLength; ++i) pastEnd += "\xC3\xBF";
    const std::string expected =
        lines("full.syx:", [](int k) { return k % 2 == 1 ? "ALPHA" : "BETA"; }) +
        lines("odd\\x1B.syx:", [&](int k) { return k == 1 ? std::string("GAMMA") : pastEnd; }) +
        lines("one.syx:", [&](int) { return pastEnd; });
    EXPECT_EQ(r.out, expected);
}

TEST_F(Cli, UsageErrors) {
    const auto b = bank("b.syx", bankOf({named("X")}));
    const std::vector<std::vector<std::string>> cases{
        {"names"},           {"messages", b},    {"messages", b, "0"},
        {"report", b, "33"}, {"report", b, "x"}, {"bogus"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.size() > 1 ? args[0] + " " + args.back() : args[0]);
        const auto r = runVoxtrail(args, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
    EXPECT_EQ(runVoxtrail({"--version"}, dir.path()).status, 0);
    EXPECT_EQ(runVoxtrail({"--help"}, dir.path()).status, 0);
}

TEST_F(Cli, MessagesInSendOrderAsTextAndAsSyx) {
    const auto b = bank("b.syx", bankOf({named("FIRST"), test::workedVoice()}));
    const auto r = runVoxtrail({"messages", b, "2"}, dir.path());
    EXPECT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    ASSERT_EQ(got.size(), 155u);
    EXPECT_EQ(got[0], "F0 43 10 01 11 54 F7");    // 'T' of "TEST VOICE", parameter 145
    EXPECT_EQ(got[10], "F0 43 10 00 7A 00 F7");   // OP1 MODE
    EXPECT_EQ(got[139], "F0 43 10 01 00 63 F7");  // PR3

    const auto s = runVoxtrail({"messages", b, "2", "--syx", "out.syx"}, dir.path());
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.out, "");
    const std::string syx = test::readText(dir / "out.syx");
    ASSERT_EQ(syx.size(), 1085u);
    std::string fromText;
    for (const auto& line : got) {
        std::istringstream hex(line);
        for (int byte; hex >> std::hex >> byte;) fromText += static_cast<char>(byte);
    }
    EXPECT_EQ(syx, fromText);
}

TEST_F(Cli, ReportMatchesTheWorkedExample) {
    // Backslashes are ordinary file-name characters here, so the header path is as given.
    const std::string path = "C:\\banks\\bank01.syx";
    bank(path, bankOf({named("X"), named("X"), named("X"), named("X"), test::workedVoice()}));
    const auto r = runVoxtrail({"report", path, "5"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, test::kWorkedReport);

    const auto o = runVoxtrail({"report", path, "5", "-o", "Outfile"}, dir.path());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(test::readText(dir / "Outfile"), test::kWorkedReport);
}

TEST_F(Cli, ReportFailuresLeaveFilesAlone) {
    test::writeBytes(dir / "Outfile", {'o', 'l', 'd'});
    const auto missing = runVoxtrail({"report", "gone.syx", "1", "-o", "Outfile"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.substr(0, 32), "Could not open input data file.\n");
    EXPECT_EQ(test::readText(dir / "Outfile"), "old");

    const auto b = bank("b.syx", bankOf({named("X")}));
    const auto unwritable =
        runVoxtrail({"report", b, "1", "-o", "no/such/folder/r.txt"}, dir.path());
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err.substr(0, 33), "Could not open output data file.\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

}  // namespace
}  // namespace voxtrail
