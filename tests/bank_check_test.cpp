// The bank check: damaged banks and values outside the DX7's ranges.
#include "BankCheck.h"
#include "BankFixtures.h"

#include <gtest/gtest.h>

namespace voxtrail {
namespace {

using test::Bytes;
using Severity = BankFinding::Severity;

// Voice 0 with an empty name stands for a finding about the whole bank; voices themselves count
// from 1.
BankFinding error(std::string text, int voice = 0, std::string name = {}) {
    return {Severity::Error, voice, std::move(name), std::move(text)};
}
BankFinding warning(std::string text, int voice, std::string name) {
    return {Severity::Warning, voice, std::move(name), std::move(text)};
}

// Takes an int so that a byte prints as a number: 0x0A gives "0x0A". Two digits, the prefix and
// the terminator fit in the buffer, and snprintf would truncate anything longer.
std::string hex(int b) {
    char s[8];
    std::snprintf(s, sizeof s, "0x%02X", b);
    return s;
}

// Works on its own copy, so one sound bank can serve as the base of many cases. The index is not
// checked: it must lie inside the bank.
Bytes changed(Bytes b, std::size_t at, std::uint8_t value) {
    b[at] = value;
    return b;
}

// One line per finding, so a failed comparison prints readably. The voice name is left out, which
// is why the tests also compare the findings themselves.
std::string text(const std::vector<BankFinding>& findings) {
    std::string out;
    for (const auto& f : findings) {
        out += (f.severity == Severity::Error ? "E " : "W ") + std::to_string(f.voice) + " " +
               f.text + "\n";
    }
    return out;
}

TEST(BankCheck, DamagedBanks) {
    const Bytes sound = test::soundBank({test::voiceNamed("FIRST"), test::voiceNamed("OTHER")});
    // The checksum follows the 6 header bytes and 32 voices of 128 bytes: 6 + 4096 = 4102. The
    // closing F7 is at 4103.
    const std::uint8_t sum = sound[4102];
    const auto wrongSum = static_cast<std::uint8_t>(sum ^ 0x12);
    Bytes missing;  // a data byte short: the F7 moves to where the checksum belongs
    for (std::size_t i = 0; i < sound.size(); ++i)
        if (i != 4000) missing.push_back(sound[i]);
    // Voice 32 starts at 6 + 31 * 128 = 3974, so dropping byte 4000 shifts its contents from
    // offset 26 on. The O of OTHER (79) lands in TRANSPOSE at offset 117, and the old checksum
    // becomes the tenth name byte. The expected name therefore has to be read from the shifted
    // bytes.
    const std::string lastName(missing.begin() + 6 + 31 * 128 + 118,
                               missing.begin() + 6 + 32 * 128);
    // The F7 lands at index 300, which is data offset 294. Since 294 / 128 is 2, it falls in the
    // third voice and counts there as a data byte above 0x7F.
    Bytes cutThenF7(sound.begin(), sound.begin() + 300);
    cutThenF7.push_back(0xF7);
    Bytes longer = sound;
    longer.push_back(0xF0);
    // Bit 7 added to a data byte leaves the 7-bit sum as it was: only the byte is wrong.
    const std::size_t inVoice5 = 6 + 4 * 128 + 11;  // OP6's curve byte: bit 7 is unused

    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<BankFinding> findings;
    };
    // The order of the expected findings matters, since the vectors are compared element by
    // element.
    const Case cases[] = {
        {"sound", sound, {}},
        {"channel 15", test::soundBank({test::workedVoice()}, 15), {}},
        {"wrong checksum",
         changed(sound, 4102, wrongSum),
         {error("checksum " + hex(wrongSum) + ", computed " + hex(sum))}},
        {"checksum with bit 7",
         changed(sound, 4102, static_cast<std::uint8_t>(sum | 0x80)),
         {error("checksum " + hex(sum | 0x80) + ", computed " + hex(sum))}},
        {"byte above 0x7F",
         changed(sound, inVoice5, static_cast<std::uint8_t>(sound[inVoice5] | 0x80)),
         {error("1 data byte above 0x7F", 5, "FIRST     ")}},
        {"missing F7", changed(sound, 4103, 0x00), {error("byte 4104 is 0x00, expected F7")}},
        {"byte count 10 00",
         changed(sound, 4, 0x10),
         {error("header F0 43 00 09 10 00, expected F0 43 0n 09 20 00")}},
        {"other format",
         changed(sound, 3, 0x04),
         {error("header F0 43 00 04 20 00, expected F0 43 0n 09 20 00")}},
        {"parameter-change status",
         changed(sound, 2, 0x10),
         {error("header F0 43 10 09 20 00, expected F0 43 0n 09 20 00")}},
        {"a data byte missing",
         missing,
         {error("size 4103 bytes, expected 4104"),
          // Voice 32 now ends in the checksum: its values have moved.
          BankFinding{Severity::Warning, 32, lastName, "TRANSPOSE 79 is above 48"},
          BankFinding{Severity::Warning, 32, lastName, "name bytes outside 0x20-0x7F: 10 is 0x00"},
          error("checksum 0xF7, computed " +
                hex(test::sumToZero(Bytes(missing.begin() + 6, missing.begin() + 4102))))}},
        {"one byte long", longer, {error("size 4105 bytes, expected 4104")}},
        {"short",
         Bytes(sound.begin(), sound.begin() + 300),
         {error("size 300 bytes, expected 4104")}},
        {"cut short, then F7",
         cutThenF7,
         {error("size 301 bytes, expected 4104"),
          error("1 data byte above 0x7F in incomplete voice 3")}},
        {"three bytes",
         Bytes{0xF0, 0x43, 0x00},
         {error("size 3 bytes, expected 4104"),
          error("header F0 43 00, expected F0 43 0n 09 20 00")}},
        {"empty",
         {},
         {error("size 0 bytes, expected 4104"),
          error("header missing, expected F0 43 0n 09 20 00")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BankCheck check = checkBank(c.bytes, c.bytes.size());
        EXPECT_EQ(text(check.findings), text(c.findings));
        EXPECT_EQ(check.findings, c.findings);
        // Every non-empty list above holds at least one error, so here sound() must be true
        // exactly when nothing was found. Warnings alone do not clear it, as the next test shows.
        EXPECT_EQ(check.sound(), c.findings.empty());
    }
}

TEST(BankCheck, ValuesOutsideTheRangesAreWarnings) {
    struct Case {
        const char* what;
        std::function<void(PackedVoice&)> change;
        std::vector<std::string> warnings;
    };
    // Warnings are expected in the order of the packed voice, OP6 first, not in the order the
    // fields are set. In the ALG case, 40 is 0x28: its low five bits give 8, which is algorithm 9
    // when counted from 1.
    const Case cases[] = {
        {"in range", [](PackedVoice&) {}, {}},
        {"ALG byte 40",
         [](PackedVoice& v) { setField(v, Field::ALG, 40); },
         {"ALG byte 0x28 has bits 5-6 set, which the DX7 does not use: it takes ALG 8 "
          "(algorithm 9)"}},
        {"rate and level",
         [](PackedVoice& v) {
             setField(v, Field::R1, 120, 3);
             setField(v, Field::L4, 100, 6);
         },
         {"OP6 L4 100 is above 99", "OP3 R1 120 is above 99"}},
        {"bit fields",
         [](PackedVoice& v) {
             setField(v, Field::DT, 15, 1);
             setField(v, Field::LFO_WAVE, 6);
         },
         {"OP1 DT 15 is above 14", "LFO_WAVE 6 is above 5"}},
        {"whole bytes",
         [](PackedVoice& v) {
             setField(v, Field::TRANSPOSE, 49);
             setField(v, Field::FINE, 127, 2);
             setField(v, Field::PL4, 100);
         },
         {"OP2 FINE 127 is above 99", "PL4 100 is above 99", "TRANSPOSE 49 is above 48"}},
        {"name bytes",
         [](PackedVoice& v) {
             // Positions in the message count from 1, so offsets 0 and 9 are reported as 1 and 10.
             v.bytes[kNameOffset] = 0x1F;
             v.bytes[kNameOffset + 9] = 0x00;
             v.bytes[kNameOffset + 4] = 0x7F;  // the top of the range
         },
         {"name bytes outside 0x20-0x7F: 1 is 0x1F, 10 is 0x00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PackedVoice v = test::workedVoice();
        c.change(v);
        std::vector<PackedVoice> voices(32, test::workedVoice());
        voices[6] = v;
        // The bank is built after the change, so its checksum covers the altered voice and no
        // checksum error joins the warnings. Index 6 is reported as voice 7.
        const BankCheck check = checkBank(test::soundBank(voices), 4104);
        std::vector<BankFinding> expected;
        for (const auto& w : c.warnings)
            expected.push_back(warning(w, 7, std::string(voiceName(v))));
        EXPECT_EQ(text(check.findings), text(expected));
        EXPECT_EQ(check.findings, expected);
        EXPECT_TRUE(check.sound());
    }
}

TEST(BankCheck, EveryFieldAtItsMaximumIsInRange) {
    PackedVoice v = test::workedVoice();
    for (const FieldInfo& info : kFieldTable) {
        // Operator fields are set for all six operators, voice-wide fields just once. Together
        // with the warnings one step above a limit, such as TRANSPOSE 49, this pins the maximum as
        // inclusive.
        for (int op = 1; op <= (info.inOperator ? 6 : 1); ++op)
            setField(v, info.field, kFieldMaximum[static_cast<std::size_t>(info.field)], op);
    }
    EXPECT_EQ(checkVoiceRanges(v, 1), std::vector<BankFinding>{});
}

}  // namespace
}  // namespace voxtrail
