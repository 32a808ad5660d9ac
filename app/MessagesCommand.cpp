// voxtrail messages BANK N [--syx FILE]: the messages of one voice in send order.
#include "CommandSupport.h"
#include "Commands.h"

#include <cstdio>
#include <memory>

namespace voxtrail::app {

void addMessagesCommand(CLI::App& app, CommandContext& ctx) {
    struct Args {
        std::string bank;
        int patch = 0;
        std::string syx;
    };
    auto args = std::make_shared<Args>();
    CLI::App* cmd = app.add_subcommand("messages", "Print the 155 parameter changes of a voice, in send order");
    cmd->add_option("BANK", args->bank, "Bank file (.syx)")->required();
    cmd->add_option("N", args->patch, "Voice number, 1 to 32")->required()->check(CLI::Range(1, 32));
    cmd->add_option("--syx", args->syx, "Write the messages back to back into FILE instead");
    cmd->callback([args, &ctx] {
        const auto voice = loadVoice(args->bank, args->patch);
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
        if (args->syx.empty()) {
            std::fwrite(out.data(), 1, out.size(), stdout);
        } else if (!writeReportFile(args->syx, out)) {
            ctx.exit = ExitCode::Failure;
        }
    });
}

}  // namespace voxtrail::app
