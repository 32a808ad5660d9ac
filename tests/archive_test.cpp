// The archive scan and the find, duplicates and convert commands, on a small made-up tree:
// copies under other names, channels and checksums, a voice differing in an unused bit and
// one differing in a used bit, a FIFO, links to a folder, to a file and back to the tree, a
// hidden file and an unreadable folder.
#include "ArchiveScan.h"
#include "BankFixtures.h"
#include "DistinctVoices.h"
#include "FifoWriter.h"
#include "FileBatch.h"
#include "FileRecogniser.h"
#include "FileVoices.h"
#include "FilesInOrder.h"
#include "LargeMemory.h"
#include "NaturalOrder.h"
#include "TestFiles.h"
#include "VoiceDump.h"
#include "VoiceSound.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <memory_resource>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace voxtrail::test {
namespace {

namespace fs = std::filesystem;

// A voice of its own sound for each key.
PackedVoice soundNumbered(int key, std::string_view name) {
    PackedVoice v = voiceNamed(name);
    setField(v, Field::LFO_DELAY, key % 100);
    setField(v, Field::LFO_PMD, key / 100);
    return v;
}

std::string numbered(const char* prefix, int k) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%02d", prefix, k);
    return text;
}

// The tree every command test reads, under root/archive:
//   bank1.syx   32 voices on channel 1: "CELLO 1", "Brass 1", "B1 02" ... "B1 31"
//   bank2.syx   channel 5: voice 1 a copy, 2 renamed "RENAMED", 3 with an unused bit set,
//               4 with a used bit changed (name kept), the rest voices of their own
//   bank10.syx  channel 16, wrong checksum: voice 1 a copy named "cello copy"
//   header.syx  a text header, then a bank with the old count 10 00: voice 1 a copy of
//               bank1's voice 3 named "OLD HEADER"
//   single.syx  a single-voice dump of bank1's voice 2, named "Single"
//   locked/     a copy of bank1 in a folder nobody may read
//   loop ->  .  a link back to the folder it is in
//   pipe        a FIFO
//   shared -> ../linked   a link to a folder outside the tree: 32 voices of their own,
//               "LNK 00" ... "LNK 31"
//   alias.syx -> ../solo.syx   a link to a file outside the tree: a voice "ALIAS" of its own
//   .hidden.syx a hidden bank: 32 voices of their own, "HID 00" ... "HID 31"
class ArchiveTree {
public:
    ArchiveTree() {
        const fs::path archive = m_dir / "archive";
        fs::create_directories(archive / "locked");
        fs::create_directories(m_dir / "linked");
        std::vector<PackedVoice> bank1;
        for (int k = 0; k < 32; ++k)
            bank1.push_back(soundNumbered(k, k == 0   ? "CELLO 1"
                                             : k == 1 ? "Brass 1"
                                                      : numbered("B1 ", k)));
        std::vector<PackedVoice> bank2 = bank1;
        setName(bank2[1], "RENAMED");
        bank2[2].bytes[static_cast<std::size_t>(operatorBlockStart(1) + 11)] |= 0x10;  // unused
        bank2[3].bytes[static_cast<std::size_t>(operatorBlockStart(1) + 11)] ^= 0x01;  // LC
        for (int k = 4; k < 32; ++k)
            bank2[static_cast<std::size_t>(k)] = soundNumbered(100 + k, numbered("B2 ", k));
        std::vector<PackedVoice> bank10{soundNumbered(0, "cello copy")};
        for (int k = 1; k < 32; ++k) bank10.push_back(soundNumbered(200 + k, numbered("B10 ", k)));
        Bytes wrongSum = soundBank(bank10, 16);
        wrongSum[wrongSum.size() - 2] ^= 0x55;
        std::vector<PackedVoice> old{soundNumbered(2, "OLD HEADER")};
        for (int k = 1; k < 32; ++k) old.push_back(soundNumbered(300 + k, numbered("OLD ", k)));
        Bytes header = {'S', 'a', 'v', 'e', 'd', '\r', '\n', 0};
        Bytes oldBank = soundBank(old, 2);
        oldBank[4] = 0x10;
        header.insert(header.end(), oldBank.begin(), oldBank.end());
        PackedVoice single = bank1[1];
        setName(single, "Single");

        writeBytes(archive / "bank1.syx", soundBank(bank1, 1));
        writeBytes(archive / "bank2.syx", soundBank(bank2, 5));
        writeBytes(archive / "bank10.syx", wrongSum);
        writeBytes(archive / "header.syx", header);
        writeBytes(archive / "single.syx", singleVoiceDump(single, 3));
        writeBytes(archive / "locked" / "bank1.syx", soundBank(bank1, 1));
        fs::create_directory_symlink(".", archive / "loop");
        std::vector<PackedVoice> linked, hidden;
        for (int k = 0; k < 32; ++k) {
            linked.push_back(soundNumbered(400 + k, numbered("LNK ", k)));
            hidden.push_back(soundNumbered(500 + k, numbered("HID ", k)));
        }
        writeBytes(m_dir / "linked" / "bank.syx", soundBank(linked, 1));
        writeBytes(m_dir / "solo.syx", singleVoiceDump(soundNumbered(600, "ALIAS"), 1));
        writeBytes(archive / ".hidden.syx", soundBank(hidden, 1));
        fs::create_directory_symlink("../linked", archive / "shared");
        fs::create_symlink("../solo.syx", archive / "alias.syx");
        EXPECT_EQ(::mkfifo((archive / "pipe").c_str(), 0644), 0);
        fs::permissions(m_dir.path(), fs::perms(0755));
        fs::permissions(archive / "locked", fs::perms::none);
    }
    ~ArchiveTree() { fs::permissions(m_dir / "archive" / "locked", fs::perms(0755)); }

