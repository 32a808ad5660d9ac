// The archive scan; see ArchiveScan.h.
//
// The calling thread lists the folders first (cheap once the cache is warm), then worker
// threads read and recognise the files while the calling thread hands them back in list
// order. Workers stay at most a window of files ahead, so that memory does not grow with
// the archive.
#include "ArchiveScan.h"

#include "NaturalOrder.h"
#include "VoiceSound.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

namespace voxtrail {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressEvery = std::chrono::milliseconds(100);
constexpr std::size_t kAheadWindow = 256;  // files read but not yet handed back, at most
constexpr std::size_t kBatch = 8;          // entries a worker takes at a time
// A worker that got too far ahead waits until this many entries are free again: waking it
// for every file handed back costs more than the reading.
constexpr std::size_t kResumeRoom = 64;

// One entry of the list the walk makes: a file to read, or a problem found while listing.
struct Entry {
    std::string path;
    bool viaLink = false;  // reached through a symbolic link: opened following it
    std::optional<ScanProblem> problem;
};

std::string errnoText(int error) {
    return std::strerror(error);
}

const char* specialKind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

ScanProblem skippedSpecial(std::string path, mode_t mode) {
    return {ScanProblem::Kind::Skipped, std::move(path),
            std::string("skipped: ") + specialKind(mode) + ", not read"};
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

class Walk {
public:
    Walk(std::vector<Entry>& entries, const ScanCallbacks& callbacks)
        : m_entries(entries), m_callbacks(callbacks) {}

    void path(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            problem(ScanProblem::Kind::Unreadable, path, errnoText(errno));
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            folder(path, -1, path.c_str(), true);
        } else if (S_ISREG(st.st_mode)) {
            m_entries.push_back({path, true, std::nullopt});
        } else {
            m_entries.push_back({path, false, skippedSpecial(path, st.st_mode)});
        }
    }

private:
    bool cancelled() const { return m_callbacks.cancel != nullptr && m_callbacks.cancel->load(); }

    void problem(ScanProblem::Kind kind, const std::string& path, std::string reason) {
        m_entries.push_back({path, false, ScanProblem{kind, path, std::move(reason)}});
    }

    void tellProgress() {
        if (!m_callbacks.progress) return;
        const auto now = Clock::now();
        if (now - m_lastProgress < kProgressEvery) return;
        m_lastProgress = now;
        m_callbacks.progress(0, m_entries.size());
    }

    // Reads a folder by descriptor (opened relative to its parent, so that long paths
    // work) and goes into its entries in name order.
    void folder(const std::string& path, int parentFd, const char* name, bool viaLink) {
        if (cancelled()) return;
        const int flags =
            O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (viaLink ? 0 : O_NOFOLLOW);
        const int fd = parentFd < 0 ? ::open(name, flags) : ::openat(parentFd, name, flags);
        if (fd < 0) {
            problem(ScanProblem::Kind::Unreadable, path, errnoText(errno));
            return;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            problem(ScanProblem::Kind::Unreadable, path, errnoText(errno));
            ::close(fd);
            return;
        }
        if (!m_seen.insert({st.st_dev, st.st_ino}).second) {
            // Through a link back to a folder above it, or the same folder named twice.
            problem(ScanProblem::Kind::Skipped, path,
                    "skipped: a folder already read (symbolic link loop)");
            ::close(fd);
            return;
        }
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            problem(ScanProblem::Kind::Unreadable, path, errnoText(errno));
            ::close(fd);
            return;
        }
        struct Item {
            std::string name;
            unsigned char type;
        };
        std::vector<Item> items;
        errno = 0;
        int readError = 0;
        while (const dirent* d = ::readdir(dir)) {
            if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
            items.push_back({d->d_name, d->d_type});
        }
        readError = errno;
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            return compareFileNames(a.name, b.name) < 0;
        });
        const int dfd = ::dirfd(dir);
        for (const Item& item : items) {
            if (cancelled()) break;
            const std::string childPath = joinPath(path, item.name);
            unsigned char type = item.type;
            bool link = false;
            struct stat target {};
            if (type == DT_UNKNOWN || type == DT_LNK) {
                if (::fstatat(dfd, item.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0) {
                    problem(ScanProblem::Kind::Unreadable, childPath, errnoText(errno));
                    continue;
                }
                if (S_ISLNK(target.st_mode)) {
                    link = true;
                    if (::fstatat(dfd, item.name.c_str(), &target, 0) != 0) {
                        problem(ScanProblem::Kind::Unreadable, childPath, errnoText(errno));
                        continue;
                    }
                }
                type = S_ISDIR(target.st_mode)   ? DT_DIR
                       : S_ISREG(target.st_mode) ? DT_REG
                                                 : DT_FIFO;  // any special kind
            }
            if (type == DT_DIR) {
                folder(childPath, dfd, item.name.c_str(), link);
            } else if (type == DT_REG) {
                m_entries.push_back({childPath, link, std::nullopt});
            } else {
                if (item.type != DT_UNKNOWN && item.type != DT_LNK &&
                    ::fstatat(dfd, item.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0)
                    target.st_mode = 0;
                m_entries.push_back({childPath, false, skippedSpecial(childPath, target.st_mode)});
            }
            tellProgress();
        }
        if (readError != 0) problem(ScanProblem::Kind::Unreadable, path, errnoText(readError));
        ::closedir(dir);
    }

    std::vector<Entry>& m_entries;
    const ScanCallbacks& m_callbacks;
    std::set<std::pair<dev_t, ino_t>> m_seen;
    Clock::time_point m_lastProgress = Clock::now();
};

