// voxtrail duplicates PATH...: groups of voices that sound the same whatever their names,
// files, headers or checksums, as fdupes prints groups of files: one "PATH:N  NAME" line
// a voice, a blank line after each group. A summary goes to standard error.
#include "ArchiveOutput.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "DistinctVoices.h"
#include "LargeMemory.h"
#include "NaturalOrder.h"
#include "NearCopies.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <memory>
#include <span>
#include <thread>

namespace voxtrail::app {
namespace {

// One voice met: kept small, 200,000 of them stay in a few megabytes.
struct Met {
    std::uint32_t file;
    std::int32_t number;
    std::array<char, kNameLength> name;
};

std::string_view nameOf(const Met& m) {
    return {m.name.data(), m.name.size()};
}

// The name two voices share: its ten bytes, trailing blanks aside, letters in either case.
std::string nameKey(const Met& m) {
    std::string_view name = nameOf(m);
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
    template <typename F>
    void forEach(F&& onGroup) const {
        for (std::size_t g = 0; g < size(); ++g)
            onGroup(std::span(members).subspan(start[g], start[g + 1] - start[g]));
    }
    void add(std::span<const std::uint32_t> group) {
        members.insert(members.end(), group.begin(), group.end());
        start.push_back(static_cast<std::uint32_t>(members.size()));
    }
};

// The voices of each sound chained in path order as they are met, so that the groups are
// ready when the scan ends. Sounds are numbered in the order first met, in path order:
// in number order, the sounds met more than once are the groups in the order of their
// first voice.
class SoundChains {
public:
    static constexpr std::uint32_t kEnd = UINT32_MAX;

    //! The next voice met (number met.size() - 1) and its sound's number.
    void add(std::uint32_t sound) {
        const auto voice = static_cast<std::uint32_t>(m_next.size());
        m_next.push_back(kEnd);
        if (sound == m_chains.size()) {
            m_chains.push_back({voice, voice, 1});
            return;
        }
        Chain& chain = m_chains[sound];
        m_next[chain.last] = voice;
        chain.last = voice;
        if (++chain.count == 2) ++m_groups;
    }

    std::size_t size() const { return m_groups; }

    //! onGroup(members) for each sound met more than once, members iterable in path order;
    //! of the sounds from `from` up to `to` only, when given.
    template <typename F>
    void forEach(F&& onGroup, std::size_t from = 0, std::size_t to = SIZE_MAX) const {
        to = std::min(to, m_chains.size());
        for (std::size_t s = from; s < to; ++s)
            if (m_chains[s].count >= 2) onGroup(Members{this, m_chains[s].first});
    }

    //! Each voice's sound, by voice.
    std::vector<std::uint32_t> soundOfEach() const {
        std::vector<std::uint32_t> sound(m_next.size());
        for (std::size_t s = 0; s < m_chains.size(); ++s)
            for (std::uint32_t v = m_chains[s].first; v != kEnd; v = m_next[v])
                sound[v] = static_cast<std::uint32_t>(s);
        return sound;
    }

    //! The sound where the second half of the groups' voices starts.
    std::size_t halfway() const {
        std::size_t members = 0;
        for (std::size_t s = 0; s < m_chains.size(); ++s)
            if (m_chains[s].count >= 2) members += m_chains[s].count;
        std::size_t before = 0;
        for (std::size_t s = 0; s < m_chains.size(); ++s) {
            if (before * 2 >= members) return s;
            if (m_chains[s].count >= 2) before += m_chains[s].count;
        }
        return m_chains.size();
    }

private:
    struct Chain {
        std::uint32_t first;
        std::uint32_t last;
        std::uint32_t count;
    };
    // A group's voices, for a range-for.
    struct Members {
        const SoundChains* chains;
        std::uint32_t first;
        struct Iterator {
            const SoundChains* chains;
            std::uint32_t voice;
            std::uint32_t operator*() const { return voice; }
            Iterator& operator++() {
                voice = chains->m_next[voice];
                return *this;
            }
            bool operator!=(const Iterator& other) const { return voice != other.voice; }
        };
        Iterator begin() const { return {chains, first}; }
        Iterator end() const { return {chains, kEnd}; }
    };