    const fs::path& path() const { return m_dir.path(); }

private:
    TempDir m_dir;
};

struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs voxtrail in the tree's folder. Permissions do not stop root, so as root the run
// drops to the unprivileged user "nobody" for the unreadable folder to be unreadable.
CommandRun runIn(const fs::path& cwd, const std::vector<std::string>& args) {
    auto quote = [](const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    const TempDir capture;
    std::string command = "cd " + quote(cwd.string()) + " && ";
    if (::geteuid() == 0) command += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    command += quote(VOXTRAIL_BINARY);
    for (const std::string& a : args) command += " " + quote(a);
    command += " </dev/null >" + quote((capture / "out").string()) + " 2>" +
               quote((capture / "err").string());
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(capture / "out"),
            readText(capture / "err")};
}

constexpr const char* kKeeps = "(each group's first line is the copy convert --unique keeps)\n";

const std::string kProblems =
    "voxtrail: archive/locked: Permission denied\n"
    "voxtrail: archive/pipe: skipped: a FIFO, not read\n";

TEST(ArchiveCommands, FindListsEveryMatchInPathOrder) {
    const ArchiveTree tree;
    struct Case {
        std::string pattern;
        std::string out;
    };
    const Case cases[] = {
        {"cello",
         "archive/bank1.syx:1  CELLO 1   \n"
         "archive/bank2.syx:1  CELLO 1   \n"
         "archive/bank10.syx:1  cello copy\n"},
        {"C?LLO*1", "archive/bank1.syx:1  CELLO 1   \narchive/bank2.syx:1  CELLO 1   \n"},
        {"renamed", "archive/bank2.syx:2  RENAMED   \n"},
        {"s?ngle", "archive/single.syx:1  Single    \n"},
        {"header", "archive/header.syx:1  OLD HEADER\n"},
        {"*b1 3?", "archive/bank1.syx:31  B1 30     \narchive/bank1.syx:32  B1 31     \n"},
        {"no such voice", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const CommandRun r = runIn(tree.path(), {"find", c.pattern, "archive"});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, kProblems);
        EXPECT_EQ(r.status, 2);  // the unreadable folder, as grep: trouble whatever matched
    }
    // Without the unreadable folder: 0 when something matched, 1 when nothing did.
    EXPECT_EQ(runIn(tree.path(), {"find", "cello", "archive/bank1.syx"}).status, 0);
    EXPECT_EQ(runIn(tree.path(), {"find", "oboe", "archive/bank1.syx"}).status, 1);
    EXPECT_EQ(runIn(tree.path(), {"find", "cello"}).status, 2);
}

TEST(ArchiveCommands, DuplicatesGroupsEqualSoundsWhateverTheirNames) {
    const ArchiveTree tree;
    const CommandRun r = runIn(tree.path(), {"duplicates", "--names", "archive"});
    EXPECT_EQ(r.out,
              "archive/bank1.syx:1  CELLO 1   \n"
              "archive/bank2.syx:1  CELLO 1   \n"
              "archive/bank10.syx:1  cello copy\n"
              "\n"
              "archive/bank1.syx:2  Brass 1   \n"
              "archive/bank2.syx:2  RENAMED   \n"
              "archive/single.syx:1  Single    \n"
              "\n"
              "archive/bank1.syx:3  B1 02     \n"
              "archive/bank2.syx:3  B1 02     \n"
              "archive/header.syx:1  OLD HEADER\n"
              "\n"
              // --names: the same name, another sound (a used bit differs), apart
              "Same name, different sounds (one voice of each sound):\n"
              "\n"
              "archive/bank1.syx:4  B1 03     \n"
              "archive/bank2.syx:4  B1 03     \n"
              "\n");
    EXPECT_EQ(r.err, kProblems +
                         "129 voices, 5 files, 123 distinct voices, 6 duplicates, "
                         "1 name with different voices (each group's first line is the copy "
                         "convert --unique keeps)\n");
    EXPECT_EQ(r.status, 1);
}

