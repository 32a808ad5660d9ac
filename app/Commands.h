// The headless subcommands of voxtrail. Each adds itself to the command line
// and, when chosen, runs and sets the process exit status.
#pragma once

#include <CLI/CLI.hpp>

namespace voxtrail::app {

enum class ExitCode : int {
    Ok = 0,
    Failure = 1,  // a file could not be opened, MIDI did not get everything
    Usage = 2,
    Interrupted = 130,
    // diff's own meanings of 1 and 2
    Different = 1,
    Trouble = 2,
};

struct CommandContext {
    ExitCode exit = ExitCode::Ok;
};

void addNamesCommand(CLI::App& app, CommandContext& ctx);
void addMessagesCommand(CLI::App& app, CommandContext& ctx);
void addReportCommand(CLI::App& app, CommandContext& ctx);
void addPortsCommand(CLI::App& app, CommandContext& ctx);
void addJackLookCommand(CLI::App& app, CommandContext& ctx);
void addSendCommand(CLI::App& app, CommandContext& ctx);
void addCheckCommand(CLI::App& app, CommandContext& ctx);
void addReceiveCommand(CLI::App& app, CommandContext& ctx);
void addVersionCommand(CLI::App& app, CommandContext& ctx);
//! Hidden: the build writes the manual page and the shell completions with it.
void addDocsCommand(CLI::App& app, CommandContext& ctx);
void addConvertCommand(CLI::App& app, CommandContext& ctx);
void addShowCommand(CLI::App& app, CommandContext& ctx);
void addDiffCommand(CLI::App& app, CommandContext& ctx);
void addFindCommand(CLI::App& app, CommandContext& ctx);
void addDuplicatesCommand(CLI::App& app, CommandContext& ctx);
void addSimilarCommand(CLI::App& app, CommandContext& ctx);
void addLibraryCommand(CLI::App& app, CommandContext& ctx);

}  // namespace voxtrail::app
