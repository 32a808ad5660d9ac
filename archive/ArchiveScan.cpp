// The archive scan; see ArchiveScan.h.
//
// One thread lists the folders; the calling thread and the workers read and recognise the
// files, and the calling thread hands them back in list order. Readers stay at most a window
// of files ahead, so that memory does not grow with the archive.
#include "ArchiveScan.h"

#include "DumpFormat.h"
#include "FileBatch.h"
#include "FileRecogniser.h"
#include "LargeMemory.h"
#include "NaturalOrder.h"
#include "PooledVoices.h"
#include "VoiceName.h"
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
#include <memory>
#include <memory_resource>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

namespace voxtrail {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressEvery = std::chrono::milliseconds(100);
constexpr std::size_t kAheadWindow = 64;  // files read but not yet handed back, at most
constexpr std::size_t kBatch = 16;        // entries a reader takes at a time
// A worker that got too far ahead waits until this many entries are free again: waking it
// for every file handed back costs more than the reading.
constexpr std::size_t kResumeRoom = 32;
// The walk lists at most this many entries past those handed back, and goes on once half of
// them are: in a huge tree the memory of a scan stays bounded (a few MB). Far enough ahead
// that in most archives the whole tree is listed early, so that the progress line's total
// soon is the whole.
constexpr std::size_t kListAhead = 16384;
// Folder descriptors kept open for the readers at once; past this, files are opened by their
// whole path (a tree of many small folders listed far ahead must not run out of descriptors).
constexpr int kKeptFolders = 64;

std::string joinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// A listed folder whose files wait to be read: its path, shared by them (each entry holds
// only its own name, so that listing thousands of files ahead takes little memory), and,
// while few are kept, its descriptor, so that each file is opened by its own name in it:
// the kernel does not look up the whole path again for every file, and a folder renamed
// or replaced meanwhile cannot redirect the open.
class ListedFolder {
public:
    ListedFolder(std::string path, int fd, std::atomic<int>& kept)
        : m_path(std::move(path)), m_fd(fd), m_kept(kept) {
        if (m_fd >= 0) ++m_kept;
    }
    ~ListedFolder() {
        if (m_fd < 0) return;
        ::close(m_fd);
        --m_kept;
    }
    ListedFolder(const ListedFolder&) = delete;
    ListedFolder& operator=(const ListedFolder&) = delete;
    const std::string& path() const { return m_path; }
    //! The folder's descriptor, or -1 when none was kept.
    int fd() const { return m_fd; }

private:
    std::string m_path;
    int m_fd;
    std::atomic<int>& m_kept;
};

// One entry of the list the walk makes: a file to read, or a problem found while listing.
// Kept small (problems are rare): the walk may list many thousands ahead of the readers.
struct Entry {
    std::shared_ptr<const ListedFolder> folder;  // the file's folder; none: name is a path
    std::string name;                            // the file's own name in it
    bool viaLink = false;                  // reached through a symbolic link: opened following it
    bool stream = false;                   // a FIFO or a pipe named as a path: read to its end
    bool listedProblem = false;            // nothing to read: the walk's problem is its outcome
    std::unique_ptr<ScanProblem> problem;  // that problem, until it moves to the outcome

    std::string path() const { return folder != nullptr ? joinPath(folder->path(), name) : name; }
};

Entry fileEntry(std::shared_ptr<const ListedFolder> folder, std::string name, bool viaLink,
                bool stream = false) {
    return {std::move(folder), std::move(name), viaLink, stream, false, nullptr};
}

Entry problemEntry(ScanProblem problem) {
    std::string path = problem.path;
    auto owned = std::make_unique<ScanProblem>(std::move(problem));
    return {nullptr, std::move(path), false, false, true, std::move(owned)};
}

std::string errnoText(int error) {
    return std::strerror(error);
}

ScanCode specialKind(mode_t mode) {
    if (S_ISFIFO(mode)) return ScanCode::Fifo;
    if (S_ISSOCK(mode)) return ScanCode::Socket;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return ScanCode::Device;
    return ScanCode::NotRegularFile;
}

ScanProblem skippedSpecial(std::string path, mode_t mode) {
    return {std::move(path), specialKind(mode), {}};
}

// Lists the paths: what a path names is taken whatever it is (a link followed, a FIFO read
// to its end); inside folders only regular files and folders are, and links only when
// followLinks says so, as fd and ripgrep take them. Names starting with '.' inside folders
// are left out.
class Walk {
public:
    Walk(std::function<void(Entry&&)> add, const std::atomic<bool>* cancel, std::atomic<int>& kept,
         bool followLinks)
        : m_add(std::move(add)), m_cancel(cancel), m_kept(kept), m_followLinks(followLinks) {}

