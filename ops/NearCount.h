// How many voices of a library are near copies of each one (at most a few parameters
// apart, through one another: the groups of `duplicates --near`), counted on a thread of
// its own once the library is listed. Destroying the worker waits for a count under way.
#pragma once

#include "LibraryIndex.h"

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace voxtrail {

class NearCount {
public:
    NearCount() = default;
    ~NearCount();
    NearCount(const NearCount&) = delete;
    NearCount& operator=(const NearCount&) = delete;

    //! Counts, for each row of index as it is now, the voices of its near-copy group
    //! (maxChanges: 1 to kMostNearChanges); done gets the counts by row, on the worker's
    //! thread. The index's sounds are copied first: it may change afterwards.
    void start(const LibraryIndex& index, int maxChanges,
               std::function<void(std::vector<std::uint32_t> countsByRow)> done);
    void wait();

private:
    std::thread m_thread;
};

}  // namespace voxtrail
