// The picture of a voice as SVG: its marks against the charts, an envelope's points against
// values worked out by hand, damaged voices, and text from any bytes.
#include "AlgorithmCharts.h"
#include "Algorithms.h"
#include "SvgReader.h"
#include "SvgWriter.h"
#include "VoiceDrawing.h"
#include "VoiceFixtures.h"

#include <gtest/gtest.h>

#include <set>

namespace voxtrail {
namespace {

using test::SvgDocument;
using test::SvgElement;

SvgDocument svgOf(const PackedVoice& v, int number = 5,
                  const draw::OperatorSwitches& on = draw::kAllOperatorsOn) {
    const SvgDocument doc = test::readSvg(draw::toSvg(draw::drawVoice(v, number, on)));
    EXPECT_TRUE(doc.wellFormed) << doc.problem;
    return doc;
}

std::vector<const SvgElement*> find(const SvgDocument& doc, const std::string& cls) {
    std::vector<const SvgElement*> found;
    for (const SvgElement& e : doc.elements)
        if (e.hasClass(cls)) found.push_back(&e);
    return found;
}

// What a reader of the marks learns: carriers, modulation lines and the feedback operator.
struct Marks {
    std::string carriers;
    std::set<std::pair<int, int>> lines;
    std::vector<int> feedback;
    std::vector<std::string> groups;
};

Marks marksOf(const SvgDocument& doc) {
    Marks m;
    for (const SvgElement& e : doc.elements) {
        if (e.name == "g" && e.attribute("id").starts_with("op")) {
            m.groups.push_back(e.attribute("id"));
            if (e.hasClass("carrier")) m.carriers += e.attribute("id").substr(2);
        }
        if (e.hasClass("mod"))
            m.lines.emplace(std::stoi(e.attribute("data-from")), std::stoi(e.attribute("data-to")));
        if (e.hasClass("feedback")) m.feedback.push_back(std::stoi(e.attribute("data-op")));
    }
    return m;
}

TEST(VoiceDrawing, MarksOfEveryAlgorithmMatchTheCharts) {
    PackedVoice v = test::workedVoice();
    for (int n = 1; n <= kAlgorithmCount; ++n) {
        SCOPED_TRACE(n);
        setField(v, Field::ALG, n - 1);
        const Marks m = marksOf(svgOf(v));
        EXPECT_EQ(m.groups, (std::vector<std::string>{"op1", "op2", "op3", "op4", "op5", "op6"}));
        EXPECT_EQ(m.carriers, test::kCharts[n - 1].carriers);
        EXPECT_EQ(m.feedback, std::vector<int>{test::kCharts[n - 1].feedback});
        std::set<std::pair<int, int>> expected;
        const Algorithm& a = algorithm(n);
        for (int k = 0; k < a.lineCount; ++k)
            expected.emplace(a.lines[static_cast<std::size_t>(k)].from,
                             a.lines[static_cast<std::size_t>(k)].to);
        EXPECT_EQ(m.lines, expected);
    }
}

TEST(VoiceDrawing, WorkedVoice) {
    // Algorithm 5: three pairs, feedback on 6.
    const SvgDocument doc = svgOf(test::workedVoice());
    const Marks m = marksOf(doc);
    EXPECT_EQ(m.carriers, "135");
    EXPECT_EQ(m.lines, (std::set<std::pair<int, int>>{{2, 1}, {4, 3}, {6, 5}}));
    EXPECT_EQ(m.feedback, std::vector<int>{6});

    std::vector<std::string> envelopeOps;
    for (const SvgElement* e : find(doc, "envelope"))
        if (!e->attribute("data-op").empty()) envelopeOps.push_back(e->attribute("data-op"));
    EXPECT_EQ(envelopeOps, (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));

    std::string texts;
    for (const SvgElement& e : doc.elements) texts += e.text + "|";
    // Name and number; frequencies as the report prints them; output levels.
    for (const char* expected :
         {"5  TEST VOICE|", "|OP1|1.00 RATIO|", "|OP3|316.2 HZ|DT -7|", "|OP6|27.86 RATIO|DT +1|",
          "|OL 86|", "|LFO  SINE|", "transpose C3|", "BP A#-1   L +LIN 50   R +LIN 50|"})
        EXPECT_NE(texts.find(expected), std::string::npos) << expected << " in " << texts;
    EXPECT_EQ(texts.find("outside the DX7"), std::string::npos);
}

TEST(VoiceDrawing, EnvelopePointsFollowRatesAndLevelDistances) {
    PackedVoice v = test::workedVoice();
    // OP1 has the longest envelope, so it sets the time scale of all six.
    //                    MODE CRS FINE DT  R1  R2  R3  R4  L1 L2 L3  L4 BKPT LC LD RC RD KRS KVS
    //                    AMS OL
    test::setOperator(v, 1,
                      {0, 1, 0, 7, 99, 87, 75, 63, 99, 0, 99, 0, 39, 0, 0, 0, 0, 0, 0, 0, 99});
    for (int op = 2; op <= 6; ++op)
        for (Field f : {Field::L1, Field::L2, Field::L3, Field::L4}) setField(v, f, 99, op);
    // By hand: L4 0 -> L1 99 at rate 99, rising: 1 unit / 2 = 0.5; 99 -> 0 at 87: 2;
    // 0 -> 99 at 75, rising: 4 / 2 = 2; release 99 -> 0 at 63: 8. Total 12.5 units over
    // 186 - 24 (the held part) = 162 pixels: 12.96 pixels a unit. The area of OP1 starts at
    // (18, 370) and is 82 high.
    EXPECT_DOUBLE_EQ(draw::envelopeTime(99, 0, 99), 0.5);
    EXPECT_DOUBLE_EQ(draw::envelopeTime(87, 99, 0), 2);
    EXPECT_DOUBLE_EQ(draw::envelopeTime(63, 99, 0), 8);
    EXPECT_DOUBLE_EQ(draw::envelopeTime(0, 50, 50), 0);
    std::string d;
    const SvgDocument doc = svgOf(v);
    for (const SvgElement* e : find(doc, "envelope"))
        if (e->attribute("data-op") == "1") d = e->attribute("d");
    EXPECT_EQ(d, "M18 452 L24.48 370 L50.4 452 L76.32 370 L100.32 370 L204 452");
}

TEST(VoiceDrawing, DamagedVoicesAndOddNamesAreDrawnAndShown) {
    PackedVoice v;
    v.bytes.fill(0xFF);  // what a short bank reads as
    v.bytes[kNameOffset] = '<';
    v.bytes[kNameOffset + 1] = '&';
    v.bytes[kNameOffset + 2] = '"';
    v.bytes[kNameOffset + 3] = 0x07;
    const SvgDocument doc = svgOf(v, 32);
    const Marks m = marksOf(doc);
    EXPECT_EQ(m.groups.size(), 6u);
    EXPECT_EQ(m.feedback.size(), 1u);
    std::string texts;
    for (const SvgElement& e : doc.elements) texts += e.text + "|";
    EXPECT_NE(texts.find("32  <&\"\\x07\xC3\xBF"), std::string::npos) << texts;
    // Each value as the synthesizer gets it (seven bits; the algorithm's five), marked.
    EXPECT_NE(texts.find("ALGORITHM 32|"), std::string::npos) << texts;
    EXPECT_NE(texts.find("ALG byte 0xFF: the DX7 uses its low five bits"), std::string::npos)
        << texts;
    EXPECT_NE(texts.find("out of range: R1 127 (byte 0xFF), 13 more"),
              std::string::npos)
        << texts;
    EXPECT_EQ(texts.find("-1"), std::string::npos) << texts;
    EXPECT_NE(texts.find("the name has bytes the DX7 cannot show"), std::string::npos);

    // Values just above the ranges, in bit fields and whole bytes.
    PackedVoice w = test::workedVoice();
    setField(w, Field::L2, 120, 3);
    setField(w, Field::TRANSPOSE, 49);
    setField(w, Field::LFO_WAVE, 7);
    std::string shown;
    for (const SvgElement& e : svgOf(w).elements) shown += e.text + "|";
    EXPECT_NE(shown.find("out of range: L2 120|"), std::string::npos) << shown;
    EXPECT_NE(shown.find("LFO_WAVE 7, TRANSPOSE 49|"), std::string::npos) << shown;
}

TEST(VoiceDrawing, OperatorsSwitchedOffAreMarked) {
    draw::OperatorSwitches on = draw::kAllOperatorsOn;
    on[1] = false;
    const SvgDocument doc = svgOf(test::workedVoice(), 5, on);
    for (const SvgElement& e : doc.elements) {
        if (e.name != "g" || !e.attribute("id").starts_with("op")) continue;
        EXPECT_EQ(e.hasClass("off"), e.attribute("id") == "op2") << e.attribute("id");
    }
}

}  // namespace
}  // namespace voxtrail
