// The headless commands: names, messages and report, checked on stdout, stderr and status.
#include "CliRunner.h"
#include "VoiceFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace voxtrail {
namespace {

using test::Bytes;
using test::runVoxtrail;

// A complete dump whose voice k is a copy of the given voices, cycling.
Bytes bankOf(const std::vector<PackedVoice>& voices) {
    // The result is 6 + 32 * 128 + 2 = 4104 bytes, the full size that the short-bank warnings
    // quote. The byte before F7 is a fixed 0 whatever the voices are. The list must not be empty,
    // because its size is the divisor below.
    Bytes bytes{0xF0, 0x43, 0x00, 0x09, 0x20, 0x00};
    for (std::size_t k = 0; k < 32; ++k) {
        // With four voices the last slot, k = 31, gets index 31 % 4 = 3, the fourth voice; with
        // one voice all 32 slots are alike.
        const auto& v = voices[k % voices.size()].bytes;
        bytes.insert(bytes.end(), v.begin(), v.end());
    }
    bytes.push_back(0x00);
    bytes.push_back(0xF7);
    return bytes;
}

// Takes the worked voice and replaces just its name, so two results differ in nothing but those
// bytes. A short name is filled up with zero bytes, not spaces, and one longer than kNameLength is
// cut.
PackedVoice named(std::string_view name) {
    PackedVoice v = test::workedVoice();
    for (std::size_t i = 0; i < kNameLength; ++i)
        v.bytes[kNameOffset + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0;
    return v;
}

// Gives each test its own folder and a way to put banks there. Commands are run with that folder
// as working directory, so a bare file name is enough to reach a bank and also appears unchanged
// in the expected messages.
class Cli : public ::testing::Test {
protected:
    // Writes the bytes as given, so damaged or cut banks can be made too. The returned name is
    // relative and resolves only for a command run in dir.path().
    std::string bank(const std::string& name, const Bytes& bytes) {
        test::writeBytes(dir / name, bytes);
        return name;
    }
    // GoogleTest builds a new fixture object for each test, so files made by one test are not seen
    // by another.
    test::TempDir dir;
};

TEST_F(Cli, NamesShowsEveryByteSafely) {
    // The second name is split into two literals because C is a hex digit: written as one, \x1BC
    // would be read as a single escape. The four names cover plain text, control bytes, bytes
    // above 0x7F and a name that fills all ten places.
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
    // The zero bytes that pad PLAIN do not show, and numbers below ten are padded to two columns.
    EXPECT_EQ(got[0], " 1  PLAIN");
    EXPECT_EQ(got[1], " 2  A\\x09B\\x1BC\\x7F");
    // Bytes above 0x7F come out as the Latin-1 character of the same number in UTF-8: 0xC4 becomes
    // C3 84, 0xFF becomes C3 BF and 0x80 becomes C2 80. Control bytes and 0x7F, as in the line
    // before, are written as \x and two hex digits.
    EXPECT_EQ(got[2], " 3  \xC3\x84\xC3\xBF\xC2\x80");
    EXPECT_EQ(got[3], " 4  TEN CHARS!");
    // Slot 32 is index 31, and 31 % 4 = 3 picks the fourth name again.
    EXPECT_EQ(got[31], "32  TEN CHARS!");
}

TEST_F(Cli, NamesOfSeveralBanksGoOnPastOneThatCannotBeOpened) {
    const auto a = bank("a.syx", bankOf({named("ALPHA")}));
    // The same good bank stands on both sides of the missing one, so the run must carry on after
    // the failure and still end with status 1.
    const auto r = runVoxtrail({"names", a, "missing.syx", a}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err,
        "Could not open input data file.\nvoxtrail: missing.syx: No such file or directory\n");
    // Two readable banks of 32 lines each; the missing one adds none.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 64);
    EXPECT_EQ(r.out.substr(0, 15), "a.syx: 1  ALPHA");
}

// Each line carries its bank's path in display form; a short file is named on stderr
// with its size while its lines still come out, padded as ever.
TEST_F(Cli, NamesOfSeveralBanksExactly) {
    const auto full = bank("full.syx", bankOf({named("ALPHA"), named("BETA")}));
    Bytes cut = bankOf({named("GAMMA")});
    // Keeps the six header bytes, the whole first voice and ten bytes of the second: 144 bytes.
    // Slot 1 therefore still has its name, while the name of slot 2 lies beyond the cut.
    cut.resize(6 + 128 + 10);
    const auto shortBank = bank("odd\x1B.syx", cut);
    Bytes tiny = cut;
    // One byte does not even hold the header, yet the bank is still expected to give 32 lines and
    // a warning instead of an error.
    tiny.resize(1);
    const auto oneByte = bank("one.syx", tiny);
    const auto r = runVoxtrail({"names", full, shortBank, oneByte}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "voxtrail: warning: odd\\x1B.syx is shorter than a bank: 144 of 4104 bytes\n"
              "voxtrail: warning: one.syx is shorter than a bank: 1 of 4104 bytes\n");
    // Builds the 32 expected lines of one bank. nameOf is a generic parameter because the callers
    // pass different lambdas, one returning a C string and the others std::string; it gets the
    // slot number counted from 1.
    auto lines = [](const std::string& prefix, auto nameOf) {
        std::string text;
        for (int k = 1; k <= 32; ++k) {
            // Two digits and the terminating zero need three bytes, so numbers up to 32 fit.
            char number[4];
            std::snprintf(number, sizeof number, "%2d", k);
            text += prefix + number + "  " + nameOf(k) + "\n";
        }
        return text;
    };
    // Name bytes that the file is too short to hold read as 0xFF, not as zero; zeros would show as
    // an empty name.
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
    // Covers a missing bank, a missing N, N just below and just above the range, N that is no
    // number, and an unknown command. The text of the message is left open here; it only has to be
    // there.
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
    // Asking for the version or the help is a success, unlike the refused commands above.
    EXPECT_EQ(runVoxtrail({"--version"}, dir.path()).status, 0);
    EXPECT_EQ(runVoxtrail({"--help"}, dir.path()).status, 0);
}

// version names the MIDI systems the build was configured with (cmake/MidiSystems.cmake).
TEST_F(Cli, VersionNamesTheMidiSystemsBuiltIn) {
    // An empty string means a build without MIDI, for which the command prints the word none.
    const std::string systems = VOXTRAIL_MIDI_SYSTEMS;
    const auto r = runVoxtrail({"version"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "voxtrail " VOXTRAIL_VERSION "\nMIDI systems: " +
                         (systems.empty() ? std::string("none") : systems) + "\n");
    EXPECT_EQ(r.err, "");
    // The option prints just the first of the two lines that the command prints.
    EXPECT_EQ(runVoxtrail({"--version"}, dir.path()).out, "voxtrail " VOXTRAIL_VERSION "\n");
}

// Only the commands that use MIDI load the MIDI module: a voxtrail with no modules beside
// it still reads banks, and the MIDI commands say, once, which module is missing.
TEST_F(Cli, OnlyTheMidiCommandsLoadTheMidiModule) {
    // A build without MIDI would give a different reason than a missing module, so the last
    // expectation could not hold.
    if (std::string(VOXTRAIL_MIDI_SYSTEMS).empty()) GTEST_SKIP() << "built without MIDI";
    const std::filesystem::path alone = dir / "alone";
    std::filesystem::create_directory(alone);
    // The copy sits in a folder of its own, so a module lying beside the built binary is not
    // beside this one.
    std::filesystem::copy_file(VOXTRAIL_BINARY, alone / "voxtrail");
    const auto b = bank("b.syx", bankOf({named("FIRST")}));
    // Starts the copied binary through the shell, with its output in out.txt and err.txt of the
    // test folder; each call overwrites both, so out.txt must be read before the next one. The
    // arguments are inserted unquoted and split by the shell, which suits plain words only.
    // Returns the exit status, or -1 if there was no normal exit, together with standard error.
    auto run = [&](const std::string& args) {
        const std::string command = "cd " + test::shellQuote(dir.path().string()) + " && " +
                                    test::shellQuote((alone / "voxtrail").string()) + " " + args +
                                    " </dev/null >out.txt 2>err.txt";
        const int raw = std::system(command.c_str());
        return std::make_pair(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::readText(dir / "err.txt"));
    };
    EXPECT_EQ(run("names b.syx"), std::make_pair(0, std::string()));
    EXPECT_NE(test::readText(dir / "out.txt").find("FIRST"), std::string::npos);
    EXPECT_EQ(run("find FIRST b.syx").first, 0);
    // The whole of standard error is compared, so a second mention of the missing module would
    // fail the test.
    EXPECT_EQ(run("ports"),
              std::make_pair(1, std::string("voxtrail: no MIDI output found: the MIDI module "
                                            "voxtrail-midi.so was not found\n")));
}

TEST_F(Cli, MessagesInSendOrderAsTextAndAsSyx) {
    // The worked voice is put second, so the T in the first message also shows that N picked slot
    // 2: FIRST would have given 46, the letter F.
    const auto b = bank("b.syx", bankOf({named("FIRST"), test::workedVoice()}));
    const auto r = runVoxtrail({"messages", b, "2"}, dir.path());
    EXPECT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    // Each message is 7 bytes, so these 155 lines stand for the 155 * 7 = 1085 bytes expected of
    // the .syx file below.
    ASSERT_EQ(got.size(), 155u);
    // The fourth and fifth bytes carry the parameter number in 7-bit parts: 01 11 is 1 * 128 + 17
    // = 145. In the same way 00 7A is 122 and 01 00 is 128, so the messages are not sent in the
    // order of their numbers.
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
        // Turns the printed pairs back into bytes, F0 into 240 and so on, so the text and the
        // binary file can be compared as one sequence. The loop ends when the line has no more
        // numbers.
        for (int byte; hex >> std::hex >> byte;) fromText += static_cast<char>(byte);
    }
    EXPECT_EQ(syx, fromText);
}

TEST_F(Cli, ReportMatchesTheWorkedExample) {
    // Backslashes are ordinary file-name characters here, so the header path is as given.
    const std::string path = "C:\\banks\\bank01.syx";
    // Five voices put the worked one at index 4, which is slot 5, the N asked for below.
    bank(path, bankOf({named("X"), named("X"), named("X"), named("X"), test::workedVoice()}));
    const auto r = runVoxtrail({"report", path, "5"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, test::kWorkedReport);

    // With -o the same text goes to the file and standard output stays empty.
    const auto o = runVoxtrail({"report", path, "5", "-o", "Outfile"}, dir.path());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(test::readText(dir / "Outfile"), test::kWorkedReport);
}

TEST_F(Cli, ReportFailuresLeaveFilesAlone) {
    // A file with known content shows whether a failed report has already emptied its target.
    test::writeBytes(dir / "Outfile", {'o', 'l', 'd'});
    const auto missing = runVoxtrail({"report", "gone.syx", "1", "-o", "Outfile"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.substr(0, 32), "Could not open input data file.\n");
    // The old text survives only if the bank is opened before the output file is touched.
    EXPECT_EQ(test::readText(dir / "Outfile"), "old");

    const auto b = bank("b.syx", bankOf({named("X")}));
    const auto unwritable =
        runVoxtrail({"report", b, "1", "-o", "no/such/folder/r.txt"}, dir.path());
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err.substr(0, 33), "Could not open output data file.\n");
    // Exactly Outfile and b.syx remain: neither a half-written report nor any of the absent
    // folders was created.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST_F(Cli, VoiceNumbersAreDecimalDigitsOnly) {
    std::vector<PackedVoice> voices;
    for (int k = 1; k <= 32; ++k)
        voices.push_back(named((k < 10 ? "VOICE 0" : "VOICE ") + std::to_string(k)));
    const auto b = bank("b.syx", bankOf(voices));
    struct Case {
        const char* n;
        int voice;  // 0: refused
    };
    // Leading zeros are allowed and do not mean octal: 010 is voice 10, not 8. Signs, spaces, a
    // hex prefix, a fraction, an exponent and trailing letters are refused, and so is a number too
    // long for any integer type, which must not wrap round into the range.
    const Case cases[] = {{"1", 1},   {"010", 10}, {"0032", 32},    {"32", 32},
                          {"0", 0},   {"33", 0},   {"0x4", 0},      {"4.0", 0},
                          {"1e1", 0}, {"+4", 0},   {" 4", 0},       {"4 ", 0},
                          {"", 0},    {"08x", 0},  {"\xD9\xA3", 0}, {"99999999999999999999999", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("N = '") + c.n + "'");
        const auto r = runVoxtrail({"report", b, c.n}, dir.path());
        if (c.voice == 0) {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err,
                      "voxtrail: N must be a whole number from 1 to 32\nRun with --help for more "
                      "information.\n");
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        // Number and name are both checked. For "010" the start must be "BANK NAME=b.syx  PATCH
        // NUMBER=10  NAME=VOICE 10".
        const std::string header = "BANK NAME=b.syx  PATCH NUMBER=" + std::to_string(c.voice) +
                                   "  NAME=VOICE " + (c.voice < 10 ? "0" : "") +
                                   std::to_string(c.voice);
        EXPECT_EQ(r.out.substr(0, header.size()), header);
    }
    // Every command that takes N reads it the same way.
    EXPECT_EQ(runVoxtrail({"messages", b, "010"}, dir.path()).out,
              runVoxtrail({"messages", b, "10"}, dir.path()).out);
    EXPECT_EQ(runVoxtrail({"messages", b, "0x4"}, dir.path()).status, 2);
}

TEST_F(Cli, HelpAndUnknownCommands) {
    const auto help = runVoxtrail({"help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // rfind with position 0 can match only at the very start, so a result of 0 means that the
    // output begins with this text.
    EXPECT_EQ(help.out.rfind("Voxtrail: send DX7 voices", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("report"), std::string::npos);

    const auto report = runVoxtrail({"help", "report"}, dir.path());
    EXPECT_EQ(report.status, 0);
    EXPECT_NE(report.out.find("Usage: voxtrail report [OPTIONS] BANK N"), std::string::npos)
        << report.out;

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The message names the command that was not found, not a later argument, as the row with
    // "bogus report" shows. In the last row the ESC and BEL bytes must come back as \x1B and \x07,
    // so that the message cannot steer the terminal it is printed on.
    const Case unknown[] = {
        {{"help", "bogus"}, "voxtrail: unknown command 'bogus'; see voxtrail --help\n"},
        {{"bogus"}, "voxtrail: unknown command 'bogus'; see voxtrail --help\n"},
        {{"bogus", "report"}, "voxtrail: unknown command 'bogus'; see voxtrail --help\n"},
        {{"\x1B]0;owned\x07"},
         "voxtrail: unknown command '\\x1B]0;owned\\x07'; see voxtrail --help\n"},
    };
    for (const Case& c : unknown) {
        SCOPED_TRACE(c.args.back());
        const auto r = runVoxtrail(c.args, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(Cli, StandardOutputThatCannotBeWrittenIsAFailure) {
    const auto b = bank("b.syx", bankOf({named("X")}));
    const std::vector<std::vector<std::string>> commands{
        {"names", b}, {"messages", b, "1"}, {"report", b, "1"}, {"help"}, {"--help"}};
    // On /dev/full each write fails for lack of space; >&- starts the program with standard output
    // closed. The first kind of failure may surface only when buffered output is flushed, so
    // success cannot be reported before that.
    const std::pair<std::string, std::string> outputs[] = {
        {">/dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}};
    for (const auto& args : commands) {
        for (const auto& [redirect, reason] : outputs) {
            SCOPED_TRACE(args[0] + " " + redirect);
            const auto r = runVoxtrail(args, dir.path(), redirect);
            EXPECT_EQ(r.status, 1);
            // The message is the whole of standard error: the failure is told once, with the
            // system's own reason.
            EXPECT_EQ(r.err, "voxtrail: cannot write standard output: " + reason + "\n");
        }
    }
    // Nothing for standard output, nothing lost.
    const auto toFile = runVoxtrail({"report", b, "1", "-o", "r.txt"}, dir.path(), ">&-");
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(test::readText(dir / "r.txt").substr(0, 10), "BANK NAME=");
}

TEST_F(Cli, TheBankBeingReadIsNeverWritten) {
    const Bytes original = bankOf({named("KEEP ME")});
    // The ESC byte is part of the real file name, while the expected message shows it escaped. The
    // program must open the raw name and print the other form.
    const std::string escName = "e\x1B[2J.syx";
    bank("b.syx", original);
    bank(escName, original);
    std::filesystem::create_directory(dir / "sub");
    // The target of a symbolic link is relative to the folder that holds the link, so ../b.syx
    // seen from sub is the bank in the test folder.
    std::filesystem::create_symlink("../b.syx", dir / "sub" / "link");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The bank and the target are the same file under equal names, through a link on either side,
    // and by a path that goes through sub and back. Comparing the paths as text would miss the
    // second and third rows. The message repeats the target as it was typed.
    const Case cases[] = {
        {{"report", "b.syx", "1", "-o", "b.syx"}, "voxtrail: b.syx is the bank being read\n"},
        {{"report", "b.syx", "1", "-o", "sub/link"}, "voxtrail: sub/link is the bank being read\n"},
        {{"report", "sub/link", "1", "-o", "./sub/../b.syx"},
         "voxtrail: ./sub/../b.syx is the bank being read\n"},
        {{"messages", "b.syx", "1", "--syx", "b.syx"}, "voxtrail: b.syx is the bank being read\n"},
        {{"messages", escName, "1", "--syx", escName},
         "voxtrail: e\\x1B[2J.syx is the bank being read\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " -o " + c.args.back());
        const auto r = runVoxtrail(c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        // Checked after each row, so damage is blamed on the command that did it and not found
        // only at the end.
        EXPECT_EQ(test::readText(dir / "b.syx"), std::string(original.begin(), original.end()));
        EXPECT_EQ(test::readText(dir / escName), std::string(original.begin(), original.end()));
        // The link must not have been replaced by a regular file either.
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "sub" / "link"));
    }
}

TEST_F(Cli, ReportTargetsKeepWhatTheyAre) {
    const auto b = bank("b.syx", bankOf({named("X")}));
    // What goes to standard output serves as the reference for the files below. It must not be
    // empty, or a target left empty would pass the comparisons.
    const std::string expected = runVoxtrail({"report", b, "1"}, dir.path()).out;
    ASSERT_FALSE(expected.empty());
    test::writeBytes(dir / "real.txt", {'o', 'l', 'd'});
    std::filesystem::create_symlink("real.txt", dir / "link.txt");
    test::writeBytes(dir / "private.txt", {'o', 'l', 'd'});
    ::chmod((dir / "private.txt").c_str(), 0600);
    test::writeBytes(dir / "shared.txt", {'o', 'l', 'd'});
    // Two names for one file: a write that put a new file under shared.txt would part them and
    // leave shared-too.txt with the old text.
    std::filesystem::create_hard_link(dir / "shared.txt", dir / "shared-too.txt");
    // 255 bytes is the longest file name that common Linux file systems allow. A temporary name
    // made by adding to this one would be too long to create.
    const std::string longName(255, 'r');

    EXPECT_EQ(runVoxtrail({"report", b, "1", "-o", "link.txt"}, dir.path()).status, 0);
    // The report has to go through the link into real.txt and leave the link itself in place.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
    EXPECT_EQ(test::readText(dir / "real.txt"), expected);

    EXPECT_EQ(runVoxtrail({"report", b, "1", "-o", "private.txt"}, dir.path()).status, 0);
    // Still readable and writable by the owner alone, though the content is new; a file created
    // afresh would normally get wider permissions from the umask.
    EXPECT_EQ(std::filesystem::status(dir / "private.txt").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(test::readText(dir / "private.txt"), expected);

    EXPECT_EQ(runVoxtrail({"messages", b, "1", "--syx", "shared.txt"}, dir.path()).status, 0);
    // The count is still 2, and the other name shows the new content, 155 messages of 7 bytes.
    EXPECT_EQ(std::filesystem::hard_link_count(dir / "shared.txt"), 2u);
    EXPECT_EQ(test::readText(dir / "shared-too.txt").size(), 1085u);

    const auto longReport = runVoxtrail({"report", b, "1", "-o", longName}, dir.path());
    EXPECT_EQ(longReport.status, 0) << longReport.err;
    EXPECT_EQ(test::readText(dir / longName), expected);

    // Making a device node needs root privileges, so other users skip this part without failing
    // the test.
    if (::geteuid() == 0) {
        // A device made here, so that a fault could never replace the system's own.
        ASSERT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        // On Linux, device 1, 3 is the null device and 1, 7 the full device, on which each write
        // fails with "No space left on device".
        ASSERT_EQ(::mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
        EXPECT_EQ(runVoxtrail({"report", b, "1", "-o", "null"}, dir.path()).status, 0);
        const auto full = runVoxtrail({"messages", b, "1", "--syx", "full"}, dir.path());
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err,
                  "Could not open output data file.\nvoxtrail: full: No space left on device\n");
        for (const char* name : {"null", "full"}) {
            struct stat st {};
            ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
            // A target replaced by renaming another file over it would now be a regular file.
            EXPECT_TRUE(S_ISCHR(st.st_mode)) << name;
        }
    }
    // After all the runs above, the failed one included, no entry whose name starts with .vxt may
    // remain in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".vxt", 0), 0u) << entry.path();
}

// Runs voxtrail on a pseudo-terminal and returns what the terminal received.
std::string runOnTerminal(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    // forkpty sets this in the parent to its side of the terminal; the child gets the other side
    // as standard input, output and error, so voxtrail finds itself on a terminal.
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    // The child leaves through _exit on failure, not exit, so it does not run the test program's
    // exit handlers or flush its copied buffers. The status 127 then fails the check in the
    // parent.
    if (child == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        // execv takes non-const pointers but does not change the strings, and it needs the null
        // pointer at the end of the list. The pointers into args stay valid because args outlives
        // the call.
        std::vector<char*> argv{const_cast<char*>(VOXTRAIL_BINARY)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(VOXTRAIL_BINARY, argv.data());
        ::_exit(127);
    }
    std::string seen;
    char buffer[4096];
    // Once the child has closed its side, read returns 0 or, on Linux, -1 with EIO; both end the
    // loop. Reading comes before waitpid because a child blocked on a full terminal buffer would
    // never exit.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        seen.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
    int status = 0;
    ::waitpid(child, &status, 0);
    // EXPECT and not ASSERT, since an ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return seen;
}

TEST_F(Cli, ReportOnATerminalShowsNoControlBytes) {
    const std::string path = "t\x1B[2J.syx";
    // Control bytes are placed in both the file name and the voice name, because the report's
    // header line prints both.
    bank(path, bankOf({named("\x1B]0;pwn\x07\x9B")}));
    const std::string seen = runOnTerminal({"report", path, "1"}, dir.path());
    ASSERT_FALSE(seen.empty());
    for (char c : seen) {
        // char may be signed, which would make bytes from 0x80 up negative and fail the comparison
        // with 0x20.
        const auto b = static_cast<unsigned char>(c);
        // Carriage returns are allowed because a terminal by default turns each newline written to
        // it into \r\n.
        EXPECT_TRUE(b >= 0x20 || c == '\r' || c == '\n' || c == '\t') << "byte " << int(b);
    }
    // 0x9B is CSI to a terminal as U+009B: escaped like the C0 bytes.
    EXPECT_NE(seen.find("BANK NAME=t\\x1B[2J.syx  PATCH NUMBER=1  NAME=\\x1B]0;pwn\\x07\\x9B"),
              std::string::npos)
        << seen;
    // The prompt that follows starts on a line of its own.
    EXPECT_EQ(seen.substr(seen.size() - 2), "\r\n");

    // Redirected, the bytes are exactly the report file's.
    const auto piped = runVoxtrail({"report", path, "1"}, dir.path());
    EXPECT_EQ(runVoxtrail({"report", path, "1", "-o", "r.txt"}, dir.path()).status, 0);
    EXPECT_EQ(piped.out, test::readText(dir / "r.txt"));
    const std::string raw = "BANK NAME=t\x1B[2J.syx  PATCH NUMBER=1  NAME=\x1B]0;pwn\x07\x9B";
    // Here the control bytes must be there unescaped: the escaping belongs to the terminal alone,
    // and a pipe gets what the file gets.
    EXPECT_EQ(piped.out.substr(0, raw.size()), raw);
}

TEST_F(Cli, PortsWithoutDevicesSaysWhy) {
    // Make sure no JACK server is reachable, whatever runs on this machine.
    ::setenv("JACK_DEFAULT_SERVER", "voxtrail-test-no-such-server", 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    // The child process inherits the two variables set just above. They are removed straight
    // afterwards so that later tests run with the usual environment.
    const auto r = runVoxtrail({"ports"}, dir.path());
    ::unsetenv("JACK_DEFAULT_SERVER");
    ::unsetenv("JACK_NO_START_SERVER");
    // Any other output means that ports were listed, and then there is no failure to explain.
    if (r.out != "No sound card detected\n") GTEST_SKIP() << "this machine has MIDI outputs";
    // With the sequencer there, ALSA can be asked and simply has no devices, which is a different
    // case from having no MIDI system to ask.
    if (std::filesystem::exists("/dev/snd/seq"))
        GTEST_SKIP() << "the ALSA sequencer runs, without devices";
    // No MIDI system to ask is a failure, with the reason of each system built in.
    const std::string systems = VOXTRAIL_MIDI_SYSTEMS;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("voxtrail: no MIDI output found: ", 0), 0u) << r.err;
    // The two sides must agree: ALSA is mentioned if it was built in and not mentioned if it was
    // not. The JACK check below works the same way.
    EXPECT_EQ(r.err.find("ALSA") != std::string::npos, systems.find("alsa") != std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("no JACK server is running") != std::string::npos,
              systems.find("jack") != std::string::npos)
        << r.err;
    if (systems.empty()) {
        EXPECT_EQ(r.err,
                  "voxtrail: no MIDI output found: this voxtrail was built without any "
                  "MIDI system\n");
    }
    // However many systems were tried, their reasons share a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

TEST_F(Cli, DiffExitsAsDiffDoes) {
    PackedVoice changed = test::workedVoice();
    // The last argument is the operator number counted from 1, as the expected line "OP3 R1  5 ->
    // 60" shows.
    setField(changed, Field::R1, 60, 3);
    // The algorithm is stored from 0 and shown from 1, so 6 appears as 7 in the expected output.
    setField(changed, Field::ALG, 6);
    bank("a.syx", bankOf({test::workedVoice(), named("X\x1B[2J")}));
    bank("b.syx", bankOf({changed}));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    // Status 0 means equal, 1 different and 2 trouble, so a script can tell a difference from a
    // failure. A different name alone gives status 1 although it counts as 0 changes at distance
    // 0.00. The errors call the first voice number N and the second M, and three arguments are
    // refused because they form neither two voices nor two files.
    const Case cases[] = {
        {{"diff", "a.syx", "1", "a.syx", "1"}, 0, "", ""},
        {{"diff", "a.syx", "1", "b.syx", "1"},
         1,
         "OP3 R1  5 -> 60\nALG  5 -> 7\nchanges 2, distance 1.56\n",
         ""},
        {{"diff", "a.syx", "1", "a.syx", "2"},
         1,
         "NAME  \"TEST VOICE\" -> \"X\\x1B[2J\\x00\\x00\\x00\\x00\\x00\"\nchanges 0, distance 0.00\n",
         ""},
        {{"diff", "a.syx", "1", "missing.syx", "1"},
         2,
         "",
         "Could not open input data file.\nvoxtrail: missing.syx: No such file or directory\n"},
        {{"diff", "a.syx", "1", "b.syx", "33"},
         2,
         "",
         "voxtrail: M must be a whole number from 1 to 32\nRun with --help for more "
         "information.\n"},
        {{"diff", "a.syx", "x", "b.syx", "1"},
         2,
         "",
         "voxtrail: N must be a whole number from 1 to 32\nRun with --help for more "
         "information.\n"},
        {{"diff", "a.syx", "1", "b.syx"},
         2,
         "",
         "voxtrail: diff takes two voices (BANK N BANK2 M) or two files (BANK BANK2)\nRun with "
         "--help for more information.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back() + " " + c.args[2]);
        const auto r = runVoxtrail(c.args, dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(Cli, DiffOfTwoFilesComparesThemSlotBySlot) {
    std::vector<PackedVoice> voices;
    for (int k = 0; k < 32; ++k) {
        PackedVoice v = test::workedVoice();
        // A different delay in each slot makes all 32 sounds distinct, so a moved voice can be
        // traced to just one old slot.
        setField(v, Field::LFO_DELAY, k);
        // setName fills up with spaces, as the expected "VOICE 2   " shows, unlike named, which
        // leaves zero bytes.
        test::setName(v, "VOICE " + std::to_string(k + 1));
        voices.push_back(v);
    }
    std::vector<PackedVoice> edited = voices;
    test::setName(edited[1], "NEW NAME");
    setField(edited[2], Field::OL, 98, 1);
    // Indexes 3 and 4 are slots 4 and 5, so each of the two is reported as moved from the other.
    std::swap(edited[3], edited[4]);
    bank("a.syx", bankOf(voices));
    bank("b.syx", bankOf(edited));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // the whole output, or its start for JSON
    };
    // The text form lists only the slots that differ, while JSON lists slot 1 as same too. A slot
    // with new data gets its changed fields, one with just a new name counts as renamed, and a
    // missing file gives status 2 with no output.
    const Case cases[] = {
        {{"diff", "a.syx", "a.syx"}, 0, ""},
        {{"diff", "a.syx", "b.syx"},
         1,
         "2  renamed  \"VOICE 2   \" -> \"NEW NAME  \"\n"
         "3  changed (1 change, distance 0.01)\n"
         "    OP1 OL  99 -> 98\n"
         "4  moved from 5\n"
         "5  moved from 4\n"},
        {{"diff", "a.syx", "b.syx", "--json"},
         1,
         "{\"slots\": [\n"
         "  {\"slot\": 1, \"status\": \"same\", \"name\": \"VOICE 1   \"},\n"
         "  {\"slot\": 2, \"status\": \"renamed\", \"name\": \"NEW NAME  \", \"old_name\": "
         "\"VOICE 2   \"},\n"
         "  {\"slot\": 3, \"status\": \"changed\", \"name\": \"VOICE 3   \", \"changes\": 1, "
         "\"distance\": 0.01, \"lines\": [\"OP1 OL  99 -> 98\"]},\n"
         "  {\"slot\": 4, \"status\": \"moved\", \"name\": \"VOICE 5   \", \"from\": 5},\n"},
        {{"diff", "a.syx", "missing.syx"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto r = runVoxtrail(c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << r.err;
        // The JSON goes on after the four slots spelled out above, so only its start is compared;
        // the text form must match in full.
        const bool json = c.args.back() == "--json";
        EXPECT_EQ(json ? r.out.substr(0, c.out.size()) : r.out, c.out);
    }
}

TEST_F(Cli, ShowWritesTheSvgToAFileOrStandardOutput) {
    bank("a.syx", bankOf({test::workedVoice()}));
    // A single dash after -o stands for standard output, not for a file of that name.
    const auto out = runVoxtrail({"show", "a.syx", "1", "-o", "-"}, dir.path());
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.err, "");
    EXPECT_EQ(out.out.rfind("<?xml", 0), 0u);
    EXPECT_NE(out.out.find("<g id=\"op1\" class=\"carrier\">"), std::string::npos);
    const auto file = runVoxtrail({"show", "a.syx", "1", "-o", "voice.svg"}, dir.path());
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(file.out, "");
    // The file must hold exactly the bytes that went to standard output.
    EXPECT_EQ(test::readText(dir / "voice.svg"), out.out);
    // Never into the bank being read.
    const auto self = runVoxtrail({"show", "a.syx", "1", "-o", "a.syx"}, dir.path());
    EXPECT_EQ(self.status, 1);
    EXPECT_EQ(self.err, "voxtrail: a.syx is the bank being read\n");
}

}  // namespace
}  // namespace voxtrail
