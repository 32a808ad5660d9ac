// Shared command pieces; see CommandSupport.h.
#include "CommandSupport.h"

#include "PacingClock.h"
#include "ReportFile.h"
#include "TransmissionSequence.h"
#include "VoiceReport.h"

#include <cstdio>

namespace voxtrail::app {
namespace {

class CollectingSink : public ParameterSink {
public:
    std::vector<ParameterChange> messages;
    void sendParameter(const ParameterChange& m) override { messages.push_back(m); }
};

}  // namespace

void addVoiceArguments(CLI::App& command, VoiceArguments& args) {
    command.add_option("BANK", args.bankPath, "32-voice bank file (.syx)")->required();
    command.add_option("N", args.patchNumber, "Voice number, 1 to 32")->required()->check(CLI::Range(1, 32));
}

void printError(std::string_view text) {
    std::fprintf(stderr, "voxtrail: %.*s\n", static_cast<int>(text.size()), text.data());
}

void reportOpenFailure(std::string_view text, std::string_view path, std::string_view reason) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    printError(std::string(path) + ": " + std::string(reason));
}

std::string displayName(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b <= 0x7E) {
            out += c;
        } else if (b >= 0x80) {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

std::optional<PackedVoice> loadVoice(const std::string& bankPath, int n) {
    OpenedBank bank = openBank(bankPath);
    if (!bank) {
        reportOpenFailure(kCannotOpenInput, bankPath, bank.error);
        return std::nullopt;
    }
    return fetchVoice(*bank.stream, n);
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

bool writeWholeFile(const std::string& path, const std::string& text) {
    ReportFile file(path);
    if (!file.ok() || !file.commit(text)) {
        reportOpenFailure(kCannotOpenOutput, path, file.error());
        return false;
    }
    return true;
}

}  // namespace voxtrail::app
