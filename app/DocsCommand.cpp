// voxtrail version (with the MIDI systems built in), and the hidden command the build runs to write
// the manual page and the shell completions from this very command line (see CommandDocs.h).
#include "CommandDocs.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "SystemMidi.h"

#include <memory>
#include <string>

namespace voxtrail::app {

void addVersionCommand(CLI::App& app, CommandContext& ctx) {
    CLI::App* command = app.add_subcommand("version", "Show the version of voxtrail");
    command->callback([&ctx] {
        // The MIDI systems this build has: a build may leave JACK, ALSA or RtMidi out.
        std::string systems;
        for (const std::string& name : builtMidiApis())
            systems += (systems.empty() ? "" : ", ") + name;
        const std::string text = "voxtrail " VOXTRAIL_VERSION "\nMIDI systems: " +
                                 (systems.empty() ? std::string("none") : systems) + "\n";
        if (!writeStandardOutput(text)) ctx.exit = ExitCode::Failure;
    });
}

void addDocsCommand(CLI::App& app, CommandContext& ctx) {
    struct Args {
        std::string what;
        std::string output;
        ManualFacts facts{VOXTRAIL_VERSION, {}, {}, {}};
    };
    auto args = std::make_shared<Args>();
    // In no group: the help, the manual and the completions leave it out.
    CLI::App* command = app.add_subcommand("_docs", "Write the manual page or a shell completion");
    command->group("");
    command->add_option("WHAT", args->what)
        ->required()
        ->check(CLI::IsMember({"man", "bash", "zsh"}));
    command->add_option("-o,--output", args->output)->required();
    command->add_option("--date", args->facts.date);
    command->add_option("--doc-dir", args->facts.docDir);
    command->add_option("--module-dir", args->facts.moduleDir);
    command->callback([&app, &ctx, args] {
        const std::string text = args->what == "man"    ? manualPage(app, args->facts)
                                 : args->what == "bash" ? bashCompletion(app)
                                                        : zshCompletion(app);
        if (!writeWholeFile(args->output, text, {}, false)) ctx.exit = ExitCode::Failure;
    });
}

}  // namespace voxtrail::app