    void path(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            problem(path, ScanCode::CannotRead, errnoText(errno));
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            folder(path, -1, path.c_str(), true);
        } else {
            // A FIFO or a pipe named (<(cat bank.syx), /dev/stdin) is read as every command
            // reads a file it is named.
            m_add(fileEntry(nullptr, path, true, !S_ISREG(st.st_mode)));
        }
    }

private:
    bool cancelled() const { return m_cancel != nullptr && m_cancel->load(); }

    void problem(const std::string& path, ScanCode code, std::string detail = {}) {
        m_add(problemEntry(ScanProblem{path, code, std::move(detail)}));
    }

    // Reads a folder by descriptor (opened relative to its parent, so that long paths
    // work) and goes into its entries in name order.
    void folder(const std::string& path, int parentFd, const char* name, bool viaLink) {
        if (cancelled()) return;
        const int flags =
            O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (viaLink ? 0 : O_NOFOLLOW);
        const int fd = parentFd < 0 ? ::open(name, flags) : ::openat(parentFd, name, flags);
        if (fd < 0) {
            problem(path, ScanCode::CannotRead, errnoText(errno));
            return;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            problem(path, ScanCode::CannotRead, errnoText(errno));
            ::close(fd);
            return;
        }
        if (!m_seen.insert({st.st_dev, st.st_ino}).second) {
            // Through a link back to a folder above it, or the same folder named twice.
            problem(path, viaLink && parentFd >= 0 ? ScanCode::FolderAgainThroughLink
                                                   : ScanCode::FolderAgain);
            ::close(fd);
            return;
        }
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            problem(path, ScanCode::CannotRead, errnoText(errno));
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
            // Hidden names, and with them "." and "..".
            if (d->d_name[0] == '.') continue;
            items.push_back({d->d_name, d->d_type});
        }
        readError = errno;
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            return compareFileNames(a.name, b.name) < 0;
        });
        const int dfd = ::dirfd(dir);
        int keptFd = -1;
        if (m_kept.load() < kKeptFolders) keptFd = ::fcntl(dfd, F_DUPFD_CLOEXEC, 0);
        const auto listed = std::make_shared<const ListedFolder>(path, keptFd, m_kept);
        for (Item& item : items) {
            if (cancelled()) break;
            // Made only where needed: most entries are files, which keep just their name.
            const auto childPath = [&] { return joinPath(path, item.name); };
            unsigned char type = item.type;
            bool link = false;
            struct stat target {};
            if (type == DT_LNK && !m_followLinks) continue;
            if (type == DT_UNKNOWN || type == DT_LNK) {
                if (::fstatat(dfd, item.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0) {
                    problem(childPath(), ScanCode::CannotRead, errnoText(errno));
                    continue;
                }
                if (S_ISLNK(target.st_mode)) {
                    if (!m_followLinks) continue;
                    link = true;
                    if (::fstatat(dfd, item.name.c_str(), &target, 0) != 0) {
                        problem(childPath(), ScanCode::CannotRead, errnoText(errno));
                        continue;
                    }
                }
                type = S_ISDIR(target.st_mode)   ? DT_DIR
                       : S_ISREG(target.st_mode) ? DT_REG
                                                 : DT_FIFO;  // any special kind
            }
            if (type == DT_DIR) {
                folder(childPath(), dfd, item.name.c_str(), link);
            } else if (type == DT_REG) {
                m_add(fileEntry(listed, std::move(item.name), link));
            } else {
                if (item.type != DT_UNKNOWN && item.type != DT_LNK &&
                    ::fstatat(dfd, item.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0)
                    target.st_mode = 0;
                m_add(problemEntry(skippedSpecial(childPath(), target.st_mode)));
            }
        }
        if (readError != 0) problem(path, ScanCode::CannotRead, errnoText(readError));
        ::closedir(dir);
    }

    std::function<void(Entry&&)> m_add;
    const std::atomic<bool>* m_cancel;
    std::atomic<int>& m_kept;  // folder descriptors kept open in ListedFolder handles
    bool m_followLinks;
    std::set<std::pair<dev_t, ino_t>> m_seen;
};

