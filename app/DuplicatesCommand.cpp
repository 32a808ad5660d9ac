// voxtrail duplicates PATH...: groups of voices that sound the same whatever their names,
// files, headers or checksums, as fdupes prints groups of files: one "PATH:N  NAME" line
// a voice, a blank line after each group. A summary goes to standard error.
#include "ArchiveOutput.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "DistinctVoices.h"
#include "LargeMemory.h"
#include "NaturalOrder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <span>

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

// Every voice met, in path order: in large pieces, as 200,000 of them grow.
using MetVoices = PieceArray<Met>;

// Groups of voices (indices into met) in the order of their first voice, members in path
// order, all in one list: group g is members[start[g], start[g + 1]).
struct Groups {
    std::vector<std::uint32_t> start{0};
    std::vector<std::uint32_t> members;

    std::size_t size() const { return start.size() - 1; }
    bool empty() const { return size() == 0; }
    std::span<const std::uint32_t> operator[](std::size_t g) const {
        return std::span(members).subspan(start[g], start[g + 1] - start[g]);
    }
    void add(std::span<const std::uint32_t> group) {
        members.insert(members.end(), group.begin(), group.end());
        start.push_back(static_cast<std::uint32_t>(members.size()));
    }
};

Groups soundGroups(const MetVoices& met, std::size_t sounds) {
    // Scratch tables of one number a sound, in large pieces (see LargeMemory.h).
    LargeArray<std::uint32_t> size(sounds);
    for (std::size_t i = 0; i < met.size(); ++i) ++size[met[i].sound];
    // Each sound met more than once gets its group's place in the list at its first voice.
    LargeArray<std::uint32_t> place(sounds);
    for (std::size_t s = 0; s < sounds; ++s) place[s] = UINT32_MAX;
    Groups groups;
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < met.size(); ++i) {
        const std::uint32_t s = met[i].sound;
        if (size[s] < 2 || place[s] != UINT32_MAX) continue;
        place[s] = total;
        total += size[s];
        groups.start.push_back(total);
    }
    groups.members.resize(total);
    for (std::size_t i = 0; i < met.size(); ++i) {
        const std::uint32_t s = met[i].sound;
        if (size[s] >= 2) groups.members[place[s]++] = static_cast<std::uint32_t>(i);
    }
    return groups;
}

// Names shared by voices of different sounds: the first voice of each sound with the name.
Groups nameGroups(const MetVoices& met) {
    std::map<std::string, std::uint32_t> groupOfName;
    std::vector<std::vector<std::uint32_t>> all;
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
    for (const auto& group : all)
        if (group.size() > 1) shared.add(group);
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
        MetVoices met;
        // Sounds are hashed on the reading threads and numbered here, in path order.
        DistinctVoices sounds;
        std::vector<std::uint32_t> ids;
        const ScanTotals totals = run.scan(opt->paths, true, [&](ScannedFile&& file) {
            if (file.voices.empty()) return;
            const auto fileIndex = static_cast<std::uint32_t>(files.size());
            files.push_back(std::move(file.path));
            sounds.addAll(file.voices, file.soundHashes, ids);
            for (std::size_t k = 0; k < file.voices.size(); ++k) {
                const FileVoice& v = file.voices[k];
                Met m{fileIndex, ids[k], v.number, {}};
                const std::string_view name = voiceName(v.voice);
                std::copy(name.begin(), name.end(), m.name.begin());
                met.push_back(m);
            }
        });

        const std::size_t distinct = sounds.count();
        const Groups groups = soundGroups(met, distinct);
        const Groups byName = opt->names ? nameGroups(met) : Groups{};
        std::vector<std::string> shownPaths(files.size());
        auto shownPath = [&](std::uint32_t f) -> const std::string& {
            if (shownPaths[f].empty()) shownPaths[f] = displayNameOut(files[f]);
            return shownPaths[f];
        };
        auto appendText = [&](const Groups& list) {
            for (std::size_t g = 0; g < list.size(); ++g) {
                for (std::uint32_t i : list[g])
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