// A file reached twice is one file: none of its voices is a copy of itself.
TEST(ArchiveCommands, AFileReachedTwiceIsReadOnce) {
    const ArchiveTree tree;
    const std::filesystem::path bank = tree.path() / "archive/bank1.syx";
    std::filesystem::create_hard_link(bank, tree.path() / "hard.syx");
    std::filesystem::create_symlink(bank, tree.path() / "soft.syx");
    struct Case {
        std::vector<std::string> args;
        std::string skipped;
    };
    const Case cases[] = {
        {{"archive/bank1.syx", "archive/bank1.syx"}, "archive/bank1.syx"},
        {{"archive/bank1.syx", "hard.syx"}, "hard.syx"},
        {{"soft.syx", "archive/bank1.syx"}, "archive/bank1.syx"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"duplicates"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandRun r = runIn(tree.path(), args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "voxtrail: " + c.skipped + ": skipped: the same file as " + c.args[0] +
                             "\n32 voices, 1 file, 32 distinct voices, 0 duplicates\n");
        EXPECT_EQ(r.status, 0);
    }
}

TEST(ArchiveCommands, JsonHasStableKeys) {
    const ArchiveTree tree;
    const CommandRun found =
        runIn(tree.path(), {"find", "--json", "cello", "archive/bank2.syx", "archive/bank10.syx"});
    EXPECT_EQ(found.out,
              "{\"matches\": [\n"
              "  {\"file\": \"archive/bank2.syx\", \"voice\": 1, \"name\": \"CELLO 1   \"},\n"
              "  {\"file\": \"archive/bank10.syx\", \"voice\": 1, \"name\": \"cello copy\"}\n"
              "],\n"
              "\"errors\": []}\n");
    EXPECT_EQ(found.status, 0);
    const CommandRun dups = runIn(tree.path(), {"duplicates", "--json", "archive/bank2.syx",
                                                "archive/bank10.syx", "archive/locked"});
    EXPECT_EQ(dups.out,
              "{\"voices\": 64, \"files\": 2, \"distinct\": 63, \"duplicates\": 1,\n"
              "\"groups\": [\n"
              "  [\n"
              "    {\"file\": \"archive/bank2.syx\", \"voice\": 1, \"name\": \"CELLO 1   \"},\n"
              "    {\"file\": \"archive/bank10.syx\", \"voice\": 1, \"name\": \"cello copy\"}\n"
              "  ]\n"
              "],\n"
              "\"errors\": [\n"
              "  {\"file\": \"archive/locked\", \"reason\": \"Permission denied\"}\n"
              "]}\n");
    EXPECT_EQ(dups.status, 1);

    const CommandRun checked =
        runIn(tree.path(), {"check", "--json", "archive/bank10.syx", "archive/single.syx"});
    EXPECT_EQ(
        checked.out,
        "{\"files\": [\n"
        "  {\"file\": \"archive/bank10.syx\", \"holds\": \"a bank of 32 DX7 voices\", \"sound\": "
        "false, "
        "\"findings\": [\n"
        "    {\"severity\": \"error\", \"voice\": 0, \"name\": \"\", \"where\": \"\", \"text\": "
        "\"checksum 0x4A, computed 0x1F\"}\n"
        "  ]},\n"
        "  {\"file\": \"archive/single.syx\", \"holds\": \"a DX7 single voice\", \"sound\": true, "
        "\"findings\": []}\n"
        "],\n"
        "\"errors\": []}\n");
    EXPECT_EQ(checked.status, 1);
}

TEST(ArchiveCommands, ConvertUniqueKeepsEachSoundOnceAndSkipInitLeavesOutTheInitialVoice) {
    const ArchiveTree tree;
    fs::create_directory(tree.path() / "out");
    fs::permissions(tree.path() / "out", fs::perms::all);
    const CommandRun unique =
        runIn(tree.path(), {"convert", "--unique", "archive/bank1.syx", "archive/bank2.syx",
                            "archive/single.syx", "-o", "out/clean.syx"});
    EXPECT_EQ(unique.status, 0) << unique.err;
    EXPECT_NE(unique.err.find("voxtrail: left out 4 copies of voices already taken\n"),
              std::string::npos)
        << unique.err;
    // 32 + 29 distinct voices: two banks, the second filled up with three initial voices.
    const CommandRun groups = runIn(tree.path(), {"duplicates", "out"});
    EXPECT_EQ(groups.out,
              "out/clean-2.syx:30  INIT VOICE\n"
              "out/clean-2.syx:31  INIT VOICE\n"
              "out/clean-2.syx:32  INIT VOICE\n\n");
    EXPECT_EQ(groups.err, "64 voices, 2 files, 62 distinct voices, 2 duplicates " + std::string(kKeeps));

    const CommandRun again =
        runIn(tree.path(), {"convert", "--unique", "--skip-init", "out", "-o", "out/again.syx"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find(
                  "voxtrail: left out 0 copies of voices already taken and 3 initial voices\n"),
              std::string::npos)
        << again.err;
    EXPECT_EQ(runIn(tree.path(), {"duplicates", "out/again-1.syx", "out/again-2.syx"}).err,
              "64 voices, 2 files, 62 distinct voices, 2 duplicates " + std::string(kKeeps));
}

// The names of "PATH:N  NAME" lines, in order.
std::vector<std::string> listedNames(const std::string& lines) {
    std::vector<std::string> names;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);)
        names.push_back(line.substr(line.find("  ") + 2));
    return names;
}

