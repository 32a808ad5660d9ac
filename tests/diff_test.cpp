// Differences between two voices, in the report's terms.
#include "VoiceDiff.h"
#include "VoiceFixtures.h"

#include <gtest/gtest.h>

namespace voxtrail {
namespace {

// Each case starts again from the worked voice, sets one field and expects a report of exactly
// that one line. The table holds stored values and the line holds shown ones, so the two often
// differ: ALG is stored from 0, so 4 -> 6 reads 5 -> 7, and a stored detune of 7 reads 0, so 0
// reads -7.
TEST(VoiceDiff, EachChangedFieldIsNamedInTheReportsTerms) {
    struct Case {
        Field field;
        int op;
        int value;
        const char* line;
    };
    // For a marked byte the shown value is what is left after masking: 200 - 128 = 72, and 0x75
    // keeps its low five bits, 21, which reads as algorithm 22.
    const Case cases[] = {
        {Field::R1, 3, 60, "OP3 R1  5 -> 60"},
        {Field::OL, 6, 0, "OP6 OL  40 -> 0"},
        {Field::BKPT, 1, 40, "OP1 BKPT  C3 -> C#3"},
        {Field::LC, 2, 0, "OP2 LC  +LIN -> -LIN"},
        {Field::DT, 1, 0, "OP1 DT  0 -> -7"},
        {Field::MODE, 4, 1, "OP4 MODE  RATIO -> HZ"},
        // Bytes with bit 7 (and the algorithm's bits 5-6) as the synthesizer gets them, marked.
        {Field::FINE, 5, 200, "OP5 FINE  0 -> 72 (byte 0xC8)"},
        {Field::OL, 2, 0xA8, "OP2 OL  86 -> 40 (byte 0xA8)"},
        {Field::ALG, 0, 0x75, "ALG  5 -> 22 (byte 0x75)"},
        {Field::LFO_SPEED, 0, 0x8D, "LFO_SPEED  35 -> 13 (byte 0x8D)"},
        {Field::ALG, 0, 6, "ALG  5 -> 7"},
        {Field::FDBK, 0, 0, "FDBK  6 -> 0"},
        {Field::OKS, 0, 0, "OKS  ON -> OFF"},
        {Field::LFO_WAVE, 0, 0, "LFO_WAVE  SINE -> TRIANG"},
        {Field::LFO_WAVE, 0, 7, "LFO_WAVE  SINE -> 7"},
        {Field::TRANSPOSE, 0, 12, "TRANSPOSE  C3 -> C2"},
        {Field::PL1, 0, 70, "PL1  50 -> 70"},
    };
    const PackedVoice before = test::workedVoice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        PackedVoice after = before;
        setField(after, c.field, c.value, c.op);
        EXPECT_EQ(voiceDifferences(before, after), std::vector<std::string>{c.line});
    }
}

TEST(VoiceDiff, SameVoiceUnusedBitsAndSeveralChanges) {
    const PackedVoice v = test::workedVoice();
    EXPECT_TRUE(voiceDifferences(v, v).empty());

    // Bits the DX7 does not use are no difference.
    PackedVoice unused = v;
    unused.bytes[operatorBlockStart(2) + 11] |= 0x70;
    unused.bytes[111] |= 0x70;
    unused.bytes[110] |= 0x60;  // the algorithm's bits 5 and 6
    // Bit 7 alone, with the low seven bits of the rate as before, gives no line; the marked cases
    // above change the value as well.
    unused.bytes[operatorBlockStart(4) + 0] |= 0x80;
    EXPECT_TRUE(voiceDifferences(v, unused).empty());

    PackedVoice changed = v;
    setField(changed, Field::R1, 45, 3);
    setField(changed, Field::L4, 10, 1);
    setField(changed, Field::ALG, 6);
    test::setName(changed, "BRASS 2");
    // The edits were made in the order OP3, OP1, ALG, but the lines come with operators rising,
    // then the voice's own fields, then the name padded to ten characters.
    EXPECT_EQ(voiceDifferences(v, changed),
              (std::vector<std::string>{"OP1 L4  0 -> 10", "OP3 R1  5 -> 45", "ALG  5 -> 7",
                                        "NAME  \"TEST VOICE\" -> \"BRASS 2   \""}));
}

}  // namespace
}  // namespace voxtrail