// Which file a path reached: its device and inode.
using FileIdentity = std::pair<dev_t, ino_t>;

struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& id) const {
        return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(id.first) * 0x9E3779B97F4A7C15u ^
                                          static_cast<std::uint64_t>(id.second));
    }
};

// A file read, as the reading threads hand it round: its lists from the pool of large
// pieces (thousands of them go from thread to thread), shown to the caller as a ScannedFile.
struct ReadFile {
    std::string path;
    FileVoiceList voices;
    std::string damage;
    std::vector<std::uint64_t> soundHashes;
    std::string description;

    ScannedFile handedOut() {
        return {std::move(path), voices, std::move(damage), soundHashes, std::move(description)};
    }
};

// What a reader made of one entry.
struct Outcome {
    bool ready = false;
    ReadFile file;
    FileIdentity identity;  // of a file read
    std::unique_ptr<ScanProblem> problem;
};

// An entry a reader took, by its number in the list.
struct Task {
    std::size_t index;
    Entry* entry;
};

// What each reading thread keeps from file to file: its batch reader, the batch it took,
// and voice lists handed back by earlier files to fill again (see Spares).
struct Reader {
    explicit Reader(bool useRing) : files(useRing) {}
    FileBatchReader files;
    std::vector<Task> tasks;
    std::vector<Outcome> done;
    std::vector<std::string> paths;
    std::vector<FileToRead> toRead;
    std::vector<FileRead> read;
    std::vector<std::size_t> readAt;  // each task's place in read; kNotInBatch for a stream
    std::vector<FileVoiceList> voices;
    std::vector<std::vector<std::uint64_t>> soundHashes;
};

constexpr std::size_t kNotInBatch = SIZE_MAX;

// A stream named as a path, read to its end as the program reads any file it is named
// (waiting for a writer where the command line asks for that).
FileRead readStream(const std::string& path, VoiceFileBytes& got) {
    FileRead read;
    got = readVoiceFile(path);
    if (!got) {
        read.outcome = FileRead::Outcome::Failed;
        read.error = got.errorCode;
        return read;
    }
    // Who it is, from the descriptor read: the path may name another file by now.
    read.device = got.identity.device;
    read.inode = got.identity.inode;
    read.outcome = FileRead::Outcome::Read;
    read.bytes = got.bytes;
    return read;
}

