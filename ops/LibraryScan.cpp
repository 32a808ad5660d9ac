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
    m_done = false;
    m_thread = std::thread([this, paths = std::move(paths), callbacks = std::move(callbacks),
                            batchEvery] {
        using Clock = std::chrono::steady_clock;
        DistinctVoices sounds;
        std::vector<std::uint32_t> ids;
        std::uint32_t nextSound = 0;
        LibraryBatch batch;
        LibraryProgress progress;
        Clock::time_point lastHanded = Clock::now();
        // Each batch's list becomes one piece of the library as it is: made room for at
        // once, and cut to its size when handed on half empty (the ones the clock sends).
        constexpr std::size_t kBatchVoices = 8192;
        batch.voices.reserve(kBatchVoices);
        auto handOn = [&] {
            progress.voices += batch.voices.size();
            if (batch.voices.size() < kBatchVoices / 2) batch.voices.shrink_to_fit();
            if (callbacks.onBatch) callbacks.onBatch(std::move(batch), progress);
            batch = LibraryBatch{};
            batch.voices.reserve(kBatchVoices);
            lastHanded = Clock::now();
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
                const auto number = static_cast<std::uint32_t>(batch.files.size());
                for (std::size_t k = 0; k < file.voices.size(); ++k) {
                    LibraryVoice v;
                    v.file = number;
                    v.number = file.voices[k].number;
                    v.sound = ids[k];
                    // Sounds are numbered in the order first met: a new one takes the next.
                    v.firstOfSound = ids[k] == nextSound;
                    if (v.firstOfSound) ++nextSound;
                    v.voice = file.voices[k].voice;
                    batch.voices.push_back(v);
                }
                std::string shown = shownLibraryPath(file.path, paths);
                batch.files.push_back({std::move(file.path), std::move(shown), std::move(file.damage)});
            }
            if (batch.voices.size() + kBatchVoices / 16 > kBatchVoices || Clock::now() - lastHanded >= batchEvery)
                handOn();
        };
        scan.problem = [&](const ScanProblem& problem) {
            if (problem.kind == ScanProblem::Kind::Unreadable) ++progress.unreadable;
            else ++progress.skipped;
            if (callbacks.onProblem) callbacks.onProblem(problem.path, problem.reason);
        };
        scan.progress = [&](std::size_t, std::size_t found) {
            progress.filesFound = found;
            if (Clock::now() - lastHanded >= batchEvery) handOn();
        };
        const ScanTotals totals = scanArchive(paths, scan);
        progress.finished = true;
        progress.cancelled = totals.cancelled;
        progress.filesFound = std::max(progress.filesFound, progress.filesRead);
        handOn();
        m_done = true;
    });
}

}  // namespace voxtrail