    PieceArray<Chain> m_chains;
    PieceArray<std::uint32_t> m_next;
    std::size_t m_groups = 0;
};

// Names shared by voices of different sounds: the first voice of each sound with the name.
Groups nameGroups(const MetVoices& met, const std::vector<std::uint32_t>& soundOf) {
    std::map<std::string, std::uint32_t> groupOfName;
    std::vector<std::vector<std::uint32_t>> all;
    for (std::uint32_t i = 0; i < met.size(); ++i) {
        auto [at, inserted] =
            groupOfName.try_emplace(nameKey(met[i]), static_cast<std::uint32_t>(all.size()));
        if (inserted) all.emplace_back();
        std::vector<std::uint32_t>& group = all[at->second];
        const bool soundSeen = std::any_of(group.begin(), group.end(), [&](std::uint32_t k) {
            return soundOf[k] == soundOf[i];
        });
        if (!soundSeen) group.push_back(i);
    }
    Groups shared;
    for (const auto& group : all)
        if (group.size() > 1) shared.add(group);
    return shared;
}

// Groups of near copies (indices into met): each group holds the voices of the sounds
// joined to one another, in path order, and comes in the order of its first voice; a
// group needs two voices (two copies of one sound are one).
Groups nearGroups(const NearCopies& near, const std::vector<std::uint32_t>& soundOf) {
    const std::vector<std::uint32_t> groupOfSound = near.groups();
    // Group g is named by its first sound, which is met before any other of its sounds: in
    // the order of those names the groups come in the order of their first voices.
    std::vector<std::uint32_t> size(groupOfSound.size(), 0);
    for (std::uint32_t sound : soundOf) ++size[groupOfSound[sound]];
    std::vector<std::uint32_t> at(groupOfSound.size(), 0);
    Groups groups;
    std::uint32_t members = 0;
    for (std::size_t g = 0; g < size.size(); ++g) {
        if (size[g] < 2) continue;
        at[g] = members;
        members += size[g];
        groups.start.push_back(members);
    }
    groups.members.resize(members);
    for (std::uint32_t i = 0; i < soundOf.size(); ++i) {
        const std::uint32_t g = groupOfSound[soundOf[i]];
        if (size[g] >= 2) groups.members[at[g]++] = i;
    }
    return groups;
}

}  // namespace

void addDuplicatesCommand(CLI::App& app, CommandContext& ctx) {
    struct Options {
        std::vector<std::string> paths;
        bool followLinks = false;
        bool names = false;
        bool json = false;
        int near = 0;
    };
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
        // The files with voices: their paths as JSON gives them, or as the lines show them
        // (terminal-safe), made during the scan rather than after it.
        LargeTexts files;
        MetVoices met;
        // Sounds are hashed on the reading threads and numbered here, in path order.
        DistinctVoices sounds;
        SoundChains groups;
        std::vector<std::uint32_t> ids;
        const ScanTotals totals = run.scan(opt->paths, true, [&](ScannedFile&& file) {
            if (file.voices.empty()) return;
            const auto fileIndex = static_cast<std::uint32_t>(files.size());
            files.add(opt->json ? file.path : displayNameOut(file.path));
            sounds.addAll(file.voices, file.soundHashes, ids);
            for (std::size_t k = 0; k < file.voices.size(); ++k) {
                const FileVoice& v = file.voices[k];
                Met m{fileIndex, v.number, {}};
                const std::string_view name = voiceName(v.voice);
                std::copy(name.begin(), name.end(), m.name.begin());
                met.push_back(m);
                groups.add(ids[k]);
            }
        });

        const std::size_t distinct = sounds.count();
        // With --near: the distinct sounds compared as they are kept.
        std::optional<NearCopies> near;
        if (opt->near > 0) near.emplace(sounds.sounds(), opt->near);
        const std::vector<std::uint32_t> soundOf =
            opt->names || near ? groups.soundOfEach() : std::vector<std::uint32_t>{};
        const Groups byName = opt->names ? nameGroups(met, soundOf) : Groups{};
        const Groups nearby = near ? nearGroups(*near, soundOf) : Groups{};
        // A near group's line says how far its voice is from the group's first: nothing on
        // the first line, "(same sound)" for a copy of it, "(3 changes)" otherwise.
        auto changesFromFirst = [&](const auto& members, std::uint32_t i) {
            return near->changes(soundOf[*members.begin()], soundOf[i]);
        };
        auto appendNearGroup = [&](std::span<const std::uint32_t> members) {
            for (std::uint32_t i : members) {
                appendVoiceLine(run.out, files[met[i].file], met[i].number, nameOf(met[i]));
                if (i == members.front()) continue;
                const int changes = changesFromFirst(members, i);
                run.out.pop_back();
                run.out += changes == 0   ? "  (same sound)\n"
                           : changes == 1 ? "  (1 change)\n"
                                          : "  (" + std::to_string(changes) + " changes)\n";
            }
            run.out += '\n';
            run.flushIfLarge();
        };
        auto appendGroup = [&](std::string& out, const auto& members) {
            for (std::uint32_t i : members)
                appendVoiceLine(out, files[met[i].file], met[i].number, nameOf(met[i]));
            out += '\n';
        };
        // A group's lines into the output, written once it is large.
        auto appendToRun = [&](const auto& members) {
            appendGroup(run.out, members);
            run.flushIfLarge();
        };
        auto appendText = [&](const auto& list) { list.forEach(appendToRun); };
        // The groups' lines are made on two threads: the second half into large memory while
        // this thread makes and writes the first, then written after it. That memory is the
        // distinct sounds' own, no longer needed: new memory would cost page faults.
        auto appendTextOnTwoThreads = [&](const SoundChains& list) {
            const std::size_t half = list.halfway();
            LargeText later(sounds.releaseSoundMemory());
            std::exception_ptr failed;
            std::thread other([&] {
                try {
                    std::string out;
                    list.forEach(
                        [&](const auto& members) {
                            appendGroup(out, members);
                            if (out.size() >= (1u << 16)) {
                                later.append(out);
                                out.clear();
                            }
                        },
                        half);
                    later.append(out);
                } catch (...) {
                    failed = std::current_exception();
                }
            });
            list.forEach(appendToRun, 0, half);
            other.join();
            if (failed) std::rethrow_exception(failed);
            later.forEachPiece([&](std::string_view piece) { run.write(piece); });
        };
        JsonWriter json(run.out);
        auto writeJson = [&](const char* key, const auto& list, bool withChanges = false) {
            json.key(key).beginArray(JsonWriter::Layout::Lines);
            list.forEach([&](const auto& members) {
                json.beginArray(JsonWriter::Layout::Lines);
                for (std::uint32_t i : members) {
                    const Met& m = met[i];
                    json.beginObject();
                    writeVoiceMembers(json, files[m.file], m.number, nameOf(m));
                    if (withChanges) json.key("changes").number(changesFromFirst(members, i));
                    json.endObject();
                }
                json.endArray();
                run.flushIfLarge();
            });
            json.endArray();
        };

        const std::size_t duplicates = met.size() - distinct;
        if (opt->json) {
            json.beginObject();
            json.key("voices").number(static_cast<long long>(met.size()));
            json.key("files").number(static_cast<long long>(totals.files));
            json.key("distinct").number(static_cast<long long>(distinct));
            json.key("duplicates").number(static_cast<long long>(duplicates));
            if (near) json.key("near").number(opt->near);
            if (near)
                writeJson("groups", nearby, true);
            else
                writeJson("groups", groups);
            if (opt->names) writeJson("names", byName);
            writeErrors(json, run.errors);
            json.endObject();
        } else if (near) {
            nearby.forEach(appendNearGroup);
            if (byName.size() > 0) run.out += "Same name, different sounds (one voice of each sound):\n\n";
            appendText(byName);
        } else {
            appendTextOnTwoThreads(groups);
            // Voices that share only a name are no copies: apart, under their own heading.
            if (byName.size() > 0) run.out += "Same name, different sounds (one voice of each sound):\n\n";
            appendText(byName);
        }
        const bool written = run.finish();
        const auto count = [](std::size_t n, const char* one, const char* many) {
            return std::to_string(n) + (n == 1 ? one : many);
        };
        std::string summary = count(met.size(), " voice, ", " voices, ") +
                              count(totals.files, " file, ", " files, ") +
                              count(distinct, " distinct voice, ", " distinct voices, ") +
                              count(duplicates, " duplicate", " duplicates");
        if (near)
            summary += ", " + count(nearby.size(), " group", " groups") + " within " +
                       count(static_cast<std::size_t>(opt->near), " change", " changes");
        if (opt->names)
            summary += ", " + count(byName.size(), " name", " names") + " with different voices";
        if (near && nearby.size() > 0)
            summary += " (changes counted from each group's first voice)";
        else if (!near && groups.size() > 0)
            summary += " (each group's first line is the copy convert --unique keeps)";
        run.tell(summary);
        ctx.exit = totals.errors == 0 && written ? ExitCode::Ok : ExitCode::Failure;
    });
}

}  // namespace voxtrail::app
