// Voice and bank dumps, dump requests and the channel nibble, checked against bytes
// written out here from the published formats.
#include "BankFixtures.h"
#include "FileRecogniser.h"
#include "ParameterChange.h"
#include "TransmissionSequence.h"
#include "VoiceDump.h"

#include <gtest/gtest.h>

#include <numeric>

namespace voxtrail {
namespace {

using test::Bytes;

// The checksum is the seven-bit value that brings the data's sum to a multiple of 128. When the
// sum is one already, as for no data or for 0x40 + 0x40, the result must be 0 and not 128, which
// would not fit in seven bits.
TEST(DumpChecksum, TwosComplementOfTheSumLowSevenBits) {
    struct Case {
        Bytes data;
        std::uint8_t checksum;
    };
    const Case cases[] = {
        {{}, 0x00},
        {{0x01}, 0x7F},
        {{0x7F}, 0x01},
        {{0x40, 0x40}, 0x00},        // sum 128: nothing to add
        {{0x63, 0x63, 0x63}, 0x57},  // 297 = 2 * 128 + 41; 128 - 41 = 87
        {Bytes(4096, 0x7F), 0x00},   // 4096 * 127, a multiple of 128
        {Bytes(155, 0x01), 0x65},    // 155 = 128 + 27; 128 - 27 = 101
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.size());
        EXPECT_EQ(dumpChecksum(c.data), c.checksum);
        // The fixtures' own calculation is held to the same written values, since dumps built by
        // the fixtures serve as expectations further down.
        EXPECT_EQ(test::sumToZero(c.data), c.checksum);
    }
}

// One operator's 21 values in parameter order: R1-R4, L1-L4, BKPT, LD, RD, LC, RC, KRS, AMS,
// KVS, OL, MODE, COARSE, FINE, DT.
using OperatorRow = std::array<int, 21>;
// The rest in parameter order: PR1-PR4, PL1-PL4, ALG, FDBK, OKS, LFO speed, delay, PMD, AMD,
// sync, wave, PMS, TRANSPOSE.
using VoiceRow = std::array<int, 19>;

// Builds the expected message from plain values without the code under test. Operators go in from
// 6 down to 1, as the dump sends them, and the name must be exactly ten characters for the length
// to come out right.
Bytes expectedVoiceDump(const std::array<OperatorRow, 6>& op6ToOp1, const VoiceRow& voice,
                        std::string_view name, int channel = 1) {
    Bytes data;
    for (const auto& row : op6ToOp1)
        for (int v : row) data.push_back(static_cast<std::uint8_t>(v));
    for (int v : voice) data.push_back(static_cast<std::uint8_t>(v));
    for (char c : name) data.push_back(static_cast<std::uint8_t>(c));
    // 6 * 21 operator values + 19 voice values + 10 name characters = 155.
    EXPECT_EQ(data.size(), 155u);
    // The last two header bytes are the data length in seven-bit halves: 0x01 * 128 + 0x1B = 128 +
    // 27 = 155.
    return test::dumpOf({0xF0, 0x43, static_cast<std::uint8_t>(channel - 1), 0x00, 0x01, 0x1B},
                        data);
}

PackedVoice filled(std::uint8_t byte) {
    PackedVoice v;
    v.bytes.fill(byte);
    return v;
}

TEST(SingleVoiceDump, ValuesInParameterOrder) {
    const OperatorRow zeroOp{};
    // Each entry is the largest number its packed bits can hold, not the top of its musical range.
    // Detune therefore comes out as 15, one above its usual 14: the dump masks values but does not
    // clamp them.
    const OperatorRow fullOp{127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,
                             3,   3,   7,   3,   7,   127, 1,   31,  127, 15};
    const VoiceRow fullVoice{127, 127, 127, 127, 127, 127, 127, 127, 31, 7,
                             1,   127, 127, 127, 127, 1,   7,   7,   127};
    const std::string fullName(10, '\x7F');

    PackedVoice alg28 = test::workedVoice();
    setField(alg28, Field::ALG, 0x28);  // a DX7 has 32 algorithms: a dump keeps 5 bits
    PackedVoice alg9F = test::workedVoice();
    // 0x9F has bit 7 set and bits 5 and 6 clear. Its low five bits give 31, while 0x28 = 32 + 8
    // gives 8.
    setField(alg9F, Field::ALG, 0x9F);

    // The worked voice, from the values VoiceFixtures gives each operator.
    const std::array<OperatorRow, 6> worked{{
        {80, 80, 80, 80, 90, 80, 70, 0, 1, 50, 50, 3, 3, 0, 0, 1, 40, 0, 14, 99, 8},   // OP6
        {99, 20, 30, 40, 99, 50, 0, 0, 99, 99, 0, 0, 3, 2, 2, 4, 60, 1, 3, 0, 6},      // OP5
        {50, 50, 50, 50, 99, 99, 99, 0, 60, 20, 20, 2, 1, 1, 0, 0, 75, 0, 3, 25, 14},  // OP4
        {5, 60, 90, 50, 99, 95, 0, 0, 0, 0, 99, 1, 2, 7, 3, 7, 0, 1, 2, 50, 0},        // OP3
        {72, 76, 99, 71, 99, 88, 96, 0, 41, 35, 10, 3, 0, 3, 1, 2, 86, 0, 0, 1, 10},   // OP2
        {99, 99, 99, 99, 99, 99, 99, 0, 39, 0, 0, 0, 0, 0, 0, 0, 99, 0, 1, 0, 7},      // OP1
    }};
    const VoiceRow workedRest{99, 99, 99, 99, 50, 50, 50, 50, 4, 6, 1, 35, 0, 0, 0, 0, 4, 3, 24};
    VoiceRow alg28Rest = workedRest;
    // ALG is at index 8, after the four pitch rates and four pitch levels.
    alg28Rest[8] = 0x08;
    VoiceRow alg9FRest = workedRest;
    alg9FRest[8] = 0x1F;

    struct Case {
        const char* what;
        PackedVoice voice;
        Bytes expected;
    };
    const Case cases[] = {
        {"all zero", filled(0x00),
         expectedVoiceDump({zeroOp, zeroOp, zeroOp, zeroOp, zeroOp, zeroOp}, VoiceRow{},
                           std::string(10, '\0'))},
        {"all 0x7F", filled(0x7F),
         expectedVoiceDump({fullOp, fullOp, fullOp, fullOp, fullOp, fullOp}, fullVoice, fullName)},
        // A short bank's 0xFF bytes: every value keeps its low 7 bits, ALG its low 5.
        {"all 0xFF", filled(0xFF),
         expectedVoiceDump({fullOp, fullOp, fullOp, fullOp, fullOp, fullOp}, fullVoice, fullName)},
        {"worked voice", test::workedVoice(), expectedVoiceDump(worked, workedRest, "TEST VOICE")},
        {"ALG byte 0x28", alg28, expectedVoiceDump(worked, alg28Rest, "TEST VOICE")},
        {"ALG byte 0x9F", alg9F, expectedVoiceDump(worked, alg9FRest, "TEST VOICE")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SysexBytes dump = singleVoiceDump(c.voice);
        // Six header bytes, 155 data bytes, the checksum and F7.
        ASSERT_EQ(dump.size(), 163u);
        EXPECT_EQ(dump, c.expected);
    }
}

// A dump and a run of parameter changes are two ways to send one voice, and they must carry the
// same values. Comparing them on arbitrary bytes reaches bit patterns that a well-formed voice
// does not have.
TEST(SingleVoiceDump, SameValuesAsTheParameterChanges) {
    // Each dump byte is the value the parameter change of that number carries, the
    // algorithm's five bits included.
    PackedVoice v;
    // Because 37 is odd, the products taken modulo 256 do not repeat, so the bytes all differ and
    // a value taken from the wrong byte is likely to show. Many have bit 7 set, for example 4 * 37
    // + 11 = 159.
    for (std::size_t i = 0; i < v.bytes.size(); ++i)
        v.bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    std::array<int, 155> values{};
    // Values are filed by parameter number, not by order of arrival: a send begins with the first
    // name character, number 145, while the dump begins with number 0.
    for (const ParameterChange& m : messagesOf(VoiceSender().walkVoice(v, nullptr)))
        values[static_cast<std::size_t>(m.parameterNumber())] = m.changeValue;
    const SysexBytes dump = singleVoiceDump(v);
    for (int p = 0; p < 155; ++p) {
        SCOPED_TRACE(p);
        // Parameter p is at 6 + p, just after the header.
        EXPECT_EQ(dump[static_cast<std::size_t>(6 + p)], values[static_cast<std::size_t>(p)]);
    }
}

// Each file goes through the reader and out again as a dump. The header and checksum are made
// afresh, so even a damaged or empty file gives a message of full length whose checksum fits its
// masked data.
TEST(BankDump, RecordsAsReadWithLowSevenBits) {
    struct Case {
        const char* what;
        Bytes file;
        // A rule for each byte, not a stored block, lets a case say where the file ends. The
        // lambdas hold references to sound and high, so both must outlive the table.
        std::function<std::uint8_t(std::size_t)> dataByte;  // expected byte k of 4096
    };
    Bytes sound = test::soundBank({test::workedVoice(), filled(0x11)});
    Bytes high = sound;
    // Byte 300 of the data, past the six header bytes; the dump should hold 0xE3 & 0x7F = 0x63
    // there.
    high[6 + 300] = 0xE3;
    const Case cases[] = {
        {"sound bank", sound, [&](std::size_t k) { return sound[6 + k]; }},
        {"byte above 0x7F", high,
         [&](std::size_t k) { return static_cast<std::uint8_t>(high[6 + k] & 0x7F); }},
        // Past the end a short file reads as 0xFF: 0x7F in the dump.
        {"short file", Bytes(sound.begin(), sound.begin() + 1000),
         [&](std::size_t k) { return k + 6 < 1000 ? sound[6 + k] : std::uint8_t{0x7F}; }},
        {"empty file", {}, [](std::size_t) { return std::uint8_t{0x7F}; }},
        {"no header", Bytes(sound.begin() + 6, sound.end()),
         [&](std::size_t k) {
             // Records are read from offset 6 whatever the file starts with, so a file without its
             // header loses six more bytes: data byte k comes from sound[12 + k]. The old checksum
             // and F7 are read as data, and the last four bytes lie past the end.
             return k + 12 < sound.size() ? static_cast<std::uint8_t>(sound[12 + k] & 0x7F)
                                          : std::uint8_t{0x7F};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SysexBytes dump = bankDump(recordsAtBankPlaces(c.file));
        // Six header bytes, 32 * 128 = 4096 data bytes, the checksum and F7.
        ASSERT_EQ(dump.size(), 4104u);
        Bytes data;
        for (std::size_t k = 0; k < 4096; ++k) data.push_back(c.dataByte(k));
        // The length halves 0x20 and 0x00 stand for 32 * 128 + 0 = 4096. The checksum is worked
        // out from the masked bytes, so it can differ from the one in the file.
        const Bytes expected = test::dumpOf({0xF0, 0x43, 0x00, 0x09, 0x20, 0x00}, data);
        EXPECT_EQ(dump, expected);
    }
    // A sound bank comes out as it is in the file.
    EXPECT_EQ(bankDump(recordsAtBankPlaces(sound)), sound);
}

// A send's messages as bytes.
std::vector<MessageBytes> messageBytes(const PackedVoice& voice, int channel) {
    std::vector<MessageBytes> sent;
    for (const ParameterChange& m : messagesOf(VoiceSender().walkVoice(voice, nullptr, channel)))
        sent.push_back(m.bytes());
    return sent;
}

// The messages for channel 1 serve as the pattern: for any other channel only the low half of the
// third byte may change. Channels count from 1 and the nibble from 0, so channel 10 is sent as 9.
TEST(Channel, NibbleInEveryMode) {
    const PackedVoice voice = test::workedVoice();
    BankRecords records;
    records.fill(voice);
    const std::vector<MessageBytes> plain = messageBytes(voice, 1);

    struct Case {
        int channel;
        std::uint8_t n;
    };
    for (const Case c : {Case{1, 0x0}, Case{2, 0x1}, Case{10, 0x9}, Case{16, 0xF}}) {
        SCOPED_TRACE(c.channel);
        const std::vector<MessageBytes> sent = messageBytes(voice, c.channel);
        // Must stop the test on a wrong count, because the loop also indexes plain by i.
        ASSERT_EQ(sent.size(), 155u);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            MessageBytes expected = plain[i];
            // The high half 1 marks a parameter change; dumps have 0 there and requests 2, as the
            // checks below show.
            expected[2] = static_cast<std::uint8_t>(0x10 | c.n);
            EXPECT_EQ(sent[i], expected) << i;
        }

        SysexBytes voiceDump = singleVoiceDump(voice, c.channel);
        EXPECT_EQ(voiceDump[2], c.n);
        // With the channel byte set back to 0 the whole message can be compared with the default
        // one. The checksum agrees because it covers the data and not the header.
        voiceDump[2] = 0;
        EXPECT_EQ(voiceDump, singleVoiceDump(voice));  // nothing else changes, checksum included

        SysexBytes whole = bankDump(records, c.channel);
        EXPECT_EQ(whole[2], c.n);
        whole[2] = 0;
        EXPECT_EQ(whole, bankDump(records));

        // A request has no data and so no checksum: its format byte, 0x09 for a bank and 0x00 for
        // a voice, is followed directly by F7. For channel 10 the third byte is 0x29.
        EXPECT_EQ(bankDumpRequest(c.channel),
                  (std::array<std::uint8_t, 5>{0xF0, 0x43, std::uint8_t(0x20 | c.n), 0x09, 0xF7}));
        EXPECT_EQ(voiceDumpRequest(c.channel),
                  (std::array<std::uint8_t, 5>{0xF0, 0x43, std::uint8_t(0x20 | c.n), 0x00, 0xF7}));
    }
    // Channel 1 is the message as it always was.
    EXPECT_EQ(plain[0], (MessageBytes{0xF0, 0x43, 0x10, 0x01, 0x11, 'T', 0xF7}));
}

// A wrong checksum does not stop a message from being recognised: kind and channel are still
// reported, with the stored and computed sums side by side. A wrong length, header byte or ending
// gives None.
TEST(ClassifyDump, FormatsChannelsAndChecksums) {
    const Bytes bank = test::soundBank({test::workedVoice()}, 5);
    const SysexBytes voice = singleVoiceDump(test::workedVoice(), 16);
    // Takes its bytes by value, so the shared bank and voice stay intact for the other cases.
    auto changed = [](Bytes b, std::size_t at, std::uint8_t value) {
        b[at] = value;
        return b;
    };
    auto cut = [](const Bytes& b, std::size_t n) {
        return Bytes(b.begin(), b.end() - static_cast<long>(n));
    };
    Bytes longer = bank;
    // The extra byte goes in before F7, so the message still begins and ends correctly and only
    // its length is wrong.
    longer.insert(longer.end() - 1, 0x00);

    using Kind = DumpInfo::Kind;
    struct Case {
        const char* what;
        Bytes message;
        Kind kind;
        int channel;
        std::uint8_t stored, computed;
    };
    const std::uint8_t bankSum = bank[4102];
    // The checksum follows the data: 6 + 155 = 161 here, and 6 + 4096 = 4102 in a bank.
    const std::uint8_t voiceSum = voice[161];
    // Flipping the low bit of a data byte moves the sum by one and the checksum by one the other
    // way. If the bit was 1 the checksum rises by 1; if it was 0 it falls by 1, written as + 127
    // so that the masked result stays within 0 to 127.
    const Case cases[] = {
        {"bank, channel 5", bank, Kind::Bank, 5, bankSum, bankSum},
        {"voice, channel 16", voice, Kind::Voice, 16, voiceSum, voiceSum},
        {"bank, wrong checksum", changed(bank, 4102, 0x12), Kind::Bank, 5, 0x12, bankSum},
        {"voice, data changed", changed(voice, 10, voice[10] ^ 0x01), Kind::Voice, 16, voiceSum,
         static_cast<std::uint8_t>((voiceSum + (voice[10] & 1 ? 1 : 127)) & 0x7F)},
        {"bank one byte short", cut(bank, 1), Kind::None, 0, 0, 0},
        {"bank one byte long", longer, Kind::None, 0, 0, 0},
        {"byte count 10 00", changed(bank, 4, 0x10), Kind::None, 0, 0, 0},
        {"other format", changed(bank, 3, 0x02), Kind::None, 0, 0, 0},
        {"other manufacturer", changed(bank, 1, 0x41), Kind::None, 0, 0, 0},
        {"parameter-change status", changed(voice, 2, 0x10), Kind::None, 0, 0, 0},
        {"no F7", changed(voice, 162, 0x00), Kind::None, 0, 0, 0},
        {"parameter change", {0xF0, 0x43, 0x10, 0x01, 0x06, 0x04, 0xF7}, Kind::None, 0, 0, 0},
        {"empty", {}, Kind::None, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DumpInfo info = classifyDump(c.message);
        EXPECT_EQ(info.kind, c.kind);
        // For None the zeros in the table are only placeholders, and the channel and sums are left
        // unchecked.
        if (c.kind == Kind::None) continue;
        EXPECT_EQ(info.channel, c.channel);
        EXPECT_EQ(info.storedChecksum, c.stored);
        EXPECT_EQ(info.computedChecksum, c.computed);
        EXPECT_EQ(info.checksumOk(), c.stored == c.computed);
    }
}

}  // namespace
}  // namespace voxtrail
