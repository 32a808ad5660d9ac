// The library's core: the list a scan fills (order, copies, each sound once, the search),
// the pacing of what is heard, and the bank put together with its undo.
#include "Audition.h"
#include "ArchiveScan.h"
#include "BankEdit.h"
#include "BankFixtures.h"
#include "InitVoice.h"
#include "LibraryScan.h"
#include "NearCount.h"
#include "RecordingOutputService.h"
#include "TestFiles.h"
#include "VoiceDump.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace voxtrail {
namespace {

using namespace std::chrono_literals;
using test::soundBank;
using test::TempDir;
using test::voiceNamed;
using test::writeBytes;

PackedVoice soundNumbered(int key, std::string_view name) {
    PackedVoice v = voiceNamed(name);
    setField(v, Field::LFO_DELAY, key % 100);
    return v;
}

// Scans paths with the library's worker and waits for its last batch.
LibraryIndex scanned(const std::vector<std::string>& paths, LibraryProgress* last = nullptr) {
    LibraryIndex index;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    LibraryScan scan;
    LibraryScan::Callbacks callbacks;
    callbacks.onBatch = [&](LibraryBatch&& batch, const LibraryProgress& progress) {
        std::lock_guard lock(mutex);
        index.append(std::move(batch));
        if (last != nullptr) *last = progress;
        finished = progress.finished;
        done.notify_all();
    };
    scan.start(paths, callbacks, 0ms);
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    return index;
}

struct Row {
    std::string name;
    std::string file;
    int number;
    std::uint32_t copies;
    bool first;
    friend bool operator==(const Row&, const Row&) = default;
};

std::vector<Row> rowsOf(const LibraryIndex& index, const std::vector<std::uint32_t>& rows) {
    std::vector<Row> out;
    for (const std::uint32_t row : rows) {
        const LibraryVoice& v = index.voice(row);
        std::string name(voiceName(v.voice));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        out.push_back({name, index.file(v.file).shownPath, v.number, index.copies(row), v.firstOfSound});
    }
    return out;
}

TEST(LibraryIndex, ListsAnArchiveInPathOrderWithCopiesAndSearchesByName) {
    TempDir dir;
    // bank10 after bank2; the same sound three times under two names; a text file.
    const PackedVoice brass = soundNumbered(1, "BRASS 1"), strings = soundNumbered(2, "Strings");
    const PackedVoice brassCopy = soundNumbered(1, "Horns");
    std::filesystem::create_directories(dir / "sub");
    writeBytes(dir / "sub" / "bank10.syx", test::Bytes(singleVoiceDump(brass, 1)));
    writeBytes(dir / "sub" / "bank2.syx", test::Bytes(singleVoiceDump(brassCopy, 1)));
    writeBytes(dir / "a.syx", soundBank({strings, brass}));
    writeBytes(dir / "notes.txt", {'h', 'i', '\n'});
    LibraryProgress progress;
    const LibraryIndex index = scanned({dir.path().string()}, &progress);

    ASSERT_EQ(index.size(), 34u);
    EXPECT_EQ(progress.filesWithout, 1u);
    EXPECT_EQ(index.fileCount(), 3u);
    EXPECT_EQ(index.soundCount(), 2u);
    // a.syx alternates Strings and BRASS 1: 16 copies of each, then two more brass.
    const std::vector<Row> tail = rowsOf(index, {0, 1, 32, 33});
    EXPECT_EQ(tail, (std::vector<Row>{{"Strings", "a.syx", 1, 16, true},
                                      {"BRASS 1", "a.syx", 2, 18, true},
                                      {"Horns", "sub/bank2.syx", 1, 18, false},
                                      {"BRASS 1", "sub/bank10.syx", 1, 18, false}}));

    struct Case {
        const char* pattern;
        bool onePerSound;
        std::vector<std::uint32_t> rows;
    };
    std::vector<std::uint32_t> brassRows, stringRows;
    for (std::uint32_t k = 0; k < 32; ++k) (k % 2 ? brassRows : stringRows).push_back(k);
    std::vector<std::uint32_t> allBrass = brassRows;
    allBrass.push_back(33);
    const Case cases[] = {
        {"", true, {0, 1}},
        {"brass", false, allBrass},
        {"RASS", true, {1}},
        {"horns", false, {32}},
        {"horns", true, {}},  // a copy: its sound's first row is BRASS 1
        {"str*", false, stringRows},
        {"b?ass 1", false, allBrass},
        {"b?ass", false, {}},  // with a wildcard the whole name must match
        {"a name longer than ten", false, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(index.filter(c.pattern, c.onePerSound), c.rows) << c.pattern;
}

// More voices than one batch holds (the list's memory comes in pieces): a sound's copies
// in later batches are still told from its first voice, which stays in the list's memory
// even when the list itself has dropped it.
TEST(LibraryIndex, CopiesAreCountedAcrossBatchesWhateverTheListKeeps) {
    TempDir dir;
    std::vector<PackedVoice> sounds;
    for (int k = 0; k < kVoicesPerBank; ++k) sounds.push_back(soundNumbered(k, "Voice " + std::to_string(k)));
    const std::size_t banks = LibraryVoices::kRoom / kVoicesPerBank + 10;
    // Each bank a turn further: memory used again for other voices would tell.
    for (std::size_t b = 0; b < banks; ++b) {
        writeBytes(dir / ("bank" + std::to_string(b) + ".syx"), soundBank(sounds));
        std::rotate(sounds.begin(), sounds.begin() + 1, sounds.end());
    }

    const LibraryIndex index = scanned({dir.path().string()});
    ASSERT_EQ(index.size(), banks * kVoicesPerBank);
    EXPECT_EQ(index.soundCount(), std::size_t(kVoicesPerBank));
    for (std::size_t row = 0; row < index.size(); row += 997) {
        EXPECT_EQ(index.copies(row), banks) << row;
        EXPECT_EQ(index.voice(row).firstOfSound, row < std::size_t(kVoicesPerBank)) << row;
    }

    // A front end that lets every batch go at once.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::size_t firsts = 0, voices = 0;
    LibraryScan scan;
    LibraryScan::Callbacks callbacks;
    callbacks.onBatch = [&](LibraryBatch&& batch, const LibraryProgress& progress) {
        const LibraryBatch dropped = std::move(batch);
        std::lock_guard lock(mutex);
        for (std::size_t k = 0; k < dropped.voices.size(); ++k) firsts += dropped.voices[k].firstOfSound;
        voices += dropped.voices.size();
        finished = progress.finished;
        done.notify_all();
    };
    scan.start({dir.path().string()}, callbacks, 0ms);
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    EXPECT_EQ(voices, banks * kVoicesPerBank);
    EXPECT_EQ(firsts, std::size_t(kVoicesPerBank));
}

TEST(LibraryIndex, TheSearchMatchesFindsRuleOnAnyNameBytes) {
    // The list searches folded names; find matches by voiceNameMatches: the same answers.
    std::mt19937 random(7);
    LibraryBatch batch;
    batch.files.push_back({"x.syx", "x.syx", {}});
    const char alphabet[] = {'a', 'B', 'b', ' ', '\0', '*', 'z', '\xE9', '1'};
    for (std::uint32_t k = 0; k < 3000; ++k) {
        PackedVoice v{};
        for (int c = 0; c < kNameLength; ++c)
            v.bytes[static_cast<std::size_t>(kNameOffset + c)] =
                static_cast<std::uint8_t>(alphabet[random() % sizeof alphabet]);
        batch.voices.push_back({0, static_cast<std::int32_t>(k + 1), k, true, v});
    }
    LibraryIndex index;
    index.append(std::move(batch));
    for (const char* pattern : {"a", "B", "ab", "b b", "z1", "\xE9", "ABBA", "1111111111", "a*", "*b?"}) {
        std::vector<std::uint32_t> expected;
        for (std::uint32_t row = 0; row < index.size(); ++row)
            if (voiceNameMatches(voiceName(index.voice(row).voice), pattern)) expected.push_back(row);
        EXPECT_EQ(index.filter(pattern, false), expected) << pattern;
        // Narrowed from the rows of a shorter part, as typing narrows the list.
        const std::string_view shorter = std::string_view(pattern).substr(0, 1);
        EXPECT_EQ(index.filterAmong(index.filter(shorter, false), pattern), expected) << pattern;
    }
}

TEST(NearCount, EachRowCountsTheVoicesOfItsNearCopyGroup) {
    // A chain of one-change copies (through one another: one group), an exact copy of its
    // first, and a voice far from all.
    PackedVoice a = soundNumbered(1, "A"), b = a, c = a;
    setField(b, Field::OL, 50, 1);
    setField(c, Field::OL, 50, 1);
    setField(c, Field::R1, 10, 2);
    PackedVoice far = soundNumbered(2, "FAR");
    for (int op = 1; op <= kOperatorCount; ++op)
        for (Field f : {Field::R2, Field::L2, Field::OL, Field::FINE}) setField(far, f, 3, op);
    LibraryBatch batch;
    batch.files.push_back({"x.syx", "x.syx", {}});
    const std::vector<std::pair<PackedVoice, std::uint32_t>> voices{{a, 0}, {b, 1}, {far, 2}, {a, 0}, {c, 3}};
    std::uint32_t next = 0;
    for (const auto& [voice, sound] : voices) {
        batch.voices.push_back({0, static_cast<std::int32_t>(batch.voices.size() + 1), sound, sound == next, voice});
        if (sound == next) ++next;
    }
    LibraryIndex index;
    index.append(std::move(batch));
    std::vector<std::uint32_t> counts;
    {
        NearCount count;
        count.start(index, 1, [&](std::vector<std::uint32_t> got) { counts = std::move(got); });
    }
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{4, 4, 1, 4, 4}));
}

TEST(LibraryIndex, ShownPathsAreRelativeToTheFolderFoundUnder) {
    const std::vector<std::string> roots{"/arch/", "/other", "/one.syx"};
    EXPECT_EQ(shownLibraryPath("/arch/a/b.syx", roots), "a/b.syx");
    EXPECT_EQ(shownLibraryPath("/other/c.syx", roots), "c.syx");
    EXPECT_EQ(shownLibraryPath("/one.syx", roots), "one.syx");
    EXPECT_EQ(shownLibraryPath("/otherwise/d.syx", roots), "d.syx");
}

// ---- hearing: the pacing rule on a clock that never sleeps ----

using TimePoint = AuditionPacer::TimePoint;

struct Sent {
    AuditionPacer::Message::Kind kind;
    double ms;  // from the start
    std::uint64_t tag;
};

// Picks (tag, at ms) handed to the pacer; everything it sends until it is idle.
std::vector<Sent> paced(const std::vector<std::pair<std::uint64_t, double>>& picks, bool note) {
    AuditionPacer pacer;
    const TimePoint start{};
    auto at = [&](double ms) { return start + std::chrono::microseconds(static_cast<long>(ms * 1000)); };
    std::vector<Sent> sent;
    TimePoint now = start, wake = TimePoint::max();
    std::size_t next = 0;
    while (next < picks.size() || !pacer.idle()) {
        // The earlier of the next pick and the pacer's wake-up.
        const bool pickFirst = next < picks.size() && at(picks[next].second) <= wake;
        now = pickFirst ? at(picks[next].second) : wake;
        if (pickFirst) pacer.pick({test::voiceNamed("V" + std::to_string(picks[next].first)), 1, note, picks[next++].first});
        for (const auto& m : pacer.due(now, wake))
            sent.push_back({m.kind, std::chrono::duration<double, std::milli>(now - start).count(), m.tag});
    }
    return sent;
}

TEST(AuditionPacer, DumpsNeverOverlapOneWaitsAndTheLastPickIsTheLastSent) {
    using Kind = AuditionPacer::Message::Kind;
    // Down held: a pick every 30 ms for 600 ms.
    std::vector<std::pair<std::uint64_t, double>> held;
    for (int k = 0; k < 20; ++k) held.push_back({static_cast<std::uint64_t>(k), k * 30.0});
    const std::vector<Sent> sent = paced(held, false);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().tag, 0u);
    EXPECT_EQ(sent.front().ms, 0.0);  // nothing under way: at once
    EXPECT_EQ(sent.back().tag, 19u);
    for (std::size_t k = 1; k < sent.size(); ++k) {
        EXPECT_GE(sent[k].ms - sent[k - 1].ms, 52.2 - 1e-9);
        EXPECT_GT(sent[k].tag, sent[k - 1].tag);
        EXPECT_EQ(sent[k].kind, Kind::Dump);
    }
    // At most one waits: the dump after a wait is the newest pick at that moment.
    EXPECT_LE(sent.size(), 600 / 52.2 + 2);
    // 3 s held at the keyboard's repeat rate: at most 58 dumps.
    std::vector<std::pair<std::uint64_t, double>> threeSeconds;
    for (int k = 0; k < 100; ++k) threeSeconds.push_back({static_cast<std::uint64_t>(k), k * 30.0});
    EXPECT_LE(paced(threeSeconds, false).size(), 58u);

