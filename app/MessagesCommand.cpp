// voxtrail messages BANK N [--syx FILE]: the messages of one voice in send order.
#include "CommandSupport.h"
#include "Commands.h"

#include <cstdio>
#include <memory>

namespace voxtrail::app {

void addMessagesCommand(CLI::App& app, CommandContext& ctx) {
    struct Args : VoiceArguments {
        std::string syx;
    };
    auto args = std::make_shared<Args>();
    CLI::App* cmd = app.add_subcommand("messages", "Print the 155 parameter changes of a voice, in send order");
    addVoiceArguments(*cmd, *args);
    cmd->add_option("--syx", args->syx, "Write the messages back to back into FILE instead");
    cmd->callback([args, &ctx] {
        const auto voice = loadVoice(args->bankPath, args->patchNumber);
        if (!voice) {
            ctx.exit = ExitCode::Failure;
            return;
        }
        std::string out;
        for (const ParameterChange& m : voiceMessages(*voice)) {
            const MessageBytes bytes = m.bytes();
            if (!args->syx.empty()) {
                out.append(bytes.begin(), bytes.end());
                continue;
            }
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                char hex[4];
                std::snprintf(hex, sizeof hex, i + 1 < bytes.size() ? "%02X " : "%02X\n", bytes[i]);
                out += hex;
            }
        }
        if (args->syx.empty() ? !writeStandardOutput(out)
                              : !writeWholeFile(args->syx, out, args->bankPath))
            ctx.exit = ExitCode::Failure;
    });
}

}  // namespace voxtrail::app
