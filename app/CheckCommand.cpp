// voxtrail check FILE...: what each file holds, then whether each DX7 block in it is sound
// and which voice values lie outside the DX7's ranges; one line each, starting with the path.
#include "ArchiveOutput.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "VoiceSource.h"

#include <cstdio>
#include <memory>

namespace voxtrail::app {
namespace {

std::string findingLine(const std::string& shownPath, const FileFinding& f) {
    return shownPath + ": " + f.where +
           describeFinding(f.finding, displayName(f.finding.voiceName)) + "\n";
}

}  // namespace

void addCheckCommand(CLI::App& app, CommandContext& ctx) {
    auto paths = std::make_shared<std::vector<std::string>>();
    CLI::App* cmd = app.add_subcommand(
        "check", "Say what each file holds, and check each DX7 bank or voice in it");
    cmd->add_option("FILE", *paths, "Files of DX7 voices (.syx, .mid, ...)")->required();
    auto json = std::make_shared<bool>(false);
    cmd->add_flag("--json", *json,
                  "Print one JSON document: {\"files\": [{\"file\", \"holds\", \"sound\", "
                  "\"findings\"}, ...]}");
    cmd->callback([paths, json, &ctx] {
        std::string document;
        std::vector<ScanProblem> errors;
        for (const std::string& path : *paths) {
            const VoiceSource source = openVoiceSource(path);
            if (!source) {
                std::fflush(stdout);
                reportOpenFailure(kCannotOpenInput, path, source.file.error);
                ctx.exit = ExitCode::Failure;
                errors.push_back({ScanProblem::Kind::Unreadable, path, source.file.error});
                continue;
            }
            const std::string shown = displayName(path);
            const FileCheck check = checkVoiceSource(source);
            if (*json) {
                appendJsonCheck(document, path, source.recognised.description, check);
                if (!check.sound()) ctx.exit = ExitCode::Failure;
                continue;
            }
            std::string out = shown + ": " + displayName(source.recognised.description) + "\n";
            for (const FileFinding& f : check.findings) out += findingLine(shown, f);
            if (check.sound()) {
                out += shown + ": sound\n";
            } else {
                ctx.exit = ExitCode::Failure;
            }
            std::fwrite(out.data(), 1, out.size(), stdout);
        }
        if (*json) {
            document = "{\"files\": [" + document + (document.empty() ? "],\n" : "\n],\n");
            appendJsonErrors(document, errors);
            document += "}\n";
            if (!writeStandardOutput(document)) ctx.exit = ExitCode::Failure;
        }
    });
}

}  // namespace voxtrail::app