// One rule for every command: links met inside the tree, to a folder or to a file, are
// followed only with --follow (a loop is then read once), hidden names never. convert
// writes exactly the voices find lists, in its order; convert --unique exactly the
// distinct voices duplicates counts.
TEST(ArchiveCommands, EveryCommandTakesTheSameVoicesFollowingLinksOnlyWhenAsked) {
    const ArchiveTree tree;
    const std::string loop =
        "voxtrail: archive/loop: skipped: a folder already read (through a symbolic link)\n";
    const std::string followedProblems = "voxtrail: archive/locked: Permission denied\n" + loop +
                                         "voxtrail: archive/pipe: skipped: a FIFO, not read\n";
    struct Case {
        std::vector<std::string> follow;
        std::size_t voices, files, distinct;
        std::string problems;
        std::string convertLines;  // convert's own lines on standard error, for what it read
    };
    const std::string taken =
        "voxtrail: archive/bank1.syx: 32 voices (a bank of 32 DX7 voices)\n"
        "voxtrail: archive/bank2.syx: 32 voices (a bank of 32 DX7 voices)\n"
        "voxtrail: archive/bank10.syx: 32 voices (a bank of 32 DX7 voices)\n"
        "voxtrail: archive/header.syx: 32 voices (a bank of 32 DX7 voices (8 other bytes "
        "skipped))\n"
        "voxtrail: archive/locked: nothing taken (Permission denied)\n";
    const std::string single = "voxtrail: archive/single.syx: 1 voice (a DX7 single voice)\n";
    const std::string pipe = "voxtrail: archive/pipe: skipped: a FIFO, not read\n";
    const std::string followedTaken =
        "voxtrail: archive/alias.syx: 1 voice (a DX7 single voice)\n" + taken + loop + pipe +
        "voxtrail: archive/shared/bank.syx: 32 voices (a bank of 32 DX7 voices)\n" + single;
    const Case cases[] = {
        {{}, 129, 5, 123, kProblems, taken + pipe + single},
        {{"--follow"}, 162, 7, 156, followedProblems, followedTaken},
        {{"-L"}, 162, 7, 156, followedProblems, followedTaken},
    };
    int row = 0;
    for (const Case& c : cases) {
        const bool follows = !c.follow.empty();
        SCOPED_TRACE(follows ? c.follow[0] : "without --follow");
        const auto run = [&](std::vector<std::string> args) {
            args.insert(args.begin() + 1, c.follow.begin(), c.follow.end());
            return runIn(tree.path(), args);
        };
        const std::string out = "out" + std::to_string(++row);
        fs::create_directory(tree.path() / out);
        fs::permissions(tree.path() / out, fs::perms::all);

        const CommandRun found = run({"find", "*", "archive"});
        EXPECT_EQ(found.err, c.problems);
        EXPECT_EQ(found.status, 2);
        const std::vector<std::string> listed = listedNames(found.out);
        EXPECT_EQ(listed.size(), c.voices);
        const auto count = [&](std::string_view start) {
            return std::count_if(listed.begin(), listed.end(),
                                 [&](const std::string& n) { return n.starts_with(start); });
        };
        EXPECT_EQ(count("LNK "), follows ? 32 : 0);
        EXPECT_EQ(count("ALIAS"), follows ? 1 : 0);
        EXPECT_EQ(count("HID "), 0);

        const CommandRun all = run({"convert", "archive", "-o", out + "/all.syx"});
        const std::size_t banks = (c.voices + 31) / 32;
        EXPECT_EQ(all.err, c.convertLines + "voxtrail: wrote " + std::to_string(c.voices) +
                               " voices in " + std::to_string(banks) + " banks: " + out +
                               "/all-1.syx to " + out + "/all-" + std::to_string(banks) +
                               ".syx (the last filled up with " +
                               std::to_string(banks * 32 - c.voices) + " INIT VOICE)\n");
        EXPECT_EQ(all.status, 1);  // the unreadable folder
        const std::vector<std::string> written =
            listedNames(runIn(tree.path(), {"find", "*", out}).out);
        ASSERT_EQ(written.size(), banks * 32);
        EXPECT_EQ(std::vector<std::string>(written.begin(),
                                           written.begin() + static_cast<std::ptrdiff_t>(c.voices)),
                  listed);
        EXPECT_EQ(
            static_cast<std::size_t>(std::count(written.begin(), written.end(), "INIT VOICE")),
            banks * 32 - c.voices);

        const CommandRun dups = run({"duplicates", "archive"});
        EXPECT_EQ(dups.err, c.problems + std::to_string(c.voices) + " voices, " +
                                std::to_string(c.files) + " files, " + std::to_string(c.distinct) +
                                " distinct voices, 6 duplicates " + kKeeps);
        const CommandRun unique =
            run({"convert", "--unique", "archive", "-o", out + "/unique.syx"});
        EXPECT_NE(unique.err.find("voxtrail: left out 6 copies of voices already taken\n"
                                  "voxtrail: wrote " +
                                  std::to_string(c.distinct) + " voices in"),
                  std::string::npos)
            << unique.err;
    }
}

TEST(ArchiveScan, NamesWithAnyBytesAreShownSafely) {
    TempDir dir;
    fs::create_directory(dir / "a\x1b[31m\xff");
    writeBytes(dir / "a\x1b[31m\xff" / "b.syx", soundBank({soundNumbered(0, "X\x07Y")}, 1));
    const CommandRun r = runIn(dir.path(), {"find", "x", "."});
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "./a\\x1B[31m\xc3\xbf/b.syx:1  X\\x07Y       \n");
    EXPECT_EQ(r.status, 0);
}

// The voices the reading rule gives a file, the long way: what voicesOfFile must give.
// The voices the patch list shows, without those that are not whole records of the file:
// a damaged first bank's records as far as they lie whole before the next DX7 voices.
std::vector<FileVoice> readingRuleVoices(const Bytes& bytes) {
    const RecognisedFile file = recogniseFile(bytes);
    const VoiceReading reading = voicesToRead(file, bytes);
    std::vector<FileVoice> voices;
    if (startsWithDamagedBank(file, bytes)) {
        const std::size_t end = file.holdsDx7Voices() ? file.blocks[1].offset : bytes.size();
        for (std::size_t k = 0; k < 32 && 6 + 128 * (k + 1) <= end; ++k)
            voices.push_back({static_cast<int>(k) + 1, reading.voices[k]});
    }
    if (!file.holdsDx7Voices()) return voices;
    const std::size_t before = reading.rule == VoiceReading::Rule::AsFound
                                   ? reading.voices.size() - file.voices.size()
                                   : 0;
    for (std::size_t k = 0; k < file.voices.size(); ++k)
        voices.push_back({static_cast<int>(before + k) + 1, file.voices[k].voice});
    return voices;
}

