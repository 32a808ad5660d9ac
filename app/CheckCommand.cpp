// voxtrail check FILE...: what each file holds, then whether each DX7 block in it is sound
// and which voice values lie outside the DX7's ranges; one line each, starting with the path.
#include "CommandOutput.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "VoiceSource.h"

#include <cstdio>
#include <memory>

namespace voxtrail::app {
namespace {

// Checks files one after another and prints the results as text or as one JSON document.
// addCheckCommand defines the arguments and a callback that CLI11 runs after parsing; for each
// path it opens the source, has checkVoiceSource judge it, and passes the result to writeCheck for
// JSON or to findingLine for text. A file that cannot be opened or is not sound, or a failed
// write, sets ctx.exit to Failure, and the loop still goes on to the next path.
std::string findingLine(const std::string& shownPath, const FileFinding& f) {
    return shownPath + ": " + f.where +
           describeFinding(f.finding, displayNameOut(f.finding.voiceName)) + "\n";
}

}  // namespace

void addCheckCommand(CLI::App& app, CommandContext& ctx) {
    // The arguments live in shared pointers copied into the callback, because parsing fills them
    // after this function has returned. ctx is captured by reference and must outlive app.
    auto paths = std::make_shared<std::vector<std::string>>();
    CLI::App* cmd = app.add_subcommand(
        "check", "Say what each file holds, and check each DX7 bank or voice in it");
    cmd->add_option("FILE", *paths, "Files of DX7 voices (.syx, .mid, ...)")->required();
    auto asJson = std::make_shared<bool>(false);
    cmd->add_flag("--json", *asJson,
                  "Print one JSON document: {\"files\": [{\"file\", \"holds\", \"sound\", "
                  "\"findings\"}, ...]}");
    cmd->callback([paths, asJson, &ctx] {
        std::string document;
        JsonWriter json(document);
        if (*asJson) json.beginObject().key("files").beginArray(JsonWriter::Layout::Lines);
        std::vector<ScanProblem> errors;
        for (const std::string& path : *paths) {
            const VoiceSource source = openVoiceSource(path);
            if (!source) {
                // Whatever stdio still holds leaves first, so the message follows the results of
                // earlier files.
                std::fflush(stdout);
                reportOpenFailure(kCannotOpenInput, path, readFailureText(source.file));
                ctx.exit = ExitCode::Failure;
                // Kept for the JSON errors; the file gets no entry in the files array.
                errors.push_back(unreadableFile(path, source.file));
                continue;
            }
            const std::string shown = displayNameOut(path);
            const FileCheck check = checkVoiceSource(source);
            if (*asJson) {
                writeCheck(json, path, source.recognised.description, check);
                if (!check.sound()) ctx.exit = ExitCode::Failure;
                continue;
            }
            std::string out = shown + ": " + displayNameOut(source.recognised.description) + "\n";
            for (const FileFinding& f : check.findings) out += findingLine(shown, f);
            if (check.sound()) {
                out += shown + ": sound\n";
            } else {
                ctx.exit = ExitCode::Failure;
            }
            // Straight through, so that a failure keeps its own reason.
            if (!writeStandardOutput(out)) ctx.exit = ExitCode::Failure;
        }
        // The document goes out in one write, only once it is complete.
        if (*asJson) {
            json.endArray();
            writeErrors(json, errors);
            json.endObject();
            if (!writeStandardOutput(document)) ctx.exit = ExitCode::Failure;
        }
    });
}

}  // namespace voxtrail::app
