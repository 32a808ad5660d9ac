// Whole-file writes: how a target is reached and which way it is written; see FileWriter.h.
#include "FileWriter.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>

namespace voxtrail {
namespace {

WriteResult failure(int error) {
    return {WriteCode::Failed, std::strerror(error != 0 ? error : EIO)};
}

WriteResult isInput() {
    return {WriteCode::IsInput, {}};
}

WriteResult kept() {
    return {WriteCode::Kept, {}};
}

WriteResult exists() {
    return {WriteCode::Exists, std::strerror(EEXIST)};
}

// Repeats a system call that a signal interrupted.
template <typename Call>
auto retry(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file a path names once every symbolic link on the way is followed, as open() would.
struct Target {
    std::string path;
    bool exists = false;
    struct stat st {};
    //! Reached only through the path as given (see resolve): never replaced.
    bool inPlaceOnly = false;
};

int followLinks(const std::string& path, Target& target);

// 0 with target filled in, or the errno value that stops the write.
int resolve(const std::string& path, Target& target) {
    if (path.empty()) return ENOENT;
    struct stat followed {};
    const bool exists = retry([&] { return ::stat(path.c_str(), &followed); }) == 0;
    if (!exists && errno != ENOENT) return errno;
    if (const int error = followLinks(path, target); error != 0) return error;
    // Links that are no paths (/dev/stdout to a pipe, /proc/self/fd/N) lead the text
    // elsewhere than the kernel goes: such a target is written through the path as given.
    if (exists && (!target.exists || !sameFile(target.st, followed)))
        target = {path, true, followed, true};
    return 0;
}

int followLinks(const std::string& path, Target& target) {
    std::string current = path;
    // The kernel's own limit on links followed in one lookup.
    for (int hops = 0; hops <= 40; ++hops) {
        if (current.back() == '/') return EISDIR;  // names a folder, or nothing writable
        struct stat st {};
        if (retry([&] { return ::lstat(current.c_str(), &st); }) != 0) {
            if (errno != ENOENT) return errno;
            target = {current, false, {}, false};
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            target = {current, true, st, false};
            return 0;
        }
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1,
                         '\0');
        const ssize_t n =
            retry([&] { return ::readlink(current.c_str(), link.data(), link.size()); });
        if (n < 0) return errno;
        if (n == 0) return ENOENT;
        link.resize(static_cast<std::size_t>(n));
        current = link.front() == '/' ? link : folderOf(current) + "/" + link;
    }
    return ELOOP;
}

bool isProtected(const struct stat& st, const WriteOptions& options) {
    for (const std::string& input : options.protectedInputs) {
        struct stat in {};
        if (retry([&] { return ::stat(input.c_str(), &in); }) == 0 && sameFile(in, st)) return true;
    }
    return false;
}

// Whether options.keepExisting keeps the existing regular file target as it is. A file
// that cannot be read is not judged (the write itself then says what stops it).
bool keptAsItIs(const Target& target, const WriteOptions& options) {
    if (!options.keepExisting || !target.exists || !S_ISREG(target.st.st_mode)) return false;
    const int fd = retry(
        [&] { return ::open(target.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
    if (fd < 0) return false;
    // No file of voices comes near this size; the start of a larger one is judged.
    constexpr std::size_t kLimit = std::size_t{64} << 20;
    std::string content(std::min<std::size_t>(static_cast<std::size_t>(target.st.st_size), kLimit),
                        '\0');
    std::size_t got = 0;
    while (got < content.size()) {
        const ssize_t n = retry([&] { return ::read(fd, content.data() + got, content.size() - got); });
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    content.resize(got);
    return options.keepExisting(content);
}

bool folderWritable(const std::string& folder) {
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

int writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = retry([&] { return ::write(fd, content.data(), content.size()); });
        if (n < 0) return errno;
        if (n == 0) return EIO;
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Whether the target is written by replacing it (temporary file and rename) or in place.
bool replaceable(const Target& target) {
    if (!target.exists) return true;
    if (target.inPlaceOnly) return false;
    return S_ISREG(target.st.st_mode) && target.st.st_nlink == 1 &&
           folderWritable(folderOf(target.path));
}

// Checks that need no file to be created: the first errno value that stops the write.
int precheck(const Target& target) {
    if (target.exists) {
        if (S_ISDIR(target.st.st_mode)) return EISDIR;
        if (::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
        return 0;
    }
    const std::string folder = folderOf(target.path);
    struct stat st {};
    if (retry([&] { return ::stat(folder.c_str(), &st); }) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (!folderWritable(folder)) return errno;
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t nameLength = target.path.size() - target.path.rfind('/') - 1;
    if (nameMax > 0 && nameLength > static_cast<std::size_t>(nameMax)) return ENAMETOOLONG;
    return 0;
}

// ---- The temporary file and the signals that end the process ----
//
// A handler, rather than blocking the signals while the temporary file exists: blocking
// covers only the calling thread (a signal that another thread takes still ends the
// process, leaving the file behind), and it would hold Ctrl-C back for as long as a slow
// disk takes to flush. The handler is installed only for signals whose action is to end
// the process; a program that handles a signal itself goes on and this writer finishes or
// removes its file as usual. Only one temporary file exists at a time, so one slot holds
// its name.
constexpr std::array kEndingSignals = {SIGINT, SIGTERM, SIGHUP};

std::mutex s_tempMutex;
char s_tempPath[PATH_MAX + 1];
volatile std::sig_atomic_t s_tempArmed = 0;
// Writes of a WriteSession under way: its handlers stay from file to file (under s_tempMutex).
int s_sessions = 0;

void removeTempAndEnd(int signal) {
    if (s_tempArmed != 0) ::unlink(s_tempPath);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Delivered with the default action as soon as this handler returns.
    ::raise(signal);
}

// The handlers that remove the temporary file, for the signals whose action is to end the
// process; which ones were installed.
using Installed = std::array<bool, kEndingSignals.size()>;

Installed installHandlers() {
    Installed installed{};
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        struct sigaction ours {};
        ours.sa_handler = &removeTempAndEnd;
        sigemptyset(&ours.sa_mask);
        struct sigaction previous {};
        ::sigaction(kEndingSignals[i], nullptr, &previous);
        if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL)
            installed[i] = ::sigaction(kEndingSignals[i], &ours, nullptr) == 0;
    }
    return installed;
}

void restoreHandlers(const Installed& installed) {
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        if (!installed[i]) continue;
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(kEndingSignals[i], &fallback, nullptr);
    }
}

class TempFile {
public:
    TempFile() : m_lock(s_tempMutex) {
        if (s_sessions == 0) m_installed = installHandlers();
    }
    ~TempFile() {
        discard();
        restoreHandlers(m_installed);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    //! Creates a new file in folder; 0 or the errno value.
    int create(const std::string& folder, mode_t mode) {
        // Short, so that any name the folder accepts for the target can be written; hidden,
        // so that file lists do not show it meanwhile.
        static constexpr std::string_view kAlphabet =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        thread_local std::mt19937_64 random(
            std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()) ^
            static_cast<std::uint64_t>(
                std::chrono::steady_clock::now().time_since_epoch().count()));
        std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            std::string name = folder + "/.vxt";
            for (int i = 0; i < 6; ++i) name += kAlphabet[pick(random)];
            if (name.size() > PATH_MAX) return ENAMETOOLONG;
            error = openArmed(name, mode);
        }
        return error;
    }

    //! Creates path itself, which must not exist, armed for removal as a temporary file
    //! is until keep(); 0, EEXIST or the errno value.
    int createFinal(const std::string& path, mode_t mode) {
        if (path.size() > PATH_MAX) return ENAMETOOLONG;
        return openArmed(path, mode);
    }

    //! Keeps a file made by createFinal as it is; 0 or the errno value of a failed close.
    int keep() {
        const int error = close();
        if (error != 0) return error;
        s_tempArmed = 0;
        m_path.clear();
        return 0;
    }

    int fd() const { return m_fd; }

    //! Closes the file; 0 or the errno value of a failed close.
    int close() {
        if (m_fd < 0) return 0;
        const int rc = ::close(m_fd);
        m_fd = -1;
        // After EINTR the descriptor is gone on Linux, and the data was flushed before.
        return rc != 0 && errno != EINTR ? errno : 0;
    }

    //! Puts the file in target's place; 0 or the errno value.
    int commit(const std::string& target) {
        if (const int error = close(); error != 0) return error;
        if (::rename(m_path.c_str(), target.c_str()) != 0) return errno;
        s_tempArmed = 0;
        m_path.clear();
        return 0;
    }

    //! Gives the file target's name only if nothing has it; 0, EEXIST or the errno value.
    int commitNew(const std::string& target) {
        if (const int error = close(); error != 0) return error;
        if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) !=
            0) {
            // File systems without the flag: a second link fails as well when the name is
            // taken; the temporary name is then removed as usual.
            if (errno != EINVAL && errno != ENOSYS) return errno;
            if (::link(m_path.c_str(), target.c_str()) != 0) return errno;
            discard();
            return 0;
        }
        s_tempArmed = 0;
        m_path.clear();
        return 0;
    }

    void discard() {
        close();
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
            s_tempArmed = 0;
            m_path.clear();
        }
    }

private:
    // Creates path, which must not exist, and arms its removal; 0 or the errno value. The
    // signals wait meanwhile, so that a name is never removed that this process did not
    // create.
    int openArmed(const std::string& path, mode_t mode) {
        sigset_t ending, previous;
        sigemptyset(&ending);
        for (int s : kEndingSignals) sigaddset(&ending, s);
        ::pthread_sigmask(SIG_BLOCK, &ending, &previous);
        m_fd = retry([&] {
            return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        });
        const int error = m_fd < 0 ? errno : 0;
        if (m_fd >= 0) {
            m_path = path;
            std::memcpy(s_tempPath, path.c_str(), path.size() + 1);
            s_tempArmed = 1;
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return error;
    }

    std::unique_lock<std::mutex> m_lock;
    Installed m_installed{};
    int m_fd = -1;
    std::string m_path;
};

void syncFolder(const std::string& folder) {
    const int fd =
        retry([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return;
    // Best effort: the file itself is on disk already; some file systems refuse this.
    retry([&] { return ::fsync(fd); });
    ::close(fd);
}

enum class Replaced { Yes, UseInPlace };

// Temporary file and rename. UseInPlace when the old file's owner or group cannot be
// given to the new one: then only writing in place keeps them.
Replaced replace(const Target& target, std::string_view content, bool flush, int& error) {
    TempFile temp;
    const std::string folder = folderOf(target.path);
    if ((error = temp.create(folder, target.exists ? 0600 : 0666)) != 0) return Replaced::Yes;
    if (target.exists) {
        struct stat now {};
        if (::fstat(temp.fd(), &now) != 0) {
            error = errno;
            return Replaced::Yes;
        }
        if ((now.st_uid != target.st.st_uid || now.st_gid != target.st.st_gid) &&
            retry([&] { return ::fchown(temp.fd(), target.st.st_uid, target.st.st_gid); }) != 0)
            return Replaced::UseInPlace;
        // After the owner: a change of owner clears the set-ID bits.
        if (retry([&] { return ::fchmod(temp.fd(), target.st.st_mode & 07777); }) != 0) {
            error = errno;
            return Replaced::Yes;
        }
    }
    if ((error = writeAll(temp.fd(), content)) != 0) return Replaced::Yes;
    if (flush && retry([&] { return ::fsync(temp.fd()); }) != 0) {
        error = errno;
        return Replaced::Yes;
    }
    if ((error = temp.commit(target.path)) != 0) return Replaced::Yes;
    if (flush) syncFolder(folder);
    return Replaced::Yes;
}

// Writing without replacing: the file keeps its identity (a device stays a device, every
// link still names it), and a regular file is cut to the new length only once the content
// is in. A reader that went away (a FIFO) is an error, not the end of the process.
WriteResult writeInPlace(const Target& target, std::string_view content,
                         const WriteOptions& options) {
    // No O_TRUNC and no O_CREAT: opening changes nothing.
    const int fd =
        retry([&] { return ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0) return failure(errno);
    // Checked again on what was opened, in case the path changed meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return failure(error);
    }
    if (isProtected(st, options)) {
        ::close(fd);
        return isInput();
    }

    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    int error = writeAll(fd, content);
    if (error == EPIPE && !sigismember(&previous, SIGPIPE)) {
        // Take the SIGPIPE this write raised before the signal is let through again.
        const timespec now{0, 0};
        retry([&] { return ::sigtimedwait(&pipeSignal, nullptr, &now); });
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    if (error == 0 && S_ISREG(st.st_mode)) {
        if (retry([&] { return ::ftruncate(fd, static_cast<off_t>(content.size())); }) != 0 ||
            (options.flushEach && retry([&] { return ::fsync(fd); }) != 0))
            error = errno;
    }
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error == 0 ? WriteResult{} : failure(error);
}

// A new file made in its own place, for writes flushed later (flushEach false): no
// temporary name and rename, which a later flush would not make any safer. A signal still
// removes it while it is being written. Nothing, when the name is taken meanwhile.
std::optional<WriteResult> writeDirectly(const std::string& path, std::string_view content) {
    TempFile file;
    int error = file.createFinal(path, 0666);
    if (error == EEXIST) return std::nullopt;
    if (error == 0) error = writeAll(file.fd(), content);
    if (error == 0) error = file.keep();
    if (error != 0) return failure(error);  // the file is removed
    return WriteResult{};
}

// A new file at path, never in the place of anything that has the name.
WriteResult writeNewFile(const std::string& path, std::string_view content, bool flush) {
    if (path.empty()) return failure(ENOENT);
    if (path.back() == '/') return failure(EISDIR);
    struct stat st {};
    if (retry([&] { return ::lstat(path.c_str(), &st); }) == 0) return exists();
    if (errno != ENOENT) return failure(errno);
    const Target target{path, false, {}, false};
    if (const int error = precheck(target); error != 0) return failure(error);
    if (!flush) return writeDirectly(path, content).value_or(exists());
    TempFile temp;
    const std::string folder = folderOf(path);
    int error = temp.create(folder, 0666);
    if (error == 0) error = writeAll(temp.fd(), content);
    if (error == 0 && flush && retry([&] { return ::fsync(temp.fd()); }) != 0) error = errno;
    if (error == 0) error = temp.commitNew(path);
    if (error == EEXIST) return exists();
    if (error != 0) return failure(error);
    if (flush) syncFolder(folder);
    return {};
}

}  // namespace

WriteResult checkWritable(const std::string& path, const WriteOptions& options) {
    if (!options.replaceExisting) {
        if (path.empty()) return failure(ENOENT);
        struct stat st {};
        if (retry([&] { return ::lstat(path.c_str(), &st); }) == 0)
            return S_ISDIR(st.st_mode) ? failure(EISDIR) : exists();
        if (path.back() == '/') return failure(EISDIR);
        if (const int error = precheck(Target{path, false, {}, false}); error != 0)
            return failure(error);
        return {};
    }
    Target target;
    if (const int error = resolve(path, target); error != 0) return failure(error);
    if (target.exists && isProtected(target.st, options)) return isInput();
    if (const int error = precheck(target); error != 0) return failure(error);
    if (keptAsItIs(target, options)) return kept();
    return {};
}

WriteResult writeFileWhole(const std::string& path, std::string_view content,
                           const WriteOptions& options) {
    if (!options.replaceExisting) return writeNewFile(path, content, options.flushEach);
    Target target;
    if (const int error = resolve(path, target); error != 0) return failure(error);
    if (target.exists && isProtected(target.st, options)) return isInput();
    if (const int error = precheck(target); error != 0) return failure(error);
    if (keptAsItIs(target, options)) return kept();
    if (!target.exists && !options.flushEach) {
        if (auto written = writeDirectly(target.path, content)) return *written;
        // The name was taken meanwhile: written as any existing file is.
        if (const int error = resolve(path, target); error != 0) return failure(error);
    }
    if (replaceable(target)) {
        int error = 0;
        if (replace(target, content, options.flushEach, error) == Replaced::Yes)
            return error == 0 ? WriteResult{} : failure(error);
    }
    return writeInPlace(target, content, options);
}

WriteResult flushWrites(const std::string& path) {
    const std::string folder = folderOf(path);
    const int fd =
        retry([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return failure(errno);
    const int result = retry([&] { return ::syncfs(fd); });
    const int error = result != 0 ? errno : 0;
    ::close(fd);
    return error == 0 ? WriteResult{} : failure(error);
}

struct WriteSession::Handlers {
    Installed installed{};
};

WriteSession::WriteSession() : m_handlers(std::make_unique<Handlers>()) {
    std::lock_guard lock(s_tempMutex);
    if (s_sessions++ == 0) m_handlers->installed = installHandlers();
}

WriteSession::~WriteSession() {
    std::lock_guard lock(s_tempMutex);
    if (--s_sessions == 0) restoreHandlers(m_handlers->installed);
}

}  // namespace voxtrail
