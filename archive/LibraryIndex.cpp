// The library's list; see LibraryIndex.h.
#include "LibraryIndex.h"

#include "ArchiveScan.h"
#include "LargeMemory.h"
#include "NaturalOrder.h"
#include "SoundTable.h"
#include "VoiceName.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace voxtrail {
namespace {

// The array starts zeroed, so every byte after the cut name is zero. A plain pattern has no zero
// byte, so a search over the full width can't match in that tail.
std::array<char, kNameLength> foldedName(const PackedVoice& voice) {
    std::array<char, kNameLength> folded{};
    const std::string_view name = nameUpToZero(voiceName(voice));
    for (std::size_t k = 0; k < name.size(); ++k) folded[k] = foldAscii(name[k]);
    return folded;
}

bool hasWildcards(std::string_view pattern) {
    return pattern.find_first_of("*?") != std::string_view::npos;
}

}  // namespace

// Held through a shared pointer so that LibrarySounds can keep the piece after the list itself is
// gone.
struct LibraryVoices::Memory {
    LargePiece piece{kLargePage};
};

// Voices are assigned into the piece's bytes without being constructed there, and none is
// destroyed before the piece goes.
static_assert(std::is_trivially_copyable_v<LibraryVoice>);
const std::size_t LibraryVoices::kRoom = kLargePage / sizeof(LibraryVoice);

// m_data is taken from m_memory, so m_memory must stay declared before it.
LibraryVoices::LibraryVoices()
    : m_memory(std::make_shared<Memory>()), m_data(static_cast<LibraryVoice*>(m_memory->piece.data())) {}
LibraryVoices::~LibraryVoices() = default;
// The voices stay at their addresses; only the hold on them moves. The list moved from is empty
// and has no memory: move another list into it before adding voices.
LibraryVoices::LibraryVoices(LibraryVoices&& other) noexcept
    : m_memory(std::move(other.m_memory)), m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)) {}
LibraryVoices& LibraryVoices::operator=(LibraryVoices&& other) noexcept {
    m_memory = std::move(other.m_memory);
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    return *this;
}

bool LibraryVoices::push_back(const LibraryVoice& voice) {
    if (full()) return false;
    m_data[m_size++] = voice;
    return true;
}

// Defined here, as is the destructor, because the header only declares the table's type and
// unique_ptr needs it whole.
LibrarySounds::LibrarySounds() : m_table(std::make_unique<BasicSoundTable<SoundsInPlace>>()) {}
LibrarySounds::~LibrarySounds() = default;

// Needs one hash for each voice from `from` on. Lists must come in path order, since the order of
// calls decides which copy is first.
void LibrarySounds::number(LibraryVoices& voices, std::size_t from, std::span<const std::uint64_t> hashes) {
    if (from >= voices.size()) return;
    // The piece is held before the table sees its voices. Comparing with the last one kept is
    // enough for a list numbered in several steps: lists A, A, B leave two entries.
    if (std::shared_ptr<const void> memory = voices.memory(); m_kept.empty() || m_kept.back() != memory)
        m_kept.push_back(std::move(memory));
    const std::span<const LibraryVoice> added(voices.begin() + from, voices.end());
    // Sounds are numbered as first met: a new one takes the next number.
    auto next = static_cast<std::uint32_t>(m_table->count());
    // The count had to be taken before this call, which adds the new sounds.
    m_table->addAll(added, hashes, m_ids);
    for (std::size_t k = 0; k < added.size(); ++k) {
        LibraryVoice& v = voices[from + k];
        v.sound = m_ids[k];
        // With 5 sounds known and ids 2, 5, 5, 6, the flags are false, true, false, true, and next
        // ends at 7.
        v.firstOfSound = m_ids[k] == next;
        if (v.firstOfSound) ++next;
    }
}

// The voices must have their sound numbers already, as the copies are counted by them.
void LibraryIndex::append(LibraryBatch&& batch) {
    // Files are taken even from a batch without voices, or the file numbers in later voices would
    // be off.
    for (LibraryFile& file : batch.files) m_files.push_back(std::move(file));
    if (batch.voices.empty()) return;
    Chunk chunk;
    chunk.first = m_size;
    chunk.voices = std::move(batch.voices);
    chunk.foldedNames.resize(chunk.voices.size());
    for (std::size_t k = 0; k < chunk.voices.size(); ++k) {
        const LibraryVoice& v = chunk.voices[k];
        // A new sound's count starts at zero. Copies arriving later also raise what copies() tells
        // for earlier rows.
        if (v.sound >= m_copies.size()) m_copies.resize(v.sound + 1, 0);
        ++m_copies[v.sound];
        chunk.foldedNames[k] = foldedName(v.voice);
    }
    m_size += chunk.voices.size();
    m_chunks.push_back(std::move(chunk));
}

