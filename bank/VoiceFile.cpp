// Reading a file of voices whole; see VoiceFile.h.
#include "VoiceFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace voxtrail {
namespace {

std::atomic<StreamWait> s_defaultWait{StreamWait::Never};

VoiceFileBytes failure(int code) {
    VoiceFileBytes result;
    result.code = ReadCode::Failed;
    result.detail = std::strerror(code);
    result.errorCode = code;
    return result;
}

VoiceFileBytes tooLarge() {
    VoiceFileBytes result;
    result.code = ReadCode::TooLarge;
    result.errorCode = EFBIG;
    return result;
}

// Closes the descriptor however the read ends.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// The parts of a read that come from the descriptor's status.
void takeStatus(VoiceFileBytes& result, const struct stat& info) {
    result.regularFile = S_ISREG(info.st_mode);
    result.statedSize = result.regularFile ? static_cast<std::uint64_t>(info.st_size) : 0;
    result.identity = {static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino),
                       static_cast<std::int64_t>(info.st_size),
                       std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// Reads an opened file up to limit bytes, and one more to tell that it holds too much.
VoiceFileBytes readOpened(int fd, const struct stat& info, std::size_t limit, StreamWait wait) {
    if (S_ISDIR(info.st_mode)) return failure(EISDIR);
    // FIFOs, pipes and character devices end when their writer says so; files and block
    // devices are read blocking, as they always end (a regular file's reads never heed
    // O_NONBLOCK: nothing to change for one).
    const bool stream = !S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode);
    if (S_ISBLK(info.st_mode)) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }

    const std::size_t most = limit + 1;
    std::size_t size = 65536;
    if (S_ISREG(info.st_mode)) {
        if (static_cast<std::uint64_t>(info.st_size) > limit) return tooLarge();
        // One byte more than the file, so that one read takes it all and the next finds the end.
        size = static_cast<std::size_t>(info.st_size) + 1;
    }
    VoiceFileBytes result;
    result.bytes.resize(std::min(size, most));
    std::size_t got = 0;
    while (got < most) {
        if (got == result.bytes.size()) result.bytes.resize(std::min(got * 2, most));
        if (stream && wait == StreamWait::ForWriter) {
            // Linux wakes a reader that opened a FIFO before any writer only for data or
            // for a writer that came and closed, so this waits for the writer, as cat does.
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, -1) < 0) return failure(errno);
        }
        const ssize_t n = ::read(fd, result.bytes.data() + got, result.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && stream) {
            if (wait == StreamWait::Never) break;  // what the stream holds now
            continue;
        }
        if (n < 0) return failure(errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        // A regular file that gave exactly the bytes it was said to hold, short of the one
        // more asked for, has ended: no second read needed to find that out.
        if (S_ISREG(info.st_mode) && got == static_cast<std::uint64_t>(info.st_size) &&
            got < result.bytes.size())
            break;
    }
    if (got > limit) return tooLarge();
    result.bytes.resize(got);
    takeStatus(result, info);
    return result;
}

}  // namespace

StreamWait defaultStreamWait() {
    return s_defaultWait.load();
}

void setDefaultStreamWait(StreamWait wait) {
    s_defaultWait.store(wait);
}

VoiceFileBytes readVoiceFile(const std::string& path, StreamWait wait) {
    if (path.empty()) return failure(ENOENT);
    // Non-blocking, so that opening a FIFO with no writer does not hang: whether to wait
    // for one is decided once it is known what was opened.
    OpenFile file{::open(path.c_str(), kVoiceFileOpenFlags)};
    if (file.fd < 0) return failure(errno != 0 ? errno : ENOENT);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return failure(errno);
    return readOpened(file.fd, info, kVoiceFileLimit, wait);
}

VoiceFileBytes readOpenedVoiceFile(int descriptor, const struct stat& status, StreamWait wait) {
    return readOpened(descriptor, status, kVoiceFileLimit, wait);
}

VoiceFileBytes voiceFileRead(std::span<const std::uint8_t> bytes, const struct stat& status) {
    if (bytes.size() > kVoiceFileLimit) return tooLarge();
    VoiceFileBytes result;
    result.bytes.assign(bytes.begin(), bytes.end());
    takeStatus(result, status);
    return result;
}

}  // namespace voxtrail
