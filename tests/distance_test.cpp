// How far apart two voices are (changes and distance), and two banks slot by slot.
#include "BankDiff.h"
#include "FieldRanges.h"
#include "VoiceDiff.h"
#include "VoiceDistance.h"
#include "VoiceFixtures.h"

#include <gtest/gtest.h>

namespace voxtrail {
namespace {

// The table is indexed by the enum's numeric value, so its entries must stay in the order of
// Field.
int maximumOf(Field f) { return kFieldMaximum[static_cast<std::size_t>(f)]; }

// Every field of every operator and of the voice at value(field), the name kept.
template <typename ValueOf>
PackedVoice everyField(ValueOf value) {
    PackedVoice v = test::workedVoice();
    // Walking the comparison list itself, with the op each entry carries, keeps this helper in
    // step with what the distance counts.
    for (const VoiceParameter& p : kComparedParameters) setField(v, p.field, value(p.field), p.op);
    return v;
}

// Two kinds of field are told apart. A quantity counts its step over its maximum, so feedback 3 ->
// 5 is 2/7. A choice such as algorithm, curve, mode or wave counts a whole 1 however far apart the
// numbers are, so algorithm 4 -> 5 weighs as much as 0 -> 31.
TEST(VoiceDistance, EachChangeCountsByItsKind) {
    struct Case {
        const char* what;
        Field field;
        int op;
        int from, to;
        int changes;
        // This is not capped at the field's maximum: OL 99 -> 127 is 28/99, measured on the value
        // as stored.
        double distance;
    };
    const Case cases[] = {
        {"a level by one step", Field::OL, 1, 99, 98, 1, 1.0 / 99},
        {"a rate end to end", Field::R1, 6, 0, 99, 1, 1.0},
        {"detune end to end", Field::DT, 3, 0, 14, 1, 1.0},
        {"coarse end to end", Field::COARSE, 2, 0, 31, 1, 1.0},
        {"sensitivity by one", Field::KVS, 4, 0, 1, 1, 1.0 / 7},
        {"transpose end to end", Field::TRANSPOSE, 0, 0, 48, 1, 1.0},
        {"feedback by two", Field::FDBK, 0, 3, 5, 1, 2.0 / 7},
        {"a level above range", Field::OL, 5, 99, 127, 1, 28.0 / 99},
        {"the algorithm by one", Field::ALG, 0, 4, 5, 1, 1.0},
        {"the algorithm far", Field::ALG, 0, 0, 31, 1, 1.0},
        {"a curve", Field::LC, 2, 0, 3, 1, 1.0},
        {"the mode", Field::MODE, 1, 0, 1, 1, 1.0},
        {"the LFO wave", Field::LFO_WAVE, 0, 0, 5, 1, 1.0},
        {"key sync", Field::OKS, 0, 0, 1, 1, 1.0},
        {"nothing", Field::OL, 1, 50, 50, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackedVoice a = test::workedVoice();
        PackedVoice b = a;
        // Both ends are set explicitly, so the worked voice's own value of the field plays no part
        // and the two voices differ in nothing else.
        setField(a, c.field, c.from, c.op);
        setField(b, c.field, c.to, c.op);
        const VoiceDistance d = voiceDistance(a, b);
        EXPECT_EQ(d.changes, c.changes);
        EXPECT_DOUBLE_EQ(d.distance(), c.distance);
        // The prepared form, the reversed order and the unpacked values must all give the
        // identical result, so a change to one of these paths has to be made in the others.
        EXPECT_EQ(DistanceFrom(a).to(b), d);
        EXPECT_EQ(voiceDistance(b, a), d);
        EXPECT_EQ(voiceDistance(parameterValues(a), parameterValues(b)), d);
        EXPECT_EQ(soundChanges(voiceSound(a), voiceSound(b)), c.changes);
        // Exactly what diff lists.
        EXPECT_EQ(voiceDifferences(a, b).size(), static_cast<std::size_t>(c.changes));
    }
}

TEST(VoiceDistance, TheNameAndUnsentBitsAreNoChangeEveryParameterIs) {
    const PackedVoice v = test::workedVoice();
    PackedVoice renamed = v;
    test::setName(renamed, "OTHER");
    renamed.bytes[operatorBlockStart(2) + 11] |= 0x70;  // unused bits
    renamed.bytes[110] |= 0x60;                         // the algorithm's bits 5 and 6
    renamed.bytes[operatorBlockStart(4) + 3] |= 0x80;   // bit 7 of a rate
    EXPECT_EQ(voiceDistance(v, renamed), VoiceDistance{});
    EXPECT_EQ(soundChanges(voiceSound(v), voiceSound(renamed)), 0);

    // Every parameter from one end of its range to the other: each counts 1.
    const PackedVoice low = everyField([](Field) { return 0; });
    // Both voices keep the worked name, so the diff below has no NAME line and its size can equal
    // the parameter count.
    const PackedVoice high = everyField(maximumOf);
    const VoiceDistance all = voiceDistance(low, high);
    EXPECT_EQ(all.changes, kComparedParameterCount);
    EXPECT_EQ(all.parts, kComparedParameterCount * kDistanceParts);
    EXPECT_EQ(DistanceFrom(low).to(high), all);
    EXPECT_EQ(soundChanges(voiceSound(low), voiceSound(high)), kComparedParameterCount);
    EXPECT_EQ(voiceDifferences(low, high).size(), static_cast<std::size_t>(kComparedParameterCount));
    // Six operators of 21 values and 19 voice values make 6 * 21 + 19 = 145; the ten name
    // characters are left out.
    EXPECT_EQ(distanceText(all), "changes 145, distance 145.00");
    // One step of a 0 to 99 field is 1/99 = 0.0101, printed with two decimals.
    EXPECT_EQ(distanceText({1, kDistanceParts / 99}), "changes 1, distance 0.01");
}

// Six voices with distinct sounds are copied and edited slot by slot, so that each status arises
// at a known place. Indexes count from 0 and slots from 1, so second[2] is slot 3.
TEST(BankDiff, EachSlotIsSameRenamedChangedOrMoved) {
    using Status = SlotDifference::Status;
    std::vector<PackedVoice> first;
    for (int k = 0; k < 6; ++k) {
        PackedVoice v = test::workedVoice();
        // A different delay for each voice makes every sound unique; without it the swapped voices
        // would sound the same and could not show as moved.
        setField(v, Field::LFO_DELAY, k);
        test::setName(v, "VOICE " + std::to_string(k + 1));
        first.push_back(v);
    }
    std::vector<PackedVoice> second = first;
    test::setName(second[1], "NEW NAME");         // 2: renamed
    setField(second[2], Field::OL, 98, 1);         // 3: changed
    setField(second[2], Field::ALG, 7);            //    in two values
    std::swap(second[3], second[4]);               // 4, 5: swapped
    // This repeats the sound of slot 1, yet the expected status is Added, because the first bank
    // has no slot 7 to compare with.
    second.push_back(first[0]);                    // 7: only in the second
    test::setName(second[5], "RENAMED TOO");       // 6: renamed, not moved

    const std::vector<SlotDifference> slots = compareBanks(first, second);
    // Fatal on purpose: the loop indexes expected by k, and the checks after it read slots up to
    // index 4.
    ASSERT_EQ(slots.size(), 7u);
    const Status expected[] = {Status::Same,  Status::Renamed, Status::Changed, Status::Moved,
                               Status::Moved, Status::Renamed, Status::Added};
    for (std::size_t k = 0; k < slots.size(); ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(slots[k].slot, static_cast<int>(k + 1));
        EXPECT_EQ(statusWord(slots[k].status), statusWord(expected[k]));
    }
    EXPECT_EQ(slots[2].distance.changes, 2);
    // Algorithm 5 -> 8 counts one whole, and OL 99 -> 98 counts one part in 99.
    EXPECT_EQ(slots[2].distance.parts, kDistanceParts + kDistanceParts / 99);
    // The source is a slot number counted from 1, so the swapped pair point at each other.
    EXPECT_EQ(slots[3].from, 5);
    EXPECT_EQ(slots[4].from, 4);

    // A sound at several slots comes from the one of the same name.
    std::vector<PackedVoice> copies{first[0], first[0], first[1]};
    // Slots 1 and 2 now share a sound and differ only in name. The voice named COPY at slot 3 of
    // the other bank matches both by sound, and the name settles on slot 2.
    test::setName(copies[1], "COPY");
    std::vector<PackedVoice> moved{first[1], first[1], first[0]};
    test::setName(moved[2], "COPY");
    const auto fromCopy = compareBanks(copies, moved);
    EXPECT_EQ(fromCopy[2].status, Status::Moved);
    EXPECT_EQ(fromCopy[2].from, 2);
    // Fewer slots in the second.
    EXPECT_EQ(compareBanks(first, std::vector<PackedVoice>{}).back().status, Status::Removed);
}

}  // namespace
}  // namespace voxtrail
