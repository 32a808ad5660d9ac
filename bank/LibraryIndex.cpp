// The library's list; see LibraryIndex.h.
#include "LibraryIndex.h"

#include "ArchiveScan.h"
#include "NaturalOrder.h"

#include <algorithm>
#include <cstring>

namespace voxtrail {
namespace {

// Unused places stay zero, so a short name is padded to the full kNameLength and filter can
// compare at fixed places without checking where each name ends.
std::array<char, kNameLength> foldedName(const PackedVoice& voice) {
    std::array<char, kNameLength> folded{};
    const std::string_view name = voiceName(voice);
    for (std::size_t k = 0; k < name.size() && name[k] != '\0'; ++k) folded[k] = foldAscii(name[k]);
    return folded;
}

bool hasWildcards(std::string_view pattern) {
    return pattern.find_first_of("*?") != std::string_view::npos;
}

}  // namespace

void LibraryIndex::append(LibraryBatch&& batch) {
    // Taken before the batch's files are added, since it turns batch numbers into library numbers:
    // with 3 files held, the batch's file 0 becomes 3.
    const auto firstFile = static_cast<std::uint32_t>(m_files.size());
    for (LibraryFile& file : batch.files) m_files.push_back(std::move(file));
    m_voices.reserve(m_voices.size() + batch.voices.size());
    m_foldedNames.reserve(m_foldedNames.size() + batch.voices.size());
    for (LibraryVoice& v : batch.voices) {
        v.file += firstFile;
        // Sound numbers index m_copies directly: sound 5 arriving when it holds 3 counts grows it
        // to 6, the new ones starting at 0.
        if (v.sound >= m_copies.size()) m_copies.resize(v.sound + 1, 0);
        ++m_copies[v.sound];
        m_foldedNames.push_back(foldedName(v.voice));
        m_voices.push_back(v);
    }
}

void LibraryIndex::clear() {
    *this = LibraryIndex{};
}

// Rows come back in ascending order; a `from` at or past the end gives none.
std::vector<std::uint32_t> LibraryIndex::filter(std::string_view pattern, bool onePerSound,
                                                std::size_t from) const {
    std::vector<std::uint32_t> rows;
    const std::size_t end = m_voices.size();
    auto keep = [&](std::size_t row) {
        if (!onePerSound || m_voices[row].firstOfSound) rows.push_back(static_cast<std::uint32_t>(row));
    };
    if (pattern.empty()) {
        for (std::size_t row = from; row < end; ++row) keep(row);
        return rows;
    }
    // A zero byte in the pattern would match the padding of the folded names, so such patterns are
    // matched against the real name instead.
    if (hasWildcards(pattern) || pattern.find('\0') != std::string_view::npos) {
        for (std::size_t row = from; row < end; ++row)
            if (voiceNameMatches(voiceName(m_voices[row].voice), pattern)) keep(row);
        return rows;
    }
    // A part of the name, without regard to case: over the folded names, ten bytes a row.
    std::string folded(pattern);
    for (char& c : folded) c = foldAscii(c);
    // Besides being unable to match, a longer pattern would make the unsigned subtraction below
    // wrap around.
    if (folded.size() > kNameLength) return rows;
    const std::size_t last = kNameLength - folded.size();
    const char first = folded[0];
    for (std::size_t row = from; row < end; ++row) {
        const char* name = m_foldedNames[row].data();
        for (std::size_t at = 0; at <= last; ++at) {
            if (name[at] == first && std::memcmp(name + at, folded.data(), folded.size()) == 0) {
                keep(row);
                // A name holding the pattern twice still gives one row.
                break;
            }
        }
    }
    return rows;
}

std::string shownLibraryPath(std::string_view path, std::span<const std::string> roots) {
    for (const std::string& root : roots) {
        std::string_view folder = root;
        while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
        // The slash test keeps root "/a/bank" from claiming "/a/banks/x.syx".
        if (path.size() > folder.size() + 1 && path.starts_with(folder) &&
            (path[folder.size()] == '/' || folder == "/")) {
            // Root "/lib/" and path "/lib/a/b.syx" give "a/b.syx"; root "/" is itself the
            // separator, so only one character is dropped.
            return std::string(path.substr(folder == "/" ? 1 : folder.size() + 1));
        }
    }
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace voxtrail
