// voxtrail messages BANK N [--as changes|voice] [--channel C] [--syx FILE]: the messages of
// one voice in send order; messages BANK --as bank: the 32-voice dump of a whole bank.
#include "ChannelOption.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "VoiceDump.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>

namespace voxtrail::app {
namespace {

// One message a line: upper-case hex bytes, one blank between them.
void appendHexLine(std::string& out, std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i + 1 < bytes.size() ? "%02X " : "%02X\n", bytes[i]);
        out += hex;
    }
}

}  // namespace

void addMessagesCommand(CLI::App& app, CommandContext& ctx) {
    struct Args : VoiceArguments {
        std::string syx;
        std::string as = "changes";
        std::string channel;
    };
    auto args = std::make_shared<Args>();
    CLI::App* cmd = app.add_subcommand(
        "messages",
        "Print the 155 parameter changes of a voice in send order, or a voice or bank dump");
    addVoiceArguments(*cmd, *args);
    // A whole bank takes no voice number: whether N is needed depends on --as.
    CLI::Option* number = cmd->get_option("N")->required(false);
    cmd->add_option("--as", args->as,
                    "changes (default), voice (single-voice dump) or bank (32-voice dump)")
        ->check(CLI::IsMember({"changes", "voice", "bank"}));
    addChannelOption(*cmd, args->channel);
    cmd->add_option("--syx", args->syx, "Write the messages back to back into FILE instead");
    cmd->callback([args, number, &ctx] {
        const bool wholeBank = args->as == "bank";
        if (wholeBank && number->count() > 0)
            throw CLI::ValidationError("N", "--as bank sends the whole bank: give no voice number");
        if (!wholeBank && number->count() == 0) throw CLI::RequiredError("N");
        const int channel = channelFromOption(args->channel);

        std::vector<SysexBytes> messages;
        if (wholeBank) {
            const std::optional<VoiceSource> source = loadVoiceSource(args->bankPath);
            if (!source) {
                ctx.exit = ExitCode::Failure;
                return;
            }
            warnAboutVoices(args->bankPath, *source);
            const VoiceReading& reading = source->reading;
            if (reading.rule == VoiceReading::Rule::AsFound && !reading.oneBank) {
                printError(notOneBank(args->bankPath, *source));
                ctx.exit = ExitCode::Failure;
                return;
            }
            BankRecords records;
            std::copy_n(reading.voices.begin(), kVoicesPerBank, records.begin());
            messages.push_back(bankDump(records, channel));
        } else {
            const auto voice = loadVoice(args->bankPath, args->patchNumber);
            if (!voice) {
                ctx.exit = ExitCode::Failure;
                return;
            }
            if (args->as == "voice") {
                messages.push_back(singleVoiceDump(*voice, channel));
            } else {
                for (ParameterChange m : voiceMessages(*voice)) {
                    m.channel = static_cast<std::uint8_t>(channel);
                    const MessageBytes bytes = m.bytes();
                    messages.emplace_back(bytes.begin(), bytes.end());
                }
            }
        }

        std::string out;
        for (const SysexBytes& m : messages) {
            if (args->syx.empty()) {
                appendHexLine(out, m);
            } else {
                out.append(m.begin(), m.end());
            }
        }
        if (args->syx.empty() ? !writeStandardOutput(out)
                              : !writeWholeFile(args->syx, out, args->bankPath))
            ctx.exit = ExitCode::Failure;
    });
}

}  // namespace voxtrail::app
