// Groups of near copies; see NearCopies.h.
#include "NearCopies.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>
#include <stdexcept>

namespace voxtrail {
namespace {

// Sounds joined into groups; each group's root is its lowest sound.
class Joined {
public:
    explicit Joined(std::size_t count) : m_parent(count) {
        std::iota(m_parent.begin(), m_parent.end(), std::uint32_t{0});
    }
    std::uint32_t root(std::uint32_t s) {
        while (m_parent[s] != s) {
            m_parent[s] = m_parent[m_parent[s]];  // halving the path as it goes
            s = m_parent[s];
        }
        return s;
    }
    void join(std::uint32_t a, std::uint32_t b) {
        a = root(a);
        b = root(b);
        if (a != b) m_parent[std::max(a, b)] = std::min(a, b);
    }
    //! Each sound's root, by sound. A parent is never above its sound: in one pass upwards,
    //! each parent's root is already known.
    std::vector<std::uint32_t> roots() && {
        for (std::uint32_t& parent : m_parent) parent = m_parent[parent];
        return std::move(m_parent);
    }

private:
    std::vector<std::uint32_t> m_parent;
};

// A block's bytes folded into one word, a sound word at a time (as soundHash does).
struct BlockHash {
    std::uint64_t lane = 0;
    void add(std::uint64_t word) {
        lane = (lane ^ word) * 0x9E3779B97F4A7C15ull;
        lane ^= lane >> 29;
    }
    std::uint32_t folded() const { return static_cast<std::uint32_t>(lane >> 32); }
};

// Sorts words by their high 32 bits, keeping the order of equal ones: four passes of a byte
// each, far cheaper than a comparison sort of 200,000 words. The passes go from words to
// spare and back: the sorted words end where they were.
void sortByHighHalf(LargeArray<std::uint64_t>& words, LargeArray<std::uint64_t>& spare) {
    LargeArray<std::uint64_t>* from = &words;
    LargeArray<std::uint64_t>* to = &spare;
    for (int shift = 32; shift < 64; shift += 8) {
        std::array<std::size_t, 257> start{};
        for (std::size_t i = 0; i < words.size(); ++i) ++start[(((*from)[i] >> shift) & 0xFF) + 1];
        for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::uint64_t w = (*from)[i];
            (*to)[start[(w >> shift) & 0xFF]++] = w;
        }
        std::swap(from, to);
    }
}

}  // namespace

NearCopies::NearCopies(const PieceArray<VoiceSound>& sounds, int maxChanges)
    : m_sounds(sounds), m_maxChanges(maxChanges) {
    if (maxChanges < 1 || maxChanges > kMostNearChanges)
        throw std::invalid_argument("near copies: changes out of range");
}

std::vector<std::uint32_t> NearCopies::groups() const {
    const std::size_t count = m_sounds.size();
    const auto blocks = static_cast<std::size_t>(m_maxChanges + 1);
    Joined joined(count);

    // Byte i of a sound belongs to block i % blocks, with the parameters it holds: each block
    // takes from every operator and from the voice's own values, so that voices that share
    // an operator left at its defaults do not share a bucket for that alone. Here, each
    // block's bytes of each word a sound is read in.
    std::array<std::array<std::uint64_t, kSoundWords>, kMostNearChanges + 1> blockBytes{};
    for (std::size_t b = 0; b < blocks; ++b)
        for (std::size_t w = 0; w < kSoundWords; ++w) {
            std::array<std::uint8_t, 8> bytes{};
            for (std::size_t j = 0; j < bytes.size(); ++j)
                if (firstReadIn(w, j) && (soundWordStart(w) + j) % blocks == b) bytes[j] = 0xFF;
            blockBytes[b][w] = std::bit_cast<std::uint64_t>(bytes);
        }
    // Each block's bytes folded into 32 bits, block after block: two blocks that only hash
    // alike are told apart when their sounds are compared whole. This table and the sorting's
    // are in large pieces: in small pages, their page faults cost as much as the sorting.
    LargeArray<std::uint32_t> hashes(blocks * count);
    for (std::size_t s = 0; s < count; ++s) {
        std::array<std::uint64_t, kSoundWords> words;
        for (std::size_t w = 0; w < kSoundWords; ++w) words[w] = soundWord(m_sounds[s], w);
        for (std::size_t b = 0; b < blocks; ++b) {
            BlockHash hash;
            for (std::size_t w = 0; w < kSoundWords; ++w) hash.add(words[w] & blockBytes[b][w]);
            hashes[b * count + s] = hash.folded();
        }
    }

    // A block's buckets: its hash above, the sound below, sorted as one number.
    LargeArray<std::uint64_t> bucketed(count);
    LargeArray<std::uint64_t> spare(count);
    auto hashOf = [](std::uint64_t entry) { return entry >> 32; };
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t s = 0; s < count; ++s)
            bucketed[s] = std::uint64_t{hashes[b * count + s]} << 32 | s;
        sortByHighHalf(bucketed, spare);  // sounds in order within a bucket, as they were put
        // Within a bucket, every pair not yet joined is compared whole.
        for (std::size_t first = 0; first < count;) {
            std::size_t end = first + 1;
            while (end < count && hashOf(bucketed[end]) == hashOf(bucketed[first])) ++end;
            for (std::size_t i = first; i < end; ++i)
                for (std::size_t j = i + 1; j < end; ++j) {
                    const auto a = static_cast<std::uint32_t>(bucketed[i]);
                    const auto c = static_cast<std::uint32_t>(bucketed[j]);
                    if (joined.root(a) == joined.root(c)) continue;
                    if (changes(a, c) <= m_maxChanges) joined.join(a, c);
                }
            first = end;
        }
    }

    return std::move(joined).roots();
}

std::vector<std::uint32_t> nearCopyGroups(std::span<const VoiceSound> sounds, int maxChanges) {
    PieceArray<VoiceSound> kept;
    for (const VoiceSound& sound : sounds) kept.push_back(sound);
    return NearCopies(kept, maxChanges).groups();
}

}  // namespace voxtrail
