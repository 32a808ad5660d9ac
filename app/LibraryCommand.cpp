// voxtrail library: the library window on the folders and files given.
#include "ChannelOption.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "LibraryArgs.h"
#include "MidiApiOption.h"

#ifdef VOXTRAIL_HAVE_GUI
#include "WindowLoader.h"
#endif

#include <memory>
#include <string>
#include <vector>

namespace voxtrail::app {
namespace {

struct LibraryOptions {
    // The parser fills args directly, except for args.channel, which is set from the text below
    // once parsing is done.
    LibraryArgs args;
    std::string channel;
};

}  // namespace

void addLibraryCommand(CLI::App& app, CommandContext& ctx) {
    // CLI11 keeps references to these strings and writes to them during parsing, after this
    // function has returned. The callback's copy of the pointer keeps them alive; ctx is held by
    // reference and must outlive the parse.
    auto options = std::make_shared<LibraryOptions>();
    CLI::App* command = app.add_subcommand(
        "library",
        "Open the library window: every DX7 voice under the paths in one list, searched by\n"
        "name and heard on the synthesizer as it is picked; banks built from it");
    // Not required: with no PATH the list stays empty, which LibraryArgs takes as the paths listed
    // last time.
    command->add_option("PATH", options->args.paths,
                        "Folders and files to list (default: the ones listed last time)");
    command->add_option("--port", options->args.port,
                        "The MIDI port voices are heard on: its name or its number in voxtrail ports")
        ->type_name("P");
    addChannelOption(*command, options->channel);
    addMidiApiOption(*command, options->args.midiApi);
    command->add_option("--bank", options->args.bank,
                        "A bank file to open in the bank pane (a new bank when it does not exist)")
        ->type_name("FILE.syx");
    command->footer(
        "Keys: Ctrl+F or / search; Down or Enter to the list; Ctrl+B or Insert put the picked\n"
        "voices in the bank; F6 next pane; in the bank Alt+Up/Alt+Down move, F2 rename,\n"
        "Delete clear; Ctrl+Z undo; Ctrl+S save.");
    command->callback([&ctx, options] {
        // Converted before the build check, so the channel text is read in either build.
        options->args.channel = channelFromOption(options->channel);
#ifdef VOXTRAIL_HAVE_GUI
        // The number runLibrary returns becomes the exit code as it is, so its values must be
        // those of ExitCode.
        ctx.exit = static_cast<ExitCode>(runLibrary(options->args));
#else
        // The command and its options are registered in this build too, so it parses and shows
        // help as usual and refuses only when run.
        printError("built without the window; see voxtrail --help");
        ctx.exit = ExitCode::Usage;
#endif
    });
}

}  // namespace voxtrail::app
