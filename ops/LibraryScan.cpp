// The library's scan; see LibraryScan.h.
#include "LibraryScan.h"

#include "ArchiveScan.h"
#include "DistinctVoices.h"

#include <utility>

namespace voxtrail {

LibraryScan::~LibraryScan() {
    stop();
}

void LibraryScan::stop() {
    m_cancel = true;
    if (m_thread.joinable()) m_thread.join();
    m_cancel = false;
}

void LibraryScan::start(std::vector<std::string> paths, Callbacks callbacks,
                        std::chrono::milliseconds batchEvery) {
    stop();
    m_thread = std::thread([this, paths = std::move(paths), callbacks = std::move(callbacks),
                            batchEvery] {
        using Clock = std::chrono::steady_clock;
        DistinctVoices sounds;
        std::vector<std::uint32_t> ids;
        std::uint32_t nextSound = 0;
        LibraryBatch batch;
        LibraryProgress progress;
        Clock::time_point lastHanded = Clock::now();
        // Each batch's list becomes one piece of the library as it is. A batch goes on when
        // its room is full, or when the clock says so and it holds enough to be worth a
        // piece (or has waited long): the list grows while the files are read.
        std::uint32_t filesWithVoices = 0;
        auto handOn = [&] {
            progress.voices += batch.voices.size();
            if (callbacks.onBatch) callbacks.onBatch(std::move(batch), progress);
            batch = LibraryBatch{};
            lastHanded = Clock::now();
        };
        auto due = [&] {
            const auto waited = Clock::now() - lastHanded;
            return (waited >= batchEvery && batch.voices.size() >= LibraryVoices::kRoom / 8) ||
                   waited >= 5 * batchEvery;
        };

        ScanCallbacks scan;
        scan.hashSounds = true;
        scan.cancel = &m_cancel;
        scan.file = [&](ScannedFile&& file) {
            ++progress.filesRead;
            if (file.voices.empty()) {
                ++progress.filesWithout;
            } else {
                sounds.addAll(file.voices, file.soundHashes, ids);
                const std::uint32_t number = filesWithVoices++;
                std::string shown = shownLibraryPath(file.path, paths);
                batch.files.push_back({std::move(file.path), std::move(shown), std::move(file.damage)});
                for (std::size_t k = 0; k < file.voices.size(); ++k) {
                    LibraryVoice v;
                    v.file = number;
                    v.number = file.voices[k].number;
                    v.sound = ids[k];
                    // Sounds are numbered in the order first met: a new one takes the next.
                    v.firstOfSound = ids[k] == nextSound;
                    if (v.firstOfSound) ++nextSound;
                    v.voice = file.voices[k].voice;
                    // A file larger than the room left goes on in the next batch.
                    if (batch.voices.full()) handOn();
                    batch.voices.push_back(v);
                }
            }
            if (batch.voices.full() || due()) handOn();
        };
        scan.problem = [&](const ScanProblem& problem) {
            if (problem.kind() == ScanProblem::Kind::Unreadable) ++progress.unreadable;
            else ++progress.skipped;
            if (callbacks.onProblem) callbacks.onProblem(problem);
        };
        scan.progress = [&](std::size_t, std::size_t found) {
            progress.filesFound = found;
            if (due()) handOn();
        };
        const ScanTotals totals = scanArchive(paths, scan);
        progress.finished = true;
        progress.cancelled = totals.cancelled;
        progress.filesFound = std::max(progress.filesFound, progress.filesRead);
        handOn();
    });
}

void LibraryInbox::put(LibraryBatch&& batch, const LibraryProgress& progress) {
    std::function<void()> arrived;
    {
        std::lock_guard lock(m_mutex);
        m_waiting.emplace_back(std::move(batch), progress);
        arrived = m_arrived;
    }
    if (arrived) arrived();
}

void LibraryInbox::onArrival(std::function<void()> arrived) {
    bool waiting = false;
    {
        std::lock_guard lock(m_mutex);
        m_arrived = arrived;
        waiting = !m_waiting.empty();
    }
    if (waiting && arrived) arrived();
}

std::optional<LibraryInbox::Arrival> LibraryInbox::takeOne(bool& more) {
    std::lock_guard lock(m_mutex);
    more = false;
    if (m_waiting.empty()) return std::nullopt;
    Arrival first = std::move(m_waiting.front());
    m_waiting.erase(m_waiting.begin());
    more = !m_waiting.empty();
    return first;
}

}  // namespace voxtrail
