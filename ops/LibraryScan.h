// The library's scan on a thread of its own: the archive scan over the paths given, each
// voice's sound numbered (the duplicates rule), and what arrives handed to the front end
// in batches a few times a second, so that a window stays live and its list grows as the
// files are read. Destroying the worker stops the scan and waits for its thread.
#pragma once

#include "ArchiveScan.h"
#include "LibraryIndex.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace voxtrail {

//! How far the scan is.
struct LibraryProgress {
    std::size_t filesRead = 0;
    std::size_t filesFound = 0;      //!< still growing while folders are listed
    std::size_t filesWithout = 0;    //!< files read that hold no DX7 voices
    std::size_t unreadable = 0;
    std::size_t skipped = 0;
    std::size_t voices = 0;
    bool finished = false;
    bool cancelled = false;
};

class LibraryScan {
public:
    struct Callbacks {
        //! What arrived, with the progress so far; on the scan's thread. The last call has
        //! progress.finished set (its batch may be empty).
        std::function<void(LibraryBatch&& batch, const LibraryProgress& progress)> onBatch;
        //! Each path that could not be read, with why; on the scan's thread.
        std::function<void(const ScanProblem& problem)> onProblem;
    };

    LibraryScan() = default;
    ~LibraryScan();
    LibraryScan(const LibraryScan&) = delete;
    LibraryScan& operator=(const LibraryScan&) = delete;

    //! Starts scanning paths (files or folders); a scan under way is stopped first.
    //! batchEvery: how often what arrived is handed on.
    void start(std::vector<std::string> paths, Callbacks callbacks,
               std::chrono::milliseconds batchEvery = std::chrono::milliseconds(40));
    //! Stops the scan under way, if any, and waits for its thread.
    void stop();

private:
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
};

//! Batches kept until a front end takes them: for a scan started before the window that
//! shows it exists (the scan then reads files while the window's toolkit starts).
class LibraryInbox {
public:
    using Arrival = std::pair<LibraryBatch, LibraryProgress>;
    //! From the scan's thread (a LibraryScan::Callbacks::onBatch).
    void put(LibraryBatch&& batch, const LibraryProgress& progress);
    //! From now on `arrived` is called after each batch put, on the scan's thread; at once
    //! when batches wait already.
    void onArrival(std::function<void()> arrived);
    //! The first batch waiting, if any; more tells whether others wait behind it.
    std::optional<Arrival> takeOne(bool& more);

private:
    std::mutex m_mutex;
    std::vector<Arrival> m_waiting;
    std::function<void()> m_arrived;
};

}  // namespace voxtrail
