// voxtrail diff BANK N BANK2 M: the values in which two voices differ, one a line, then how
// many and how far apart; voxtrail diff BANK BANK2: two files slot by slot. Exit status as
// diff's: 0 the same, 1 different, 2 trouble.
#include "CommandOutput.h"
#include "BankDiff.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "VoiceDiff.h"
#include "VoiceDistance.h"

#include <memory>

namespace voxtrail::app {
namespace {

// Compares either two single voices or two whole files, chosen in the command's callback by which
// arguments were given. Both paths load their inputs, build the complete output in one string,
// write it once and turn the result into an exit status. The text and JSON forms come from the
// same comparison results, and the helpers here render the pieces both paths share. A failed load
// or write ends in Trouble, whatever the comparison found.
void writeLines(JsonWriter& json, const std::vector<std::string>& lines) {
    json.key("lines").beginArray();
    // Name bytes in them, as names show them in JSON.
    for (const std::string& line : lines) json.nameBytes(line);
    json.endArray();
}

// Adds two members to an object the caller has already opened. The distance goes through
// distanceNumber, as in the text line of a changed slot, so both forms show the same figure.
void writeDistance(JsonWriter& json, const VoiceDistance& d) {
    json.key("changes").number(d.changes);
    json.key("distance").spelledNumber(distanceNumber(d.distance()));
}

// For text output only; the JSON branches hand the plain voiceName to nameBytes instead.
std::string quotedName(const PackedVoice& voice) {
    return "\"" + displayNameOut(voiceName(voice)) + "\"";
}

std::string changesText(int changes) {
    return std::to_string(changes) + (changes == 1 ? " change" : " changes");
}

// Two voices: diff's lines, then "changes 3, distance 1.02" when they differ at all.
ExitCode diffVoices(const PackedVoice& a, const PackedVoice& b, bool json) {
    // These lines alone decide the exit status and whether the distance line is printed; the
    // distance itself is only reported.
    const std::vector<std::string> lines = voiceDifferences(a, b);
    const VoiceDistance d = voiceDistance(a, b);
    std::string out;
    if (json) {
        JsonWriter writer(out);
        writer.beginObject();
        writeDistance(writer, d);
        writeLines(writer, lines);
        writer.endObject();
    } else {
        for (const std::string& line : lines) out += displayNameOut(line) + "\n";
        if (!lines.empty()) out += distanceText(d) + "\n";
    }
    // Tested before the comparison result, so a failed write gives 2 even when the voices are the
    // same.
    if (!writeStandardOutput(out)) return ExitCode::Trouble;
    return lines.empty() ? ExitCode::Ok : ExitCode::Different;
}

// Two files slot by slot: a line for each slot that is not the same.
ExitCode diffBanks(const std::string& firstPath, const std::string& secondPath, bool json) {
    // The sources stay in these locals for the whole function because a and b below refer into
    // them. No warning is given until both files have loaded.
    const std::optional<VoiceSource> first = loadVoiceSource(firstPath);
    if (!first) return ExitCode::Trouble;
    const std::optional<VoiceSource> second = loadVoiceSource(secondPath);
    if (!second) return ExitCode::Trouble;
    warnAboutVoices(firstPath, *first);
    warnAboutVoices(secondPath, *second);
    const std::vector<PackedVoice>& a = first->reading.voices;
    const std::vector<PackedVoice>& b = second->reading.voices;

    using Status = SlotDifference::Status;
    const std::vector<SlotDifference> slots = compareBanks(a, b);
    bool same = true;
    std::string out;
    // Writes into the same string the text branch fills; a run uses one or the other, never both.
    JsonWriter writer(out);
    if (json) writer.beginObject().key("slots").beginArray(JsonWriter::Layout::Lines);
    for (const SlotDifference& s : slots) {
        // Slots count from 1 and the vectors from 0, so slot 5 reads a[4] and b[4].
        const auto k = static_cast<std::size_t>(s.slot - 1);
        // Once false it stays false: a single renamed or moved slot is enough for exit status 1.
        same = same && s.status == Status::Same;
        // The name shown is the second file's, except for a removed slot, where b must not be read
        // at k.
        const PackedVoice& shown = s.status == Status::Removed ? a[k] : b[k];
        if (json) {
            writer.beginObject();
            writer.key("slot").number(s.slot);
            writer.key("status").text(statusWord(s.status));
            writer.key("name").nameBytes(voiceName(shown));
            // Only these statuses carry extra members, and a[k] is read only where the slot is
            // renamed or changed.
            if (s.status == Status::Renamed) {
                writer.key("old_name").nameBytes(voiceName(a[k]));
            } else if (s.status == Status::Moved) {
                writer.key("from").number(s.from);
            } else if (s.status == Status::Changed) {
                writeDistance(writer, s.distance);
                writeLines(writer, voiceDifferences(a[k], b[k]));
            }
            writer.endObject();
            continue;
        }
        const std::string slot = std::to_string(s.slot) + "  ";
        switch (s.status) {
            // Equal slots print nothing here, though the JSON branch lists them too: two equal
            // files give empty text but a full slots array.
            case Status::Same:
                break;
            case Status::Renamed:
                out += slot + "renamed  " + quotedName(a[k]) + " -> " + quotedName(b[k]) + "\n";
                break;
            case Status::Moved:
                out += slot + "moved from " + std::to_string(s.from) + "\n";
                break;
            case Status::Added:
            case Status::Removed:
                out += slot + std::string(statusWord(s.status)) + "  " + quotedName(shown) + "\n";
                break;
            case Status::Changed:
                out += slot + "changed (" + changesText(s.distance.changes) + ", distance " +
                       distanceNumber(s.distance.distance()) + ")\n";
                // Indented under the slot's own line, so the details of one slot stay apart from
                // the next slot.
                for (const std::string& line : voiceDifferences(a[k], b[k]))
                    out += "    " + displayNameOut(line) + "\n";
                break;
        }
    }
    if (json) writer.endArray().endObject();
    if (!writeStandardOutput(out)) return ExitCode::Trouble;
    return same ? ExitCode::Ok : ExitCode::Different;
}

}  // namespace

void addDiffCommand(CLI::App& app, CommandContext& ctx) {
    struct Args {
        // The second argument is kept as text because it may be a voice number or a path; the
        // callback decides which.
        std::string first, numberOrSecond, second;
        int secondNumber = 0;
        bool json = false;
    };
    // Shared with the callback, which runs during parsing, after this function has returned.
    auto args = std::make_shared<Args>();
    CLI::App* cmd = app.add_subcommand(
        "diff",
        "List the values in which two voices differ, or compare two files slot by slot (exit 0 "
        "same, 1 different, 2 trouble)");
    cmd->add_option("BANK", args->first, "File of DX7 voices (.syx, .mid, ...)")->required();
    // Not marked required, nor are the two after it: the parser alone cannot tell the two forms
    // apart, so the callback checks the combination.
    cmd->add_option("N", args->numberOrSecond,
                    "Voice number, 1 to 32 in a bank (see names); or, as the last argument, the "
                    "other file: the two are compared slot by slot");
    cmd->add_option("BANK2", args->second, "The other file of DX7 voices");
    cmd->add_option("M", args->secondNumber, "Voice number in it, as names numbers them")
        ->transform(voiceNumber("M"));
    cmd->add_flag("--json", args->json,
                  "Print one JSON document: two voices {\"changes\", \"distance\", \"lines\"}; two "
                  "files {\"slots\": [{\"slot\", \"status\", \"name\", \"old_name\" (renamed), "
                  "\"from\" (moved), \"changes\", \"distance\", \"lines\" (changed)}, ...]}");
    cmd->callback([args, cmd, &ctx] {
        const bool numbers = cmd->count("BANK2") > 0;
        // BANK2 and M must come together or not at all. "A 3 B" has BANK2 without M and is
        // refused; "A" alone passes the first test but is caught by the empty second argument.
        if (numbers != (cmd->count("M") > 0) || args->numberOrSecond.empty())
            throw CLI::ConversionError(
                "diff takes two voices (BANK N BANK2 M) or two files (BANK BANK2)");
        if (!numbers) {
            ctx.exit = diffBanks(args->first, args->numberOrSecond, args->json);
            return;
        }
        // Only now is the second argument known to be a voice number, so its conversion waits
        // until here, while M was converted during parsing.
        const int n = voiceNumberArgument(args->numberOrSecond, "N");
        const auto a = loadVoice(args->first, n);
        // The second voice is not loaded when the first failed.
        const auto b = a ? loadVoice(args->second, args->secondNumber, "M") : std::nullopt;
        if (!a || !b) {
            ctx.exit = ExitCode::Trouble;
            return;
        }
        ctx.exit = diffVoices(*a, *b, args->json);
    });
}

}  // namespace voxtrail::app
