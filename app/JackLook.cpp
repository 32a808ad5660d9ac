// The look for a JACK server from a child process; see JackLook.h.
#include "JackLook.h"

#include "MidiStatus.h"

#include <chrono>
#include <thread>

#if defined(__linux__)
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace voxtrail::app {
namespace {

constexpr int kAnswers = 0;
constexpr int kAbsent = 3;
constexpr int kSilent = 4;

}  // namespace

int jackLookExitStatus(const SystemOutput& output) {
    if (output.started()) return kAnswers;
    const MidiCode code = output.failures.empty() ? MidiCode::Ok : output.failures.front().why.code;
    if (code == MidiCode::NoServer) return kAbsent;
    if (code == MidiCode::ServerDidNotAnswer) return kSilent;
    return 1;
}

JackServerSeen jackServerSeenFromExit(int status) {
    switch (status) {
        case kAnswers: return JackServerSeen::Answers;
        case kAbsent: return JackServerSeen::Absent;
        case kSilent: return JackServerSeen::Silent;
        default: return JackServerSeen::Unknown;
    }
}

#if defined(__linux__)

JackLook::~JackLook() {
    if (m_child > 0) {
        kill(m_child, SIGKILL);
        waitpid(m_child, nullptr, 0);
    }
}

void JackLook::start() {
    std::lock_guard lock(m_mutex);
    startLocked();
}

void JackLook::startLocked() {
    if (m_child > 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child says nothing: its exit status is the answer.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    std::string command = kJackLookCommand;
    char* argv[] = {m_program.data(), command.data(), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, m_program.c_str(), &actions, nullptr, argv, environ) == 0) m_child = child;
    posix_spawn_file_actions_destroy(&actions);
}

JackServerSeen JackLook::see() {
    std::lock_guard lock(m_mutex);
    startLocked();
    if (m_child <= 0) return JackServerSeen::Unknown;
    const pid_t child = m_child;
    m_child = -1;
    // The child gives up on a server after kJackAnswerLimit itself; a child that does not
    // come back a second after that is stuck in a server that does not answer.
    const auto deadline = std::chrono::steady_clock::now() + kJackAnswerLimit + std::chrono::seconds(1);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0) return JackServerSeen::Unknown;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            return JackServerSeen::Silent;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WIFEXITED(status) ? jackServerSeenFromExit(WEXITSTATUS(status)) : JackServerSeen::Unknown;
}

#endif

}  // namespace voxtrail::app
