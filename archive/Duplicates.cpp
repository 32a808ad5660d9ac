// Duplicates across an archive; see Duplicates.h.
#include "Duplicates.h"

#include "LargeMemory.h"
#include "NaturalOrder.h"
#include "NearCopies.h"
#include "SoundTable.h"

#include <algorithm>
#include <map>
#include <optional>

namespace voxtrail {
namespace {

// The name two voices share: its ten bytes, trailing blanks aside, letters in either case.
std::string nameKey(const MetVoice& m) {
    std::string_view name = m.nameView();
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    std::string key(name);
    for (char& c : key) c = foldAscii(c);
    return key;
}

// The voices of each sound chained in path order as they are met, so that the groups are
// ready when the scan ends. Sounds are numbered in the order first met, in path order:
// in number order, the sounds met more than once are the groups in the order of their
// first voice.
class SoundChains {
public:
    static constexpr std::uint32_t kEnd = UINT32_MAX;

    //! The next voice met and its sound's number.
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
        ++chain.count;
    }

    //! Each sound met more than once, its voices in path order.
    VoiceGroups groups() const {
        VoiceGroups groups;
        std::vector<std::uint32_t> members;
        for (std::size_t s = 0; s < m_chains.size(); ++s) {
            if (m_chains[s].count < 2) continue;
            members.clear();
            for (std::uint32_t v = m_chains[s].first; v != kEnd; v = m_next[v]) members.push_back(v);
            groups.add(members);
        }
        return groups;
    }

    //! Each voice's sound, by voice.
    std::vector<std::uint32_t> soundOfEach() const {
        std::vector<std::uint32_t> sound(m_next.size());
        for (std::size_t s = 0; s < m_chains.size(); ++s)
            for (std::uint32_t v = m_chains[s].first; v != kEnd; v = m_next[v])
                sound[v] = static_cast<std::uint32_t>(s);
        return sound;
    }

private:
    struct Chain {
        std::uint32_t first;
        std::uint32_t last;
        std::uint32_t count;
    };
    PieceArray<Chain> m_chains;
    PieceArray<std::uint32_t> m_next;
};

}  // namespace

void VoiceGroups::add(std::span<const std::uint32_t> group) {
    members.insert(members.end(), group.begin(), group.end());
    start.push_back(static_cast<std::uint32_t>(members.size()));
}

struct DuplicateFinder::State {
    // Sounds are hashed on the reading threads and numbered here, in path order.
    SoundTable sounds;
    // Every voice met, in path order: in large pieces, as hundreds of thousands grow.
    PieceArray<MetVoice> met;
    SoundChains chains;
    std::vector<std::uint32_t> ids;
    std::optional<NearCopies> near;
    std::vector<std::uint32_t> soundOf;  // each voice's sound, once asked

    const std::vector<std::uint32_t>& soundOfEach() {
        if (soundOf.size() != met.size()) soundOf = chains.soundOfEach();
        return soundOf;
    }
};

DuplicateFinder::DuplicateFinder() : m_state(std::make_unique<State>()) {}
DuplicateFinder::~DuplicateFinder() = default;

void DuplicateFinder::add(const ScannedFile& file, std::string shown) {
    if (file.voices.empty()) return;
    State& s = *m_state;
    const auto fileNumber = static_cast<std::uint32_t>(m_files.size());
    m_files.push_back(std::move(shown));
    s.sounds.addAll<FileVoice>(file.voices, file.soundHashes, s.ids);
    for (std::size_t k = 0; k < file.voices.size(); ++k) {
        const FileVoice& v = file.voices[k];
        MetVoice& m = s.met.append();
        m.file = fileNumber;
        m.number = v.number;
        const std::string_view name = voiceName(v.voice);
        std::copy(name.begin(), name.end(), m.name.begin());
        s.chains.add(s.ids[k]);
    }
}

std::size_t DuplicateFinder::voiceCount() const {
    return m_state->met.size();
}

std::size_t DuplicateFinder::distinctCount() const {
    return m_state->sounds.count();
}

const MetVoice& DuplicateFinder::voice(std::uint32_t v) const {
    return m_state->met[v];
}

VoiceGroups DuplicateFinder::copies() const {
    return m_state->chains.groups();
}

VoiceGroups DuplicateFinder::sharedNames() const {
    State& s = *m_state;
    const std::vector<std::uint32_t>& soundOf = s.soundOfEach();
    std::map<std::string, std::uint32_t> groupOfName;
    std::vector<std::vector<std::uint32_t>> all;
    for (std::uint32_t i = 0; i < s.met.size(); ++i) {
        auto [at, inserted] =
            groupOfName.try_emplace(nameKey(s.met[i]), static_cast<std::uint32_t>(all.size()));
        if (inserted) all.emplace_back();
        std::vector<std::uint32_t>& group = all[at->second];
        const bool soundSeen = std::any_of(group.begin(), group.end(), [&](std::uint32_t k) {
            return soundOf[k] == soundOf[i];
        });
        if (!soundSeen) group.push_back(i);
    }
    VoiceGroups shared;
    for (const auto& group : all)
        if (group.size() > 1) shared.add(group);
    return shared;
}

VoiceGroups DuplicateFinder::nearCopies(int maxChanges) {
    State& s = *m_state;
    s.near.emplace(s.sounds.kept().sounds(), maxChanges);
    const std::vector<std::uint32_t>& soundOf = s.soundOfEach();
    const std::vector<std::uint32_t> groupOfSound = s.near->groups();
    // Group g is named by its first sound, which is met before any other of its sounds: in
    // the order of those names the groups come in the order of their first voices.
    std::vector<std::uint32_t> size(groupOfSound.size(), 0);
    for (std::uint32_t sound : soundOf) ++size[groupOfSound[sound]];
    std::vector<std::uint32_t> at(groupOfSound.size(), 0);
    VoiceGroups groups;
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

int DuplicateFinder::changesBetween(std::uint32_t first, std::uint32_t v) const {
    const State& s = *m_state;
    return s.near->changes(s.soundOf[first], s.soundOf[v]);
}

}  // namespace voxtrail
