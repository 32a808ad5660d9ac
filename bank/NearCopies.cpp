// Groups of near copies; see NearCopies.h.
#include "NearCopies.h"

#include <algorithm>
#include <array>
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

private:
    std::vector<std::uint32_t> m_parent;
};

// A block's values folded into one word.
struct BlockHash {
    std::uint64_t lane = 0xCBF29CE484222325ull;
    void add(std::uint8_t value) { lane = (lane ^ value) * 0x100000001B3ull; }
};

// Sorts words by their high 32 bits, keeping the order of equal ones: four passes of a byte
// each, far cheaper than a comparison sort of 200,000 words.
void sortByHighHalf(std::vector<std::uint64_t>& words, std::vector<std::uint64_t>& spare) {
    spare.resize(words.size());
    for (int shift = 32; shift < 64; shift += 8) {
        std::array<std::size_t, 257> start{};
        for (std::uint64_t w : words) ++start[((w >> shift) & 0xFF) + 1];
        for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
        for (std::uint64_t w : words) spare[start[(w >> shift) & 0xFF]++] = w;
        words.swap(spare);
    }
}

}  // namespace

NearCopies::NearCopies(int maxChanges) : m_maxChanges(maxChanges) {
    if (maxChanges < 1 || maxChanges > kMostNearChanges)
        throw std::invalid_argument("near copies: changes out of range");
}

std::vector<std::uint32_t> NearCopies::groups() const {
    const std::size_t count = m_values.size();
    const auto blocks = static_cast<std::size_t>(m_maxChanges + 1);
    Joined joined(count);

    // Parameter p belongs to block p % blocks: each block takes from every operator and from
    // the voice's own values, so that voices that share an operator left at its defaults
    // do not share a bucket for that alone.
    std::array<std::uint8_t, kComparedParameterCount> blockOf{};
    for (std::size_t p = 0; p < blockOf.size(); ++p) blockOf[p] = static_cast<std::uint8_t>(p % blocks);
    // Each block's values folded into 32 bits: two blocks that only hash alike are told
    // apart when their sounds are compared whole.
    std::vector<std::uint32_t> hashes(count * blocks);
    for (std::size_t s = 0; s < count; ++s) {
        const ParameterValues& values = m_values[s];
        std::array<BlockHash, kMostNearChanges + 1> lanes{};
        for (std::size_t p = 0; p < values.size(); ++p) lanes[blockOf[p]].add(values[p]);
        for (std::size_t b = 0; b < blocks; ++b)
            hashes[s * blocks + b] = static_cast<std::uint32_t>(lanes[b].lane ^ (lanes[b].lane >> 32));
    }

    // A block's buckets: its hash above, the sound below, sorted as one number.
    std::vector<std::uint64_t> bucketed(count);
    std::vector<std::uint64_t> spare;
    auto hashOf = [](std::uint64_t entry) { return entry >> 32; };
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t s = 0; s < count; ++s)
            bucketed[s] = std::uint64_t{hashes[s * blocks + b]} << 32 | s;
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

    std::vector<std::uint32_t> group(count);
    for (std::size_t s = 0; s < count; ++s) group[s] = joined.root(static_cast<std::uint32_t>(s));
    return group;
}

}  // namespace voxtrail