    // Two picks far apart: each at once.
    const std::vector<Sent> apart = paced({{1, 0}, {2, 500}}, false);
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_EQ(apart[1].ms, 500.0);
}

TEST(AuditionPacer, EachNoteIsReleasedBeforeTheNextDumpOrAfterItsSecond) {
    using Kind = AuditionPacer::Message::Kind;
    const std::vector<Sent> sent = paced({{1, 0}, {2, 100}, {3, 2000}}, true);
    std::vector<std::pair<Kind, double>> seen;
    for (const Sent& s : sent) seen.push_back({s.kind, s.ms});
    EXPECT_EQ(seen, (std::vector<std::pair<Kind, double>>{{Kind::Dump, 0},
                                                          {Kind::NoteOn, 0},
                                                          {Kind::NoteOff, 100},
                                                          {Kind::Dump, 100},
                                                          {Kind::NoteOn, 100},
                                                          {Kind::NoteOff, 1100},
                                                          {Kind::Dump, 2000},
                                                          {Kind::NoteOn, 2000},
                                                          {Kind::NoteOff, 3000}}));
}

TEST(Audition, OnARealClockTheDumpsReachThePortPacedAndTheLastPickLast) {
    RecordingOutputService service({"synth"});
    OpenedOutput port = service.open(0);
    ASSERT_TRUE(port);
    std::mutex mutex;
    std::vector<std::uint64_t> heard;
    Audition::Callbacks callbacks;
    callbacks.onSent = [&](std::uint64_t tag) {
        std::lock_guard lock(mutex);
        heard.push_back(tag);
    };
    std::vector<PackedVoice> voices;
    {
        Audition audition(callbacks);
        audition.setConnection(port.connection.get());
        for (int k = 0; k < 12; ++k) {
            voices.push_back(soundNumbered(k, "PICK " + std::to_string(k)));
            audition.pick({voices.back(), 3, true, static_cast<std::uint64_t>(k)});
            std::this_thread::sleep_for(10ms);
        }
        // The last one goes out, then the note, and its note-off as the audition ends.
        for (int wait = 0; wait < 100; ++wait) {
            std::lock_guard lock(mutex);
            if (!heard.empty() && heard.back() == 11) break;
            std::this_thread::sleep_for(5ms);
        }
    }
    std::vector<std::vector<std::uint8_t>> dumps;
    std::vector<double> times;
    std::vector<std::uint8_t> lastMessage;
    for (const auto& e : service.events()) {
        if (e.kind != RecordingOutputService::Event::Kind::Sent) continue;
        lastMessage = e.message;
        if (e.message.size() != 163) continue;
        dumps.push_back(e.message);
        times.push_back(e.time);
    }
    ASSERT_GE(dumps.size(), 2u);
    EXPECT_EQ(dumps.front(), singleVoiceDump(voices.front(), 3));
    EXPECT_EQ(dumps.back(), singleVoiceDump(voices.back(), 3));
    for (std::size_t k = 1; k < times.size(); ++k) EXPECT_GE(times[k] - times[k - 1], 0.0522);
    EXPECT_EQ(lastMessage, (std::vector<std::uint8_t>{0x82, 60, 0}));  // the note released
}

