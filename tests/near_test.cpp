// Near copies and similar voices: the grouping against a comparison of every pair, and the
// duplicates --near and similar commands on a small made-up archive.
#include "BankFixtures.h"
#include "CliRunner.h"
#include "FieldRanges.h"
#include "NearCopies.h"
#include "VoiceDistance.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace voxtrail::test {
namespace {

// A voice with every parameter drawn at random within its range.
PackedVoice randomVoice(std::mt19937& rng, std::string_view name) {
    PackedVoice v = voiceNamed(name);
    for (const VoiceParameter& p : kComparedParameters) {
        const int top = kFieldMaximum[static_cast<std::size_t>(p.field)];
        setField(v, p.field, std::uniform_int_distribution<int>(0, top)(rng), p.op);
    }
    return v;
}

// The voice with `count` parameters picked at random set to another value.
PackedVoice changed(PackedVoice v, int count, std::mt19937& rng) {
    std::uniform_int_distribution<std::size_t> pick(0, kComparedParameters.size() - 1);
    for (int k = 0; k < count; ++k) {
        const VoiceParameter& p = kComparedParameters[pick(rng)];
        const int top = kFieldMaximum[static_cast<std::size_t>(p.field)];
        setField(v, p.field, (sentField(v, p.field, p.op) + 1) % (top + 1), p.op);
    }
    return v;
}

// Each voice's group by comparing every pair, named by the group's lowest voice.
std::vector<std::uint32_t> everyPair(const std::vector<PackedVoice>& voices, int k) {
    std::vector<std::uint32_t> group(voices.size());
    std::iota(group.begin(), group.end(), 0u);
    bool joined = true;
    while (joined) {  // until no pair within k joins two groups
        joined = false;
        for (std::size_t a = 0; a < voices.size(); ++a)
            for (std::size_t b = a + 1; b < voices.size(); ++b)
                if (group[a] != group[b] && voiceDistance(voices[a], voices[b]).changes <= k) {
                    const std::uint32_t from = std::max(group[a], group[b]);
                    const std::uint32_t to = std::min(group[a], group[b]);
                    for (std::uint32_t& g : group)
                        if (g == from) g = to;
                    joined = true;
                }
    }
    return group;
}

// The short ways to a distance, against voiceDistance: the changes between two sounds, and
// the distance from one voice to many, on voices a few changes apart, some changed in bits
// the synthesizer never gets (every field of every packed byte comes up, alone and with its
// neighbours).
TEST(NearCopies, ShortWaysCountAsVoiceDistanceDoes) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 2000; ++trial) {
        const PackedVoice a = randomVoice(rng, "A");
        PackedVoice b = changed(a, static_cast<int>(rng() % 12), rng);
        if (trial % 3 == 0) b.bytes[rng() % kNameOffset] |= 0x80;
        if (trial % 5 == 0) b.bytes[110] |= 0x60;  // the algorithm's unused bits
        SCOPED_TRACE(trial);
        const VoiceDistance d = voiceDistance(a, b);
        EXPECT_EQ(soundChanges(voiceSound(a), voiceSound(b)), d.changes);
        EXPECT_EQ(DistanceFrom(a).to(b), d);
        EXPECT_EQ(DistanceFrom(b).to(a), d);
    }
}

TEST(NearCopies, GroupsAsComparingEveryPairDoes) {
    // Families: chains of copies changed a little each step, branches, copies of copies and
    // exact copies, among voices of their own; and one voice a few changes from two families.
    std::mt19937 rng(7);
    std::vector<PackedVoice> voices;
    for (int family = 0; family < 12; ++family) {
        voices.push_back(randomVoice(rng, "FAMILY"));
        for (int member = 0; member < 12; ++member) {
            const PackedVoice& from = voices[voices.size() - 1 - rng() % std::min<std::size_t>(3, voices.size())];
            const int steps = static_cast<int>(rng() % 5);  // 0: an exact copy
            voices.push_back(changed(from, steps, rng));
        }
        voices.push_back(randomVoice(rng, "ALONE"));
    }
    // Between two families: half of the parameters of each.
    PackedVoice between = voices[0];
    PackedVoice other = voices[14];
    for (std::size_t p = 0; p < kComparedParameters.size(); ++p)
        if (p % 2 == 1)
            setField(between, kComparedParameters[p].field,
                     sentField(other, kComparedParameters[p].field, kComparedParameters[p].op),
                     kComparedParameters[p].op);
    voices.push_back(between);
    voices.push_back(changed(voices[0], 3, rng));
    voices.push_back(changed(voices[14], 3, rng));

    for (int k : {1, 2, 3, 5, kMostNearChanges}) {
        SCOPED_TRACE(k);
        PieceArray<VoiceSound> sounds;
        for (const PackedVoice& v : voices) sounds.push_back(voiceSound(v));
        const NearCopies near(sounds, k);
        EXPECT_EQ(near.groups(), everyPair(voices, k));
    }
    const PieceArray<VoiceSound> none;
    EXPECT_THROW(NearCopies(none, 0), std::invalid_argument);
    EXPECT_THROW(NearCopies(none, kMostNearChanges + 1), std::invalid_argument);
}

