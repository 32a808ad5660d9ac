// voxtrail show BANK N [-o FILE]: the picture of voice N as SVG.
#include "CommandSupport.h"
#include "Commands.h"
#include "SvgWriter.h"
#include "VoiceDrawing.h"

#include <memory>

namespace voxtrail::app {

void addShowCommand(CLI::App& app, CommandContext& ctx) {
    struct Args : VoiceArguments {
        std::string output = "-";
        bool force = false;
    };
    auto args = std::make_shared<Args>();
    CLI::App* cmd = app.add_subcommand(
        "show", "Draw a voice as SVG: its algorithm, envelopes, scaling, pitch envelope and LFO");
    addVoiceArguments(*cmd, *args);
    cmd->add_option("-o,--output", args->output,
                    "SVG file, or - for standard output (the default)");
    cmd->add_flag("--force", args->force, "Replace an output file that holds DX7 voices");
    cmd->callback([args, &ctx] {
        const auto voice = loadVoice(args->bankPath, args->patchNumber);
        if (!voice) {
            ctx.exit = ExitCode::Failure;
            return;
        }
        const std::string svg = draw::toSvg(draw::drawVoice(*voice, args->patchNumber));
        const bool ok = args->output == "-" ? writeStandardOutput(svg)
                                            : writeWholeFile(args->output, svg, args->bankPath, args->force);
        if (!ok) ctx.exit = ExitCode::Failure;
    });
}

}  // namespace voxtrail::app