// Reads the reader's batch into reader.done. Each file is opened without blocking and
// without following a link the walk did not follow, then what was opened is checked
// again: the entry may have changed since it was listed.
void readTasks(Reader& reader, const ScanCallbacks& options) {
    const std::size_t count = reader.tasks.size();
    reader.done.clear();
    reader.done.resize(count);
    reader.paths.resize(std::max(reader.paths.size(), count));
    reader.toRead.clear();
    reader.readAt.clear();
    for (std::size_t k = 0; k < count; ++k) {
        Entry& entry = *reader.tasks[k].entry;
        reader.paths[k] = entry.path();
        if (entry.stream) {
            reader.readAt.push_back(kNotInBatch);
            continue;
        }
        reader.readAt.push_back(reader.toRead.size());
        const int flags =
            O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (entry.viaLink ? 0 : O_NOFOLLOW);
        reader.toRead.push_back(entry.folder != nullptr && entry.folder->fd() >= 0
                                    ? FileToRead{entry.folder->fd(), entry.name.c_str(), flags}
                                    : FileToRead{AT_FDCWD, reader.paths[k].c_str(), flags});
    }
    reader.files.read(reader.toRead, kLargestScannedFile, reader.read);
    VoiceFileBytes streamBytes;
    for (std::size_t k = 0; k < count; ++k) {
        // The folder's descriptor closes once its last file is open.
        reader.tasks[k].entry->folder.reset();
        Outcome& out = reader.done[k];
        std::string& path = reader.paths[k];
        const FileRead read = reader.readAt[k] == kNotInBatch ? readStream(path, streamBytes)
                                                              : reader.read[reader.readAt[k]];
        switch (read.outcome) {
        case FileRead::Outcome::Failed:
            out.problem = std::make_unique<ScanProblem>(
                reader.readAt[k] == kNotInBatch
                    ? unreadableFile(std::move(path), streamBytes)
                    : ScanProblem{std::move(path), ScanCode::CannotRead, errnoText(read.error)});
            continue;
        case FileRead::Outcome::NotRegular:
            out.problem = std::make_unique<ScanProblem>(skippedSpecial(std::move(path), read.mode));
            continue;
        case FileRead::Outcome::TooLarge:
            out.problem = std::make_unique<ScanProblem>(
                ScanProblem{std::move(path), ScanCode::TooLarge, {}});
            continue;
        case FileRead::Outcome::Read:
            break;
        }
        out.file.path = std::move(path);
        out.identity = {read.device, read.inode};
        if (!reader.voices.empty()) {
            out.file.voices = std::move(reader.voices.back());
            reader.voices.pop_back();
        }
        if (options.describeFiles) {
            const RecognisedFile recognised = recogniseFile(read.bytes);
            out.file.description = recognised.description;
            voicesOfFile(recognised, read.bytes, out.file.voices, &out.file.damage);
        } else {
            voicesOfFile(read.bytes, out.file.voices, &out.file.damage);
        }
        if (options.hashSounds) {
            if (!reader.soundHashes.empty()) {
                out.file.soundHashes = std::move(reader.soundHashes.back());
                reader.soundHashes.pop_back();
            }
            out.file.soundHashes.clear();
            for (const FileVoice& v : out.file.voices)
                out.file.soundHashes.push_back(soundHash(v.voice));
        }
    }
}

// The voice lists of files handed back, kept for the readers to fill again: allocating
// them on one thread and freeing them on another made the allocator take fresh pages for
// nearly every file. Only lists of up to a bank's voices are kept: handed round, every list
// would grow to the largest file's size (a file of 8 banks made them 34 KB each).
constexpr std::size_t kSparesKept = kAheadWindow + 4 * kBatch;
constexpr std::size_t kLargestSpare = kVoicesPerBank;

// What the calling thread handed back since it last held the lock: its own, no lock needed.
struct HandedBackLists {
    std::vector<FileVoiceList> voices;
    std::vector<std::vector<std::uint64_t>> hashes;

    void keep(ReadFile& file) {
        if (file.voices.capacity() != 0 && file.voices.capacity() <= kLargestSpare)
            voices.push_back(std::move(file.voices));
        if (file.soundHashes.capacity() != 0 && file.soundHashes.capacity() <= kLargestSpare)
            hashes.push_back(std::move(file.soundHashes));
    }
};

// The stock the readers take from (shared: under the scan's lock).
class Spares {
public:
    //! What was handed back goes to the stock.
    void share(HandedBackLists& back) {
        move(back.voices, m_voices);
        move(back.hashes, m_hashes);
    }
    //! A reader's stock for a batch.
    void give(Reader& reader, std::size_t files) {
        while (reader.voices.size() < files && !m_voices.empty()) {
            reader.voices.push_back(std::move(m_voices.back()));
            m_voices.pop_back();
        }
        while (reader.soundHashes.size() < files && !m_hashes.empty()) {
            reader.soundHashes.push_back(std::move(m_hashes.back()));
            m_hashes.pop_back();
        }
    }

private:
    template <typename T>
    static void move(std::vector<T>& from, std::vector<T>& to) {
        for (T& v : from)
            if (to.size() < kSparesKept) to.push_back(std::move(v));
        from.clear();
    }
    std::vector<FileVoiceList> m_voices;
    std::vector<std::vector<std::uint64_t>> m_hashes;
};

