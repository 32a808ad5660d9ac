// voxtrail: with no arguments the window opens; with a subcommand it works headless
// and never creates a GUI application object.
#include "CommandSupport.h"
#include "Commands.h"
#include "VoiceFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <sstream>
#include <string>

#ifdef VOXTRAIL_HAVE_GUI
#include "WindowLoader.h"
#endif

namespace voxtrail::app {
namespace {

// A closed standard stream would let the next file opened take its number (a bank opened
// as descriptor 1 would receive the output). Each closed one gets /dev/null instead;
// standard output read-only, so that writing to it still fails as it should.
void keepStandardStreamsOpen() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
        if (opened != fd && opened >= 0) ::close(opened);
    }
}

void addHelpCommand(CLI::App& app, CommandContext& ctx) {
    auto topic = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand("help", "Show this help, or a command's help");
    command->add_option("COMMAND", *topic, "The command to show the help of");
    command->callback([&app, &ctx, topic] {
        // App::help() would show the help of the command being run: this one.
        std::string text =
            app.get_formatter()->make_help(&app, "voxtrail", CLI::AppFormatMode::Normal);
        if (!topic->empty()) {
            const CLI::App* subject = nullptr;
            for (const CLI::App* sub : app.get_subcommands({}))
                if (sub->get_name() == *topic) subject = sub;
            if (subject == nullptr) {
                printError("unknown command '" + *topic + "'; see voxtrail --help");
                ctx.exit = ExitCode::Usage;
                return;
            }
            text = subject->help("voxtrail");
        }
        if (!writeStandardOutput(text)) ctx.exit = ExitCode::Failure;
    });
}

ExitCode run(int argc, char** argv) {
    if (argc <= 1) {
#ifdef VOXTRAIL_HAVE_GUI
        return static_cast<ExitCode>(runWindow(argc, argv));
#else
        printError("built without the window; see voxtrail --help");
        return ExitCode::Usage;
#endif
    }

    CLI::App app{
        "Voxtrail: send DX7 voices and banks to a synthesizer, check banks, and back up the\n"
        "synthesizer's voices.\n"
        "Run without arguments to open the window.",
        "voxtrail"};
    // Error texts quote what was typed: shown terminal-safe, as every message is.
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        std::string what = e.what();
        // CLI11's words for an option given too often, in the program's.
        if (const auto at = what.find(": At Most 1 required but received "); at != std::string::npos)
            what = what.substr(0, at) + " is given more than once; give it once";
        return "voxtrail: " + displayName(what) + "\nRun with --help for more information.\n";
    });
    app.footer(
        "Examples:\n"
        "  $ voxtrail names bank.syx                  the voices of a file, numbered\n"
        "  $ voxtrail send bank.syx 4 --as voice --port 0\n"
        "  $ voxtrail receive --port 0 -o backup.syx  back up the synthesizer\n"
        "  $ voxtrail find cello ~/dx7                every voice named like cello\n"
        "  $ voxtrail help send                         one command's options\n"
        "\n"
        "Exit status: 0 success; 1 a file could not be read or written, or not every message\n"
        "was accepted (find: nothing matched; diff: the voices differ; check: not sound);\n"
        "2 bad usage (find, diff: also trouble); 130 interrupted (143 SIGTERM, 129 SIGHUP).");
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
    addVersionCommand(app, ctx);
    addConvertCommand(app, ctx);
    addShowCommand(app, ctx);
    addDiffCommand(app, ctx);
    addFindCommand(app, ctx);
    addDuplicatesCommand(app, ctx);
    addSimilarCommand(app, ctx);
    addLibraryCommand(app, ctx);
    addHelpCommand(app, ctx);
    addDocsCommand(app, ctx);
    addJackLookCommand(app, ctx);

    // The program's options come only after a command, so the first argument that is no
    // option must name one; CLI11 would only say that a command is required.
    if (const std::string first = argv[1];
        first.size() > 1 && first[0] == '-' && first != "-h" && first != "--help" &&
        first != "--version") {
        printError("unknown option '" + first + "'; see voxtrail --help");
        return ExitCode::Usage;
    }
    if (const std::string first = argv[1]; !first.empty() && first[0] != '-') {
        bool known = false;
        for (const CLI::App* sub : app.get_subcommands({}))
            known = known || sub->get_name() == first;
        if (!known) {
            printError("unknown command '" + first + "'; see voxtrail --help");
            return ExitCode::Usage;
        }
    }

    // A file named on the command line that is a FIFO or a pipe is read as cat reads it:
    // waiting for its writer, to its end. The window never waits on one.
    setDefaultStreamWait(StreamWait::ForWriter);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Through writeStandardOutput, so that help that does not arrive is a failure too.
        std::ostringstream out, err;
        const int rc = app.exit(e, out, err);
        std::fputs(err.str().c_str(), stderr);
        if (!writeStandardOutput(out.str())) return ExitCode::Failure;
        // CLI11 gives 0 for --help/--version; every other parse error is a usage error.
        return rc == 0 ? ExitCode::Ok : ExitCode::Usage;
    }
    return ctx.exit;
}

}  // namespace
}  // namespace voxtrail::app

int main(int argc, char** argv) {
    using namespace voxtrail::app;
    keepStandardStreamsOpen();
    ExitCode exit = ExitCode::Failure;
    try {
        exit = run(argc, argv);
    } catch (const std::exception& e) {
        printError(std::string("unexpected error: ") + e.what());
    } catch (...) {
        printError("unexpected error");
    }
    // Output that did not arrive is a failure, whatever the command thought.
    if (!finishStandardOutput() && exit == ExitCode::Ok) exit = ExitCode::Failure;
    return static_cast<int>(exit);
}
