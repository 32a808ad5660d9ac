// Reading batches of files; see FileBatch.h.
#include "FileBatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#ifdef VOXTRAIL_HAVE_URING
#include <liburing.h>
#endif

namespace voxtrail {
namespace {

// A file's buffer after a batch is given back when it grew past this: one large file must
// not keep its memory for the rest of the scan.
constexpr std::size_t kKeptBuffer = std::size_t{1} << 20;

// Makes room for at least `size` bytes without clearing what is there: buffers only grow
// (until given back), so that the bytes read over are not first set to zero each time.
void makeRoom(std::vector<std::uint8_t>& buffer, std::size_t size) {
    if (buffer.size() < size) buffer.resize(size);
}

// Reads an opened regular file of `size` bytes (as its status said) to its end, into
// `into`: one byte more is asked for than the size, to see a file that grew meanwhile end;
// a file still growing is cut at largest + 1 bytes. The bytes read, or the errno of a
// failed read.
std::span<const std::uint8_t> readToEnd(int fd, std::size_t size, std::size_t largest,
                                        std::vector<std::uint8_t>& into, int& error) {
    error = 0;
    std::size_t room = size + 1;
    makeRoom(into, room);
    std::size_t got = 0;
    while (got < room) {
        const std::size_t asked = room - got;
        const ssize_t n = ::read(fd, into.data() + got, asked);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return {};
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        // A regular file that gave exactly the size its status told and not the byte more
        // that was asked for has ended there: no second read only to be told so.
        if (got == size && static_cast<std::size_t>(n) < asked) break;
        if (got == room && room <= largest) {
            room = std::min(room * 2, largest + 1);
            makeRoom(into, room);
        }
    }
    return std::span(into.data(), got);
}

// What a file's status says of it: its outcome so far (Read: go on and read it).
FileRead judge(const struct stat& st, std::size_t largest) {
    const mode_t mode = st.st_mode;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    FileRead r;
    r.mode = mode;
    r.device = st.st_dev;
    r.inode = st.st_ino;
    r.status = st;
    if (!S_ISREG(mode)) {
        r.outcome = FileRead::Outcome::NotRegular;
    } else if (size > largest) {
        r.outcome = FileRead::Outcome::TooLarge;
    } else {
        r.outcome = FileRead::Outcome::Read;
    }
    return r;
}

FileRead failed(int error) {
    FileRead r;
    r.outcome = FileRead::Outcome::Failed;
    r.error = error;
    return r;
}

}  // namespace

#ifdef VOXTRAIL_HAVE_URING

// The ring, and what a batch keeps of each file between its rounds.
struct FileBatchReader::Ring {
    // Room for a round of the largest batch the scan takes, twice over.
    static constexpr unsigned kEntries = 64;
    // Files up to this size are read through the ring into one buffer; larger ones one
    // call at a time into a buffer of their own.
    static constexpr std::size_t kRingRead = std::size_t{1} << 20;

    io_uring ring{};
    bool started = false;  // ring is set up (and ends with this)

    struct File {
        int fd = -1;
        std::uint64_t size = 0;  // as its status says
        std::size_t at = 0;  // where its bytes start in the shared buffer
        bool ownBuffer = false;
    };
    std::vector<File> files;

    ~Ring() {
        // Only a ring that was set up: ending a zeroed one would close descriptor 0.
        if (started) io_uring_queue_exit(&ring);
    }

    // Submits what was prepared and waits for `count` completions, each given to
    // onDone(user_data, res). False when the ring failed (what it did is then unknown).
    template <typename F>
    bool run(unsigned count, F&& onDone) {
        while (io_uring_sq_ready(&ring) > 0) {
            const int submitted = io_uring_submit(&ring);
            if (submitted == -EINTR || submitted == -EAGAIN || submitted == -EBUSY) continue;
            if (submitted < 0) return false;
        }
        for (unsigned done = 0; done < count;) {
            io_uring_cqe* cqe = nullptr;
            const int waited = io_uring_wait_cqe(&ring, &cqe);
            if (waited == -EINTR || waited == -EAGAIN) continue;
            if (waited < 0) return false;
            onDone(io_uring_cqe_get_data64(cqe), cqe->res);
            io_uring_cqe_seen(&ring, cqe);
            ++done;
        }
        return true;
    }