TEST(FileVoices, EveryFormGivesTheVoicesTheReadingRuleGives) {
    std::vector<PackedVoice> a, b;
    for (int k = 0; k < 32; ++k) {
        a.push_back(soundNumbered(k, numbered("A ", k)));
        b.push_back(soundNumbered(500 + k, numbered("B ", k)));
    }
    const Bytes bankA = soundBank(a, 1), bankB = soundBank(b, 16);
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    auto changed = [](Bytes bytes, std::size_t at, std::uint8_t value) {
        bytes.at(at) = value;
        return bytes;
    };
    const SysexBytes single = singleVoiceDump(b[3], 2);
    const Bytes cut(bankB.begin(), bankB.begin() + 520);
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t voices;
    };
    const Case cases[] = {
        {"a plain bank", bankA, 32},
        {"the old count 10 00", changed(bankA, 4, 0x10), 32},
        {"a wrong checksum", changed(bankA, 4102, 0x00), 32},
        // A damaged bank's whole records are taken.
        {"F0 among the data", changed(bankA, 200, 0xF0), 32},
        {"F7 among the data", changed(bankA, 200, 0xF7), 32},
        {"two banks back to back", join({bankA, bankB}), 64},
        {"no F7 at the end", changed(bankA, 4103, 0x00), 32},
        {"a count of another size", changed(bankA, 5, 0x01), 32},
        {"another format", changed(bankA, 3, 0x04), 0},
        {"one byte more", join({bankA, Bytes{0x00}}), 32},
        {"one byte short", Bytes(bankA.begin(), bankA.end() - 1), 32},
        {"cut after four whole voices", cut, 4},
        {"a parameter change on channel 1", changed(bankA, 2, 0x10), 0},
        {"a bank, then a damaged one", join({bankA, changed(bankB, 4103, 0x00)}), 32},
        {"a damaged bank, then a whole one", join({cut, bankA}), 36},
        {"a bank and a single voice", join({bankA, Bytes(single.begin(), single.end())}), 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<FileVoice> expected = readingRuleVoices(c.bytes);
        const std::vector<FileVoice> got = voicesOfFile(c.bytes);
        EXPECT_EQ(got.size(), c.voices);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].number, expected[k].number) << k;
            EXPECT_EQ(got[k].voice, expected[k].voice) << k;
        }
        // Filled again in place of another file's voices, the same.
        std::vector<FileVoice> reused = voicesOfFile(join({bankB, bankA}));
        voicesOfFile(c.bytes, reused);
        EXPECT_EQ(reused.size(), got.size());
    }
}

std::size_t openDescriptors() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// More folders than the scan keeps open at once, a problem among the files, several
// banks sharing sounds: whatever the number of reading threads, every file comes back in
// natural path order with its voices, equal sounds get equal numbers, and no descriptor
// stays open.
TEST(ArchiveScan, ManyFoldersComeBackInOrderWhateverTheThreads) {
    const TempDir dir;
    std::vector<std::string> expected;
    for (int f = 1; f <= 80; ++f) {
        const fs::path folder = dir / ("folder " + std::to_string(f));
        fs::create_directories(folder);
        for (int k = 1; k <= 3; ++k) {
            std::vector<PackedVoice> voices{soundNumbered(f % 7, numbered("F", f)),
                                            soundNumbered(1000 + f * 10 + k, "OWN")};
            writeBytes(folder / ("bank" + std::to_string(k) + ".syx"), soundBank(voices, k));
            expected.push_back(folder.string() + "/bank" + std::to_string(k) + ".syx");
        }
        if (f == 40) {
            EXPECT_EQ(::mkfifo((folder / "pipe").c_str(), 0644), 0);
        }
    }
    const std::size_t descriptors = openDescriptors();
    // Threads, and whether files are read one call at a time.
    for (const auto& [workers, oneCallAtATime] :
         {std::pair{1u, false}, {2u, false}, {3u, false}, {2u, true}}) {
        SCOPED_TRACE(std::to_string(workers) + (oneCallAtATime ? " one call at a time" : ""));
        DistinctVoices sounds;
        std::vector<std::string> paths;
        std::vector<std::string> problems;
        std::vector<std::vector<std::uint32_t>> ids;
        ScanCallbacks callbacks;
        callbacks.hashSounds = true;
        callbacks.oneCallAtATime = oneCallAtATime;
        callbacks.file = [&](ScannedFile&& file) {
            EXPECT_EQ(file.voices.size(), 32u);
            paths.push_back(file.path);
            sounds.addAll(file.voices, file.soundHashes, ids.emplace_back());
        };
        callbacks.problem = [&](const ScanProblem& p) { problems.push_back(p.path); };
        const ScanTotals totals = scanArchive({dir.path().string()}, callbacks, workers);
        EXPECT_EQ(paths, expected);
        EXPECT_EQ(problems, std::vector<std::string>{(dir / "folder 40" / "pipe").string()});
        EXPECT_EQ(totals.files, expected.size());
        EXPECT_EQ(totals.skipped, 1u);
        // 7 shared sounds and 240 of their own.
        EXPECT_EQ(sounds.count(), 7u + 240u);
        ASSERT_EQ(ids.size(), expected.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const std::size_t f = i / 3 + 1;
            const std::size_t sameAs = (f % 7 == 0 ? 7 : f % 7) * 3 - 3;  // first folder with it
            EXPECT_EQ(ids[i][0], ids[sameAs][0]) << i;
            EXPECT_NE(ids[i][1], ids[i][0]) << i;
            EXPECT_LT(ids[i][1], sounds.count()) << i;
        }
    }
    EXPECT_EQ(openDescriptors(), descriptors);
}

