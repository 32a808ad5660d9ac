// Ctrl-C, SIGTERM and SIGHUP as a request to stop, for the commands that wait on MIDI.
#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <array>
#include <atomic>
#include <csignal>

namespace voxtrail::app {

// Ctrl-C, SIGTERM and SIGHUP while this exists ask the command to stop instead of killing
// the process, so the port is closed and no half-written file is left. The handler
// writes to a pipe that the waits watch, so a wait ends at once.
class InterruptWatch {
public:
    static constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};

    InterruptWatch() {
        if (::pipe(s_pipe) == 0) {
            for (int fd : s_pipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            for (int fd : s_pipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        } else {
            s_pipe[0] = s_pipe[1] = -1;
        }
        struct sigaction action {};
        action.sa_handler = &InterruptWatch::onSignal;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a blocked open or read of the bank (a FIFO nobody writes)
        // returns, so that the interrupt is seen.
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            ::sigaction(kSignals[i], &action, &m_previous[i]);
    }
    ~InterruptWatch() {
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            ::sigaction(kSignals[i], &m_previous[i], nullptr);
        for (int& fd : s_pipe) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool interrupted() const { return s_signal.load() != 0; }
    //! The shell's status for the signal that came: 128 + its number.
    int exitStatus() const { return 128 + s_signal.load(); }
    int wakeFd() const { return s_pipe[0]; }

private:
    static void onSignal(int signal) {
        int none = 0;
        s_signal.compare_exchange_strong(none, signal);
        if (s_pipe[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(s_pipe[1], &byte, 1);
        }
    }

    static inline std::atomic<int> s_signal{0};
    static inline int s_pipe[2] = {-1, -1};
    std::array<struct sigaction, kSignals.size()> m_previous{};
};

static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace voxtrail::app
