// voxtrail find PATTERN PATH...: every voice whose name matches, in every file under the
// paths, one "PATH:N  NAME" line each, as grep prints; --json gives one document.
#include "ArchiveOutput.h"
#include "CommandSupport.h"
#include "Commands.h"

#include <memory>

namespace voxtrail::app {

void addFindCommand(CLI::App& app, CommandContext& ctx) {
    struct Options {
        std::string pattern;
        std::vector<std::string> paths;
        bool followLinks = false;
        bool json = false;
    };
    auto opt = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand(
        "find", "List the voices whose names match PATTERN in the files under each PATH");
    cmd->add_option("PATTERN", opt->pattern,
                    "Part of a voice name, or a name with * and ? as in the file filter; "
                    "letters match in either case")
        ->required();
    addTreeArguments(*cmd, "PATH", "Files and folders", opt->paths, opt->followLinks);
    cmd->add_flag("--json", opt->json,
                  "Print one JSON document: {\"matches\": [{\"file\", \"voice\", \"name\"}, "
                  "...], \"errors\": [{\"file\", \"reason\"}, ...]}");
    cmd->callback([opt, &ctx] {
        ArchiveRun run;
        run.followLinks = opt->followLinks;
        std::size_t matches = 0;
        JsonWriter json(run.out);
        if (opt->json) json.beginObject().key("matches").beginArray(JsonWriter::Layout::Lines);
        const ScanTotals totals = run.scan(opt->paths, false, [&](ScannedFile&& file) {
            std::string shown;
            for (const FileVoice& v : file.voices) {
                const std::string_view name = voiceName(v.voice);
                if (!voiceNameMatches(name, opt->pattern)) continue;
                if (opt->json) {
                    writeVoice(json, file.path, v.number, name);
                } else {
                    if (shown.empty()) shown = displayNameOut(file.path);
                    appendVoiceLine(run.out, shown, v.number, name);
                }
                ++matches;
            }
        });
        if (opt->json) {
            json.endArray();
            writeErrors(json, run.errors);
            json.endObject();
        }
        const bool written = run.finish();
        // As grep: 0 when something matched, 1 when nothing did, 2 on trouble (a path that
        // could not be read, output that could not be written), whatever matched.
        ctx.exit = totals.errors > 0 || !written ? ExitCode::Trouble
                   : matches > 0                 ? ExitCode::Ok
                                                 : ExitCode::Failure;
    });
}

}  // namespace voxtrail::app
