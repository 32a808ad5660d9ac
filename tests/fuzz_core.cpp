// Everything that reads outside bytes, as a libFuzzer entry point: the file recogniser and
// the checks and whole-bank send built on it, the bank reader (names or one voice), the display forms, the transmission sequence's messages, the report and
// its terminal form, and the number reader. A broken promise traps, so both libFuzzer
// and the corpus replay (fuzz_replay.cpp) stop on it.
#include "BankReader.h"
#include "CommandSupport.h"
#include "PacingClock.h"
#include "TransmissionSequence.h"
#include "VoiceReport.h"
#include "VoiceSource.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace voxtrail;

void require(bool promise) {
    if (!promise) __builtin_trap();
}

// The bank is read through a path, as the program reads it: a file in memory.
const std::string& bankPath() {
    static const std::string path = [] {
        const int fd = ::memfd_create("voxtrail-fuzz-bank", MFD_CLOEXEC);
        require(fd >= 0);
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

void putBank(std::string_view bytes) {
    const int fd = std::stoi(bankPath().substr(bankPath().rfind('/') + 1));
    require(::ftruncate(fd, 0) == 0);
    require(::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
}

// The checks themselves need no coverage feedback, and tracing their per-byte comparisons
// would cost most of each run.
#if defined(__clang__)
#define VOXTRAIL_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define VOXTRAIL_NO_COVERAGE
#endif

// No byte that a terminal acts on, except those allowed; and well-formed UTF-8 made only of
// two-byte sequences for 0x80..0xFF.
VOXTRAIL_NO_COVERAGE void requireTerminalSafe(std::string_view shown, bool lineBreaksAllowed) {
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto b = static_cast<unsigned char>(shown[i]);
        if (b >= 0xC2 && b <= 0xC3) {
            require(i + 1 < shown.size());
            const auto next = static_cast<unsigned char>(shown[++i]);
            require(next >= 0x80 && next <= 0xBF);
            continue;
        }
        const bool lineBreak = b == '\r' || b == '\n' || b == '\t';
        require((b >= 0x20 && b <= 0x7E) || (lineBreaksAllowed && lineBreak));
    }
}

class Collector : public ParameterSink {
public:
    std::vector<ParameterChange> list;
    void sendParameter(const ParameterChange& m) override { list.push_back(m); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    putBank(bytes);
    // Names and the report show at most a few dozen outside bytes at a time.
    requireTerminalSafe(app::displayName(bytes.substr(0, 256)), false);
    if (const auto value = app::parseDecimal(bytes.substr(0, 24), 1, 32)) {
        require(*value >= 1 && *value <= 32);
        require(bytes.substr(0, 24).find_first_not_of("0123456789") == std::string_view::npos);
    }

    // What the file holds: blocks within their bytes, voices from their blocks, a check and
    // a whole-bank send that never fail to decide.
    {
        const VoiceSource source = voiceSourceOf(std::vector<std::uint8_t>(data, data + size));
        const RecognisedFile& file = source.recognised;
        require(source.count() >= 1);
        for (const FileBlock& block : file.blocks) {
            require(file.blockBytes(block, source.file.bytes).size() == block.length);
            require(block.firstVoice + block.voiceCount <= static_cast<int>(file.voices.size()));
        }
        for (const FoundVoice& found : file.voices)
            require(found.block >= 0 && found.block < static_cast<int>(file.blocks.size()));
        require(file.skippedBytes <= size);
        requireTerminalSafe(app::displayName(file.description), false);
        static_cast<void>(checkVoiceSource(source));
        static_cast<void>(bankToSend(source));
    }

    // Half the inputs list the names, half send a voice: either reads the whole prefix of
    // the file it needs, and one of them per run keeps the runs short.
    const bool listNames = size > 0 && (data[0] & 0x80) != 0;
    if (listNames) {
        OpenedBank listing = openBank(bankPath());
        require(static_cast<bool>(listing));
        for (const std::string& entry : listVoiceNames(*listing.stream)) {
            require(!entry.empty() && entry.front() == ' ' && entry.size() <= 1 + kNameLength);
            requireTerminalSafe(app::displayName(entry), false);
        }
        return 0;
    }

    const int n = size > 0 ? data[0] % kVoicesPerBank + 1 : 1;
    OpenedBank one = openBank(bankPath());
    require(static_cast<bool>(one));
    const PackedVoice voice = fetchVoice(*one.stream, n);
    require(one.stream->bytesRead() == static_cast<std::size_t>(kBankHeaderSize + kVoiceSize * n));

    // One pass gives both the messages and the report, as a send with a report does.
    // The header carries a path: the input chooses it too.
    Collector messages;
    ImmediateClock clock;
    VoiceReport report;
    report.header(std::string(bytes.substr(0, 64)), n);
    VoiceSender().sendVoice(voice, messages, clock, &report);

    require(messages.list.size() == static_cast<std::size_t>(kParameterCount));
    bool seen[kParameterCount] = {};
    for (const ParameterChange& m : messages.list) {
        const MessageBytes b = m.bytes();
        require(b[0] == 0xF0 && b[1] == 0x43 && b[2] == 0x10 && b[6] == 0xF7);
        require(b[3] <= 1 && b[4] <= 0x7F);
        const int number = m.parameterNumber();
        require(number >= 0 && number < kParameterCount && !seen[number]);
        seen[number] = true;
    }

    const std::string& text = report.text();
    require(text.rfind("BANK NAME=", 0) == 0);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') require(i > 0 && text[i - 1] == '\r');
    requireTerminalSafe(app::displayText(text), true);
    return 0;
}
