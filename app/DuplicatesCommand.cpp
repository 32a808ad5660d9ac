// voxtrail duplicates PATH...: groups of voices that sound the same whatever their names,
// files, headers or checksums, as fdupes prints groups of files: one "PATH:N  NAME" line
// a voice, a blank line after each group. A summary goes to standard error.
#include "ArchiveOutput.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "Duplicates.h"
#include "NearGroups.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace voxtrail::app {

// Scans the given paths into a DuplicateFinder, then asks it for groups and prints them as text or
// as one JSON document. Groups hold voice indexes, which the finder resolves to a file, number and
// name, so the scan must be complete before anything is counted or grouped. With --near the near
// groups take the place of the exact ones, while --names adds a separate list to either. Both
// output forms go through the run's buffer, which may be flushed between groups, and the summary
// is told last.
void addDuplicatesCommand(CLI::App& app, CommandContext& ctx) {
    struct Options {
        std::vector<std::string> paths;
        bool followLinks = false;
        bool names = false;
        bool json = false;
        // Zero means --near was not given; the accepted range starts at 1, so no given value can
        // be mistaken for it.
        int near = 0;
    };
    // The callback holds its own share, since it runs after this function has returned.
    auto opt = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand(
        "duplicates",
        "List groups of voices that sound the same, whatever their names, files or headers");
    addTreeArguments(*cmd, "PATH", "Files and folders", opt->paths, opt->followLinks);
    cmd->add_flag("--names", opt->names,
                  "Also list voices that share a name but not their sound (one of each sound)");
    cmd->add_option("--near", opt->near,
                    "Also group near copies: voices that differ in at most K of the 145 voice "
                    "parameters (names aside) from another voice of the group, 1 to 8; each "
                    "line says how many it differs in from the group's first")
        ->type_name("K")
        ->transform(decimalNumber("--near", 1, kMostNearChanges));
    cmd->add_flag(
        "--json", opt->json,
        "Print one JSON document: {\"voices\", \"files\", \"distinct\", \"duplicates\", "
        "\"near\" (with --near), \"groups\": [[{\"file\", \"voice\", \"name\", \"changes\" "
        "(with --near)}, ...], ...], \"names\" (with --names), \"errors\"}");
    cmd->callback([opt, &ctx] {
        ArchiveRun run;
        run.followLinks = opt->followLinks;
        // The files with voices are kept with their paths as JSON gives them, or as the
        // lines show them (terminal-safe), made during the scan rather than after it.
        DuplicateFinder finder;
        const ScanTotals totals = run.scan(opt->paths, true, [&](ScannedFile&& file) {
            // Keeps files without voices out of the finder, so they take no place in its list of
            // paths.
            if (file.voices.empty()) return;
            finder.add(file, opt->json ? file.path : displayNameOut(file.path));
        });

        const std::vector<std::string>& files = finder.files();
        const std::size_t voices = finder.voiceCount();
        // Counts by sound alone, so this figure and the duplicates derived from it do not change
        // with --near.
        const std::size_t distinct = finder.distinctCount();
        const bool near = opt->near > 0;
        // Only one of the two groupings is computed; the other stays empty, and the code below
        // picks by the same near flag.
        const VoiceGroups copies = near ? VoiceGroups{} : finder.copies();
        const VoiceGroups nearby = near ? finder.nearCopies(opt->near) : VoiceGroups{};
        const VoiceGroups byName = opt->names ? finder.sharedNames() : VoiceGroups{};
        auto appendLine = [&](std::uint32_t i) {
            // The index is the finder's own, and m.file in turn indexes the files list.
            const MetVoice& m = finder.voice(i);
            appendVoiceLine(run.out, files[m.file], m.number, m.nameView());
        };
        // A near group's line says how far its voice is from the group's first: nothing on
        // the first line, "(same sound)" for a copy of it, "(3 changes)" otherwise.
        auto appendNearGroup = [&](std::span<const std::uint32_t> members) {
            for (std::uint32_t i : members) {
                appendLine(i);
                if (i == members.front()) continue;
                // Measured from the first voice, while membership needs closeness to just one
                // voice of the group. The figure can therefore exceed K: with --near 2, if B is 2
                // changes from A and C is 2 from B, C may be listed with 4 changes.
                const int changes = finder.changesBetween(members.front(), i);
                // Takes off the newline that ended the voice line so the note joins it. The line
                // must still be in run.out, which is why the buffer is flushed only after the
                // whole group.
                run.out.pop_back();
                run.out += changes == 0   ? "  (same sound)\n"
                           : changes == 1 ? "  (1 change)\n"
                                          : "  (" + std::to_string(changes) + " changes)\n";
            }
            run.out += '\n';
            run.flushIfLarge();
        };
        auto appendGroup = [&](std::string& out, std::span<const std::uint32_t> members) {
            for (std::uint32_t i : members) {
                const MetVoice& m = finder.voice(i);
                appendVoiceLine(out, files[m.file], m.number, m.nameView());
            }
            out += '\n';
        };
        // The default bounds cover all groups, with SIZE_MAX cut down to the real size; an empty
        // set prints nothing.
        auto appendText = [&](const VoiceGroups& groups, std::size_t from = 0,
                              std::size_t to = SIZE_MAX) {
            for (std::size_t g = from; g < std::min(to, groups.size()); ++g) {
                appendGroup(run.out, groups[g]);
                run.flushIfLarge();
            }
        };
        JsonWriter json(run.out);
        // Writes one key holding an array of groups, each an array of voice objects. The enclosing
        // object must already be open.
        auto writeJson = [&](const char* key, const VoiceGroups& groups, bool withChanges = false) {
            json.key(key).beginArray(JsonWriter::Layout::Lines);
            for (std::size_t g = 0; g < groups.size(); ++g) {
                json.beginArray(JsonWriter::Layout::Lines);
                for (std::uint32_t i : groups[g]) {
                    const MetVoice& m = finder.voice(i);
                    json.beginObject();
                    writeVoiceMembers(json, files[m.file], m.number, m.nameView());
                    // Written for the first voice as well, compared with itself, so each object of
                    // a near group has the key; the text form leaves the first line bare.
                    if (withChanges) json.key("changes").number(finder.changesBetween(groups[g].front(), i));
                    json.endObject();
                }
                json.endArray();
                // Flushes with the outer array still open, so a long list need not sit whole in
                // the buffer.
                run.flushIfLarge();
            }
            json.endArray();
        };

        // The voices beyond the first of each sound. Ten voices with one sound met three times and
        // another twice have 7 distinct sounds, hence 3 duplicates, not 5.
        const std::size_t duplicates = voices - distinct;
        if (opt->json) {
            json.beginObject();
            json.key("voices").number(static_cast<long long>(voices));
            json.key("files").number(static_cast<long long>(totals.files));
            json.key("distinct").number(static_cast<long long>(distinct));
            json.key("duplicates").number(static_cast<long long>(duplicates));
            if (near) json.key("near").number(opt->near);
            if (near)
                writeJson("groups", nearby, true);
            else
                writeJson("groups", copies);
            if (opt->names) writeJson("names", byName);
            // Comes after the groups but inside the document, so a reader of the JSON sees the
            // scan's errors without parsing standard error.
            writeErrors(json, run.errors);
            json.endObject();
        } else {
            if (near) {
                for (std::size_t g = 0; g < nearby.size(); ++g) appendNearGroup(nearby[g]);
            } else {
                appendText(copies);
            }
            // Voices that share only a name are no copies: apart, under their own heading.
            if (byName.size() > 0) run.out += "Same name, different sounds (one voice of each sound):\n\n";
            // Without --names this set is empty, so neither the heading nor any group appears.
            appendText(byName);
        }
        // Finishes the output before the summary is told, and keeps the outcome because a failed
        // write must also fail the command.
        const bool written = run.finish();
        // The words passed in bring their own spaces and commas, giving for example "5 voices, 2
        // files, 4 distinct voices, 1 duplicate".
        const auto count = [](std::size_t n, const char* one, const char* many) {
            return std::to_string(n) + (n == 1 ? one : many);
        };
        std::string summary = count(voices, " voice, ", " voices, ") +
                              count(totals.files, " file, ", " files, ") +
                              count(distinct, " distinct voice, ", " distinct voices, ") +
                              count(duplicates, " duplicate", " duplicates");
        if (near)
            summary += ", " + count(nearby.size(), " group", " groups") + " within " +
                       count(static_cast<std::size_t>(opt->near), " change", " changes");
        if (opt->names)
            summary += ", " + count(byName.size(), " name", " names") + " with different voices";
        // The closing note explains the groups' first lines, so it is added only when groups were
        // listed; the two cases exclude each other.
        if (near && nearby.size() > 0)
            summary += " (changes counted from each group's first voice)";
        else if (!near && copies.size() > 0)
            summary += " (each group's first line is the copy convert --unique keeps)";
        run.tell(summary);
        // Finding duplicates does not affect the status, unlike differences in diff: only scan
        // errors or a failed write give Failure.
        ctx.exit = totals.errors == 0 && written ? ExitCode::Ok : ExitCode::Failure;
    });
}

}  // namespace voxtrail::app