    static std::unique_ptr<Ring> start() {
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer follows each descriptor from the call that made it, and it sees
        // no descriptor the ring opens: it would take a file for the folder that had its
        // number before. Its builds read one call at a time.
        return nullptr;
#endif
        auto r = std::make_unique<Ring>();
        // Fewer wake-ups where the kernel knows these flags; without them where it does not.
        if (io_uring_queue_init(kEntries, &r->ring,
                                IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_COOP_TASKRUN) != 0 &&
            io_uring_queue_init(kEntries, &r->ring, 0) != 0)
            return nullptr;
        r->started = true;
        io_uring_probe* probe = io_uring_get_probe_ring(&r->ring);
        const bool all = probe != nullptr && io_uring_opcode_supported(probe, IORING_OP_OPENAT) &&
                         io_uring_opcode_supported(probe, IORING_OP_READ) &&
                         io_uring_opcode_supported(probe, IORING_OP_CLOSE);
        if (probe != nullptr) io_uring_free_probe(probe);
        if (!all) return nullptr;  // its destructor ends the ring
        return r;
    }
};

FileBatchReader::FileBatchReader(bool useRing) : m_ring(useRing ? Ring::start() : nullptr) {}

#else

struct FileBatchReader::Ring {};

FileBatchReader::FileBatchReader(bool) {}

#endif

FileBatchReader::~FileBatchReader() = default;

bool FileBatchReader::usesRing() const {
    return m_ring != nullptr;
}

void FileBatchReader::read(std::span<const FileToRead> files, std::size_t largest,
                           std::vector<FileRead>& out, Unread unread) {
    // Whether a file's descriptor goes to the caller instead of being closed.
    const auto handedOn = [&](const FileRead& r) {
        return unread == Unread::KeptOpen && (r.outcome == FileRead::Outcome::NotRegular ||
                                              r.outcome == FileRead::Outcome::TooLarge);
    };
    out.assign(files.size(), FileRead{});
    if (m_larger.size() < files.size()) m_larger.resize(files.size());
    for (std::vector<std::uint8_t>& b : m_larger)
        if (b.size() > kKeptBuffer) std::vector<std::uint8_t>().swap(b);
    // The ring's shared buffer likewise, once it outgrew one large piece.
    if (m_buffer.size() > kLargePage) m_buffer.release();

#ifdef VOXTRAIL_HAVE_URING
    if (m_ring != nullptr && files.size() <= Ring::kEntries) {
        Ring& ring = *m_ring;
        ring.files.assign(files.size(), Ring::File{});
        // The files' indices ride in the completions' user data.
        auto prepare = [&](std::size_t k) {
            io_uring_sqe* sqe = io_uring_get_sqe(&ring.ring);
            io_uring_sqe_set_data64(sqe, k);
            return sqe;
        };
        bool ringFailed = false;
        // 1. Every file opened.
        for (std::size_t k = 0; k < files.size(); ++k)
            io_uring_prep_openat(prepare(k), files[k].dirFd, files[k].name, files[k].flags, 0);
        ringFailed = !ring.run(static_cast<unsigned>(files.size()), [&](std::uint64_t k, int res) {
            if (res >= 0) {
                ring.files[k].fd = res;
            } else {
                out[k] = failed(-res);
            }
        });
        // 2. What each one opened is: asked directly, as a status through the ring goes to
        // a kernel worker thread, which costs more than the call.
        for (std::size_t k = 0; k < files.size() && !ringFailed; ++k) {
            Ring::File& f = ring.files[k];
            if (f.fd < 0) continue;
            struct stat st {};
            if (::fstat(f.fd, &st) != 0) {
                out[k] = failed(errno);
                continue;
            }
            f.size = static_cast<std::uint64_t>(st.st_size);
            out[k] = judge(st, largest);
        }
        // 3. The regular files of a fitting size read: the small ones here, each with one
        // byte more asked for than its size, to see it end; the others below.
        std::size_t total = 0;
        for (std::size_t k = 0; k < files.size() && !ringFailed; ++k) {
            Ring::File& f = ring.files[k];
            if (f.fd < 0 || out[k].outcome != FileRead::Outcome::Read) continue;
            f.ownBuffer = f.size > Ring::kRingRead;
            if (f.ownBuffer) continue;
            f.at = total;
            total += static_cast<std::size_t>(f.size) + 1;
        }
        std::uint8_t* const buffer = m_buffer.room(total);
        unsigned count = 0;
        for (std::size_t k = 0; k < files.size() && !ringFailed; ++k) {
            Ring::File& f = ring.files[k];
            if (f.fd < 0 || out[k].outcome != FileRead::Outcome::Read || f.ownBuffer) continue;
            const auto asked = static_cast<unsigned>(f.size + 1);
            // Offset -1: from the file's position, as read(2) does, so that a file that
            // must be read on afterwards goes on from there.
            io_uring_prep_read(prepare(k), f.fd, buffer + f.at, asked, ~std::uint64_t{0});
            ++count;
        }
        ringFailed = ringFailed || !ring.run(count, [&](std::uint64_t k, int res) {
            Ring::File& f = ring.files[k];
            const auto size = static_cast<std::size_t>(f.size);
            if (res < 0) {
                out[k] = failed(-res);
            } else if (static_cast<std::size_t>(res) == size) {
                out[k].bytes = std::span(buffer + f.at, size);
            } else {
                // Shorter or longer than its status said: read again, one call at a time.
                f.ownBuffer = true;
            }
        });
        for (std::size_t k = 0; k < files.size() && !ringFailed; ++k) {
            Ring::File& f = ring.files[k];
            if (f.fd < 0 || out[k].outcome != FileRead::Outcome::Read || !f.ownBuffer) continue;
            if (::lseek(f.fd, 0, SEEK_SET) != 0) {
                out[k] = failed(errno);
                continue;
            }
            int error = 0;
            const auto bytes =
                readToEnd(f.fd, static_cast<std::size_t>(f.size), largest, m_larger[k], error);
            if (error != 0) {
                out[k] = failed(error);
            } else {
                out[k].bytes = bytes;
            }
        }
        // 4. Every descriptor closed: through the ring, or, when it failed before, here.
        if (!ringFailed) {
            count = 0;
            for (std::size_t k = 0; k < files.size(); ++k) {
                if (ring.files[k].fd < 0) continue;
                if (handedOn(out[k])) {
                    out[k].descriptor = ring.files[k].fd;
                    continue;
                }
                io_uring_prep_close(prepare(k), ring.files[k].fd);
                ++count;
            }
            // Failing here, the ring may have closed some: none is closed again (a number
            // closed twice could be another thread's file by then); the files are read.
            if (!ring.run(count, [](std::uint64_t, int) {})) m_ring.reset();
            return;
        }
        // The ring failed before it closed anything: what it opened is closed, and the
        // batch is read again one call at a time, as every later one.
        for (std::size_t k = 0; k < files.size(); ++k)
            if (ring.files[k].fd >= 0) ::close(ring.files[k].fd);
        m_ring.reset();
        out.assign(files.size(), FileRead{});
    }
#endif

    for (std::size_t k = 0; k < files.size(); ++k) {
        const int fd = ::openat(files[k].dirFd, files[k].name, files[k].flags);
        if (fd < 0) {
            out[k] = failed(errno);
            continue;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            out[k] = failed(errno);
        } else {
            out[k] = judge(st, largest);
            if (out[k].outcome == FileRead::Outcome::Read) {
                int error = 0;
                const auto bytes = readToEnd(fd, static_cast<std::size_t>(st.st_size), largest,
                                             m_larger[k], error);
                if (error != 0) {
                    out[k] = failed(error);
                } else {
                    out[k].bytes = bytes;
                }
            }
        }
        if (handedOn(out[k])) {
            out[k].descriptor = fd;
        } else {
            ::close(fd);
        }
    }
}

}  // namespace voxtrail
