// voxtrail messages BANK N [--as changes|voice] [--channel C] [--syx FILE]: the messages of
// one voice in send order; messages BANK --as bank: the 32-voice dump of a whole bank.
#include "ChannelOption.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "HexText.h"
#include "SendRequest.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>

namespace voxtrail::app {
namespace {

// One message a line: upper-case hex bytes, one blank between them.
void appendHexLine(std::string& out, std::span<const std::uint8_t> bytes) {
    out += hexBytes(bytes);
    out += '\n';
}

}  // namespace

void addMessagesCommand(CLI::App& app, CommandContext& ctx) {
    struct Args : VoiceArguments {
        std::string syx;
        std::string as = "changes";
        std::string channel;
        bool force = false;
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
        ->check(CLI::IsMember(sendAsWords()));
    addChannelOption(*cmd, args->channel);
    cmd->add_option("--syx", args->syx, "Write the messages back to back into FILE instead")
        ->type_name("FILE");
    cmd->add_flag("--force", args->force,
                  "With --as bank: give a bank that is not sound anyway, its 32 records as read "
                  "with a correct header and checksum; with --syx: replace a file that holds "
                  "DX7 voices");
    cmd->callback([args, number, &ctx] {
        const bool wholeBank = args->as == "bank";
        if (wholeBank && number->count() > 0)
            throw CLI::ValidationError("N", "--as bank sends the whole bank: give no voice number");
        if (!wholeBank && number->count() == 0) throw CLI::RequiredError("N");
        SendRequest request;
        request.bankPath = args->bankPath;
        request.voice = args->patchNumber;
        request.as = *sendAsNamed(args->as);
        request.channel = channelFromOption(args->channel);
        request.force = args->force;
        // Exactly what send would send, decided by the same rule.
        const std::optional<PreparedSend> send = prepareFromCommandLine(
            request, args->syx.empty() ? VoiceAction::Print : VoiceAction::Write);
        if (!send) {
            ctx.exit = ExitCode::Failure;
            return;
        }
        VoiceSender sender;
        const SendPlan plan = planOf(*send, sender);

        std::string out;
        for (const Burst& burst : plan.bursts) {
            for (const MidiMessage& m : burst.messages) {
                if (args->syx.empty()) {
                    appendHexLine(out, m);
                } else {
                    out.append(m.begin(), m.end());
                }
            }
        }
        if (args->syx.empty() ? !writeStandardOutput(out)
                              : !writeWholeFile(args->syx, out, args->bankPath, args->force))
            ctx.exit = ExitCode::Failure;
    });
}

}  // namespace voxtrail::app
