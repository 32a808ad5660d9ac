// voxtrail diff BANK N BANK M: the values in which two voices differ, one a line; exit
// status as diff's: 0 the same, 1 different, 2 trouble.
#include "CommandSupport.h"
#include "Commands.h"
#include "VoiceDiff.h"

#include <memory>

namespace voxtrail::app {

void addDiffCommand(CLI::App& app, CommandContext& ctx) {
    struct Args {
        VoiceArguments first, second;
    };
    auto args = std::make_shared<Args>();
    CLI::App* cmd = app.add_subcommand(
        "diff", "List the values in which two voices differ (exit 0 same, 1 different, 2 trouble)");
    addVoiceArguments(*cmd, args->first);
    addSecondVoiceArguments(*cmd, args->second);
    cmd->callback([args, &ctx] {
        const auto a = loadVoice(args->first.bankPath, args->first.patchNumber);
        const auto b =
            a ? loadVoice(args->second.bankPath, args->second.patchNumber, "M") : std::nullopt;
        if (!a || !b) {
            ctx.exit = ExitCode::Trouble;
            return;
        }
        std::string out;
        const std::vector<std::string> lines = voiceDifferences(*a, *b);
        for (const std::string& line : lines) out += displayNameOut(line) + "\n";
        if (!writeStandardOutput(out)) {
            ctx.exit = ExitCode::Trouble;
            return;
        }
        ctx.exit = lines.empty() ? ExitCode::Ok : ExitCode::Different;
    });
}

}  // namespace voxtrail::app