// The archive the command tests read:
//   a.syx  1 BASE, 2 TWO STEPS (R1 and R2 one step up), 3 ONE STEP (OL one down),
//          4 DOUBLE (R1 two up), 5 COPY (BASE exactly), 6 ALG (ONE STEP, another
//          algorithm), the rest voices of their own
//   b.syx  1 B ONE (ONE STEP exactly), the rest voices of their own
class NearArchive : public ::testing::Test {
protected:
    NearArchive() {
        std::mt19937 rng(3);
        PackedVoice base = randomVoice(rng, "BASE");
        // Room for a step either way.
        for (Field f : {Field::R1, Field::R2, Field::OL}) setField(base, f, 50, 1);
        auto with = [&](std::string_view name, std::initializer_list<std::pair<Field, int>> steps,
                        PackedVoice from) {
            setName(from, name);
            for (auto [field, step] : steps)
                setField(from, field, sentField(from, field, 1) + step, 1);
            return from;
        };
        const PackedVoice oneStep = with("ONE STEP", {{Field::OL, -1}}, base);
        PackedVoice alg = with("ALG", {}, oneStep);
        setField(alg, Field::ALG, (sentField(alg, Field::ALG) + 1) % 32);
        std::vector<PackedVoice> a{base,
                                   with("TWO STEPS", {{Field::R1, 1}, {Field::R2, 1}}, base),
                                   oneStep,
                                   with("DOUBLE", {{Field::R1, 2}}, base),
                                   with("COPY", {}, base),
                                   alg};
        while (a.size() < 32) a.push_back(randomVoice(rng, "OWN A"));
        std::vector<PackedVoice> b{with("B ONE", {}, oneStep)};
        while (b.size() < 32) b.push_back(randomVoice(rng, "OWN B"));
        writeBytes(dir / "a.syx", soundBank(a));
        writeBytes(dir / "b.syx", soundBank(b));
    }
    CliResult run(std::vector<std::string> args) { return runVoxtrail(args, dir.path()); }
    TempDir dir;
};

TEST_F(NearArchive, DuplicatesNearGroupsThroughEachOther) {
    const CliResult one = run({"duplicates", "--near", "1", "a.syx", "b.syx"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out,
              "a.syx:1  BASE      \n"
              "a.syx:3  ONE STEP    (1 change)\n"
              "a.syx:4  DOUBLE      (1 change)\n"
              "a.syx:5  COPY        (same sound)\n"
              "a.syx:6  ALG         (2 changes)\n"
              "b.syx:1  B ONE       (1 change)\n\n");
    EXPECT_EQ(one.err,
              "64 voices, 2 files, 62 distinct voices, 2 duplicates, 1 group within 1 change "
              "(changes counted from each group's first voice)\n");
    // Two changes reach TWO STEPS too.
    const CliResult two = run({"duplicates", "--near", "2", "a.syx", "b.syx"});
    EXPECT_NE(two.out.find("a.syx:2  TWO STEPS   (2 changes)\n"), std::string::npos) << two.out;

    const CliResult json = run({"duplicates", "--near", "1", "--json", "b.syx", "a.syx"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out.rfind("{\"voices\": 64, \"files\": 2, \"distinct\": 62, \"duplicates\": 2, "
                             "\"near\": 1,\n\"groups\": [\n  [\n    {\"file\": \"b.syx\", \"voice\": "
                             "1, \"name\": \"B ONE     \", \"changes\": 0},\n    {\"file\": \"a.syx\", "
                             "\"voice\": 1, \"name\": \"BASE      \", \"changes\": 1},",
                             0),
              0u)
        << json.out;

    for (const char* k : {"0", "9", "x"}) {
        const CliResult bad = run({"duplicates", "--near", k, "a.syx"});
        EXPECT_EQ(bad.status, 2) << k;
        EXPECT_EQ(bad.err, "voxtrail: --near must be a whole number from 1 to 8\nRun with --help "
                           "for more information.\n");
    }
}

TEST_F(NearArchive, SimilarListsTheNearestFirst) {
    const CliResult r = run({"similar", "a.syx", "1", "a.syx", "b.syx", "--limit", "5"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Equal distances: fewer changes first, then path order; BASE itself is left out.
    EXPECT_EQ(r.out,
              "a.syx:5  COPY        (same sound)\n"
              "a.syx:3  ONE STEP    (changes 1, distance 0.01)\n"
              "b.syx:1  B ONE       (changes 1, distance 0.01)\n"
              "a.syx:4  DOUBLE      (changes 1, distance 0.02)\n"
              "a.syx:2  TWO STEPS   (changes 2, distance 0.02)\n");
    const CliResult json = run({"similar", "--json", "--limit", "1", "a.syx", "3", "b.syx"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out,
              "{\"voice\": {\"file\": \"a.syx\", \"voice\": 3, \"name\": \"ONE STEP  \"},\n"
              "\"similar\": [\n  {\"file\": \"b.syx\", \"voice\": 1, \"name\": \"B ONE     \", "
              "\"changes\": 0, \"distance\": 0.00, \"same\": true}\n],\n\"errors\": []}\n");
    // Nothing to list: exit 1; a path that cannot be read: 2.
    EXPECT_EQ(run({"similar", "b.syx", "1", "b.syx", "--limit", "1"}).status, 0);
    writeBytes(dir / "empty.syx", {});
    EXPECT_EQ(run({"similar", "a.syx", "1", "empty.syx"}).status, 1);
    EXPECT_EQ(run({"similar", "a.syx", "1", "missing"}).status, 2);
}

}  // namespace
}  // namespace voxtrail::test