// A batch read through the ring and one call at a time: the same outcome for every kind of
// entry, every descriptor closed again.
TEST(FileBatch, BothWaysReadAndRefuseAlike) {
    const TempDir dir;
    constexpr std::size_t kLargest = 3u << 20;
    const Bytes small = soundBank(std::vector<PackedVoice>(32, voiceNamed("SMALL")), 1);
    Bytes large(kLargest - 5, 0x42);  // past what the ring reads into its own buffer
    writeBytes(dir / "small.syx", small);
    writeBytes(dir / "empty.syx", {});
    writeBytes(dir / "large.bin", large);
    writeBytes(dir / "huge.bin", Bytes(kLargest + 1, 0));
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink("small.syx", dir / "link");
    using O = FileRead::Outcome;
    struct Case {
        const char* name;
        O outcome;
        int error;
        const Bytes* bytes;
    };
    const Case cases[] = {
        {"small.syx", O::Read, 0, &small},     {"empty.syx", O::Read, 0, nullptr},
        {"large.bin", O::Read, 0, &large},     {"huge.bin", O::TooLarge, 0, nullptr},
        {"pipe", O::NotRegular, 0, nullptr},   {"folder", O::NotRegular, 0, nullptr},
        {"missing", O::Failed, ENOENT, nullptr}, {"link", O::Failed, ELOOP, nullptr},
    };
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::vector<FileToRead> files;
    for (int round = 0; round < 3; ++round)  // more than one batch's worth, twice over
        for (const Case& c : cases)
            files.push_back({folder, c.name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW});
    const std::size_t descriptors = openDescriptors();
    for (bool useRing : {true, false}) {
        auto reader = std::make_unique<FileBatchReader>(useRing);
        SCOPED_TRACE(reader->usesRing() ? "through the ring" : "one call at a time");
        std::vector<FileRead> out;
        for (int pass = 0; pass < 2; ++pass) {
            reader->read(files, kLargest, out);
            ASSERT_EQ(out.size(), files.size());
            for (std::size_t k = 0; k < files.size(); ++k) {
                const Case& c = cases[k % std::size(cases)];
                SCOPED_TRACE(c.name);
                EXPECT_EQ(out[k].outcome, c.outcome);
                EXPECT_EQ(out[k].error, c.error);
                const Bytes got(out[k].bytes.begin(), out[k].bytes.end());
                EXPECT_EQ(got, c.bytes != nullptr ? *c.bytes : Bytes{});
            }
            EXPECT_TRUE(S_ISFIFO(out[4].mode));
            EXPECT_TRUE(S_ISDIR(out[5].mode));
        }
        // Asked to, the batch hands on the descriptors of what it opened and did not read.
        reader->read(files, kLargest, out, Unread::KeptOpen);
        for (std::size_t k = 0; k < files.size(); ++k) {
            const O outcome = cases[k % std::size(cases)].outcome;
            const bool kept = outcome == O::NotRegular || outcome == O::TooLarge;
            ASSERT_EQ(out[k].descriptor >= 0, kept) << k;
            if (!kept) continue;
            struct stat st {};
            ASSERT_EQ(::fstat(out[k].descriptor, &st), 0);
            EXPECT_EQ(st.st_ino, out[k].status.st_ino);
            ::close(out[k].descriptor);
        }
        reader.reset();  // and with it the ring's own descriptor
        EXPECT_EQ(openDescriptors(), descriptors);
    }
    ::close(folder);
}

// Named files read ahead of their use come to the caller exactly as a loop reading them
// one by one would give them, in the order named, across several batches: files, an empty
// one, a missing one, a folder, the same file twice, one larger than a batch reads.
TEST(FilesInOrder, EachFileComesAsReadingItAloneGivesIt) {
    const TempDir dir;
    std::vector<std::string> paths;
    for (int k = 0; k < 100; ++k) {
        const fs::path path = dir / numbered("bank", k);
        writeBytes(path, soundBank(std::vector<PackedVoice>(32, soundNumbered(k, "V")), 1));
        paths.push_back(path.string());
    }
    writeBytes(dir / "empty.syx", {});
    writeBytes(dir / "large.mid", Bytes(3u << 20, 0x42));  // read on its own, not in a batch
    fs::create_directory(dir / "folder");
    for (const char* odd : {"empty.syx", "missing.syx", "folder", "bank07", "large.mid"})
        paths.insert(paths.begin() + 40, (dir / odd).string());
    std::vector<std::string> seen;
    readFilesInOrder(paths, StreamWait::Never, [&](const std::string& path, VoiceFileBytes&& got) {
        const VoiceFileBytes alone = readVoiceFile(path, StreamWait::Never);
        EXPECT_EQ(got.code, alone.code) << path;
        EXPECT_EQ(got.detail, alone.detail) << path;
        EXPECT_EQ(got.bytes, alone.bytes) << path;
        EXPECT_EQ(got.identity, alone.identity) << path;
        seen.push_back(path);
    });
    EXPECT_EQ(seen, paths);
}