// One scan. One thread lists the folders (the walk); the calling thread and workers-1 more
// threads read what it has listed so far, a batch at a time; the calling thread hands the
// outcomes back in list order, reading a batch itself whenever the next outcome is not
// ready and one is free, so that it seldom sleeps and no thread waits on another for long.
class ArchiveScanRun {
public:
    ArchiveScanRun(const std::vector<std::string>& paths, const ScanCallbacks& callbacks)
        : m_paths(paths), m_callbacks(callbacks), m_shared(&m_pool) {}

    ScanTotals run(unsigned workers);

private:
    // What the three kinds of thread share. Entries and outcomes live in deques from `base`
    // on: an element keeps its place while others are added, and those handed back are
    // dropped. Their blocks come from a pool used under the lock only: taken by the walk,
    // given back by the calling thread, and taken again.
    struct Shared {
        explicit Shared(std::pmr::memory_resource* pool) : entries(pool), outcomes(pool) {}
        std::pmr::deque<Entry> entries;
        std::pmr::deque<Outcome> outcomes;
        std::size_t base = 0;               // the number of entries.front()
        std::size_t listed = 0;             // entries the walk has made so far
        bool walkDone = false;
        std::size_t next = 0;               // the next entry a reader takes
        std::size_t handedBack = 0;         // entries the calling thread is done with
        std::size_t waitingFor = SIZE_MAX;  // the entry the calling thread waits for
        unsigned workersWaiting = 0;
        bool walkWaiting = false;
        bool stop = false;
        Spares spares;
    };

    // The shared state, held: the only way to it. Steps that need the lock take one.
    class Locked {
    public:
        explicit Locked(ArchiveScanRun& scan) : m_lock(scan.m_mutex), m_shared(scan.m_shared) {}
        Shared* operator->() { return &m_shared; }
        const Shared* operator->() const { return &m_shared; }
        //! Waits on cv, the lock let go meanwhile.
        template <typename Until>
        void wait(std::condition_variable& cv, Until until) { cv.wait(m_lock, until); }
        void waitFor(std::condition_variable& cv, std::chrono::milliseconds most) { cv.wait_for(m_lock, most); }
        //! Runs work with the lock let go.
        template <typename Work>
        void without(Work work) {
            m_lock.unlock();
            work();
            m_lock.lock();
        }

    private:
        std::unique_lock<std::mutex> m_lock;
        Shared& m_shared;
    };

    // Whether a reader may take entries now.
    static bool mayTake(const Locked& s) {
        return s->next < s->listed && s->next < s->handedBack + kAheadWindow;
    }
    // Whether a worker that waited for room may go on: only once there is room for several
    // batches.
    static bool mayResume(const Locked& s) {
        return s->stop || (s->walkDone && s->next >= s->listed) ||
               (s->next < s->listed && s->next + kResumeRoom <= s->handedBack + kAheadWindow);
    }
    // Takes the next batch; the problems the walk found are outcomes already.
    static void take(Locked& s, Reader& reader) {
        const std::size_t end = std::min({s->listed, s->next + kBatch, s->handedBack + kAheadWindow});
        reader.tasks.clear();
        for (; s->next < end; ++s->next) {
            Entry& entry = s->entries[s->next - s->base];
            if (!entry.listedProblem) reader.tasks.push_back({s->next, &entry});
        }
        s->spares.give(reader, reader.tasks.size());
    }
    // Stores what the reader read; whether the calling thread waits for one of it.
    static bool store(Locked& s, Reader& reader) {
        bool wanted = false;
        for (std::size_t k = 0; k < reader.tasks.size(); ++k) {
            Outcome& outcome = s->outcomes[reader.tasks[k].index - s->base];
            outcome = std::move(reader.done[k]);
            outcome.ready = true;
            wanted = wanted || reader.tasks[k].index == s->waitingFor;
        }
        reader.tasks.clear();
        return wanted;
    }

    void walk();
    void publish(std::vector<Entry>& pending);
    void work();
    void handOn(Outcome& outcome, ScanTotals& totals);
    bool cancelled() const { return m_callbacks.cancel != nullptr && m_callbacks.cancel->load(); }

