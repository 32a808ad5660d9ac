// voxtrail similar FILE N PATH...: the voices under the paths nearest to voice N of FILE in
// the DX7's own terms (see VoiceDistance.h), nearest first, one "PATH:N  NAME  (changes 3,
// distance 1.02)" line each; --json gives one document. Exit as grep: 0 something listed,
// 1 nothing, 2 trouble.
#include "ArchiveOutput.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "VoiceDistance.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace voxtrail::app {
namespace {

// A voice the list may keep: its place in path order breaks ties.
struct Candidate {
    std::int64_t distance;  // in parts (VoiceDistance::parts): exact
    int changes;
    std::uint64_t order;
    std::string path;
    int number;
    std::array<char, kNameLength> name;

    bool operator<(const Candidate& other) const {
        if (distance != other.distance) return distance < other.distance;
        if (changes != other.changes) return changes < other.changes;
        return order < other.order;
    }
};

// The nearest `limit` voices met, as a heap whose top is the farthest of them.
class Nearest {
public:
    explicit Nearest(std::size_t limit) : m_limit(limit) {}

    //! Whether a voice at this distance would be kept (made into a Candidate only then).
    bool wouldKeep(std::int64_t distance, int changes) const {
        if (m_heap.size() < m_limit) return true;
        const Candidate& worst = m_heap.front();
        return distance < worst.distance || (distance == worst.distance && changes < worst.changes);
    }
    void keep(Candidate&& c) {
        m_heap.push_back(std::move(c));
        std::push_heap(m_heap.begin(), m_heap.end());
        if (m_heap.size() > m_limit) {
            std::pop_heap(m_heap.begin(), m_heap.end());
            m_heap.pop_back();
        }
    }
    //! The voices kept, nearest first.
    std::vector<Candidate> sorted() && {
        std::sort_heap(m_heap.begin(), m_heap.end());
        return std::move(m_heap);
    }

private:
    std::size_t m_limit;
    std::vector<Candidate> m_heap;
};

// The file the asked voice comes from, to leave that voice itself out of the list.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
};

FileIdentity identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino, true};
}

}  // namespace

void addSimilarCommand(CLI::App& app, CommandContext& ctx) {
    struct Options {
        std::string file;
        int number = 0;
        std::vector<std::string> paths;
        bool followLinks = false;
        int limit = 10;
        bool json = false;
    };
    auto opt = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand(
        "similar",
        "List the voices under each PATH nearest to voice N of FILE, nearest first (exit 0 "
        "listed, 1 none, 2 trouble)");
    cmd->add_option("FILE", opt->file, "File of DX7 voices (.syx, .mid, ...)")->required();
    cmd->add_option("N", opt->number, "Voice number, 1 to 32 in a bank (see names)")
        ->required()
        ->transform(voiceNumber("N"));
    addTreeArguments(*cmd, "PATH", "Files and folders", opt->paths, opt->followLinks);
    cmd->add_option("--limit", opt->limit, "How many voices to list (10 unless given)")
        ->transform(decimalNumber("--limit", 1, 1000000));
    cmd->add_flag("--json", opt->json,
                  "Print one JSON document: {\"voice\": {\"file\", \"voice\", \"name\"}, "
                  "\"similar\": [{\"file\", \"voice\", \"name\", \"changes\", \"distance\", "
                  "\"same\"}, ...], \"errors\": [{\"file\", \"reason\"}, ...]}");
    cmd->callback([opt, &ctx] {
        const std::optional<PackedVoice> asked = loadVoice(opt->file, opt->number);
        if (!asked) {
            ctx.exit = ExitCode::Trouble;
            return;
        }
        const DistanceFrom fromAsked(*asked);
        const FileIdentity askedFile = identityOf(opt->file);

        ArchiveRun run;
        run.followLinks = opt->followLinks;
        Nearest nearest(static_cast<std::size_t>(opt->limit));
        std::uint64_t order = 0;
        const ScanTotals totals = run.scan(opt->paths, false, [&](ScannedFile&& file) {
            std::optional<bool> isAskedFile;
            for (const FileVoice& v : file.voices) {
                const std::uint64_t at = order++;
                const VoiceDistance d = fromAsked.to(v.voice);
                if (!nearest.wouldKeep(d.parts, d.changes)) continue;
                // The asked voice itself, reached through the paths: left out, its copies not.
                if (v.number == opt->number && v.voice == *asked) {
                    if (!isAskedFile) {
                        const FileIdentity here = identityOf(file.path);
                        isAskedFile = askedFile.known && here.known &&
                                      here.device == askedFile.device &&
                                      here.inode == askedFile.inode;
                    }
                    if (*isAskedFile) continue;
                }
                Candidate c{d.parts, d.changes, at, file.path, v.number, {}};
                const std::string_view name = voiceName(v.voice);
                std::copy(name.begin(), name.end(), c.name.begin());
                nearest.keep(std::move(c));
            }
        });
        const std::vector<Candidate> listed = std::move(nearest).sorted();

        auto nameOf = [](const Candidate& c) { return std::string_view(c.name.data(), c.name.size()); };
        if (opt->json) {
            JsonWriter json(run.out);
            json.beginObject().key("voice");
            writeVoice(json, opt->file, opt->number, voiceName(*asked));
            json.key("similar").beginArray(JsonWriter::Layout::Lines);
            for (const Candidate& c : listed) {
                json.beginObject();
                writeVoiceMembers(json, c.path, c.number, nameOf(c));
                json.key("changes").number(c.changes);
                json.key("distance").spelledNumber(
                    distanceNumber(VoiceDistance{c.changes, c.distance}.distance()));
                json.key("same").boolean(c.changes == 0);
                json.endObject();
            }
            json.endArray();
            writeErrors(json, run.errors);
            json.endObject();
        } else {
            for (const Candidate& c : listed) {
                appendVoiceLine(run.out, displayNameOut(c.path), c.number, nameOf(c));
                run.out.pop_back();
                run.out += c.changes == 0 ? std::string("  (same sound)\n")
                                          : "  (" + distanceText({c.changes, c.distance}) + ")\n";
            }
        }
        const bool written = run.finish();
        ctx.exit = totals.errors > 0 || !written ? ExitCode::Trouble
                   : !listed.empty()             ? ExitCode::Ok
                                                 : ExitCode::Failure;
    });
}

}  // namespace voxtrail::app
