// A FIFO written once from a thread, as `cat bank.syx > fifo &` writes it: the writer
// opens either before any reader (and waits for one) or only once a reader has it open.
#pragma once

#include "TestFiles.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace voxtrail::test {

class FifoWriter {
public:
    enum class Start {
        BeforeReader,  //!< opens at once and waits for the reader, as a shell job started first
        AfterReader,   //!< opens only once a reader is waiting on the FIFO
    };

    //! Makes the FIFO at path and starts writing bytes to it.
    FifoWriter(std::filesystem::path path, Bytes bytes, Start start)
        : m_path(std::move(path)), m_bytes(std::move(bytes)) {
        EXPECT_EQ(::mkfifo(m_path.c_str(), 0600), 0) << m_path;
        m_thread = std::thread([this, start] { run(start); });
        // Started: the writer is in its open (or looking for a reader) before this returns.
        while (!m_started.load()) std::this_thread::yield();
    }
    ~FifoWriter() {
        m_stop.store(true);
        // A writer still waiting for a reader that never came is let go by one.
        const int release = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_thread.join();
        if (release >= 0) ::close(release);
    }
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

    //! Whether every byte went into the FIFO (once the reader took them or it was released).
    bool wroteAll() const { return m_wroteAll.load(); }

private:
    void run(Start start) {
        // A reader that closes early makes write fail with EPIPE instead of killing the test.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        int fd = -1;
        if (start == Start::BeforeReader) {
            m_started.store(true);
            fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
        } else {
            m_started.store(true);
            // Opening for writing without blocking fails (ENXIO) while nobody reads.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!m_stop.load() && std::chrono::steady_clock::now() < deadline) {
                fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0 || errno != ENXIO) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        }
        if (fd < 0 || m_stop.load()) {
            if (fd >= 0) ::close(fd);
            return;
        }
        std::size_t done = 0;
        while (done < m_bytes.size()) {
            const ssize_t n = ::write(fd, m_bytes.data() + done, m_bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        m_wroteAll.store(done == m_bytes.size());
        ::close(fd);
    }

    std::filesystem::path m_path;
    Bytes m_bytes;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_wroteAll{false};
    std::thread m_thread;
};

}  // namespace voxtrail::test
