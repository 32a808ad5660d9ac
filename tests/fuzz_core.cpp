// Everything that reads outside bytes, as a libFuzzer entry point: the file recogniser and
// the checks and whole-bank send built on it, MIDI input reassembly, the bank check and
// dump classification, a file's patch list or one of its voices, the display forms, the
// transmission sequence's messages, the report and its terminal form, the number reader,
// the voice's SVG picture and the voice comparison. A broken promise traps, so both
// libFuzzer and the corpus replay (fuzz_replay.cpp) stop on it.
#include "BankCheck.h"
#include "CommandSupport.h"
#include "DumpReceive.h"
#include "FrontWords.h"
#include "SvgWriter.h"
#include "SysexAssembler.h"
#include "TransmissionSequence.h"
#include "VoiceDiff.h"
#include "VoiceDrawing.h"
#include "VoiceReport.h"
#include "VoiceSource.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <variant>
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

// A dump is what its header, size and end say, whatever the rest holds; the check calls
// sound only what it could judge whole; reassembly gives whole dumps without real-time
// bytes, however the input is cut into events.
void checkDumps(std::span<const std::uint8_t> bytes) {
    const DumpInfo info = classifyDump(bytes);
    if (info.kind != DumpInfo::Kind::None) {
        require(bytes.size() == (info.kind == DumpInfo::Kind::Bank ? std::size_t{kBankDumpSize}
                                                                   : std::size_t{kVoiceDumpSize}));
        require(bytes.front() == kSysexStart && bytes.back() == kSysexEnd);
        require(info.channel >= 1 && info.channel <= 16);
    }
    // A caller that promises more bytes than it has never gets a sound bank.
    const BankCheck whole = checkBank(bytes, bytes.size());
    const BankCheck promised = checkBank(bytes.first(bytes.size() / 2), bytes.size());
    if (whole.sound())
        require(bytes.size() == std::size_t{kBankDumpSize} && bytes.front() == kSysexStart &&
                bytes.back() == kSysexEnd && dumpChecksum(bytes.subspan(6, 4096)) == bytes[4102]);
    if (!bytes.empty()) require(!promised.sound());

    const Dx7DumpFilter filter;
    SysexAssembler assembler(filter);
    std::size_t at = 0;
    MidiTime now{0};
    while (at < bytes.size()) {
        // The event sizes and the time between them come from the input too.
        const std::size_t length = std::min<std::size_t>(bytes.size() - at, 1 + bytes[at] % 64);
        now += MidiTime((bytes[at] & 0x0F) * 200'000);
        for (const SysexEvent& event : assembler.feed(bytes.subspan(at, length), now)) {
            if (const auto* kept = std::get_if<KeptSysex>(&event)) {
                require(classifyDump(kept->bytes).kind != DumpInfo::Kind::None);
                for (std::uint8_t b : kept->bytes) require(b < 0xF8);
            }
        }
        at += length;
    }
    (void)assembler.poll(now + SysexAssembler::kStallLimit);
    require(assembler.pendingBytes() == 0);
}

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

    // A quarter of the inputs are bytes from the wire and from files judged as dumps: the
    // reassembly of MIDI input, the bank check and the dump classification.
    if (size > 0 && (data[0] & 0xC0) == 0x40) {
        checkDumps(std::span<const std::uint8_t>(data + 1, size - 1));
        return 0;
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

    // Of the rest, half list the names, half send a voice: either reads the whole prefix
    // of the file it needs, and one of them per run keeps the runs short.
    const bool listNames = size > 0 && (data[0] & 0x80) != 0;
    const VoiceSource read = openVoiceSource(bankPath());
    require(read && read.file.bytes.size() == size);
    if (listNames) {
        for (const PackedVoice& voice : read.reading.voices) {
            const std::string entry = patchListEntry(voiceName(voice));
            require(!entry.empty() && entry.front() == ' ' && entry.size() <= 1 + kNameLength);
            requireTerminalSafe(app::displayName(entry), false);
        }
        return 0;
    }

    // The voice at bank place n, 0xFF past the end of the bytes.
    const int n = size > 0 ? data[0] % kVoicesPerBank + 1 : 1;
    const PackedVoice voice = recordsAtBankPlaces(read.file.bytes)[static_cast<std::size_t>(n - 1)];

    // One pass gives both the messages and the report, as a send with a report does.
    // The header carries a path: the input chooses it too.
    VoiceReport report;
    report.header(std::string(bytes.substr(0, 64)), n);
    const std::vector<ParameterChange> messages =
        messagesOf(VoiceSender().walkVoice(voice, &report));

    require(messages.size() == static_cast<std::size_t>(kParameterCount));
    bool seen[kParameterCount] = {};
    for (const ParameterChange& m : messages) {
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

    // The voice's picture: any values draw, and the SVG holds no control byte and no byte
    // that is not UTF-8.
    const std::string svg = draw::toSvg(draw::drawVoice(voice, n));
    require(svg.size() > 1000 && svg.ends_with("</svg>\n"));
    requireTerminalSafe(svg, true);
    // A difference is one line as diff shows it: a name may hold any byte, a line break too.
    for (const std::string& line : voiceDifferences(voice, PackedVoice{})) {
        require(!line.empty());
        requireTerminalSafe(app::displayNameOut(line), false);
    }
    return 0;
}
