// Field extraction and the patch list's entries.
#include "FrontWords.h"
#include "PackedVoice.h"
#include "VoiceName.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace voxtrail {
namespace {

// Checks how single fields are read from and written to a packed voice record, and how a ten-byte
// name becomes a patch-list entry. Each extraction row sets one byte and lists the fields that
// share it, so a wrong shift or mask shows in a neighbour too. Signed reads, the six operator
// blocks and names with zero, control and high bytes follow.
struct ExtractionCase {
    int byte;  // record byte (operator fields: in OP6's block, which starts at 0)
    std::uint8_t value;
    std::vector<std::pair<Field, int>> expected;
};

TEST(FieldExtraction, BitFieldsAndWholeBytes) {
    // Bits outside a field must not leak into it: 0x40 at byte 15 leaves both MODE (bit 0) and
    // COARSE (bits 1-5) at 0, while 0xFF gives 1 and 31.
    const std::vector<ExtractionCase> cases{
        {15, 0xFF, {{Field::MODE, 1}, {Field::COARSE, 31}}},
        {15, 0x40, {{Field::MODE, 0}, {Field::COARSE, 0}}},
        {11, 0x0F, {{Field::LC, 3}, {Field::RC, 3}}},
        {12, 0x7F, {{Field::KRS, 7}, {Field::DT, 15}}},
        {13, 0x1F, {{Field::AMS, 3}, {Field::KVS, 7}}},
        {111, 0x0F, {{Field::FDBK, 7}, {Field::OKS, 1}}},
        {111, 0xF0, {{Field::FDBK, 0}, {Field::OKS, 0}}},
        {116, 0x7F, {{Field::LFO_SYNC, 1}, {Field::LFO_WAVE, 7}, {Field::PMS, 7}}},
        {116, 0x80, {{Field::LFO_SYNC, 0}, {Field::LFO_WAVE, 0}, {Field::PMS, 0}}},
        {110, 0x20, {{Field::ALG, 32}}},
        {14, 0x9C, {{Field::OL, 0x9C}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("byte " + std::to_string(c.byte) + " = " + std::to_string(c.value));
        PackedVoice v;
        v.bytes[static_cast<std::size_t>(c.byte)] = c.value;
        for (const auto& [field, value] : c.expected) {
            EXPECT_EQ(extractField(v, field, 6), value) << fieldInfo(field).name;
        }
    }
}

TEST(FieldExtraction, SignedWholeBytesAndOperatorBlocks) {
    PackedVoice v;
    v.bytes[14] = 0x9C;  // OP6's OL
    EXPECT_EQ(signedField(v, Field::OL, 6), -100);
    v.bytes[15] = 0xFF;  // a bit field never feels the sign
    EXPECT_EQ(signedField(v, Field::COARSE, 6), 31);

    // Blocks are stored from OP6 down, 17 bytes each, so OP1 starts at 5 * 17 = 85; entry 0 only
    // pads the array so that op can index it.
    const std::array<int, 7> starts{0, 85, 68, 51, 34, 17, 0};
    for (int op = 1; op <= 6; ++op) {
        EXPECT_EQ(operatorBlockStart(op), starts[static_cast<std::size_t>(op)]);
        PackedVoice w;
        setField(w, Field::DT, 9, op);
        setField(w, Field::KRS, 5, op);
        EXPECT_EQ(w.bytes[static_cast<std::size_t>(starts[static_cast<std::size_t>(op)] + 12)],
                  (9 << 3) | 5);
        EXPECT_EQ(extractField(w, Field::DT, op), 9);
    }
}

// A patch-list entry is the name up to its first zero byte; every other byte stays for
// the front end to show in its own way.
TEST(PatchList, EntriesEndAtTheFirstZeroByte) {
    // The literal is split because a hex escape takes in the hex digits after it: joined, \xFF
    // would swallow ABCDEF.
    const std::string high{
        "\xC4\xE9\x80\xFF"
        "ABCDEF",
        10};
    const std::string control{
        "\x01\x7F"
        "AB\n\r    ",
        10};
    struct Case {
        std::string name;
        std::string entry;
    };
    // Names with a zero byte are given with their length, since a string built from the bare
    // literal would stop at that byte.
    const Case cases[] = {
        {"E.PIANO 1 ", " E.PIANO 1 "},
        {{"ABC\0DEFGHI", 10}, " ABC"},
        {std::string(10, ' '), std::string(11, ' ')},
        {high, " " + high},
        {control, " " + control},
        {std::string(10, '\0'), " "},
        {{"\0BCDEFGHIJ", 10}, " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(patchListEntry(c.name), c.entry);
        EXPECT_EQ(nameUpToZero(c.name), c.entry.substr(1));
    }
}

}  // namespace
}  // namespace voxtrail
