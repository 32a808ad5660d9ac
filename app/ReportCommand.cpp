// voxtrail report BANK N [-o FILE]: the report a send of voice N writes.
#include "CommandSupport.h"
#include "Commands.h"

#include <unistd.h>

#include <memory>

namespace voxtrail::app {

void addReportCommand(CLI::App& app, CommandContext& ctx) {
    struct Args : VoiceArguments {
        std::string output;
        bool force = false;
    };
    auto args = std::make_shared<Args>();
    CLI::App* cmd = app.add_subcommand("report", "Write the text report of a voice, without MIDI");
    addVoiceArguments(*cmd, *args);
    cmd->add_option("-o,--output", args->output, "Report file (default: standard output)")
        ->type_name("FILE");
    cmd->add_flag("--force", args->force, "Replace an output file that holds DX7 voices");
    cmd->callback([args, &ctx] {
        const auto voice = loadVoice(args->bankPath, args->patchNumber);
        if (!voice) {
            ctx.exit = ExitCode::Failure;
            return;
        }
        const std::string text = voiceReportText(args->bankPath, args->patchNumber, *voice);
        if (!args->output.empty()) {
            if (!writeWholeFile(args->output, text, args->bankPath, args->force)) ctx.exit = ExitCode::Failure;
            return;
        }
        // Names and paths in the report are outside bytes: a terminal gets them shown as
        // names shows them; a file or a pipe gets the report's exact bytes.
        // A terminal also gets a last line end, so that the prompt starts on a line of its own.
        const bool terminal = ::isatty(STDOUT_FILENO) == 1;
        std::string shown = terminal ? displayText(text) : text;
        if (terminal && !shown.empty() && shown.back() != '\n') shown += "\r\n";
        if (!writeStandardOutput(shown)) ctx.exit = ExitCode::Failure;
    });
}

}  // namespace voxtrail::app
