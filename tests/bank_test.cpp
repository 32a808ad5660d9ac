// Field extraction, voice-name listing and voice fetching.
#include "BankReader.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <numeric>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace voxtrail {
namespace {

using test::Bytes;

struct ExtractionCase {
    int byte;  // record byte (operator fields: in OP6's block, which starts at 0)
    std::uint8_t value;
    std::vector<std::pair<Field, int>> expected;
};

TEST(FieldExtraction, BitFieldsAndWholeBytes) {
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

// A bank whose record n has every byte (n + i) & 0x7F and the given names.
Bytes makeBank(const std::vector<std::string>& names = {}, bool complete = true) {
    Bytes bytes{0xF0, 0x43, 0x00, 0x09, 0x20, 0x00};
    for (int n = 1; n <= 32; ++n) {
        for (int i = 0; i < kVoiceSize; ++i)
            bytes.push_back(static_cast<std::uint8_t>((n + i) & 0x7F));
        const std::size_t nameAt = bytes.size() - kNameLength;
        std::string name = static_cast<std::size_t>(n - 1) < names.size()
                               ? names[static_cast<std::size_t>(n - 1)]
                               : "VOICE " + std::to_string(n);
        name.resize(kNameLength, ' ');
        for (int i = 0; i < kNameLength; ++i)
            bytes[nameAt + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(name[static_cast<std::size_t>(i)]);
    }
    if (complete) {
        bytes.push_back(0x55);  // deliberately wrong checksum
        bytes.push_back(0xF7);
    }
    return bytes;
}

class BankFiles : public ::testing::Test {
protected:
    std::string write(const std::string& name, const Bytes& bytes) {
        const auto path = dir / name;
        test::writeBytes(path, bytes);
        return path.string();
    }
    VoiceNameList list(const std::string& path) {
        OpenedBank bank = openBank(path);
        EXPECT_TRUE(bank) << bank.error;
        VoiceNameList names = listVoiceNames(*bank.stream);
        EXPECT_EQ(bank.stream->bytesRead(), 4102u);
        return names;
    }
    test::TempDir dir;
};

const std::string kPastEnd = " " + std::string(10, '\xFF');

TEST_F(BankFiles, CompleteDumpListsNamesAndIgnoresItsLastTwoBytes) {
    const auto names = list(write("full.syx", makeBank({"E.PIANO 1", "BRASS   1 "})));
    EXPECT_EQ(names[0], " E.PIANO 1 ");
    EXPECT_EQ(names[1], " BRASS   1 ");
    EXPECT_EQ(names[31], " VOICE 32  ");
    EXPECT_EQ(list(write("short.syx", makeBank({"E.PIANO 1", "BRASS   1 "}, false))), names);
}

TEST_F(BankFiles, NameRules) {
    const std::string zeroInside{"ABC\0DEFGHI", 10};
    const std::string high{
        "\xC4\xE9\x80\xFF"
        "ABCDEF",
        10};
    const std::string control{
        "\x01\x7F"
        "AB\n\r    ",
        10};
    const auto names = list(write("names.syx", makeBank({zeroInside, std::string(10, ' '), high,
                                                         control, std::string(10, '\0')})));
    EXPECT_EQ(names[0], " ABC");
    EXPECT_EQ(names[1], std::string(11, ' '));
    EXPECT_EQ(names[2], " " + high);
    EXPECT_EQ(names[3], " " + control);
    EXPECT_EQ(names[4], " ");
}

TEST_F(BankFiles, ShortFilesReadAsFF) {
    const auto empty = list(write("empty.syx", {}));
    for (const auto& entry : empty) EXPECT_EQ(entry, kPastEnd);

    Bytes bank = makeBank();
    bank.resize(2000);
    const auto partial = list(write("2000.syx", bank));
    for (int k = 1; k <= 15; ++k)
        EXPECT_EQ(partial[static_cast<std::size_t>(k - 1)].substr(0, 7), " VOICE ");
    for (int k = 16; k <= 32; ++k)
        EXPECT_EQ(partial[static_cast<std::size_t>(k - 1)], kPastEnd) << k;
}

TEST_F(BankFiles, FetchReadsExactlyUpToTheRecord) {
    const Bytes bank = makeBank();
    const auto path = write("bank.syx", bank);
    for (int n : {1, 2, 17, 32}) {
        SCOPED_TRACE(n);
        OpenedBank opened = openBank(path);
        ASSERT_TRUE(opened);
        const PackedVoice v = fetchVoice(*opened.stream, n);
        EXPECT_EQ(opened.stream->bytesRead(), static_cast<std::size_t>(6 + 128 * n));
        const auto at = bank.begin() + 6 + 128 * (n - 1);
        EXPECT_TRUE(std::equal(v.bytes.begin(), v.bytes.end(), at));
    }

    OpenedBank empty = openBank(write("empty.syx", {}));
    ASSERT_TRUE(empty);
    const PackedVoice v = fetchVoice(*empty.stream, 3);
    EXPECT_TRUE(std::all_of(v.bytes.begin(), v.bytes.end(), [](auto b) { return b == 0xFF; }));
}

TEST_F(BankFiles, OpenFailureIsReportedToTheCaller) {
    struct Case {
        std::string path;
        int code;
    };
    const Case cases[] = {
        {"", ENOENT},
        {(dir / "missing.syx").string(), ENOENT},
        {dir.path().string() + "/no/such", ENOENT},
        {dir.path().string(), EISDIR},
        {write("file.syx", makeBank()) + "/below", ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        OpenedBank bank = openBank(c.path);
        EXPECT_FALSE(bank);
        EXPECT_EQ(bank.errorCode, c.code);
        EXPECT_EQ(bank.error, std::strerror(c.code));
    }
}

TEST_F(BankFiles, SizeIsKnownForRegularFilesOnly) {
    for (std::size_t size : {0u, 520u, 4104u, 9000u}) {
        Bytes bytes = makeBank();
        bytes.resize(size, 0x11);
        OpenedBank bank = openBank(write("sized.syx", bytes));
        ASSERT_TRUE(bank);
        EXPECT_EQ(bank.stream->fileSize(), std::optional<std::uint64_t>(size));
    }
    OpenedBank device = openBank("/dev/null");
    ASSERT_TRUE(device);
    EXPECT_FALSE(device.stream->fileSize());
    EXPECT_EQ(listVoiceNames(*device.stream)[0], kPastEnd);
}

// A pipe hands its bytes over in pieces; the reader gathers them and pads only at the end.
TEST_F(BankFiles, PipeIsReadWholeAcrossShortReads) {
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Bytes bank = makeBank({"PIPED"});
    const std::size_t sent = 3000;
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        for (std::size_t at = 0; at < sent; at += 700) {
            const std::size_t n = std::min<std::size_t>(700, sent - at);
            EXPECT_EQ(::write(fd, bank.data() + at, n), static_cast<ssize_t>(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(fd);
    });
    OpenedBank opened = openBank(fifo);
    ASSERT_TRUE(opened) << opened.error;
    EXPECT_FALSE(opened.stream->fileSize());
    const VoiceNameList names = listVoiceNames(*opened.stream);
    writer.join();
    EXPECT_EQ(names[0], " PIPED     ");
    EXPECT_EQ(names[22], " VOICE 23  ");  // 6 + 23 * 128 = 2950 bytes: still inside what was sent
    EXPECT_EQ(names[23], kPastEnd);
    EXPECT_EQ(opened.stream->bytesRead(), 4102u);
}

}  // namespace
}  // namespace voxtrail
