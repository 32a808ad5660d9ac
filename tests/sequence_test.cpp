// The order, bytes, bursts and report of a whole voice send.
#include "TransmissionSequence.h"
#include "VoiceFixtures.h"
#include "VoiceReport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace voxtrail {
namespace {

struct SendFixture {
    VoiceSender sender;
    std::vector<SequenceBurst> bursts;
    std::vector<ParameterChange> sent;
    void send(const PackedVoice& v, VoiceReport* report = nullptr, int channel = 1) {
        bursts = sender.walkVoice(v, report, channel);
        sent = messagesOf(bursts);
    }
    const ParameterChange& message(int n) const { return sent.at(static_cast<std::size_t>(n - 1)); }
};

PackedVoice filled(std::uint8_t byte) {
    PackedVoice v;
    v.bytes.fill(byte);
    return v;
}

TEST(SendVoice, EveryParameterOnceInSendOrder) {
    SendFixture f;
    PackedVoice v;
    for (std::size_t i = 0; i < v.bytes.size(); ++i) v.bytes[i] = static_cast<std::uint8_t>(i);
    f.send(v);
    ASSERT_EQ(f.sent.size(), 155u);

    std::set<int> numbers;
    for (const auto& m : f.sent) numbers.insert(m.parameterNumber());
    EXPECT_EQ(numbers.size(), 155u);
    EXPECT_EQ(*numbers.rbegin(), 154);

    struct Expected {
        int index;
        int group, parameter, value;
    };
    const Expected cases[] = {
        {1, 1, 17, 118},               // first name byte, parameter 145
        {10, 1, 26, 127},              // last name byte, parameter 154
        {11, 0, 122, 100 & 1},         // OP1 MODE: bit 0 of byte 100
        {13, 0, 124, 101},             // OP1 FINE
        {31, 0, 112, 92},              // OP1 L4
        {32, 0, 101, 83 & 1},          // OP2 MODE
        {116, 0, 17, 15 & 1},          // OP6 MODE: bit 0 of byte 15
        {136, 0, 7, 7},                // OP6 L4
        {137, 1, 16, 117},             // TRANSPOSE
        {138, 0, 126, 102},            // PR1
        {139, 0, 127, 103},            // PR2
        {140, 1, 0, 104},              // PR3
        {146, 1, 8, (111 >> 3) & 1},   // OKS
        {148, 1, 14, (116 >> 1) & 7},  // LFO_WAVE
        {153, 1, 6, 110 & 0x1F},       // ALG: its five bits
        {155, 1, 15, (116 >> 4) & 7},  // PMS
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const ParameterChange& m = f.message(c.index);
        EXPECT_EQ(m.changeGroup, c.group);
        EXPECT_EQ(m.changeParameter, c.parameter);
        EXPECT_EQ(m.changeValue, c.value);
    }
    const MessageBytes pr3{0xF0, 0x43, 0x10, 0x01, 0x00, 104, 0xF7};
    EXPECT_EQ(f.message(140).bytes(), pr3);
}

TEST(SendVoice, ExtremeVoices) {
    SendFixture f;
    f.send(filled(0));
    for (const auto& m : f.sent) EXPECT_EQ(m.changeValue, 0);

    // All 0x7F: bit fields at their widths, whole bytes 127. Bytes of 0xFF, as a short
    // bank leaves them, give the same messages: values keep only their low seven bits.
    for (std::uint8_t byte : {std::uint8_t{0x7F}, std::uint8_t{0xFF}}) {
        SCOPED_TRACE(int{byte});
        f.send(filled(byte));
        std::map<int, int> byParameter;
        for (const auto& m : f.sent) byParameter[m.parameterNumber()] = m.changeValue;
        for (int op = 1; op <= 6; ++op) {
            const int base = 21 * (6 - op);
            EXPECT_EQ(byParameter[base + 17], 1);   // MODE
            EXPECT_EQ(byParameter[base + 18], 31);  // COARSE
            EXPECT_EQ(byParameter[base + 11], 3);   // LC
            EXPECT_EQ(byParameter[base + 12], 3);   // RC
            EXPECT_EQ(byParameter[base + 14], 3);   // AMS
            EXPECT_EQ(byParameter[base + 13], 7);   // KRS
            EXPECT_EQ(byParameter[base + 15], 7);   // KVS
            EXPECT_EQ(byParameter[base + 20], 15);  // DT
            for (int p : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 19})
                EXPECT_EQ(byParameter[base + p], 127);
        }
        EXPECT_EQ(byParameter[136], 1);                              // OKS
        EXPECT_EQ(byParameter[141], 1);                              // LFO_SYNC
        for (int p : {135, 142, 143}) EXPECT_EQ(byParameter[p], 7);  // FDBK, LFO_WAVE, PMS
        for (int p : {126, 127, 128, 129, 130, 131, 132, 133, 137, 138, 139, 140, 144, 145, 154})
            EXPECT_EQ(byParameter[p], 127) << p;
        EXPECT_EQ(byParameter[134], 31);  // ALG: five bits, as every dump carries it
    }
}

