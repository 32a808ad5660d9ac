// voxtrail: with no arguments the window opens; with a subcommand it works headless
// and never creates a GUI application object.
#include "Commands.h"

#include <cstdio>

#ifdef VOXTRAIL_HAVE_GUI
#include "WindowLoader.h"
#endif

int main(int argc, char** argv) {
    using namespace voxtrail::app;
    if (argc <= 1) {
#ifdef VOXTRAIL_HAVE_GUI
        return runWindow(argc, argv);
#else
        std::fputs("voxtrail: built without the window; see voxtrail --help\n", stderr);
        return static_cast<int>(ExitCode::Usage);
#endif
    }

    CLI::App app{"Voxtrail: send DX7 voices from 32-voice bank files as parameter changes.\n"
                 "Run without arguments to open the window.",
                 "voxtrail"};
    app.set_version_flag("--version", "voxtrail " VOXTRAIL_VERSION);
    app.require_subcommand(1);

    CommandContext ctx;
    addNamesCommand(app, ctx);
    addMessagesCommand(app, ctx);
    addReportCommand(app, ctx);
    addPortsCommand(app, ctx);
    addSendCommand(app, ctx);
    addCheckCommand(app, ctx);
    addReceiveCommand(app, ctx);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        // CLI11 gives 0 for --help/--version; every other parse error is a usage error.
        return rc == 0 ? 0 : static_cast<int>(ExitCode::Usage);
    }
    return static_cast<int>(ctx.exit);
}