// What a worker made of one entry.
struct Outcome {
    bool ready = false;
    ScannedFile file;
    std::optional<ScanProblem> problem;
};

// Opens without blocking and without following a link the walk did not follow, then
// checks again what was opened: the entry may have changed since it was listed.
void readEntry(const Entry& entry, std::vector<std::uint8_t>& buffer, bool hashes, Outcome& out) {
    auto fail = [&](ScanProblem::Kind kind, std::string reason) {
        out.problem = ScanProblem{kind, entry.path, std::move(reason)};
    };
    const int flags =
        O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (entry.viaLink ? 0 : O_NOFOLLOW);
    const int fd = ::open(entry.path.c_str(), flags);
    if (fd < 0) {
        fail(ScanProblem::Kind::Unreadable, errnoText(errno));
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        fail(ScanProblem::Kind::Unreadable, errnoText(errno));
    } else if (!S_ISREG(st.st_mode)) {
        out.problem = skippedSpecial(entry.path, st.st_mode);
    } else if (static_cast<std::uint64_t>(st.st_size) > kLargestScannedFile) {
        fail(ScanProblem::Kind::Skipped, "skipped: larger than " +
                                             std::to_string(kLargestScannedFile >> 20) +
                                             " MiB, too large for DX7 data");
    } else {
        // One byte more than the size, to see a file that grew meanwhile end.
        buffer.resize(static_cast<std::size_t>(st.st_size) + 1);
        std::size_t got = 0;
        int error = 0;
        while (got < buffer.size()) {
            const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
            if (got == buffer.size() && buffer.size() <= kLargestScannedFile)
                buffer.resize(std::min(buffer.size() * 2, kLargestScannedFile + 1));
        }
        if (error != 0) {
            fail(ScanProblem::Kind::Unreadable, errnoText(error));
        } else {
            out.file.path = entry.path;
            out.file.voices = voicesOfFile(std::span(buffer.data(), got));
            if (hashes) {
                out.file.soundHashes.reserve(out.file.voices.size());
                for (const FileVoice& v : out.file.voices)
                    out.file.soundHashes.push_back(soundHash(v.voice));
            }
        }
    }
    ::close(fd);
}

}  // namespace

