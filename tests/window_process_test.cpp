// voxtrail without arguments, as a process: the window module loads (and the module of
// the windows made on demand does not, until one is asked for), the window closes on
// SIGTERM as on a click on its close button (status 0), and without a display the program
// says so instead of aborting.
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace voxtrail {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// voxtrail with no arguments and no standard input, its output and errors in files; set
// and unset change its environment. Killed, should a test leave it running.
class WindowProcess {
public:
    WindowProcess(const std::map<std::string, std::string>& set,
                  const std::vector<std::string>& unset) {
        m_pid = ::fork();
        if (m_pid != 0) return;
        for (const auto& [name, value] : set) ::setenv(name.c_str(), value.c_str(), 1);
        for (const std::string& name : unset) ::unsetenv(name.c_str());
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open((m_dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open((m_dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::chdir(m_dir.path().c_str()) != 0) ::_exit(126);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execl(VOXTRAIL_BINARY, VOXTRAIL_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ~WindowProcess() {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    WindowProcess(const WindowProcess&) = delete;
    WindowProcess& operator=(const WindowProcess&) = delete;

    bool started() const { return m_pid > 0; }
    void terminate() const { ::kill(m_pid, SIGTERM); }
    std::string out() const { return test::readText(m_dir / "out"); }
    std::string err() const { return test::readText(m_dir / "err"); }
    //! The files it has mapped, as /proc lists them (empty where there is no /proc).
    std::string maps() const { return test::readText("/proc/" + std::to_string(m_pid) + "/maps"); }

    //! Whether text is on its standard error within timeout (false once it has exited without).
    bool waitForErr(const std::string& text, Clock::duration timeout) {
        for (const auto deadline = Clock::now() + timeout; Clock::now() < deadline;) {
            if (err().find(text) != std::string::npos) return true;
            if (exited()) return err().find(text) != std::string::npos;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    //! Its exit status, once it has exited within timeout (-1 for a death by a signal).
    std::optional<int> waitForExit(Clock::duration timeout) {
        for (const auto deadline = Clock::now() + timeout; !exited() && Clock::now() < deadline;)
            std::this_thread::sleep_for(20ms);
        if (!m_status) return std::nullopt;
        return WIFEXITED(*m_status) ? WEXITSTATUS(*m_status) : -1;
    }

private:
    bool exited() {
        int status = 0;
        if (!m_status && ::waitpid(m_pid, &status, WNOHANG) == m_pid) m_status = status;
        return m_status.has_value();
    }

    test::TempDir m_dir;
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// No MIDI system here, in any build: the one chosen is none the program knows. The window
// says so once it is on the screen and asks for its ports: the sign that it is up.
const std::map<std::string, std::string> kNoMidi{{"VOXTRAIL_MIDI_API", "voxtrail-window-test"}};
const std::string kUpWithoutMidi =
    "voxtrail: unknown MIDI API \"voxtrail-window-test\" in VOXTRAIL_MIDI_API\n";

TEST(WindowProcess, OpensOffscreenAndClosesWithStatusZero) {
    std::map<std::string, std::string> env = kNoMidi;
    env["QT_QPA_PLATFORM"] = "offscreen";
    WindowProcess window(env, {});
    ASSERT_TRUE(window.started());
    // Generous: a loaded build machine, or a sanitizer build, starts Qt slowly.
    ASSERT_TRUE(window.waitForErr(kUpWithoutMidi, 60s))
        << "the window did not come up: " << window.err();
    EXPECT_EQ(window.maps().find("voxtrail-on-demand"), std::string::npos)
        << "the on-demand windows' module was loaded at start";
    window.terminate();
    const std::optional<int> status = window.waitForExit(30s);
    ASSERT_TRUE(status) << "the window did not close on SIGTERM";
    EXPECT_EQ(*status, 0) << window.err();
    EXPECT_EQ(window.out(), "");
}

TEST(WindowProcess, WithoutADisplaySaysSoAndExitsOne) {
    WindowProcess window(kNoMidi, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    ASSERT_TRUE(window.started());
    const std::optional<int> status = window.waitForExit(30s);
    ASSERT_TRUE(status) << "still running without a display";
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(window.out(), "");
    EXPECT_EQ(window.err(),
              "voxtrail: no display to open the window on (DISPLAY is not set); the subcommands "
              "work without one: "
              "voxtrail --help\n");
}

}  // namespace
}  // namespace voxtrail
