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
#include <deque>
#include <functional>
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
    Walk(std::function<void(Entry&&)> add, const std::atomic<bool>* cancel)
        : m_add(std::move(add)), m_cancel(cancel) {}

    void path(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            problem(ScanProblem::Kind::Unreadable, path, errnoText(errno));
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            folder(path, -1, path.c_str(), true);
        } else if (S_ISREG(st.st_mode)) {
            m_add(Entry{path, true, std::nullopt});
        } else {
            m_add(Entry{path, false, skippedSpecial(path, st.st_mode)});
        }
    }

private:
    bool cancelled() const { return m_cancel != nullptr && m_cancel->load(); }

    void problem(ScanProblem::Kind kind, const std::string& path, std::string reason) {
        m_add(Entry{path, false, ScanProblem{kind, path, std::move(reason)}});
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
                    viaLink && parentFd >= 0
                        ? "skipped: a folder already read (through a symbolic link)"
                        : "skipped: a folder already read");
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
                m_add(Entry{childPath, link, std::nullopt});
            } else {
                if (item.type != DT_UNKNOWN && item.type != DT_LNK &&
                    ::fstatat(dfd, item.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0)
                    target.st_mode = 0;
                m_add(Entry{childPath, false, skippedSpecial(childPath, target.st_mode)});
            }
        }
        if (readError != 0) problem(ScanProblem::Kind::Unreadable, path, errnoText(readError));
        ::closedir(dir);
    }

    std::function<void(Entry&&)> m_add;
    const std::atomic<bool>* m_cancel;
    std::set<std::pair<dev_t, ino_t>> m_seen;
};

// What a worker made of one entry.
struct Outcome {
    bool ready = false;
    ScannedFile file;
    std::optional<ScanProblem> problem;
};

// Opens without blocking and without following a link the walk did not follow, then
// checks again what was opened: the entry may have changed since it was listed.
void readEntry(const Entry& entry, std::vector<std::uint8_t>& buffer, SharedSounds* sounds,
               Outcome& out) {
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
            if (sounds != nullptr) {
                out.file.soundIds.reserve(out.file.voices.size());
                for (const FileVoice& v : out.file.voices)
                    out.file.soundIds.push_back(sounds->add(v.voice));
            }
        }
    }
    ::close(fd);
}

}  // namespace

ScanTotals scanArchive(const std::vector<std::string>& paths, const ScanCallbacks& callbacks,
                       unsigned workers) {
    // One thread lists the folders, workers read what it has listed so far, and the calling
    // thread hands the outcomes back in list order. Entries and outcomes live in deques:
    // an element keeps its place while others are added.
    std::mutex mutex;
    std::condition_variable entryDone;  // the calling thread waits here
    std::condition_variable roomAhead;  // workers wait here: too far ahead, or nothing listed
    std::deque<Entry> entries;
    std::deque<Outcome> outcomes;
    std::size_t listed = 0;  // entries the walk has made so far
    bool walkDone = false;
    std::size_t next = 0;               // the next entry a worker takes
    std::size_t handedBack = 0;         // entries the calling thread is done with
    std::size_t waitingFor = SIZE_MAX;  // the entry the calling thread waits for
    unsigned workersWaiting = 0;
    bool stop = false;

    // The walk publishes entries a few at a time; problems it finds are outcomes at once.
    std::vector<Entry> pending;
    auto publish = [&] {
        bool wakeReader = false;
        {
            std::lock_guard lock(mutex);
            for (Entry& entry : pending) {
                Outcome& outcome = outcomes.emplace_back();
                if (entry.problem) {
                    outcome.problem = std::move(entry.problem);
                    outcome.ready = true;
                }
                entries.push_back(std::move(entry));
            }
            listed = entries.size();
            wakeReader = waitingFor < listed;
        }
        pending.clear();
        roomAhead.notify_all();
        if (wakeReader) entryDone.notify_one();
    };
    std::thread walker([&] {
        Walk walk(
            [&](Entry&& entry) {
                pending.push_back(std::move(entry));
                if (pending.size() >= kBatch) publish();
            },
            callbacks.cancel);
        for (const std::string& path : paths) walk.path(path);
        publish();
        {
            std::lock_guard lock(mutex);
            walkDone = true;
        }
        roomAhead.notify_all();
        entryDone.notify_one();
    });

    auto work = [&] {
        std::vector<std::uint8_t> buffer;
        std::vector<Outcome> done;
        std::vector<const Entry*> taken;
        for (;;) {
            std::size_t first = 0;
            {
                std::unique_lock lock(mutex);
                const auto mayTake = [&] {
                    return stop || (walkDone && next >= listed) ||
                           (next < listed && next + kResumeRoom <= handedBack + kAheadWindow);
                };
                if (!(stop || (walkDone && next >= listed) ||
                      (next < listed && next < handedBack + kAheadWindow))) {
                    ++workersWaiting;
                    roomAhead.wait(lock, mayTake);
                    --workersWaiting;
                }
                if (stop || next >= listed) return;
                first = next;
                next = std::min(listed, next + kBatch);
                taken.clear();
                for (std::size_t i = first; i < next; ++i) taken.push_back(&entries[i]);
            }
            done.clear();
            done.resize(taken.size());
            for (std::size_t k = 0; k < taken.size(); ++k) {
                if (taken[k]->problem) continue;  // already an outcome
                readEntry(*taken[k], buffer, callbacks.sounds, done[k]);
                if (buffer.capacity() > (1u << 20)) std::vector<std::uint8_t>().swap(buffer);
            }
            bool wake = false;
            {
                std::lock_guard lock(mutex);
                for (std::size_t k = 0; k < taken.size(); ++k) {
                    Outcome& outcome = outcomes[first + k];
                    if (outcome.ready) continue;
                    outcome = std::move(done[k]);
                    outcome.ready = true;
                }
                wake = waitingFor >= first && waitingFor < first + taken.size();
            }
            if (wake) entryDone.notify_one();
        }
    };

    if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (unsigned t = 0; t < workers; ++t) threads.emplace_back(work);

    ScanTotals totals;
    auto lastProgress = Clock::now();
    auto cancelled = [&] { return callbacks.cancel != nullptr && callbacks.cancel->load(); };
    for (std::size_t i = 0;; ++i) {
        Outcome outcome;
        bool wakeWorkers = false;
        bool finished = false;
        std::size_t found = 0;
        {
            std::unique_lock lock(mutex);
            while (!(i < listed && outcomes[i].ready) && !(walkDone && i >= listed) &&
                   !cancelled()) {
                waitingFor = i;
                entryDone.wait_for(lock, kProgressEvery);
                waitingFor = SIZE_MAX;
                if (callbacks.progress && Clock::now() - lastProgress >= kProgressEvery) {
                    lastProgress = Clock::now();
                    found = listed;
                    lock.unlock();
                    callbacks.progress(i, found);
                    lock.lock();
                }
            }
            if (i < listed && outcomes[i].ready) {
                outcome = std::move(outcomes[i]);
                outcomes[i] = Outcome{};
                handedBack = i + 1;
                wakeWorkers = workersWaiting > 0 && next + kResumeRoom <= handedBack + kAheadWindow;
            } else {
                finished = true;
                totals.cancelled = !(walkDone && i >= listed);
            }
            found = listed;
        }
        if (finished) break;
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
            callbacks.progress(i + 1, found);
        }
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    roomAhead.notify_all();
    walker.join();
    for (std::thread& t : threads) t.join();
    if (cancelled()) totals.cancelled = true;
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
