// Sequential bank reading; see BankReader.h.
#include "BankReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace voxtrail {
namespace {

#if defined(_WIN32)
constexpr int kOpenFlags = _O_RDONLY | _O_BINARY | _O_NOINHERIT;
int openFile(const char* path) {
    return ::_open(path, kOpenFlags);
}
long long readFile(int fd, std::uint8_t* to, std::size_t count) {
    return ::_read(fd, to, static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
}
void closeFile(int fd) {
    ::_close(fd);
}
using FileStatus = struct ::_stat64;
int statusOf(int fd, FileStatus& status) {
    return ::_fstat64(fd, &status);
}
#else
int openFile(const char* path) {
    return ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
}
long long readFile(int fd, std::uint8_t* to, std::size_t count) {
    return ::read(fd, to, count);
}
void closeFile(int fd) {
    ::close(fd);
}
using FileStatus = struct ::stat;
int statusOf(int fd, FileStatus& status) {
    return ::fstat(fd, &status);
}
#endif

// The bytes a listing reads: up to the last voice's name.
constexpr int kListedBytes =
    kBankHeaderSize + (kVoicesPerBank - 1) * kVoiceSize + kNameOffset + kNameLength;

OpenedBank failure(int code) {
    return {nullptr, std::strerror(code), code};
}

}  // namespace

BankStream::~BankStream() {
    closeFile(m_fd);
}

void BankStream::read(std::span<std::uint8_t> out) {
    std::size_t got = 0;
    while (!m_atEnd && got < out.size()) {
        const long long n = readFile(m_fd, out.data() + got, out.size() - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // The end, or a read error: the rest reads as 0xFF, and so does all that follows.
            m_atEnd = true;
        }
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), std::uint8_t{0xFF});
    m_bytesRead += out.size();
}

std::uint8_t BankStream::readByte() {
    std::uint8_t b = 0;
    read({&b, 1});
    return b;
}

void BankStream::discard(int count) {
    std::array<std::uint8_t, 4096> scratch;
    while (count > 0) {
        const int n = std::min(count, static_cast<int>(scratch.size()));
        read({scratch.data(), static_cast<std::size_t>(n)});
        count -= n;
    }
}

OpenedBank openBank(const std::string& path) {
    if (path.empty()) return failure(ENOENT);
    errno = 0;
    const int fd = openFile(path.c_str());
    // EINTR is passed on, not retried: a signal ended a wait for a pipe's writer.
    if (fd < 0) return failure(errno != 0 ? errno : ENOENT);
    FileStatus status{};
    if (statusOf(fd, status) != 0) {
        const int code = errno;
        closeFile(fd);
        return failure(code);
    }
    // A folder may open for reading but holds no bytes to read.
    if ((status.st_mode & S_IFMT) == S_IFDIR) {
        closeFile(fd);
        return failure(EISDIR);
    }
    std::optional<std::uint64_t> size;
    if ((status.st_mode & S_IFMT) == S_IFREG) size = static_cast<std::uint64_t>(status.st_size);
    return {std::unique_ptr<BankStream>(new BankStream(fd, size)), {}, 0};
}

std::string patchListEntry(std::string_view nameBytes) {
    // Built by append: GCC 12 warns falsely (-Wrestrict) on " " + std::string at -O3.
    std::string entry(1, ' ');
    entry.append(nameBytes.substr(0, nameBytes.find('\0')));
    return entry;
}

VoiceNameList listVoiceNames(BankStream& stream) {
    std::array<std::uint8_t, kListedBytes> bytes;
    stream.read(bytes);
    VoiceNameList entries;
    for (int k = 0; k < kVoicesPerBank; ++k) {
        const char* name = reinterpret_cast<const char*>(bytes.data()) + kBankHeaderSize +
                           k * kVoiceSize + kNameOffset;
        entries[static_cast<std::size_t>(k)] = patchListEntry({name, kNameLength});
    }
    return entries;
}

PackedVoice fetchVoice(BankStream& stream, int n) {
    // The voices before it are read and dropped with it: the reader never seeks.
    const int before = kBankHeaderSize + kVoiceSize * (std::max(n, 1) - 1);
    PackedVoice voice;
    if (n <= kVoicesPerBank) {
        std::array<std::uint8_t, kBankHeaderSize + kVoicesPerBank * kVoiceSize> bytes;
        stream.read({bytes.data(), static_cast<std::size_t>(before + kVoiceSize)});
        std::copy_n(bytes.begin() + before, kVoiceSize, voice.bytes.begin());
    } else {
        stream.discard(before);
        stream.read(voice.bytes);
    }
    return voice;
}

}  // namespace voxtrail