// FIFOs among the files: one whose writer waits in its open before any reader is read
// whole (opened with the others, it is read, not closed unread under its writer), and one
// whose writer comes late does not hold back the files named before it.
TEST(FilesInOrder, FifosAreReadWholeAndTheFilesBeforeThemComeFirst) {
    const TempDir dir;
    const Bytes bank = soundBank(std::vector<PackedVoice>(32, voiceNamed("FIFO")), 1);
    writeBytes(dir / "first.syx", bank);
    const FifoWriter waiting(dir / "waiting", bank, FifoWriter::Start::BeforeReader);
    ASSERT_EQ(::mkfifo((dir / "late").c_str(), 0600), 0);
    std::atomic<bool> firstSeen{false};
    std::atomic<bool> firstSeenBeforeWriter{false};
    std::thread writer([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!firstSeen.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        firstSeenBeforeWriter.store(firstSeen.load());
        const int fd = ::open((dir / "late").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bank.data(), bank.size()), static_cast<ssize_t>(bank.size()));
        ::close(fd);
    });
    std::vector<Bytes> got;
    readFilesInOrder({(dir / "waiting").string(), (dir / "first.syx").string(),
                      (dir / "late").string()},
                     StreamWait::ForWriter, [&](const std::string&, VoiceFileBytes&& file) {
                         got.push_back(file.bytes);
                         if (got.size() == 2) firstSeen.store(true);
                     });
    writer.join();
    EXPECT_TRUE(firstSeenBeforeWriter.load());
    EXPECT_TRUE(waiting.wroteAll());
    EXPECT_EQ(got, (std::vector<Bytes>{bank, bank, bank}));
}

// More files than the walk lists ahead of the readers: the walk waits for room and goes on,
// and every file still comes back once, in order.
TEST(ArchiveScan, ATreeLongerThanTheWalksLeadComesBackWhole) {
    const TempDir dir;
    constexpr int kFiles = 20000;
    for (int k = 0; k < kFiles; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "f%05d", k);
        std::FILE* f = std::fopen((dir / name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    std::size_t seen = 0;
    bool inOrder = true;
    ScanCallbacks callbacks;
    callbacks.file = [&](ScannedFile&& file) {
        char name[16];
        std::snprintf(name, sizeof name, "/f%05zu", seen);
        inOrder = inOrder && file.path == dir.path().string() + name && file.voices.empty();
        ++seen;
    };
    const ScanTotals totals = scanArchive({dir.path().string()}, callbacks, 2);
    EXPECT_EQ(seen, static_cast<std::size_t>(kFiles));
    EXPECT_EQ(totals.files, static_cast<std::size_t>(kFiles));
    EXPECT_TRUE(inOrder);
}

// Sounds past the first piece of the store and past a growth of the slots, added again,
// one at a time and a file's worth at once: each keeps its number, in the order first met.
TEST(DistinctVoices, ManySoundsKeepTheirNumbers) {
    constexpr int kSounds = 200000;  // past one 2 MiB piece of sounds and the first slots
    std::vector<FileVoice> voices;
    for (int k = 0; k < kSounds; ++k) {
        PackedVoice v = soundNumbered(k % 10000, "MANY");
        setField(v, Field::LFO_AMD, k / 10000);
        voices.push_back({k + 1, v});
    }
    DistinctVoices distinct;
    for (int k = 0; k < kSounds; ++k) {
        const DistinctVoices::Added added = distinct.add(voices[static_cast<std::size_t>(k)].voice);
        ASSERT_EQ(added.sound, static_cast<std::uint32_t>(k));
        ASSERT_TRUE(added.isNew) << k;
    }
    std::vector<std::uint64_t> hashes;
    for (const FileVoice& v : voices) hashes.push_back(soundHash(v.voice));
    // Again, in files of 40 (a bank and more), with each file's first voice twice.
    std::vector<std::uint32_t> ids;
    for (std::size_t first = 0; first < voices.size(); first += 40) {
        std::vector<FileVoice> file(voices.begin() + static_cast<std::ptrdiff_t>(first),
                                    voices.begin() + static_cast<std::ptrdiff_t>(first + 40));
        std::vector<std::uint64_t> fileHashes(hashes.begin() + static_cast<std::ptrdiff_t>(first),
                                              hashes.begin() + static_cast<std::ptrdiff_t>(first + 40));
        file.push_back(file.front());
        fileHashes.push_back(fileHashes.front());
        distinct.addAll(file, fileHashes, ids);
        ASSERT_EQ(ids.size(), 41u);
        for (std::size_t k = 0; k < 40; ++k) ASSERT_EQ(ids[k], first + k);
        ASSERT_EQ(ids[40], first);
    }
    EXPECT_EQ(distinct.count(), static_cast<std::size_t>(kSounds));
}

// Paths kept one after another in large pieces: each comes back whole, also one that does
// not fit in what is left of a piece, one larger than a piece, and an empty one; likewise
// text, read buffers and pooled blocks.
TEST(LargeMemory, TextsComeBackWholeWhateverTheirSizes) {
    constexpr std::size_t kPiece = kLargePage;
    const std::vector<std::size_t> sizes = {0, 17, kPiece - 20, 21, kPiece + 3, 5, kPiece, 0, 9};
    LargeTexts texts;
    std::vector<std::string> kept;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        kept.emplace_back(sizes[k], static_cast<char>('a' + k));
        ASSERT_EQ(texts.add(kept.back()), k);
    }
    ASSERT_EQ(texts.size(), sizes.size());
    for (std::size_t k = 0; k < sizes.size(); ++k) EXPECT_EQ(texts[k], kept[k]) << k;

    // A read buffer grows past a piece and keeps room it has; a block pool over large
    // pieces hands out blocks that do not overlap, small and large.
    LargeBuffer buffer;
    std::uint8_t* const first = buffer.room(10);
    EXPECT_EQ(first, buffer.data());
    EXPECT_EQ(buffer.size(), kPiece);
    std::uint8_t* const grown = buffer.room(kPiece + 1);
    grown[kPiece] = 7;
    EXPECT_EQ(buffer.size(), 2 * kPiece);
    EXPECT_EQ(buffer.room(5), grown);
    // Text written over the pieces another array gave up, then into new ones.
    PieceArray<std::uint32_t> done;
    for (std::uint32_t k = 0; k < PieceArray<std::uint32_t>::kPerPiece + 5; ++k) done.push_back(~k);
    LargeText text(done.releasePieces());
    EXPECT_TRUE(done.empty());
    std::string written;
    for (int k = 0; written.size() < 3 * kPiece; ++k) written += std::to_string(k) + ' ';
    text.append(std::string_view(written).substr(0, 100));
    text.append(std::string_view(written).substr(100));
    std::string read;
    text.forEachPiece([&](std::string_view piece) { read += piece; });
    EXPECT_EQ(read, written);

    LargePieceResource pieces;
    std::pmr::unsynchronized_pool_resource pool(&pieces);
    std::pmr::vector<std::pmr::vector<int>> lists(&pool);
    for (int k = 0; k < 2000; ++k) lists.emplace_back(static_cast<std::size_t>(k % 700 + 1), k);
    lists.emplace_back(std::size_t{300000}, -1);  // larger than a block of the pool
    EXPECT_EQ(lists.back(), std::pmr::vector<int>(std::size_t{300000}, -1));
    for (int k = 0; k < 2000; ++k)
        ASSERT_EQ(lists[static_cast<std::size_t>(k)],
                  std::pmr::vector<int>(static_cast<std::size_t>(k % 700 + 1), k))
            << k;
}

TEST(NaturalOrder, NamesSortAsFileManagersSortThem) {
    const std::vector<std::string> sorted = {
        "Bank1.syx", "bank2.syx", "bank02b.syx", "bank10.syx", "bank10a", "Bank10b", "x"};
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        SCOPED_TRACE(sorted[i]);
        EXPECT_LT(compareFileNames(sorted[i], sorted[i + 1]), 0);
        EXPECT_GT(compareFileNames(sorted[i + 1], sorted[i]), 0);
    }
    EXPECT_EQ(compareFileNames("a1", "a1"), 0);
    EXPECT_NE(compareFileNames("a01", "a1"), 0);  // one fixed order for names that differ
    // Every pair of a sorted list, both ways: zero only for a name and itself.
    const std::vector<std::string> all{"A1.syx", "a2.syx", "bank2", "bank10", "Bank11",
                                       "x01",    "x1",     "x1a",   "zz"};
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (std::size_t j = 0; j < all.size(); ++j) {
            SCOPED_TRACE(all[i] + " / " + all[j]);
            const int order = compareFileNames(all[i], all[j]);
            EXPECT_EQ(order < 0, i < j);
            EXPECT_EQ(order == 0, i == j);
        }
    }
}