TEST(SendVoice, BurstsBetweenWholeSecondMarks) {
    SendFixture f;
    f.send(test::workedVoice(), nullptr, 12);
    struct Expected {
        std::string_view label;
        std::size_t messages;
        int markAfter;
    };
    // The name goes out with OP1; each burst then waits for its mark.
    const Expected expected[] = {{"OP1", 31, 3}, {"OP2", 21, 4}, {"OP3", 21, 5},  {"OP4", 21, 6},
                                 {"OP5", 21, 7}, {"OP6", 21, 8}, {"voice", 19, 9}};
    ASSERT_EQ(f.bursts.size(), std::size(expected));
    for (std::size_t i = 0; i < f.bursts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f.bursts[i].label, expected[i].label);
        EXPECT_EQ(f.bursts[i].changes.size(), expected[i].messages);
        EXPECT_EQ(f.bursts[i].markAfter, expected[i].markAfter);
    }
    for (const ParameterChange& m : f.sent) EXPECT_EQ(m.bytes()[2], 0x10 | 11);  // channel 12
}

TEST(SendVoice, ALimitEndsTheWalkBetweenMessages) {
    for (int limit : {0, 1, 31, 40, 154}) {
        SCOPED_TRACE(limit);
        SendFixture f;
        f.bursts = f.sender.walkVoice(test::workedVoice(), nullptr, 1, limit);
        EXPECT_EQ(messagesOf(f.bursts).size(), static_cast<std::size_t>(limit));
    }
}

TEST(SendVoice, WorkedReportByteForByte) {
    SendFixture f;
    VoiceReport report;
    report.header("C:\\banks\\bank01.syx", 5);
    f.send(test::workedVoice(), &report);
    EXPECT_EQ(report.text(), test::kWorkedReport);

    // The report changes nothing of what is sent.
    const auto withReport = f.sent;
    f.send(test::workedVoice());
    EXPECT_EQ(f.sent, withReport);
}

std::vector<std::string> operatorLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while ((at = text.find("\r\nOP", at)) != std::string::npos) {
        at += 2;
        lines.push_back(text.substr(at, text.find("\r\n", at) - at));
    }
    return lines;
}

TEST(SendVoice, LabelsCarryOverBetweenSends) {
    SendFixture f;
    PackedVoice v = test::workedVoice();
    for (int op = 1; op <= 6; ++op) setField(v, Field::BKPT, 100, op);  // no text
    setField(v, Field::LFO_WAVE, 6);                                    // no text
    setField(v, Field::DT, 15, 1);                                      // no text

    VoiceReport first;
    f.send(v, &first);
    const auto lines = operatorLines(first.text());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0],
              "OP1   1.00 RATIO    99 99 99 99 99 99 99  0   -LIN  0  -LIN  0   0   0   0  99");
    EXPECT_EQ(lines[0].size(), 84u - 2u - 4u);
    EXPECT_EQ(lines[1].size(), 84u - 4u);
    EXPECT_NE(first.text().find("LFO Wave:   LFO Speed"), std::string::npos);

    // A second send in the same run: OP1 shows what OP6 of the first left.
    VoiceReport second;
    f.send(test::workedVoice(), &second);
    f.send(v, &second);
    const auto again = operatorLines(second.text());
    ASSERT_EQ(again.size(), 12u);
    EXPECT_EQ(
        again[6],
        "OP1   1.00 RATIO  +1  99 99 99 99 99 99 99  0  A#-1 -LIN  0  -LIN  0   0   0   0  99");
    for (const auto& line : again) EXPECT_EQ(line.size(), 84u) << line;
    EXPECT_NE(second.text().find("LFO Wave: SINE    LFO Speed"), std::string::npos);
}

TEST(SendVoice, NegativeBytesPrintSigned) {
    SendFixture f;
    PackedVoice v = test::workedVoice();
    v.bytes[static_cast<std::size_t>(fieldByte(Field::OL, 1))] = 0x9C;
    v.bytes[static_cast<std::size_t>(fieldByte(Field::R1, 1))] = 200;
    setField(v, Field::ALG, 31);
    VoiceReport report;
    f.send(v, &report);
    EXPECT_EQ(
        operatorLines(report.text())[0],
        "OP1   1.00 RATIO   0  -56 99 99 99 99 99 99  0  C3   -LIN  0  -LIN  0   0   0   0  -100");
    EXPECT_NE(report.text().find("Alg: 32"), std::string::npos);
    EXPECT_EQ(f.message(13 + 1).changeValue, 39);       // BKPT unaffected
    EXPECT_EQ(f.message(23).changeValue, 0x9C & 0x7F);  // OL masked on the wire
}

}  // namespace
}  // namespace voxtrail