    const std::vector<std::string>& m_paths;
    const ScanCallbacks& m_callbacks;
    std::atomic<int> m_keptFolders{0};  // outlives every entry, whose handles count in it
    // From large pieces, so that listing thousands of files ahead costs a few page faults,
    // not hundreds.
    LargePieceResource m_pieces;
    std::pmr::unsynchronized_pool_resource m_pool{&m_pieces};
    std::mutex m_mutex;
    Shared m_shared;                      // through Locked only
    std::condition_variable m_entryDone;  // the calling thread waits here
    std::condition_variable m_roomAhead;  // workers wait here: too far ahead, or nothing listed
    std::condition_variable m_listRoom;   // the walk waits here: too far ahead
    // Each file read so far, by identity, with the path it was first read by (calling
    // thread only).
    std::unordered_map<FileIdentity, std::string, FileIdentityHash> m_filesRead;
    HandedBackLists m_handedBack;  // calling thread only
};

// The walk publishes entries a few at a time; problems it finds are outcomes at once. It
// waits while it is far ahead of the calling thread.
void ArchiveScanRun::publish(std::vector<Entry>& pending) {
    bool wakeReader = false;
    bool wakeWorkers = false;
    {
        Locked s(*this);
        for (Entry& entry : pending) {
            Outcome& outcome = s->outcomes.emplace_back();
            if (entry.listedProblem) {
                outcome.problem = std::move(entry.problem);
                outcome.ready = true;
            }
            s->entries.push_back(std::move(entry));
        }
        s->listed = s->base + s->entries.size();
        wakeReader = s->waitingFor < s->listed;
        wakeWorkers = s->workersWaiting > 0;
    }
    pending.clear();
    if (wakeWorkers) m_roomAhead.notify_all();
    if (wakeReader) m_entryDone.notify_one();
    Locked s(*this);
    if (s->listed >= s->handedBack + kListAhead && !s->stop) {
        s->walkWaiting = true;
        s.wait(m_listRoom, [&] { return s->stop || s->listed < s->handedBack + kListAhead / 2; });
        s->walkWaiting = false;
    }
}

void ArchiveScanRun::walk() {
    std::vector<Entry> pending;
    Walk walk(
        [&](Entry&& entry) {
            pending.push_back(std::move(entry));
            if (pending.size() >= kBatch) publish(pending);
        },
        m_callbacks.cancel, m_keptFolders, m_callbacks.followLinks);
    for (const std::string& path : m_paths) walk.path(path);
    publish(pending);
    {
        Locked s(*this);
        s->walkDone = true;
    }
    m_roomAhead.notify_all();
    m_entryDone.notify_one();
}

void ArchiveScanRun::work() {
    Reader reader(!m_callbacks.oneCallAtATime);
    Locked s(*this);
    for (;;) {
        if (!reader.tasks.empty() && store(s, reader)) s.without([&] { m_entryDone.notify_one(); });
        if (!mayTake(s)) {
            ++s->workersWaiting;
            s.wait(m_roomAhead, [&] { return mayResume(s); });
            --s->workersWaiting;
        }
        if (s->stop || s->next >= s->listed) {
            if (s->stop || s->walkDone) return;
            continue;
        }
        take(s, reader);
        s.without([&] { readTasks(reader, m_callbacks); });
    }
}

// On the calling thread, outside the lock: one outcome to the callbacks, in list order.
void ArchiveScanRun::handOn(Outcome& outcome, ScanTotals& totals) {
    if (outcome.problem) {
        ++(outcome.problem->kind() == ScanProblem::Kind::Unreadable ? totals.errors : totals.skipped);
        if (m_callbacks.problem) m_callbacks.problem(*outcome.problem);
    } else if (const auto met = m_filesRead.try_emplace(outcome.identity, outcome.file.path);
               !met.second) {
        // The same file reached again (named twice, a hard or a symbolic link): it is read
        // once, or a voice would be listed as a copy of itself.
        ++totals.skipped;
        if (m_callbacks.problem)
            m_callbacks.problem(
                {std::move(outcome.file.path), ScanCode::SameFile, met.first->second});
        m_handedBack.keep(outcome.file);
    } else {
        ++totals.files;
        if (m_callbacks.file) m_callbacks.file(outcome.file.handedOut());
        m_handedBack.keep(outcome.file);
    }
}