TEST(VoiceName, MatchesAPartOrAPattern) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        {"E.PIANO 1 ", "piano", true},     {"E.PIANO 1 ", "PIANO 2", false},
        {"E.PIANO 1 ", "e.p*1", true},     {"E.PIANO 1 ", "*piano", false},
        {"E.PIANO 1 ", "?.piano ?", true}, {"CELLO\0ZZZZ", "zzz", false},
        {"BRASS     ", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, 10) + " / " + c.pattern);
        EXPECT_EQ(voiceNameMatches(std::string_view(c.name, 10), c.pattern), c.matches);
    }
}

TEST(VoiceSound, UnusedBitsDoNotCountUsedBitsDo) {
    const PackedVoice base = soundNumbered(7, "BASE");
    struct Case {
        bool inOperator;
        int offset;
        std::uint8_t bit;
        bool sameSound;
    };
    const Case cases[] = {
        {true, 11, 0x10, true},    {true, 11, 0x40, true},    {true, 13, 0x20, true},
        {true, 15, 0x40, true},    {false, 110, 0x20, true},  {false, 111, 0x70, true},
        {false, 50, 0x80, true},  // the eighth bit never reaches the synthesizer
        {true, 11, 0x08, false},   {true, 13, 0x10, false},   {true, 15, 0x20, false},
        {false, 110, 0x10, false}, {false, 111, 0x08, false}, {false, 117, 0x01, false},
    };
    for (const Case& c : cases) {
        for (int op = 1; op <= (c.inOperator ? kOperatorCount : 1); ++op) {
            SCOPED_TRACE(std::to_string(c.offset) + " op " + std::to_string(op));
            PackedVoice changed = base;
            const int at = c.inOperator ? operatorBlockStart(op) + c.offset : c.offset;
            changed.bytes[static_cast<std::size_t>(at)] ^= c.bit;
            setName(changed, "OTHER NAME");
            EXPECT_EQ(voiceSound(changed) == voiceSound(base), c.sameSound);
            DistinctVoices distinct;
            EXPECT_TRUE(distinct.add(base).isNew);
            EXPECT_EQ(distinct.add(changed).isNew, !c.sameSound);
            EXPECT_EQ(distinct.count(), c.sameSound ? 1u : 2u);
        }
    }
}

}  // namespace
}  // namespace voxtrail::test
