// Shared command pieces; see CommandSupport.h.
#include "CommandSupport.h"

#include "FileWriter.h"
#include "PacingClock.h"
#include "ReportFile.h"
#include "TransmissionSequence.h"
#include "VoiceReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace voxtrail::app {
namespace {

class CollectingSink : public ParameterSink {
public:
    std::vector<ParameterChange> messages;
    void sendParameter(const ParameterChange& m) override { messages.push_back(m); }
};

// The reason the first write to standard output failed; 0 while none did.
int s_standardOutputError = 0;

std::string showBytes(std::string_view bytes, bool keepLineBreaks) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 0x20 && b <= 0x7E) || (keepLineBreaks && (c == '\r' || c == '\n' || c == '\t'))) {
            out += c;
        } else if (b >= 0x80) {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

}  // namespace

namespace {

// What a voice number that is not one says: the numbers of a plain bank, since the file
// has not been read yet.
const std::string kVoiceNumberExpected = "N must be a whole number from 1 to 32";
// A file holds far fewer voices; the rest is checked against the file itself.
constexpr long long kLargestVoiceNumber = 999999999;

}  // namespace

void addVoiceArguments(CLI::App& command, VoiceArguments& args) {
    command.add_option("BANK", args.bankPath, "File of DX7 voices (.syx, .mid, ...)")->required();
    command.add_option("N", args.patchNumber, "Voice number, 1 to 32 in a bank (see names)")
        ->required()
        ->transform(CLI::Validator(
            [](std::string& text) {
                const std::optional<long long> value = parseDecimal(text, 1, kLargestVoiceNumber);
                if (!value) throw CLI::ConversionError(kVoiceNumberExpected);
                text = std::to_string(*value);
                return std::string();
            },
            "", ""));
}

std::optional<long long> parseDecimal(std::string_view text, long long min, long long max) {
    if (text.empty()) return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > max) return std::nullopt;  // before it could overflow
    }
    if (value < min) return std::nullopt;
    return value;
}

CLI::Validator decimalNumber(std::string what, long long min, long long max) {
    const std::string expected =
        what + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    return CLI::Validator(
        [=](std::string& text) {
            const std::optional<long long> value = parseDecimal(text, min, max);
            // Thrown rather than returned: CLI11 would put the option's name before it again.
            if (!value) throw CLI::ConversionError(expected);
            text = std::to_string(*value);
            return std::string();
        },
        "", "");
}

void printError(std::string_view text) {
    std::fprintf(stderr, "voxtrail: %s\n", displayName(text).c_str());
}

void reportOpenFailure(std::string_view text, std::string_view path, std::string_view reason) {
    std::fprintf(stderr, "%s\n", displayName(text).c_str());
    printError(std::string(path) + ": " + std::string(reason));
}

std::string displayName(std::string_view bytes) {
    return showBytes(bytes, false);
}

std::string displayText(std::string_view bytes) {
    return showBytes(bytes, true);
}

bool writeStandardOutput(std::string_view bytes) {
    // Straight to the descriptor, after whatever stdio holds, so that a signal handled
    // meanwhile (EINTR) costs no output.
    errno = 0;
    int error = std::fflush(stdout) == 0 ? 0 : (errno != 0 ? errno : EIO);
    while (error == 0 && !bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (error == 0) return true;
    if (s_standardOutputError == 0) s_standardOutputError = error;
    return false;
}

bool finishStandardOutput() {
    // A flush that failed elsewhere was most likely the last call that failed.
    const int lastError = errno;
    errno = 0;
    std::cout.flush();
    const bool coutFailed = std::cout.fail();
    if (std::fflush(stdout) != 0 && s_standardOutputError == 0) s_standardOutputError = errno;
    if (s_standardOutputError == 0 && !coutFailed && std::ferror(stdout) == 0) return true;
    int error = s_standardOutputError;
    if (error == 0) {
        const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
        error = flags < 0 || (flags & O_ACCMODE) == O_RDONLY ? EBADF
                : lastError != 0                             ? lastError
                                                             : EIO;
    }
    printError(std::string("cannot write standard output: ") + std::strerror(error));
    return false;
}

std::optional<VoiceSource> loadVoiceSource(const std::string& path) {
    VoiceSource source = openVoiceSource(path);
    if (!source) {
        reportOpenFailure(kCannotOpenInput, path, source.file.error);
        return std::nullopt;
    }
    return source;
}

void warnAboutVoices(const std::string& path, const VoiceSource& source) {
    if (source.reading.warning.empty()) return;
    std::fflush(stdout);
    printError("warning: " + path + ": " + source.reading.warning);
}

std::string notOneBank(const std::string& path, const VoiceSource& source) {
    return path + ": " + source.recognised.description +
           ": not exactly one bank; voxtrail convert makes clean banks of its voices";
}

std::optional<PackedVoice> loadVoice(const std::string& bankPath, int n) {
    VoiceSource source = openVoiceSource(bankPath);
    // A number no bank has is refused as it always was, whether the file opens or not.
    const int count = source ? source.count() : kVoicesPerBank;
    if (n > count) {
        throw CLI::ConversionError(count == kVoicesPerBank ? kVoiceNumberExpected
                                                           : "N must be a whole number from 1 to " +
                                                                 std::to_string(count));
    }
    if (!source) {
        reportOpenFailure(kCannotOpenInput, bankPath, source.file.error);
        return std::nullopt;
    }
    warnAboutVoices(bankPath, source);
    return source.reading.voices[static_cast<std::size_t>(n - 1)];
}

std::vector<ParameterChange> voiceMessages(const PackedVoice& voice) {
    CollectingSink sink;
    ImmediateClock clock;
    VoiceSender().sendVoice(voice, sink, clock, nullptr);
    return sink.messages;
}

std::string voiceReportText(const std::string& bankPath, int patchNumber, const PackedVoice& voice) {
    CollectingSink sink;
    ImmediateClock clock;
    VoiceReport report;
    report.header(bankPath, patchNumber);
    VoiceSender().sendVoice(voice, sink, clock, &report);
    return report.text();
}

bool writeWholeFile(const std::string& path, const std::string& text, const std::string& bankPath) {
    const WriteResult written = writeFileWhole(path, text, WriteOptions{{bankPath}});
    switch (written.kind) {
        case WriteResult::Kind::Ok:
            return true;
        case WriteResult::Kind::IsInput:
            printError(path + " " + written.reason);
            return false;
        case WriteResult::Kind::Failed:
            break;
    }
    reportOpenFailure(kCannotOpenOutput, path, written.reason);
    return false;
}

}  // namespace voxtrail::app