void LibraryIndex::clear() {
    *this = LibraryIndex{};
}

// Needs row < size(). With chunks starting at 0, 3 and 7, row 5 finds the one at 7 and steps back
// to the one at 3, where it is voice 2.
const LibraryIndex::Chunk& LibraryIndex::chunkOf(std::size_t row) const {
    const auto after = std::upper_bound(m_chunks.begin(), m_chunks.end(), row,
                                        [](std::size_t r, const Chunk& c) { return r < c.first; });
    return *(after - 1);
}

bool LibraryIndex::plainPattern(std::string_view pattern) {
    return !hasWildcards(pattern) && pattern.find('\0') == std::string_view::npos;
}

std::vector<std::uint32_t> LibraryIndex::filterAmong(const std::vector<std::uint32_t>& rows,
                                                     std::string_view pattern) const {
    std::vector<std::uint32_t> kept;
    std::string folded(pattern);
    for (char& c : folded) c = foldAscii(c);
    for (const std::uint32_t row : rows) {
        const Chunk& chunk = chunkOf(row);
        const std::size_t k = row - chunk.first;
        // A pattern with a zero byte goes to voiceNameMatches, as in the folded names it could
        // match the filling zeros.
        const bool matches =
            plainPattern(pattern)
                ? folded.empty() || (folded.size() <= static_cast<std::size_t>(kNameLength) &&
                                     std::string_view(chunk.foldedNames[k].data(), kNameLength).find(folded) !=
                                         std::string_view::npos)
                : voiceNameMatches(voiceName(chunk.voices[k].voice), pattern);
        if (matches) kept.push_back(row);
    }
    return kept;
}

std::vector<std::uint32_t> LibraryIndex::filter(std::string_view pattern, bool onePerSound,
                                                std::size_t from) const {
    std::vector<std::uint32_t> rows;
    // Reserved only when every row is kept; the test keeps the unsigned difference from wrapping.
    if (pattern.empty() && !onePerSound) rows.reserve(m_size > from ? m_size - from : 0);
    const bool wildcards = hasWildcards(pattern) || pattern.find('\0') != std::string_view::npos;
    std::string folded(pattern);
    for (char& c : folded) c = foldAscii(c);
    // Too long for any name, and searchChunk's kNameLength - folded.size() would wrap.
    if (!wildcards && folded.size() > static_cast<std::size_t>(kNameLength)) return rows;
    for (const Chunk& chunk : m_chunks) {
        if (chunk.first + chunk.voices.size() <= from) continue;
        // For from = 130, a chunk starting at row 100 is searched from its voice 30, one starting
        // at 200 from its voice 0.
        const std::size_t start = from > chunk.first ? from - chunk.first : 0;
        auto keep = [&](std::size_t k) {
            if (!onePerSound || chunk.voices[k].firstOfSound)
                rows.push_back(static_cast<std::uint32_t>(chunk.first + k));
        };
        // Handled before searchChunk, which reads the pattern's first character.
        if (pattern.empty()) {
            for (std::size_t k = start; k < chunk.voices.size(); ++k) keep(k);
        } else if (wildcards) {
            for (std::size_t k = start; k < chunk.voices.size(); ++k)
                if (voiceNameMatches(voiceName(chunk.voices[k].voice), pattern)) keep(k);
        } else {
            searchChunk(chunk, start, folded, keep);
        }
    }
    return rows;
}

template <class Keep>
void LibraryIndex::searchChunk(const Chunk& chunk, std::size_t from, std::string_view folded,
                               Keep keep) const {
    // A part of the name, without regard to case: over the folded names, ten bytes a row.
    const std::size_t last = kNameLength - folded.size();
    const char first = folded[0];
    for (std::size_t k = from; k < chunk.foldedNames.size(); ++k) {
        const char* name = chunk.foldedNames[k].data();
        for (std::size_t at = 0; at <= last; ++at) {
            if (name[at] == first && std::memcmp(name + at, folded.data(), folded.size()) == 0) {
                keep(k);
                // A name holding the pattern twice still gives one row.
                break;
            }
        }
    }
}

std::string shownLibraryPath(std::string_view path, std::span<const std::string> roots) {
    for (const std::string& root : roots) {
        std::string_view folder = root;
        while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
        // The character after the folder must be a slash: root "banks/" turns "banks/a/b.syx" into
        // "a/b.syx" but doesn't take "banks2/b.syx". The root "/" already ends in its slash.
        if (path.size() > folder.size() + 1 && path.starts_with(folder) &&
            (path[folder.size()] == '/' || folder == "/")) {
            return std::string(path.substr(folder == "/" ? 1 : folder.size() + 1));
        }
    }
    // A path equal to a root comes here too, as nothing would be left after the folder.
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace voxtrail
