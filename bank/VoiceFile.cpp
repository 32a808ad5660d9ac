// Reading a file of voices whole; see VoiceFile.h.
#include "VoiceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace voxtrail {
namespace {

VoiceFileBytes failure(int code, std::string text = {}) {
    VoiceFileBytes result;
    result.errorCode = code;
    result.error = text.empty() ? std::strerror(code) : std::move(text);
    return result;
}

std::string tooLarge() {
    return "larger than " + std::to_string(kVoiceFileLimit >> 20) + " MiB, not read";
}

}  // namespace

VoiceFileBytes readVoiceFile(const std::string& path) {
    if (path.empty()) return failure(ENOENT);
    // Non-blocking, so that opening a FIFO with no writer does not hang.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return failure(errno != 0 ? errno : ENOENT);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int code = errno;
        ::close(fd);
        return failure(code);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return failure(EISDIR);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    VoiceFileBytes result;
    std::size_t size = 65536;
    if (S_ISREG(info.st_mode)) {
        if (static_cast<std::uint64_t>(info.st_size) > kVoiceFileLimit) {
            ::close(fd);
            return failure(EFBIG, tooLarge());
        }
        // One byte more than the file, so that one read takes it all and the next finds the end.
        size = static_cast<std::size_t>(info.st_size) + 1;
    }
    // One byte past the limit tells a stream that is too long.
    result.bytes.resize(std::min(size, kVoiceFileLimit + 1));
    std::size_t got = 0;
    for (;;) {
        if (got == result.bytes.size()) {
            if (got > kVoiceFileLimit) break;
            result.bytes.resize(std::min(got * 2, kVoiceFileLimit + 1));
        }
        const ssize_t n = ::read(fd, result.bytes.data() + got, result.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            return failure(code);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > kVoiceFileLimit) return failure(EFBIG, tooLarge());
    result.bytes.resize(got);
    result.regularFile = S_ISREG(info.st_mode);
    result.ok = true;
    return result;
}

}  // namespace voxtrail
