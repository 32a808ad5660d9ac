// voxtrail duplicates PATH...: groups of voices that sound the same whatever their names,
// files, headers or checksums, as fdupes prints groups of files: one "PATH:N  NAME" line
// a voice, a blank line after each group. A summary goes to standard error.
#include "ArchiveOutput.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "DistinctVoices.h"
#include "NaturalOrder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>

namespace voxtrail::app {
namespace {

// One voice met: kept small, 200,000 of them stay in a few megabytes.
struct Met {
    std::uint32_t file;
    std::uint32_t sound;
    std::int32_t number;
    std::array<char, kNameLength> name;
};

std::string_view nameOf(const Met& m) {
    return {m.name.data(), m.name.size()};
}

// The name two voices share: up to the first zero byte, trailing blanks aside, letters in
// either case.
std::string nameKey(const Met& m) {
    std::string_view name = shownNameBytes(nameOf(m));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    std::string key(name);
    for (char& c : key) c = foldAscii(c);
    return key;
}

// Groups of voices (indices into met) in the order of their first voice.
using Groups = std::vector<std::vector<std::uint32_t>>;

Groups soundGroups(const std::vector<Met>& met, std::size_t sounds) {
    std::vector<std::uint32_t> size(sounds, 0);
    for (const Met& m : met) ++size[m.sound];
    std::vector<std::uint32_t> groupOf(sounds, UINT32_MAX);
    Groups groups;
    for (std::uint32_t i = 0; i < met.size(); ++i) {
        const std::uint32_t s = met[i].sound;
        if (size[s] < 2) continue;
        if (groupOf[s] == UINT32_MAX) {
            groupOf[s] = static_cast<std::uint32_t>(groups.size());
            groups.emplace_back().reserve(size[s]);
        }
        groups[groupOf[s]].push_back(i);
    }
    return groups;
}

// Names shared by voices of different sounds: the first voice of each sound with the name.
Groups nameGroups(const std::vector<Met>& met) {
    std::map<std::string, std::uint32_t> groupOfName;
    Groups all;
    for (std::uint32_t i = 0; i < met.size(); ++i) {
        auto [at, inserted] =
            groupOfName.try_emplace(nameKey(met[i]), static_cast<std::uint32_t>(all.size()));
        if (inserted) all.emplace_back();
        std::vector<std::uint32_t>& group = all[at->second];
        const bool soundSeen = std::any_of(group.begin(), group.end(), [&](std::uint32_t k) {
            return met[k].sound == met[i].sound;
        });
        if (!soundSeen) group.push_back(i);
    }
    Groups shared;
    for (auto& group : all)
        if (group.size() > 1) shared.push_back(std::move(group));
    return shared;
}

}  // namespace

void addDuplicatesCommand(CLI::App& app, CommandContext& ctx) {
    struct Options {
        std::vector<std::string> paths;
        bool names = false;
        bool json = false;
    };
    auto opt = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand(
        "duplicates",
        "List groups of voices that sound the same, whatever their names, files or headers");
    cmd->add_option("PATH", opt->paths, "Files and folders (read recursively)")->required();
    cmd->add_flag("--names", opt->names,
                  "Also list voices that share a name but not their sound (one of each sound)");
    cmd->add_flag(
        "--json", opt->json,
        "Print one JSON document: {\"groups\": [[{\"file\", \"voice\", \"name\"}, ...], ...]}");
    cmd->callback([opt, &ctx] {
        ArchiveRun run;
        std::vector<std::string> files;
        std::vector<Met> met;
        // Sounds are told apart on the reading threads; numbered densely once all are in.
        SharedSounds sounds;
        const ScanTotals totals = run.scan(opt->paths, &sounds, [&](ScannedFile&& file) {
            if (file.voices.empty()) return;
            const auto fileIndex = static_cast<std::uint32_t>(files.size());
            files.push_back(std::move(file.path));
            for (std::size_t k = 0; k < file.voices.size(); ++k) {
                const FileVoice& v = file.voices[k];
                Met m{fileIndex, file.soundIds[k], v.number, {}};
                const std::string_view name = voiceName(v.voice);
                std::copy(name.begin(), name.end(), m.name.begin());
                met.push_back(m);
            }
        });

        sounds.finish();
        const std::size_t distinct = sounds.count();
        for (Met& m : met) m.sound = sounds.dense(m.sound);
        const Groups groups = soundGroups(met, distinct);
        const Groups byName = opt->names ? nameGroups(met) : Groups{};
        std::vector<std::string> shownPaths(files.size());
        auto shownPath = [&](std::uint32_t f) -> const std::string& {
            if (shownPaths[f].empty()) shownPaths[f] = displayNameOut(files[f]);
            return shownPaths[f];
        };
        auto appendText = [&](const Groups& list) {
            for (const auto& group : list) {
                for (std::uint32_t i : group)
                    appendVoiceLine(run.out, shownPath(met[i].file), met[i].number, nameOf(met[i]));
                run.out += '\n';
                run.flushIfLarge();
            }
        };
        auto appendJson = [&](const char* key, const Groups& list) {
            run.out += '"';
            run.out += key;
            run.out += "\": [";
            for (std::size_t g = 0; g < list.size(); ++g) {
                run.out += g == 0 ? "\n  [" : ",\n  [";
                for (std::size_t k = 0; k < list[g].size(); ++k) {
                    const Met& m = met[list[g][k]];
                    run.out += k == 0 ? "\n    " : ",\n    ";
                    appendJsonVoice(run.out, files[m.file], m.number, nameOf(m));
                }
                run.out += "\n  ]";
                run.flushIfLarge();
            }
            run.out += list.empty() ? "],\n" : "\n],\n";
        };

        const std::size_t duplicates = met.size() - distinct;
        if (opt->json) {
            run.out += "{\"voices\": " + std::to_string(met.size()) +
                       ", \"files\": " + std::to_string(totals.files) +
                       ", \"distinct\": " + std::to_string(distinct) +
                       ", \"duplicates\": " + std::to_string(duplicates) + ",\n";
            appendJson("groups", groups);
            if (opt->names) appendJson("names", byName);
            appendJsonErrors(run.out, run.errors);
            run.out += "}\n";
        } else {
            appendText(groups);
            appendText(byName);
        }
        const bool written = run.finish();
        std::string summary = std::to_string(met.size()) + " voices, " +
                              std::to_string(totals.files) + " files, " + std::to_string(distinct) +
                              " distinct voices, " + std::to_string(duplicates) + " duplicates";
        if (opt->names)
            summary += ", " + std::to_string(byName.size()) + " names with different voices";
        run.tell(summary);
        ctx.exit = totals.errors == 0 && written ? ExitCode::Ok : ExitCode::Failure;
    });
}

}  // namespace voxtrail::app
