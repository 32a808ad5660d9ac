// The library's scan; see LibraryScan.h.
#include "LibraryScan.h"

#include "ArchiveScan.h"

#include <utility>

namespace voxtrail {

LibraryScan::~LibraryScan() {
    stop();
}

// The order matters: the flag ends the scan, the join waits until nothing reads it, and only then
// is it lowered, so that the next start() isn't cancelled at once. The callbacks run on the thread
// joined here, so none of them may call this.
void LibraryScan::stop() {
    m_cancel = true;
    if (m_thread.joinable()) m_thread.join();
    m_cancel = false;
}

void LibraryScan::start(std::vector<std::string> paths, Callbacks callbacks,
                        std::chrono::milliseconds batchEvery) {
    // Assigning to a std::thread that is still joinable ends the program, so the old one is joined
    // first.
    stop();
    m_thread = std::thread([this, paths = std::move(paths), callbacks = std::move(callbacks),
                            batchEvery] {
        using Clock = std::chrono::steady_clock;
        LibrarySounds sounds;
        LibraryBatch batch;
        LibraryProgress progress;
        Clock::time_point lastHanded = Clock::now();
        // Each batch's list becomes one piece of the library as it is. A batch goes on when
        // its room is full, or when the clock says so and it holds enough to be worth a
        // piece (or has waited long): the list grows while the files are read.
        std::uint32_t filesWithVoices = 0;
        // The voices are counted before the batch is moved away, so progress.voices includes the
        // batch it travels with.
        auto handOn = [&] {
            progress.voices += batch.voices.size();
            if (callbacks.onBatch) callbacks.onBatch(std::move(batch), progress);
            batch = LibraryBatch{};
            lastHanded = Clock::now();
        };
        // Asked only when the scan reports something; no timer runs. At 40 ms, a batch with an
        // eighth of its room filled goes after 40 ms, a smaller or empty one after 200 ms.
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
                // Counts only files with voices, across all batches, in the order they enter
                // batch.files; a voice may therefore name a file that came in an earlier batch.
                const std::uint32_t number = filesWithVoices++;
                // Must come before the next line, which moves file.path away.
                std::string shown = shownLibraryPath(file.path, paths);
                batch.files.push_back({std::move(file.path), std::move(shown), std::move(file.damage)});
                // The voices go into the batch first and are numbered where they stay; a
                // file larger than the room left goes on in the next batch.
                for (std::size_t k = 0; k < file.voices.size();) {
                    if (batch.voices.full()) handOn();
                    const std::size_t from = batch.voices.size();
                    // With 10 places left and 32 voices, the first pass takes voices 0 to 9; the
                    // next hands the full batch on and goes on from k = 10 at the start of an
                    // empty one.
                    const std::size_t end = std::min(file.voices.size(), k + (LibraryVoices::kRoom - from));
                    for (std::size_t j = k; j < end; ++j) {
                        LibraryVoice v;
                        v.file = number;
                        v.number = file.voices[j].number;
                        v.voice = file.voices[j].voice;
                        batch.voices.push_back(v);
                    }
                    // The hashes from k to end belong to the voices from `from` on. `sounds`
                    // outlives the batches, so the numbering carries on from one to the next.
                    sounds.number(batch.voices, from, std::span(file.soundHashes).subspan(k, end - k));
                    k = end;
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
        // The last count reported may lag behind the files read.
        progress.filesFound = std::max(progress.filesFound, progress.filesRead);
        // Runs without asking due(), after a cancelled scan too: the receiver learns of the end
        // from this call.
        handOn();
    });
}

void LibraryInbox::put(LibraryBatch&& batch, const LibraryProgress& progress) {
    std::function<void()> arrived;
    {
        std::lock_guard lock(m_mutex);
        m_waiting.emplace_back(std::move(batch), progress);
        // Copied under the lock but called after it, since `arrived` may call takeOne(), which
        // locks the same mutex.
        arrived = m_arrived;
    }
    if (arrived) arrived();
}

void LibraryInbox::onArrival(std::function<void()> arrived) {
    bool waiting = false;
    {
        std::lock_guard lock(m_mutex);
        m_arrived = arrived;
        // Setting the callback and looking for waiting batches under one lock leaves no gap: a
        // batch put earlier is seen here, a later one calls the new callback. The call below is
        // made on the caller's thread and stands for all the batches waiting, so the taker goes on
        // until `more` is false.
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