// ---- the bank put together ----

TEST(BankEdit, EditsUndoToTheBankAsOpenedAndSaveAsACleanBank) {
    BankRecords opened;
    opened.fill(initVoice());
    opened[1] = voiceNamed("KEPT");
    BankEdit bank(opened);
    EXPECT_EQ(bank.freeSlots(), 31);
    const std::vector<PackedVoice> picks{voiceNamed("ONE"), voiceNamed("TWO"), voiceNamed("THREE")};
    EXPECT_EQ(bank.placeInFree(picks), (std::vector<int>{0, 2, 3}));
    EXPECT_TRUE(bank.move(2, +1));  // TWO to slot 4, THREE to slot 3
    EXPECT_FALSE(bank.move(31, +1));
    EXPECT_TRUE(bank.rename(3, "Two 2"));
    EXPECT_FALSE(bank.rename(3, "eleven char"));
    EXPECT_FALSE(bank.rename(3, "caf\xE9"));
    bank.clear(0);
    EXPECT_EQ(bank.placeAt(30, picks), (std::vector<int>{30, 31}));
    EXPECT_EQ(BankEdit::slotsFrom(30, 3), (std::vector<int>{30, 31}));

    EXPECT_EQ(voiceName(bank.slot(2)), "THREE     ");
    EXPECT_EQ(voiceName(bank.slot(3)), "Two 2     ");
    EXPECT_TRUE(BankEdit::isFree(bank.slot(0)));
    EXPECT_TRUE(bank.modified());

    const SysexBytes bytes = bank.bankBytes();
    ASSERT_EQ(bytes.size(), 4104u);
    EXPECT_EQ(bytes[2], 0x00);  // channel 1
    const DumpInfo info = classifyDump(bytes);
    EXPECT_EQ(info.kind, DumpInfo::Kind::Bank);
    EXPECT_EQ(info.storedChecksum, info.computedChecksum);

    // Undone step by step back to the bank as opened; redone again.
    int undone = 0;
    while (bank.undo()) ++undone;
    EXPECT_EQ(undone, 5);  // the refused renames and move changed nothing
    EXPECT_EQ(bank.records(), opened);
    EXPECT_FALSE(bank.modified());
    EXPECT_TRUE(bank.redo());
    EXPECT_EQ(voiceName(bank.slot(0)), "ONE       ");
    // A change after an undo drops what could have been redone.
    bank.clear(0);
    EXPECT_FALSE(bank.canRedo());
    bank.markSaved();
    EXPECT_FALSE(bank.modified());
}

}  // namespace
}  // namespace voxtrail