ScanTotals ArchiveScanRun::run(unsigned workers) {
    std::thread walker([this] { walk(); });
    if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    for (unsigned t = 1; t < workers; ++t) threads.emplace_back([this] { work(); });

    ScanTotals totals;
    auto lastProgress = Clock::now();
    Reader reader(!m_callbacks.oneCallAtATime);
    std::vector<Outcome> ready;
    for (std::size_t i = 0;;) {
        bool wakeWorkers = false;
        bool wakeWalk = false;
        bool finished = false;
        std::size_t found = 0;
        ready.clear();
        {
            Locked s(*this);
            s->spares.share(m_handedBack);
            for (;;) {
                if (i < s->listed && s->outcomes[i - s->base].ready) {
                    // Every outcome ready in a row, up to a few batches, in one go.
                    while (i < s->listed && s->outcomes[i - s->base].ready && ready.size() < 4 * kBatch) {
                        ready.push_back(std::move(s->outcomes[i - s->base]));
                        ++i;
                    }
                    s->handedBack = i;
                    // Problems the walk found are handed back without being taken.
                    s->next = std::max(s->next, s->handedBack);
                    for (; s->base < s->handedBack; ++s->base) {
                        s->entries.pop_front();
                        s->outcomes.pop_front();
                    }
                    wakeWorkers = s->workersWaiting > 0 && mayResume(s);
                    wakeWalk = s->walkWaiting && s->listed < s->handedBack + kListAhead / 2;
                    break;
                }
                if ((s->walkDone && i >= s->listed) || cancelled()) {
                    finished = true;
                    totals.cancelled = !(s->walkDone && i >= s->listed);
                    break;
                }
                if (mayTake(s)) {
                    take(s, reader);
                    s.without([&] { readTasks(reader, m_callbacks); });
                    store(s, reader);
                    continue;
                }
                s->waitingFor = i;
                s.waitFor(m_entryDone, kProgressEvery);
                s->waitingFor = SIZE_MAX;
                if (m_callbacks.progress && Clock::now() - lastProgress >= kProgressEvery) {
                    lastProgress = Clock::now();
                    found = s->listed;
                    s.without([&] { m_callbacks.progress(i, found); });
                }
            }
            found = s->listed;
        }
        if (wakeWorkers) m_roomAhead.notify_all();
        if (wakeWalk) m_listRoom.notify_one();
        const std::size_t first = i - ready.size();
        for (std::size_t k = 0; k < ready.size(); ++k) {
            handOn(ready[k], totals);
            if (m_callbacks.progress && Clock::now() - lastProgress >= kProgressEvery) {
                lastProgress = Clock::now();
                m_callbacks.progress(first + k + 1, found);
            }
        }
        if (finished) break;
    }
    {
        Locked s(*this);
        s->stop = true;
    }
    m_roomAhead.notify_all();
    m_listRoom.notify_all();
    walker.join();
    for (std::thread& t : threads) t.join();
    if (cancelled()) totals.cancelled = true;
    return totals;
}

}  // namespace

ScanProblem unreadableFile(std::string path, const VoiceFileBytes& read) {
    if (read.code == ReadCode::TooLarge) return {std::move(path), ScanCode::StreamTooLarge, {}};
    return {std::move(path), ScanCode::CannotRead, read.detail};
}

ScanTotals scanArchive(const std::vector<std::string>& paths, const ScanCallbacks& callbacks,
                       unsigned workers) {
    return ArchiveScanRun(paths, callbacks).run(workers);
}

bool voiceNameMatches(std::string_view name, std::string_view pattern) {
    name = nameUpToZero(name);
    auto same = [](char a, char b) { return foldAscii(a) == foldAscii(b); };
    // By hand as well: find_first_of looks each character up in "*?" with a library call,
    // and find asks this for every voice of the archive.
    const bool wildcards =
        std::any_of(pattern.begin(), pattern.end(), [](char c) { return c == '*' || c == '?'; });
    if (!wildcards) {
        return std::search(name.begin(), name.end(), pattern.begin(), pattern.end(), same) !=
               name.end();
    }
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return matchesPattern(name, pattern, same);
}

}  // namespace voxtrail