ScanTotals scanArchive(const std::vector<std::string>& paths, const ScanCallbacks& callbacks,
                       unsigned workers) {
    std::vector<Entry> entries;
    {
        Walk walk(entries, callbacks);
        for (const std::string& path : paths) walk.path(path);
    }
    const std::size_t count = entries.size();
    std::vector<Outcome> outcomes(count);

    // Workers take a few entries at a time and wake the calling thread only when the one
    // it waits for is done: a wake-up per file costs more than reading a small file.
    std::mutex mutex;
    std::condition_variable entryDone;  // the calling thread waits here
    std::condition_variable roomAhead;  // workers wait here when too far ahead
    std::size_t next = 0;               // the next entry a worker takes
    std::size_t handedBack = 0;         // entries the calling thread is done with
    std::size_t waitingFor = SIZE_MAX;  // the entry the calling thread waits for
    unsigned workersWaiting = 0;
    bool stop = false;

    auto work = [&] {
        std::vector<std::uint8_t> buffer;
        std::vector<Outcome> done;
        for (;;) {
            std::size_t first = 0;
            std::size_t last = 0;
            {
                std::unique_lock lock(mutex);
                if (!(stop || next >= count || next < handedBack + kAheadWindow)) {
                    ++workersWaiting;
                    roomAhead.wait(lock, [&] {
                        return stop || next >= count || next + kResumeRoom <= handedBack + kAheadWindow;
                    });
                    --workersWaiting;
                }
                if (stop || next >= count) return;
                first = next;
                last = std::min(count, next + kBatch);
                next = last;
            }
            done.clear();
            done.resize(last - first);
            for (std::size_t i = first; i < last; ++i) {
                Outcome& outcome = done[i - first];
                if (entries[i].problem) {
                    outcome.problem = entries[i].problem;
                } else {
                    readEntry(entries[i], buffer, callbacks.soundHashes, outcome);
                }
                if (buffer.capacity() > (1u << 20)) std::vector<std::uint8_t>().swap(buffer);
            }
            bool wake = false;
            {
                std::lock_guard lock(mutex);
                for (std::size_t i = first; i < last; ++i) {
                    outcomes[i] = std::move(done[i - first]);
                    outcomes[i].ready = true;
                }
                wake = waitingFor >= first && waitingFor < last;
            }
            if (wake) entryDone.notify_one();
        }
    };

    if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
    workers =
        static_cast<unsigned>(std::min<std::size_t>(workers, std::max<std::size_t>(count, 1)));
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (unsigned t = 0; t < workers; ++t) threads.emplace_back(work);

    ScanTotals totals;
    auto lastProgress = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        Outcome outcome;
        bool wakeWorkers = false;
        {
            std::unique_lock lock(mutex);
            while (!outcomes[i].ready) {
                if (callbacks.cancel != nullptr && callbacks.cancel->load()) break;
                waitingFor = i;
                entryDone.wait_for(lock, kProgressEvery);
                waitingFor = SIZE_MAX;
                if (callbacks.progress && Clock::now() - lastProgress >= kProgressEvery) {
                    lastProgress = Clock::now();
                    lock.unlock();
                    callbacks.progress(i, count);
                    lock.lock();
                }
            }
            if (!outcomes[i].ready) {
                totals.cancelled = true;
                break;
            }
            outcome = std::move(outcomes[i]);
            outcomes[i] = Outcome{};
            handedBack = i + 1;
            wakeWorkers = workersWaiting > 0 && next + kResumeRoom == handedBack + kAheadWindow;
        }
        if (wakeWorkers) roomAhead.notify_all();
        if (outcome.problem) {
            ++(outcome.problem->kind == ScanProblem::Kind::Unreadable ? totals.errors
                                                                      : totals.skipped);
            if (callbacks.problem) callbacks.problem(*outcome.problem);
        } else {
            ++totals.files;
            if (callbacks.file) callbacks.file(std::move(outcome.file));
        }
        if (callbacks.progress && Clock::now() - lastProgress >= kProgressEvery) {
            lastProgress = Clock::now();
            callbacks.progress(i + 1, count);
        }
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    roomAhead.notify_all();
    for (std::thread& t : threads) t.join();
    if (callbacks.cancel != nullptr && callbacks.cancel->load()) totals.cancelled = true;
    return totals;
}

bool voiceNameMatches(std::string_view name, std::string_view pattern) {
    if (const auto zero = name.find('\0'); zero != std::string_view::npos)
        name = name.substr(0, zero);
    auto same = [](char a, char b) { return foldAscii(a) == foldAscii(b); };
    if (pattern.find_first_of("*?") == std::string_view::npos) {
        return std::search(name.begin(), name.end(), pattern.begin(), pattern.end(), same) !=
               name.end();
    }
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return matchesPattern(name, pattern, same);
}

}  // namespace voxtrail
