// Labels, frequencies and the report pieces.
#include "FrontWords.h"
#include "Labels.h"
#include "ReportFile.h"
#include "TestFiles.h"
#include "VoiceReport.h"

#include <gtest/gtest.h>

namespace voxtrail {
namespace {

// Runs the label, report-text and report-file code on small inputs and compares exact strings,
// padding included. Frequencies pass through this helper, which feeds raw numbers to a new Labels
// and joins digits and unit with a bar, so that one literal checks both. The label tests keep one
// Labels over several calls, because a label holds its last text until a code with a text replaces
// it. The file tests work in a temporary folder: they open a ReportFile, commit it or let it go,
// and then look at what the folder holds.
std::string frequency(int mode, int coarse, int fine) {
    DecodedFields d;
    d.MODE = mode;
    d.COARSE = coarse;
    d.fineFactor = fineFactorOf(fine);
    Labels labels;
    labels.computeFrequency(d);
    return labels.frequencyText() + "|" + labels.unitLabel;
}

TEST(Frequency, PrintedDigits) {
    struct Case {
        int mode, coarse, fine;
        const char* expected;
    };
    // Ratio values follow COARSE times (1 + fine/100), with 0.5 in place of COARSE 0: 31 and 99
    // give 31 * 1.99 = 61.69. Exact ties go to the even digit, so 0.625 prints as 0.62 and 0.875
    // as 0.88. Fixed values follow 10 to the power of (COARSE mod 4) + fine/100: 7 and 99 give
    // 10^3.99, about 9772.
    const Case cases[] = {
        // ratio, COARSE 0: the stored float decides ties and near-ties
        {0, 0, 0, " 0.50|RATIO"}, {0, 0, 1, " 0.50|RATIO"}, {0, 0, 3, " 0.51|RATIO"},
        {0, 0, 19, " 0.60|RATIO"}, {0, 0, 25, " 0.62|RATIO"}, {0, 0, 49, " 0.75|RATIO"},
        {0, 0, 75, " 0.88|RATIO"}, {0, 0, 99, " 1.00|RATIO"},
        {0, 1, 0, " 1.00|RATIO"}, {0, 2, 37, " 2.74|RATIO"}, {0, 31, 99, "61.69|RATIO"},
        // fixed: only COARSE mod 4 counts
        {1, 0, 0, "1.000|HZ   "}, {1, 1, 0, "10.00|HZ   "}, {1, 2, 0, "100.0|HZ   "},
        {1, 3, 0, " 1000|HZ   "}, {1, 4, 0, "1.000|HZ   "},
        {1, 0, 50, "3.162|HZ   "}, {1, 5, 50, "31.62|HZ   "}, {1, 2, 50, "316.2|HZ   "},
        {1, 3, 50, " 3162|HZ   "}, {1, 0, 1, "1.023|HZ   "}, {1, 7, 99, " 9772|HZ   "},
        {1, 0, 99, "9.772|HZ   "},
        // bytes outside 0..99 are computed like any other
        {0, 1, 127, " 2.27|RATIO"}, {0, 1, -100, " 0.00|RATIO"}, {0, 2, -128, "-0.56|RATIO"},
        {1, 3, 127, "18621|HZ   "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.coarse << "/" << c.fine);
        EXPECT_EQ(frequency(c.mode, c.coarse, c.fine), c.expected);
    }
}

TEST(Frequency, FineFactorIsRoundedOnceFromDouble) {
    // The loop takes all 256 signed byte values, since bytes outside 0..99 are computed too. The
    // comparison is exact: a factor one float step away could change the printed digit of a
    // near-tie such as 0.505.
    for (int fine = -128; fine < 128; ++fine) {
        EXPECT_EQ(fineFactorOf(fine), static_cast<float>(fine / 100.0)) << fine;
    }
}

TEST(Labels, CodeTables) {
    Labels l;
    DecodedFields d;
    // These four helpers share l and d. Each sets one field and runs one make call, so a text left
    // over from the code before shows up as a mismatch.
    auto transpose = [&](int t) { d.TRANSPOSE = t; l.makeTransposeLabel(d); return l.transposeLabel; };
    auto breakpoint = [&](int b) { d.BKPT = b; l.makeBreakpointLabel(d); return l.breakpointLabel; };
    auto detune = [&](int dt) { d.DT = dt; l.makeDetuneLabel(d); return l.detuneLabel; };
    auto wave = [&](int w) { d.LFO_WAVE = w; l.makeLfoWaveLabel(d); return l.lfoWaveLabel; };

    const std::pair<int, const char*> transposes[] = {{0, "C1 "}, {1, "C#1"}, {11, "B1 "}, {12, "C2 "},
        {23, "B2 "}, {24, "C3 "}, {25, "C#3"}, {36, "C4 "}, {47, "B4 "}, {48, "C5 "}};
    for (auto [t, text] : transposes) EXPECT_EQ(transpose(t), text) << t;

    // The octave number changes at C, not at A. The texts fit octave (b + 9) / 12 - 1, so 39 gives
    // 48 / 12 - 1 = 3 with remainder 0, which is C3.
    const std::pair<int, const char*> breakpoints[] = {{0, "A-1 "}, {1, "A#-1"}, {2, "B-1 "}, {3, "C0  "},
        {4, "C#0 "}, {14, "B0  "}, {15, "C1  "}, {39, "C3  "}, {98, "B7  "}, {99, "C8  "}};
    for (auto [b, text] : breakpoints) EXPECT_EQ(breakpoint(b), text) << b;

    const char* detunes[] = {"-7", "-6", "-5", "-4", "-3", "-2", "-1", " 0",
                             "+1", "+2", "+3", "+4", "+5", "+6", "+7"};
    for (int dt = 0; dt < 15; ++dt) EXPECT_EQ(detune(dt), detunes[dt]) << dt;

    const char* waves[] = {"TRIANG", "SAW DN", "SAW UP", "SQUARE", "SINE  ", "S/HOLD"};
    for (int w = 0; w < 6; ++w) EXPECT_EQ(wave(w), waves[w]) << w;

    const char* curves[] = {"-LIN", "-EXP", "+EXP", "+LIN"};
    for (int c = 0; c < 4; ++c) {
        // The right side gets the mirrored code, so mixing up the two sides fails: c = 0 must give
        // -LIN on the left and +LIN on the right.
        d.LC = c;
        d.RC = 3 - c;
        l.makeCurveLabels(d);
        EXPECT_EQ(l.leftCurveLabel, curves[c]);
        EXPECT_EQ(l.rightCurveLabel, curves[3 - c]);
    }

    l.setOscKeySyncLabel(1);
    l.setLfoSyncLabel(0);
    EXPECT_EQ(l.oscKeySyncLabel, "ON ");
    EXPECT_EQ(l.lfoSyncLabel, "OFF");
}

TEST(Labels, CodesWithoutTextLeaveTheLabelAsItWas) {
    Labels l;
    DecodedFields d;
    d.BKPT = 100;
    l.makeBreakpointLabel(d);
    EXPECT_EQ(l.breakpointLabel, "");  // nothing set since start

    d.BKPT = 39;
    l.makeBreakpointLabel(d);
    for (int b : {100, 120, 127, -1, -128}) {
        d.BKPT = b;
        l.makeBreakpointLabel(d);
        EXPECT_EQ(l.breakpointLabel, "C3  ") << b;
    }
    // Code 8 prints as 8 - 7 = +1. Code 15 is the first past the table and must leave that text
    // alone.
    d.DT = 8;
    l.makeDetuneLabel(d);
    d.DT = 15;
    l.makeDetuneLabel(d);
    EXPECT_EQ(l.detuneLabel, "+1");
    d.TRANSPOSE = 24;
    l.makeTransposeLabel(d);
    for (int t : {49, 127, -1}) {
        d.TRANSPOSE = t;
        l.makeTransposeLabel(d);
        EXPECT_EQ(l.transposeLabel, "C3 ") << t;
    }
    d.LFO_WAVE = 6;
    l.makeLfoWaveLabel(d);
    EXPECT_EQ(l.lfoWaveLabel, "");
    d.LFO_WAVE = 4;
    l.makeLfoWaveLabel(d);
    d.LFO_WAVE = 7;
    l.makeLfoWaveLabel(d);
    EXPECT_EQ(l.lfoWaveLabel, "SINE  ");
}

TEST(VoiceReport, LineEndsAndRawBytes) {
    VoiceReport r;
    // The explicit length of 12 keeps the zero byte and the y after it; built from the bare
    // literal, the string would end at the zero.
    r.header(std::string("C:\\banks\nx\0y", 12), 5);
    PackedVoice v;
    // The literal is cut after \xFF because D, E and F are hex digits and would be read into the
    // escape. Only its ten characters are copied, not the terminating zero.
    const char name[] = "A\nB\0C\xFF" "DEFG";
    std::copy(name, name + 10, v.bytes.begin() + kNameOffset);
    r.voiceName(v);
    const char expected[] = "BANK NAME=C:\\banks\r\nx\0y  PATCH NUMBER=5  NAME=A\r\nB\0C\xFF" "DEFG";
    EXPECT_EQ(r.text(), std::string(expected, sizeof expected - 1));
}

class ReportFiles : public ::testing::Test {
protected:
    test::TempDir dir;
    // Counts everything directly in the folder, so a temporary file left behind raises the number.
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
    }
};

TEST_F(ReportFiles, CommitReplacesTheTargetWhole) {
    const auto target = dir / "Outfile";
    test::writeBytes(target, {'o', 'l', 'd'});
    {
        ReportFile file(target);
        ASSERT_TRUE(file.ok()) << file.result().detail;
        EXPECT_EQ(test::readText(target), "old");  // untouched until complete
        ASSERT_TRUE(file.commit("new\r\ntext"));
    }
    EXPECT_EQ(test::readText(target), "new\r\ntext");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(ReportFiles, AbandonedReportLeavesTargetAsItWas) {
    const auto target = dir / "Outfile";
    test::writeBytes(target, {'o', 'l', 'd'});
    {
        ReportFile file(target);
        ASSERT_TRUE(file.ok());
    }
    EXPECT_EQ(test::readText(target), "old");
    EXPECT_EQ(entries(), 1u);

    { ReportFile file(dir / "fresh"); }
    EXPECT_FALSE(std::filesystem::exists(dir / "fresh"));
    EXPECT_EQ(entries(), 1u);
}

TEST_F(ReportFiles, UnwritableTargets) {
    for (const auto& target : {std::filesystem::path(), dir / "no" / "such" / "folder", dir.path()}) {
        SCOPED_TRACE(target.string());
        ReportFile file(target);
        EXPECT_FALSE(file.ok());
        EXPECT_EQ(file.result().code, WriteCode::Failed);
        EXPECT_FALSE(file.result().detail.empty()) << "the system's reason";
        EXPECT_FALSE(file.commit("x"));
    }
    EXPECT_EQ(entries(), 0u);
}

TEST_F(ReportFiles, TheBankBeingReadIsRefusedBeforeTheSend) {
    const auto bank = dir / "bank.syx";
    test::writeBytes(bank, {0xF0, 0x43});
    // The link's text is relative to its own folder. The protected path names the bank itself, so
    // the match has to be found through the link.
    std::filesystem::create_symlink("bank.syx", dir / "Outfile");
    WriteOptions options;
    options.protectedInputs = {bank.string()};
    ReportFile file(dir / "Outfile", options);
    EXPECT_FALSE(file.ok());
    EXPECT_TRUE(file.isInput());
    EXPECT_EQ(writeFailureText(file.result()), "is the bank being read");
    EXPECT_FALSE(file.commit("report"));
    EXPECT_EQ(test::readText(bank), "\xF0\x43");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "Outfile"));
    EXPECT_EQ(entries(), 2u);
}

}  // namespace
}  // namespace voxtrail
