// End to end over a real JACK server: voxtrail ports and send against a recording sink,
// receive from a test source, and the JACK output itself in this process. The tests start a private
// server (jackd, dummy driver) and stop it, and every process they start, whatever happens; they
// are skipped only when jackd is not installed. JackBenchmark holds the CPU comparison; it runs
// only under the ctest label "benchmark".
#include "VoiceSource.h"
#include "FifoWriter.h"
#include "MidiWords.h"
#include "ParameterChange.h"
#include "SystemMidi.h"
#include "TestFiles.h"
#include "TransmissionSequence.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

extern char** environ;

namespace voxtrail {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::optional<fs::path> findInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

struct Exit {
    int status = 0;
    double cpuSeconds = 0;
    Clock::time_point at;
    bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// A process in its own process group; the group is terminated when the object goes,
// and the kernel kills it should this test process die first.
class Child {
public:
    Child(const std::vector<std::string>& args, const fs::path& out, const fs::path& err,
          const std::map<std::string, std::string>& env = {}, const fs::path& cwd = {}) {
        std::vector<std::string> envStrings;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (!env.contains(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
        }
        for (const auto& [key, value] : env) envStrings.push_back(key + "=" + value);
        std::vector<char*> argv, envp;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        for (const auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        const pid_t parent = ::getpid();

        m_pid = ::fork();
        if (m_pid == 0) {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            // A fresh signal mask: libjack may have blocked signals in this test process,
            // and a program started with Ctrl-C blocked could never be interrupted.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(outFd, STDOUT_FILENO);
            ::dup2(errFd, STDERR_FILENO);
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (m_pid > 0) ::setpgid(m_pid, m_pid);
    }
    ~Child() {
        if (m_pid <= 0 || m_exit) return;
        ::kill(-m_pid, SIGTERM);
        if (!wait(3s)) {
            ::kill(-m_pid, SIGKILL);
            wait(3s);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_pid > 0; }
    void signal(int sig) const { ::kill(m_pid, sig); }

    //! The exit, once there is one within timeout.
    std::optional<Exit> wait(Clock::duration timeout) {
        const auto deadline = Clock::now() + timeout;
        while (!m_exit) {
            int status = 0;
            rusage usage{};
            const pid_t done = ::wait4(m_pid, &status, WNOHANG, &usage);
            if (done == m_pid) {
                const auto seconds = [](timeval t) {
                    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
                };
                m_exit =
                    Exit{status, seconds(usage.ru_utime) + seconds(usage.ru_stime), Clock::now()};
            } else if (done < 0 || Clock::now() >= deadline) {
                break;
            } else {
                std::this_thread::sleep_for(5ms);
            }
        }
        return m_exit;
    }

private:
    pid_t m_pid = -1;
    std::optional<Exit> m_exit;
};

void silentJack(const char*) {}

bool jackServerAnswers() {
    jack_set_error_function(silentJack);
    jack_set_info_function(silentJack);
    jack_client_t* client = jack_client_open("voxtrail-e2e-probe", JackNoStartServer, nullptr);
    if (client == nullptr) return false;
    jack_client_close(client);
    return true;
}

bool waitForText(const fs::path& file, const std::string& text, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (test::readText(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// A bank whose voices differ from each other in every byte.
test::Bytes bankFixture() {
    test::Bytes bytes{0xF0, 0x43, 0x00, 0x09, 0x20, 0x00};
    for (int voice = 0; voice < kVoicesPerBank; ++voice)
        for (int i = 0; i < kVoiceSize; ++i)
            bytes.push_back(static_cast<std::uint8_t>((voice * 37 + i * 11) % 100));
    unsigned sum = 0;
    for (std::size_t i = 6; i < bytes.size(); ++i) sum += bytes[i];
    bytes.push_back(
        static_cast<std::uint8_t>((0x80 - (sum & 0x7F)) & 0x7F));  // a sound bank's checksum
    bytes.push_back(0xF7);
    return bytes;
}

struct ExpectedMessage {
    MessageBytes bytes;
    int mark;  // whole seconds after the send's origin
};

// What the core sends for voice n of the bank, and at which mark: each burst goes out on
// the mark the one before it waits for (the first at once).
std::vector<ExpectedMessage> expectedSend(const fs::path& bank, int n) {
    const VoiceSource opened = openVoiceSource(bank.string());
    EXPECT_TRUE(opened);
    if (!opened || n > opened.count()) return {};
    std::vector<ExpectedMessage> sent;
    int mark = 0;
    for (const SequenceBurst& burst : VoiceSender().walkVoice(
             opened.reading.voices[static_cast<std::size_t>(n - 1)], nullptr)) {
        for (const ParameterChange& m : burst.changes) sent.push_back({m.bytes(), mark});
        mark = burst.markAfter;
    }
    return sent;
}

struct Arrival {
    std::int64_t ns;
    std::vector<std::uint8_t> bytes;
};

// The sink's file ends in "xruns N": not an arrival.
constexpr std::string_view kXrunsLine = "xruns ";

std::vector<Arrival> readArrivals(const fs::path& file) {
    std::vector<Arrival> arrivals;
    std::istringstream lines(test::readText(file));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(kXrunsLine)) continue;
        std::istringstream fields(line);
        Arrival a{};
        fields >> a.ns;
        for (unsigned byte = 0; fields >> std::hex >> byte;)
            a.bytes.push_back(static_cast<std::uint8_t>(byte));
        arrivals.push_back(std::move(a));
    }
    return arrivals;
}

class JackEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_jackd = findInPath("jackd");
        if (!s_jackd) return;
        s_dir = std::make_unique<test::TempDir>();
        s_serverName = "voxtrail-e2e-" + std::to_string(::getpid());
        ::setenv("JACK_DEFAULT_SERVER", s_serverName.c_str(), 1);
        s_server = std::make_unique<Child>(
            std::vector<std::string>{s_jackd->string(), "-n", s_serverName, "-d", "dummy", "-r",
                                     "48000", "-p", "128"},
            *s_dir / "jackd.out", *s_dir / "jackd.err");
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline && !(s_serverUp = jackServerAnswers()))
            std::this_thread::sleep_for(100ms);
    }
    static void TearDownTestSuite() {
        s_server.reset();
        s_dir.reset();
        ::unsetenv("JACK_DEFAULT_SERVER");
    }

    void SetUp() override {
        if (!s_jackd) GTEST_SKIP() << "jackd is not installed";
        ASSERT_TRUE(s_serverUp) << "jackd did not start: " << test::readText(*s_dir / "jackd.err");
        m_bank = m_dir / "bank.syx";
        test::writeBytes(m_bank, bankFixture());
    }

    //! A sink named client, ready; its port is client + ":in".
    std::unique_ptr<Child> startSink(const std::string& client) {
        // Not the "ready" of an earlier sink of the same name.
        fs::remove(m_dir / (client + ".out"));
        auto sink = std::make_unique<Child>(
            std::vector<std::string>{VOXTRAIL_SINK, client, (m_dir / (client + ".txt")).string()},
            m_dir / (client + ".out"), m_dir / (client + ".err"));
        EXPECT_TRUE(waitForText(m_dir / (client + ".out"), "ready", 10s))
            << test::readText(m_dir / (client + ".err"));
        return sink;
    }
    //! Stops a sink and returns what it received.
    std::vector<Arrival> stopSink(std::unique_ptr<Child> sink, const std::string& client) {
        sink->signal(SIGTERM);
        EXPECT_TRUE(sink->wait(5s)) << "the sink did not stop";
        return readArrivals(m_dir / (client + ".txt"));
    }
    //! Whether the sink stopped last under the name client heard of a cycle the server
    //! dropped while it listened: messages on their way to it may then have been lost.
    bool sinkMayHaveLostInput(const std::string& client) const {
        std::istringstream lines(test::readText(m_dir / (client + ".txt")));
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with(kXrunsLine)) return line != std::string(kXrunsLine) + "0";
        ADD_FAILURE() << "the sink " << client << " did not say whether it heard of xruns";
        return false;
    }

    // The private dummy server shares a busy build machine with other builds (and the
    // program may run under the sanitizers), so now and then it drops a cycle, and the MIDI
    // of that cycle may be gone. A larger period would make that rarer, not impossible, and
    // would change the timing the send tests check. So an exchange that lost input, and
    // was told so (receive says it; a sink that came short heard of a dropped cycle), is
    // run again from the start; any other outcome counts the first time: a short sink
    // that heard of no dropped cycle fails at once, so a fault cannot hide.
    static constexpr int kAttempts = 3;

    //! Runs exchange (which starts the sinks named clients afresh and stops them: a sink
    //! tells of dropped cycles once stopped) until whole says its result got everything,
    //! or no sink heard of a dropped cycle, at most kAttempts times; the last result.
    template <class Exchange, class Whole>
    auto repeatIfSinkLostInput(const std::vector<std::string>& clients, Exchange exchange,
                               Whole whole) {
        for (int attempt = 1;; ++attempt) {
            auto result = exchange();
            const bool lost = std::ranges::any_of(
                clients, [this](const std::string& c) { return sinkMayHaveLostInput(c); });
            if (whole(result) || !lost || attempt == kAttempts) return result;
            noteRepeat(clients.front(), attempt);
        }
    }
    void noteRepeat(const std::string& tag, int attempt) {
        std::printf("[ NOTE     ] %s: the JACK server dropped a cycle during the exchange; "
                    "attempt %d of %d\n",
                    tag.c_str(), attempt + 1, kAttempts);
        RecordProperty("repeated_after_lost_input", attempt);
    }
    std::unique_ptr<Child> voxtrail(std::vector<std::string> args, const std::string& tag,
                                    const std::map<std::string, std::string>& env = {},
                                    const fs::path& cwd = {}) {
        args.insert(args.begin(), VOXTRAIL_BINARY);
        // A wait for its output never finds that of an earlier run under the same tag.
        fs::remove(m_dir / (tag + ".out"));
        fs::remove(m_dir / (tag + ".err"));
        return std::make_unique<Child>(args, m_dir / (tag + ".out"), m_dir / (tag + ".err"), env,
                                       cwd);
    }
    std::string out(const std::string& tag) const { return test::readText(m_dir / (tag + ".out")); }
    std::string err(const std::string& tag) const { return test::readText(m_dir / (tag + ".err")); }

    static inline std::optional<fs::path> s_jackd;
    static inline std::unique_ptr<test::TempDir> s_dir;
    static inline std::string s_serverName;
    static inline std::unique_ptr<Child> s_server;
    static inline bool s_serverUp = false;

    test::TempDir m_dir;
    fs::path m_bank;
};

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;
// JACK periods, joining the graph and the build machines' scheduling.
constexpr std::int64_t kTolerance = 150 * kMs;  // generous: timing budgets live in the benchmark

TEST_F(JackEndToEnd, PortsListsTheSink) {
    auto sink = startSink("vxlist");
    auto ports = voxtrail({"ports", "--midi-api", "jack"}, "ports");
    const auto exit = ports->wait(10s);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->exitedWith(0)) << err("ports");
    EXPECT_NE(out("ports").find(": vxlist:in\n"), std::string::npos) << out("ports");
    EXPECT_EQ(err("ports"), "");
}

TEST_F(JackEndToEnd, PortsWithoutAServerSaysSoQuietly) {
    auto ports = voxtrail({"ports", "--midi-api", "jack"}, "ports",
                          {{"JACK_DEFAULT_SERVER", s_serverName + "-absent"}});
    const auto exit = ports->wait(10s);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->exitedWith(1));
    EXPECT_EQ(out("ports"), "");
    EXPECT_EQ(err("ports"), "voxtrail: no JACK server is running\n");
}

// The window asks a child process whether a JACK server answers (so that libjack's
// first-client state stays out of the window when none runs): the child's exit status
// is the answer, and it says nothing.
TEST_F(JackEndToEnd, TheServerLookAnswersByItsExitStatus) {
    struct Case {
        std::string server;
        int status;
    };
    for (const Case& c : {Case{s_serverName, 0}, Case{s_serverName + "-absent", 3}}) {
        auto look = voxtrail({"_jack-server"}, "look", {{"JACK_DEFAULT_SERVER", c.server}});
        const auto exit = look->wait(10s);
        ASSERT_TRUE(exit);
        EXPECT_TRUE(exit->exitedWith(c.status)) << c.server << ": " << err("look");
        EXPECT_EQ(out("look") + err("look"), "") << c.server;
    }
}

TEST_F(JackEndToEnd, SendDeliversEveryMessageOnTheSecondMarks) {
    constexpr int kPatch = 7;
    const std::vector<ExpectedMessage> expected = expectedSend(m_bank, kPatch);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kParameterCount));

    struct Run {
        std::optional<Exit> ports, send;
        std::vector<Arrival> arrivals;
    };
    const Run run = repeatIfSinkLostInput({"vxsink"}, [&] {
        Run r;
        auto sink = startSink("vxsink");
        // What starting the program and joining and leaving the server cost, without a send.
        r.ports = voxtrail({"ports", "--midi-api", "jack"}, "ports")->wait(10s);
        r.send = voxtrail({"send", m_bank.string(), std::to_string(kPatch), "--port",
                           "vxsink:in", "--midi-api", "jack"},
                          "send")
                     ->wait(20s);
        r.arrivals = stopSink(std::move(sink), "vxsink");
        return r;
    }, [&](const Run& r) { return r.arrivals.size() == expected.size(); });
    const auto& portsExit = run.ports;
    ASSERT_TRUE(portsExit && portsExit->exitedWith(0)) << err("ports");
    const auto& exit = run.send;
    ASSERT_TRUE(exit) << "send did not end";
    EXPECT_TRUE(exit->exitedWith(0)) << err("send");
    const std::int64_t exitNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(exit->at.time_since_epoch()).count();
    const std::vector<Arrival>& arrivals = run.arrivals;

    ASSERT_EQ(arrivals.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i));
        EXPECT_EQ(arrivals[i].bytes,
                  std::vector<std::uint8_t>(expected[i].bytes.begin(), expected[i].bytes.end()));
    }

    // Each mark's messages come in one burst; the bursts after the first start on
    // whole seconds of the steady clock, which sender and sink share.
    std::map<int, std::pair<std::int64_t, std::int64_t>> bursts;  // mark -> first, last arrival
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto [it, fresh] = bursts.try_emplace(expected[i].mark, arrivals[i].ns, arrivals[i].ns);
        if (!fresh) it->second.second = arrivals[i].ns;
    }
    const std::int64_t first = bursts.begin()->second.first;
    std::optional<std::pair<int, std::int64_t>> previous;
    for (const auto& [mark, span] : bursts) {
        SCOPED_TRACE("mark " + std::to_string(mark));
        EXPECT_LT(span.second - span.first, 60 * kMs) << "not one burst";
        if (previous) {
            const std::int64_t gap = span.first - previous->second;
            const std::int64_t seconds = (mark - previous->first) * kSecond;
            if (previous->first == 0) {  // the first burst may fall anywhere in its second
                EXPECT_GT(gap, seconds - kSecond - kTolerance);
                EXPECT_LT(gap, seconds + kTolerance);
            } else {
                EXPECT_NEAR(static_cast<double>(gap), static_cast<double>(seconds),
                            static_cast<double>(kTolerance));
            }
            EXPECT_LT(span.first % kSecond, kTolerance) << "not on a whole second";
        }
        previous = {mark, span.first};
    }
    // The send waits for the last mark before it ends.
    const int lastMark = bursts.rbegin()->first + 1;
    EXPECT_GT(exitNs - first, (lastMark - 1) * kSecond - kTolerance);
    EXPECT_LT(exitNs - first, lastMark * kSecond + 300 * kMs);

    std::printf("send: first burst to end %.3f s, CPU %.3f s (ports %.3f s)\n",
                static_cast<double>(exitNs - first) / 1e9, exit->cpuSeconds, portsExit->cpuSeconds);
}

TEST_F(JackEndToEnd, SendToAPortThatGoesAwayFailsClearly) {
    auto sink = startSink("vxgone");
    auto send = voxtrail(
        {"send", m_bank.string(), "1", "--port", "vxgone:in", "--midi-api", "jack"}, "send");
    // After the first burst, before the next mark.
    ASSERT_TRUE(waitForText(m_dir / "send.err", "messages)", 10s)) << err("send");
    sink.reset();
    const auto exit = send->wait(15s);
    ASSERT_TRUE(exit) << "send hung";
    EXPECT_TRUE(exit->exitedWith(1)) << err("send");
    EXPECT_NE(err("send").find("not everything reached the synthesizer"), std::string::npos)
        << err("send");
    EXPECT_NE(err("send").find("vxgone:in is gone"), std::string::npos) << err("send");
}

TEST_F(JackEndToEnd, InterruptStopsTheSendAndKeepsTheOldReport) {
    auto sink = startSink("vxstop");
    const fs::path report = m_dir / "voice.txt";
    test::writeBytes(report, {'o', 'l', 'd'});
    auto send = voxtrail({"send", m_bank.string(), "2", "--port", "vxstop:in", "--midi-api", "jack",
                          "--report", report.string()},
                         "send");
    ASSERT_TRUE(waitForText(m_dir / "send.err", "messages)", 10s)) << err("send");
    const auto interruptedAt = Clock::now();
    send->signal(SIGINT);
    const auto exit = send->wait(5s);
    ASSERT_TRUE(exit) << "send did not stop";
    EXPECT_TRUE(exit->exitedWith(130)) << err("send");
    EXPECT_LT(exit->at - interruptedAt, 500ms);
    EXPECT_EQ(test::readText(report), "old");
    for (const auto& entry : fs::directory_iterator(m_dir.path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".vxt", 0), std::string::npos)
            << entry.path();
}

// Ctrl-C in the closing wait, once all 155 messages are out, ends the wait: the send is
// whole, its report written, exit 0.
TEST_F(JackEndToEnd, InterruptAfterTheLastMessageGivesAWholeSend) {
    const fs::path report = m_dir / "voice.txt";
    struct Run {
        bool allOut = false;
        Clock::time_point interruptedAt;
        std::optional<Exit> exit;
        std::size_t arrived = 0;
    };
    const Run run = repeatIfSinkLostInput({"vxlast"}, [&] {
        Run r;
        auto sink = startSink("vxlast");
        test::writeBytes(report, {'o', 'l', 'd'});
        auto send = voxtrail({"send", m_bank.string(), "2", "--port", "vxlast:in", "--midi-api",
                              "jack", "--report", report.string()},
                             "send");
        r.allOut = waitForText(m_dir / "send.err", "(155/155 messages)", 15s);
        r.interruptedAt = Clock::now();
        send->signal(SIGINT);
        r.exit = send->wait(5s);
        r.arrived = stopSink(std::move(sink), "vxlast").size();
        return r;
    }, [](const Run& r) { return r.arrived == 155u; });
    ASSERT_TRUE(run.allOut) << err("send");
    ASSERT_TRUE(run.exit) << "send did not end";
    EXPECT_TRUE(run.exit->exitedWith(0)) << err("send");
    EXPECT_LT(run.exit->at - run.interruptedAt, 500ms);
    EXPECT_TRUE(test::readText(report).starts_with("BANK NAME=")) << test::readText(report);
    EXPECT_EQ(run.arrived, 155u);
}

// A dump goes out as exactly one message, the bytes messages --as prints.
TEST_F(JackEndToEnd, DumpsArriveAsOneMessage) {
    struct DumpCase {
        const char* sinkName;
        std::vector<std::string> args;  // after the bank
        std::size_t size;
        std::uint8_t channelByte;
    };
    const DumpCase cases[] = {
        {"vxvoice", {"9", "--as", "voice", "--channel", "5"}, 163, 0x04},
        {"vxbank", {"--as", "bank"}, 4104, 0x00},
    };
    for (const DumpCase& c : cases) {
        SCOPED_TRACE(c.sinkName);
        std::vector<std::string> args{"send", m_bank.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--port", std::string(c.sinkName) + ":in", "--midi-api", "jack"});
        const std::string tag = std::string(c.sinkName) + "-send";
        const auto [exit, arrivals] = repeatIfSinkLostInput({c.sinkName}, [&] {
            auto sink = startSink(c.sinkName);
            const auto sent = voxtrail(args, tag)->wait(15s);
            return std::pair(sent, stopSink(std::move(sink), c.sinkName));
        }, [](const auto& r) { return r.second.size() == 1u; });
        ASSERT_TRUE(exit);
        EXPECT_TRUE(exit->exitedWith(0)) << err(tag);
        ASSERT_EQ(arrivals.size(), 1u);
        EXPECT_EQ(arrivals[0].bytes.size(), c.size);
        EXPECT_EQ(arrivals[0].bytes[2], c.channelByte);
        EXPECT_EQ(arrivals[0].bytes.back(), 0xF7);
    }
}

TEST_F(JackEndToEnd, ABankWithAWrongChecksumIsNotSentWithoutForce) {
    test::Bytes bytes = bankFixture();
    bytes[4102] ^= 0x55;  // a wrong checksum
    const fs::path bad = m_dir / "bad.syx";
    test::writeBytes(bad, bytes);
    struct Run {
        std::optional<Exit> refused, forced;
        std::vector<Arrival> arrivals;
    };
    const Run run = repeatIfSinkLostInput({"vxbad"}, [&] {
        Run r;
        auto sink = startSink("vxbad");
        r.refused = voxtrail({"send", bad.string(), "--as", "bank", "--port", "vxbad:in",
                              "--midi-api", "jack"},
                             "refused")
                        ->wait(15s);
        r.forced = voxtrail({"send", bad.string(), "--as", "bank", "--force", "--port",
                             "vxbad:in", "--midi-api", "jack"},
                            "forced")
                       ->wait(15s);
        r.arrivals = stopSink(std::move(sink), "vxbad");
        return r;
    }, [](const Run& r) { return r.arrivals.size() == 1u; });
    ASSERT_TRUE(run.refused);
    EXPECT_TRUE(run.refused->exitedWith(1)) << err("refused");
    EXPECT_NE(err("refused").find("checksum"), std::string::npos) << err("refused");
    ASSERT_TRUE(run.forced);
    EXPECT_TRUE(run.forced->exitedWith(0)) << err("forced");
    const std::vector<Arrival>& arrivals = run.arrivals;
    ASSERT_EQ(arrivals.size(), 1u) << "only the forced send goes out";
    // Sent with the checksum the records have.
    EXPECT_EQ(arrivals[0].bytes[4102], bankFixture()[4102]);
}

// A bank given as a FIFO written once (cat bank.syx > fifo &, started before voxtrail or
// after it): the bytes checked are the bytes the sink gets, and an unsound one sends nothing.
TEST_F(JackEndToEnd, ABankThroughAFifoArrivesExactlyOrNotAtAll) {
    using Start = test::FifoWriter::Start;
    const test::Bytes sound = bankFixture();
    test::Bytes damaged = sound;
    damaged[4102] ^= 0x55;  // a wrong checksum
    char checksum[48];
    std::snprintf(checksum, sizeof checksum, "checksum 0x%02X, computed 0x%02X", damaged[4102], sound[4102]);
    struct FifoCase {
        const char* client;  // the sink; the FIFO is client + ".syx"
        Start start;
        test::Bytes bytes;
        int exit;
    };
    const FifoCase cases[] = {
        {"vxfifolate", Start::AfterReader, sound, 0},
        {"vxfifoearly", Start::BeforeReader, sound, 0},
        {"vxfifobad", Start::AfterReader, damaged, 1},
    };
    for (const FifoCase& c : cases) {
        SCOPED_TRACE(c.client);
        const std::string client = c.client, fifo = client + ".syx";
        struct Run {
            std::optional<Exit> exit;
            bool wroteAll = false;
            std::vector<Arrival> arrivals;
        };
        const Run run = repeatIfSinkLostInput({client}, [&] {
            Run r;
            auto sink = startSink(client);
            fs::remove(m_dir / fifo);  // a FIFO of an earlier run
            const test::FifoWriter writer(m_dir / fifo, c.bytes, c.start);
            r.exit = voxtrail({"send", fifo, "--as", "bank", "--port", client + ":in",
                               "--midi-api", "jack"},
                              client + "-send", {}, m_dir.path())
                         ->wait(15s);
            r.wroteAll = writer.wroteAll();
            r.arrivals = stopSink(std::move(sink), client);
            return r;
        }, [&c](const Run& r) { return c.exit != 0 || r.arrivals.size() == 1u; });
        const auto& exit = run.exit;
        ASSERT_TRUE(exit) << "send did not end";
        EXPECT_TRUE(exit->exitedWith(c.exit)) << err(client + "-send");
        EXPECT_TRUE(run.wroteAll);
        const std::vector<Arrival>& arrivals = run.arrivals;
        if (c.exit == 0) {
            ASSERT_EQ(arrivals.size(), 1u);
            EXPECT_EQ(arrivals[0].bytes, c.bytes);
        } else {
            EXPECT_EQ(arrivals.size(), 0u) << "nothing is sent";
            // The fixture's range warnings come first.
            const std::string refusal = fifo + ": not sound: " + checksum + "\nvoxtrail: " + fifo +
                                        " is not a sound 32-voice bank: nothing was sent (--force sends its 32 "
                                        "records as read)\n";
            const std::string said = err(client + "-send");
            EXPECT_EQ(said.substr(said.size() - std::min(said.size(), refusal.size())), refusal) << said;
        }
    }
}

// The JACK output in this process, opened on port the way voxtrail send opens it.
struct JackOutput {
    SystemOutput system;
    std::unique_ptr<OutputConnection> connection;
};

JackOutput openJackPort(const std::string& port) {
    JackOutput out{openSystemOutput("jack"), nullptr};
    if (!out.system.service) {
        ADD_FAILURE() << systemFailureText(out.system);
        return out;
    }
    OutputService& service = *out.system.service;
    for (int device = 0, count = service.deviceCount(); device < count; ++device) {
        if (service.deviceName(device) != port) continue;
        OpenedOutput opened = service.open(device);
        EXPECT_TRUE(opened) << portOpenFailureText(opened.status, port);
        out.connection = std::move(opened.connection);
    }
    EXPECT_TRUE(out.connection) << port << " is not listed";
    return out;
}

// Distinct messages of 3 to 42 data bytes.
std::vector<std::uint8_t> testMessage(int i) {
    std::vector<std::uint8_t> bytes{0xF0, 0x7D, static_cast<std::uint8_t>(i >> 7),
                                    static_cast<std::uint8_t>(i & 0x7F)};
    for (int k = 0; k < i % 40; ++k) bytes.push_back(static_cast<std::uint8_t>((i + k) & 0x7F));
    bytes.push_back(0xF7);
    return bytes;
}

// A second private server for the tests that stop or stall theirs; this process's
// clients go to it while the object lives.
class ExtraServer {
public:
    ExtraServer(const fs::path& jackd, const std::string& base, const std::string& suffix,
                const fs::path& dir)
        : m_base(base),
          m_name(base + suffix),
          m_server(std::vector<std::string>{jackd.string(), "-n", m_name, "-d", "dummy", "-r",
                                            "48000", "-p", "128"},
                   dir / ("jackd" + suffix + ".out"), dir / ("jackd" + suffix + ".err")) {
        ::setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
        const auto deadline = Clock::now() + 10s;
        while (!(m_up = jackServerAnswers()) && Clock::now() < deadline)
            std::this_thread::sleep_for(100ms);
    }
    ~ExtraServer() {
        resume();
        ::setenv("JACK_DEFAULT_SERVER", m_base.c_str(), 1);
    }
    bool up() const { return m_up; }
    const std::string& name() const { return m_name; }
    void stall() {
        m_server.signal(SIGSTOP);
        m_stalled = true;
    }
    void resume() {
        if (m_stalled) m_server.signal(SIGCONT);
        m_stalled = false;
    }

private:
    std::string m_base;
    std::string m_name;
    Child m_server;
    bool m_up = false;
    bool m_stalled = false;
};

TEST_F(JackEndToEnd, ABurstBiggerThanAPeriodAllArrives) {
    // Several periods' worth of port buffers; finish() returns once all has left.
    constexpr int kCount = 2000;
    // Sends the burst; what went wrong on the way out, empty when nothing did.
    const auto sendBurst = []() -> std::string {
        JackOutput out = openJackPort("vxflush:in");
        if (!out.connection) return "no connection";
        if (!out.connection->begin()) return "begin failed";
        if (!out.connection->startBurst()) return "startBurst failed";
        for (int i = 0; i < kCount; ++i) {
            const MidiStatus status = out.connection->sendMessage(testMessage(i));
            if (!status) return "message " + std::to_string(i) + ": " + midiFailureText(status);
        }
        const MidiStatus finished = out.connection->finish();
        return finished ? std::string() : midiFailureText(finished);
    };
    const auto [failure, arrivals] = repeatIfSinkLostInput({"vxflush"}, [&] {
        auto sink = startSink("vxflush");
        std::string failed = sendBurst();
        return std::pair(std::move(failed), stopSink(std::move(sink), "vxflush"));
    }, [](const auto& r) { return r.second.size() == static_cast<std::size_t>(kCount); });
    ASSERT_EQ(failure, "");
    ASSERT_EQ(arrivals.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(arrivals[static_cast<std::size_t>(i)].bytes, testMessage(i)) << "message " << i;
}

// Connects Voxtrail's output to another port, as a patchbay does, from a client of its own.
bool connectByHand(const std::string& from, const std::string& to) {
    jack_client_t* patchbay = jack_client_open("vxpatchbay", JackNoStartServer, nullptr);
    if (patchbay == nullptr) return false;
    const int rc = jack_connect(patchbay, from.c_str(), to.c_str());
    jack_client_close(patchbay);
    return rc == 0 || rc == EEXIST;
}

TEST_F(JackEndToEnd, ASecondSinkConnectedDuringTheSendGetsEveryLaterMessage) {
    constexpr int kPatch = 3;
    const std::vector<ExpectedMessage> expected = expectedSend(m_bank, kPatch);
    struct Run {
        bool firstBurstOut = false;
        bool connected = false;
        std::optional<Exit> exit;
        std::vector<Arrival> atFirst, atSecond;
    };
    const Run run = repeatIfSinkLostInput({"vxfirst", "vxsecond"}, [&] {
        Run r;
        auto first = startSink("vxfirst");
        auto second = startSink("vxsecond");
        auto send = voxtrail({"send", m_bank.string(), std::to_string(kPatch), "--port",
                              "vxfirst:in", "--midi-api", "jack"},
                             "send");
        // After the first burst, well before the second (three seconds later at the least).
        r.firstBurstOut = waitForText(m_dir / "send.err", "OP1 sent", 10s);
        std::this_thread::sleep_for(300ms);
        r.connected = r.firstBurstOut && connectByHand("Voxtrail:out", "vxsecond:in");
        r.exit = send->wait(20s);
        r.atFirst = stopSink(std::move(first), "vxfirst");
        r.atSecond = stopSink(std::move(second), "vxsecond");
        return r;
    }, [&](const Run& r) {
        return r.atFirst.size() == expected.size() && r.atSecond.size() == expected.size() - 31;
    });
    ASSERT_TRUE(run.firstBurstOut) << err("send");
    ASSERT_TRUE(run.connected);
    const auto& exit = run.exit;
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->exitedWith(0)) << err("send");
    const std::vector<Arrival>& atFirst = run.atFirst;
    const std::vector<Arrival>& atSecond = run.atSecond;
    EXPECT_EQ(atFirst.size(), expected.size());
    // Everything from the second burst on, in order.
    ASSERT_EQ(atSecond.size(), expected.size() - 31);
    for (std::size_t i = 0; i < atSecond.size(); ++i) {
        const MessageBytes& bytes = expected[31 + i].bytes;
        EXPECT_EQ(atSecond[i].bytes, std::vector<std::uint8_t>(bytes.begin(), bytes.end()))
            << "message " << 31 + i;
    }
}

TEST_F(JackEndToEnd, AStalledServerFailsTheSendWithinTheBound) {
    ExtraServer server(*s_jackd, s_serverName, "-stall", m_dir.path());
    ASSERT_TRUE(server.up());
    auto sink = startSink("vxstall");
    auto send =
        voxtrail({"send", m_bank.string(), "1", "--port", "vxstall:in", "--midi-api", "jack"},
                 "send", {{"JACK_DEFAULT_SERVER", server.name()}});
    ASSERT_TRUE(waitForText(m_dir / "send.err", "OP1 sent", 10s)) << err("send");
    server.stall();
    const auto stalledAt = Clock::now();
    const auto exit = send->wait(8s);
    ASSERT_TRUE(exit) << "send hung on a stalled server";
    EXPECT_LT(exit->at - stalledAt, 5s);
    EXPECT_TRUE(exit->exitedWith(1)) << err("send");
    EXPECT_NE(err("send").find("JACK server"), std::string::npos) << err("send");
    server.resume();
}

TEST_F(JackEndToEnd, InterruptWorksWhileTheServerIsStalled) {
    ExtraServer server(*s_jackd, s_serverName, "-stallint", m_dir.path());
    ASSERT_TRUE(server.up());
    auto sink = startSink("vxstallint");
    auto send =
        voxtrail({"send", m_bank.string(), "1", "--port", "vxstallint:in", "--midi-api", "jack"},
                 "send", {{"JACK_DEFAULT_SERVER", server.name()}});
    ASSERT_TRUE(waitForText(m_dir / "send.err", "OP1 sent", 10s)) << err("send");
    server.stall();
    std::this_thread::sleep_for(300ms);
    const auto interruptedAt = Clock::now();
    send->signal(SIGINT);
    const auto exit = send->wait(5s);
    ASSERT_TRUE(exit) << "Ctrl-C did not end the send";
    EXPECT_LT(exit->at - interruptedAt, 3s);
    EXPECT_TRUE(exit->exitedWith(130) || exit->exitedWith(1)) << err("send");
    server.resume();
}

TEST_F(JackEndToEnd, ALastBurstThatDoesNotLeaveFailsTheSend) {
    ExtraServer server(*s_jackd, s_serverName, "-lost", m_dir.path());
    ASSERT_TRUE(server.up());
    auto sink = startSink("vxlost");
    JackOutput out = openJackPort("vxlost:in");
    ASSERT_TRUE(out.connection);
    ASSERT_TRUE(out.connection->begin());
    ASSERT_TRUE(out.connection->sendMessage(testMessage(1)));
    server.stall();
    ASSERT_TRUE(out.connection->sendMessage(testMessage(2)));  // queued, never taken
    const auto finishing = Clock::now();
    const MidiStatus finished = out.connection->finish();
    EXPECT_FALSE(finished);
    const std::string why = midiFailureText(finished);
    EXPECT_NE(why.find("JACK server"), std::string::npos) << why;
    EXPECT_LT(Clock::now() - finishing, 3s);
    const auto closing = Clock::now();
    out = {};
    EXPECT_LT(Clock::now() - closing, 3s) << "closing hung";
    server.resume();
}

TEST_F(JackEndToEnd, SendsFailOnceTheServerHasStoppedAndTheNextListingFindsTheNewOne) {
    auto server = std::make_unique<ExtraServer>(*s_jackd, s_serverName, "-b", m_dir.path());
    ASSERT_TRUE(server->up());
    auto sink = startSink("vxlate");
    JackOutput out = openJackPort("vxlate:in");
    ASSERT_TRUE(out.connection);
    ASSERT_TRUE(out.connection->begin());
    EXPECT_TRUE(out.connection->sendMessage(testMessage(1)));
    EXPECT_TRUE(out.connection->finish());

    sink.reset();
    server.reset();
    ::setenv("JACK_DEFAULT_SERVER", (s_serverName + "-b").c_str(), 1);
    EXPECT_FALSE(out.connection->begin()) << "a send on a server that is gone";
    const auto closing = Clock::now();
    out.connection.reset();
    EXPECT_LT(Clock::now() - closing, 1s) << "closing hung";

    // A new server under the same name: the same service lists its ports.
    server = std::make_unique<ExtraServer>(*s_jackd, s_serverName, "-b", m_dir.path());
    ASSERT_TRUE(server->up());
    auto again = startSink("vxagain");
    OutputService& service = *out.system.service;
    bool found = false;
    for (int device = 0, count = service.deviceCount(); device < count; ++device)
        found = found || service.deviceName(device) == "vxagain:in";
    EXPECT_TRUE(found) << "the new server's ports are not listed";
}

TEST_F(JackEndToEnd, AfterAStallAndARestartTheNextListingFindsTheNewServer) {
    auto server = std::make_unique<ExtraServer>(*s_jackd, s_serverName, "-restart", m_dir.path());
    ASSERT_TRUE(server->up());
    auto sink = startSink("vxbefore");
    JackOutput out = openJackPort("vxbefore:in");
    ASSERT_TRUE(out.connection);
    ASSERT_TRUE(out.connection->begin());
    server->stall();
    const auto stalledAt = Clock::now();
    MidiStatus status = MidiStatus::success();
    while (status && Clock::now() - stalledAt < 5s) {
        status = out.connection->health();
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(status) << "a stall went unnoticed";
    (void)out.connection->finish();
    out.connection.reset();
    sink.reset();
    server.reset();  // killed while stopped

    server = std::make_unique<ExtraServer>(*s_jackd, s_serverName, "-restart", m_dir.path());
    ASSERT_TRUE(server->up());
    auto again = startSink("vxafter");
    OutputService& service = *out.system.service;
    bool found = false;
    for (int device = 0, count = service.deviceCount(); device < count; ++device)
        found = found || service.deviceName(device) == "vxafter:in";
    ASSERT_TRUE(found) << "the new server's ports are not listed";
}

// ---- Receiving ----

// A DX7 dump of format (0: one voice, 9: 32 voices) on channel, its data distinct bytes;
// the checksum is right unless broken.
test::Bytes dumpFixture(std::uint8_t format, int channel, bool broken = false) {
    const bool bank = format == 9;
    test::Bytes bytes{0xF0,
                      0x43,
                      static_cast<std::uint8_t>(channel - 1),
                      format,
                      static_cast<std::uint8_t>(bank ? 0x20 : 0x01),
                      static_cast<std::uint8_t>(bank ? 0x00 : 0x1B)};
    const std::size_t size = bank ? 4096 : 155;
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const auto b = static_cast<std::uint8_t>((i * 7 + 3) % 128);
        bytes.push_back(b);
        sum += b;
    }
    bytes.push_back(static_cast<std::uint8_t>((128 - sum % 128 + (broken ? 1 : 0)) % 128));
    bytes.push_back(0xF7);
    return bytes;
}

// The source's events for message: a note first (to be ignored), then the message in
// pieces of up to 200 bytes of varying size, with a clock byte inside every other piece
// and active sensing inside one.
std::string sourceEvents(const test::Bytes& message) {
    auto line = [](const test::Bytes& event) {
        std::string text;
        char hex[4];
        for (std::uint8_t b : event) {
            std::snprintf(hex, sizeof hex, "%02X ", b);
            text += hex;
        }
        return text + "\n";
    };
    std::string events = line({0x90, 0x3C, 0x40});
    std::size_t at = 0;
    for (int piece = 0; at < message.size(); ++piece) {
        const std::size_t size = std::min<std::size_t>(
            message.size() - at, 37 + static_cast<std::size_t>(piece * 53) % 164);
        test::Bytes event(message.begin() + static_cast<std::ptrdiff_t>(at),
                          message.begin() + static_cast<std::ptrdiff_t>(at + size));
        if (piece % 2 == 1)
            event.insert(event.begin() + static_cast<std::ptrdiff_t>(size / 2), 0xF8);
        if (piece == 2) event.insert(event.begin() + 1, 0xFE);
        events += line(event);
        at += size;
    }
    return events;
}

// What receive says, after the port, when the server dropped a cycle during a dump.
constexpr std::string_view kLostInput =
    " failed: the JACK server dropped a cycle (an xrun) while a dump was coming in; bytes of it "
    "may have been lost; nothing was written\n";

class JackReceive : public JackEndToEnd {
protected:
    // A cycle the server drops during a dump: receive says so, writes nothing and fails,
    // as it must; the exchange is then run again (see kAttempts).

    //! Runs exchange (its source, receive writing its output under tag, and anything
    //! else it needs afresh each time) until receive reports no lost input, at most
    //! kAttempts times; the last exit.
    std::optional<Exit> repeatIfInputLost(const std::string& tag,
                                          const std::function<std::optional<Exit>()>& exchange) {
        for (int attempt = 1;; ++attempt) {
            std::optional<Exit> exit = exchange();
            const std::string said = err(tag);
            if (!exit || said.find(kLostInput) == std::string::npos || attempt == kAttempts)
                return exit;
            // Lost input ends the receive as a failure that wrote nothing.
            EXPECT_TRUE(exit->exitedWith(1)) << said;
            noteRepeat(tag, attempt);
        }
    }
    //! A source named client that sends message as sourceEvents splits it, after the events
    //! in before (lines for the source); its port is client + ":out".
    std::unique_ptr<Child> startSource(const std::string& client, const test::Bytes& message,
                                       const std::string& before = "") {
        return startSourceOf(client, before + sourceEvents(message));
    }
    //! The same with the lines for the source as they are.
    std::unique_ptr<Child> startSourceOf(const std::string& client, const std::string& text) {
        const fs::path events = m_dir / (client + ".events");
        test::writeBytes(events, test::Bytes(text.begin(), text.end()));
        auto source = std::make_unique<Child>(
            std::vector<std::string>{VOXTRAIL_SOURCE, client, events.string()},
            m_dir / (client + ".out"), m_dir / (client + ".err"));
        EXPECT_TRUE(waitForText(m_dir / (client + ".out"), "ready", 10s))
            << test::readText(m_dir / (client + ".err"));
        return source;
    }
    //! voxtrail receive from port into file, with more arguments; its exit.
    std::optional<Exit> receive(const std::string& port, const fs::path& file,
                                std::vector<std::string> more = {}) {
        std::vector<std::string> args{"receive",    "--port", port,        "-o", file.string(),
                                      "--midi-api", "jack",   "--timeout", "20"};
        args.insert(args.end(), more.begin(), more.end());
        return voxtrail(args, "receive")->wait(25s);
    }
};

TEST_F(JackReceive, SplitDumpsWithClockBytesInsideAreWrittenByteForByte) {
    struct Case {
        const char* name;
        std::uint8_t format;
        int channel;
        const char* said;
    };
    const Case cases[] = {
        {"bank", 9, 1, "Received a 32-voice dump (channel 1, 4104 bytes)"},
        {"voice", 0, 12, "Received a single-voice dump (channel 12, 163 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Bytes dump = dumpFixture(c.format, c.channel);
        const std::string client = std::string("vxsrc") + c.name;
        const fs::path file = m_dir / ("received-" + std::string(c.name) + ".syx");
        const auto exit = repeatIfInputLost("receive", [&] {
            auto source = startSource(client, dump);
            return receive(client + ":out", file);
        });
        ASSERT_TRUE(exit) << "receive did not end";
        EXPECT_TRUE(exit->exitedWith(0)) << err("receive");
        EXPECT_EQ(test::readText(file), std::string(dump.begin(), dump.end()));
        EXPECT_NE(err("receive").find("ignored: note on, channel 1: 90 3C 40\n"), std::string::npos)
            << err("receive");
        EXPECT_NE(err("receive").find(c.said), std::string::npos) << err("receive");
    }
}

// A cycle the server drops while a dump comes in (here the source holds up the graph) is
// lost input: receive says so and writes nothing, never a dump that may miss a piece.
TEST_F(JackReceive, ACycleDroppedDuringADumpIsLostInputAndNothingIsWritten) {
    std::string events = sourceEvents(dumpFixture(9, 1));
    std::size_t at = 0;
    for (int piece = 0; piece < 6; ++piece) at = events.find('\n', at) + 1;
    events.insert(at, "stall 100\n");
    auto source = startSourceOf("vxstall", events);
    const fs::path file = m_dir / "stalled.syx";
    const auto exit = receive("vxstall:out", file);
    ASSERT_TRUE(exit) << "receive did not end";
    EXPECT_TRUE(exit->exitedWith(1)) << err("receive");
    EXPECT_NE(err("receive").find("vxstall:out" + std::string(kLostInput)), std::string::npos)
        << err("receive");
    EXPECT_FALSE(fs::exists(file));
}

// The sinks of the send tests tell of a dropped cycle the same way: a sink that heard of
// none says so (the exchange then counts), one that lived through a stall says it may have
// lost input.
TEST_F(JackReceive, ASinkTellsOfACycleTheServerDropped) {
    struct Case {
        const char* client;
        const char* events;  // the source's, to the sink
        bool lost;
    };
    const Case cases[] = {
        {"vxcalm", "90 3C 40\n80 3C 00\n", false},
        {"vxstalled", "90 3C 40\nstall 100\n80 3C 00\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        const std::string sinkName = std::string(c.client) + "-sink";
        auto sink = startSink(sinkName);
        auto source = startSourceOf(c.client, c.events);
        ASSERT_TRUE(connectByHand(std::string(c.client) + ":out", sinkName + ":in"));
        ASSERT_TRUE(waitForText(m_dir / (std::string(c.client) + ".out"), "sent", 10s))
            << test::readText(m_dir / (std::string(c.client) + ".err"));
        std::this_thread::sleep_for(100ms);  // the last event on its way
        const std::vector<Arrival> arrivals = stopSink(std::move(sink), sinkName);
        if (c.lost) {
            EXPECT_TRUE(sinkMayHaveLostInput(sinkName));
        } else if (!sinkMayHaveLostInput(sinkName)) {
            // Whole, unless the busy machine dropped a cycle of its own.
            EXPECT_EQ(arrivals.size(), 2u);
        }
    }
}

// Send, receive and its request reach a port by the same steps, and say the same of a
// port that is not there, each with where to look for the ports.
TEST_F(JackReceive, APortThatIsNotThereIsNamedWithWhereToLookForIt) {
    auto sink = startSink("vxnamedsink");
    auto source = startSourceOf("vxnamedsource", "");
    const std::string file = (m_dir / "never.syx").string();
    struct Case {
        const char* tag;
        std::vector<std::string> args;
        std::string said;  // the end of stderr
    };
    const Case cases[] = {
        {"send",
         {"send", m_bank.string(), "1", "--port", "nosuch"},
         "voxtrail: no MIDI output port \"nosuch\" (voxtrail ports lists them)\n"},
        {"receive",
         {"receive", "--port", "nosuch", "-o", file},
         "voxtrail: no MIDI input port \"nosuch\" (voxtrail ports --input lists them)\n"},
        {"request",
         {"receive", "--port", "vxnamedsource:out", "-o", file, "--request-from", "nosuch"},
         "voxtrail: no MIDI output port \"nosuch\" to send the request to (voxtrail ports lists "
         "them)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--midi-api", "jack"});
        const auto exit = voxtrail(args, c.tag)->wait(15s);
        ASSERT_TRUE(exit);
        EXPECT_TRUE(exit->exitedWith(1)) << err(c.tag);
        EXPECT_TRUE(err(c.tag).ends_with(c.said)) << err(c.tag);
        EXPECT_FALSE(fs::exists(file));
    }
    (void)stopSink(std::move(sink), "vxnamedsink");
}

TEST_F(JackReceive, AWrongChecksumIsNamedAndTheFileIsStillWritten) {
    const test::Bytes dump = dumpFixture(9, 1, true);
    const fs::path file = m_dir / "bad.syx";
    const auto exit = repeatIfInputLost("receive", [&] {
        auto source = startSource("vxbad", dump);
        return receive("vxbad:out", file);
    });
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->exitedWith(1)) << err("receive");
    EXPECT_EQ(test::readText(file), std::string(dump.begin(), dump.end()));
    EXPECT_NE(err("receive").find("voxtrail: the checksum does not match"), std::string::npos)
        << err("receive");
}

TEST_F(JackReceive, AnExistingFileIsReplacedOnlyWithForce) {
    const test::Bytes dump = dumpFixture(0, 1);
    const fs::path file = m_dir / "kept.syx";
    test::writeBytes(file, {'o', 'l', 'd'});
    auto source = startSource("vxkeep", dump);
    const auto refused = receive("vxkeep:out", file);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->exitedWith(1));
    EXPECT_EQ(err("receive"), "voxtrail: " + file.string() +
                                  " exists; receive never replaces a file without --force\n");
    EXPECT_EQ(test::readText(file), "old");

    const auto forced = repeatIfInputLost("receive", [&] {
        auto again = startSource("vxkeep2", dump);
        return receive("vxkeep2:out", file, {"--force"});
    });
    ASSERT_TRUE(forced);
    EXPECT_TRUE(forced->exitedWith(0)) << err("receive");
    EXPECT_EQ(test::readText(file), std::string(dump.begin(), dump.end()));
}

// A dump that came is never lost: when its file cannot be written, it is kept under a new
// name, and the exit says something went wrong.
TEST_F(JackReceive, ADumpThatCannotBeWrittenWhereAskedIsKeptElsewhere) {
    const test::Bytes dump = dumpFixture(9, 1);
    const std::string whole(dump.begin(), dump.end());
    const fs::path file = m_dir / "late.syx";
    const auto exit = repeatIfInputLost("late", [&]() -> std::optional<Exit> {
        fs::remove(file);
        // About 1.5 s before the dump, for the file to appear meanwhile.
        auto source = startSource("vxlate", dump, "wait 560\n");
        auto waiting = voxtrail({"receive", "--port", "vxlate:out", "-o", file.string(),
                                 "--midi-api", "jack", "--timeout", "20"},
                                "late");
        if (!waitForText(m_dir / "late.err", "Waiting for a DX7 dump", 10s)) return std::nullopt;
        test::writeBytes(file, {'n', 'e', 'w'});
        return waiting->wait(25s);
    });
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->exitedWith(1)) << err("late");
    EXPECT_EQ(test::readText(file), "new");
    EXPECT_EQ(test::readText(m_dir / "late-1.syx"), whole);
    EXPECT_NE(err("late").find("voxtrail: " + file.string() +
                               " appeared while waiting; the dump is kept in " +
                               (m_dir / "late-1.syx").string() + " instead\n"),
              std::string::npos)
        << err("late");

    if (!fs::exists("/dev/full")) return;
    const auto full = repeatIfInputLost("full", [&] {
        auto again = startSource("vxfull", dump);
        return voxtrail({"receive", "--port", "vxfull:out", "-o", "/dev/full", "--force",
                         "--midi-api", "jack", "--timeout", "20"},
                        "full", {}, m_dir.path())
            ->wait(25s);
    });
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->exitedWith(1)) << err("full");
    const std::string said = err("full");
    const std::string keptIn = "the dump is kept in ";
    const auto at = said.find(keptIn);
    ASSERT_NE(at, std::string::npos) << said;
    const std::string place =
        said.substr(at + keptIn.size(), said.find(" instead", at) - at - keptIn.size());
    EXPECT_EQ(test::readText(fs::absolute(m_dir / place)), whole) << said;
    EXPECT_NE(said.find("could not write /dev/full: No space left on device"), std::string::npos)
        << said;
}

// Thousands of ignored events give a line per kind, not a line each.
TEST_F(JackReceive, IgnoredInputIsCountedNotListed) {
    std::string before;
    for (int i = 0; i < 600; ++i) before += "10\n";
    const auto exit = repeatIfInputLost("receive", [&] {
        auto source = startSource("vxnoise", dumpFixture(0, 1), before);
        return receive("vxnoise:out", m_dir / "quiet.syx");
    });
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->exitedWith(0)) << err("receive");
    const std::string said = err("receive");
    EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 15) << said;
    // The last count of the kind, at the end; the first events may come before the
    // connection has settled.
    const auto last = said.rfind(" x data without a status byte\n");
    ASSERT_NE(last, std::string::npos) << said;
    EXPECT_GE(std::stoi(said.substr(said.rfind("ignored: ", last) + 9)), 590) << said;
}

TEST_F(JackReceive, TheRequestGoesToTheOutputPort) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::uint8_t> request;
    };
    const Case cases[] = {
        {{}, {0xF0, 0x43, 0x20, 0x09, 0xF7}},
        {{"--voice", "--channel", "3"}, {0xF0, 0x43, 0x22, 0x00, 0xF7}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(round);
        const std::string tag = std::to_string(round++);
        std::vector<std::string> more{"--request-from", "vxreq" + tag + ":in"};
        more.insert(more.end(), c.args.begin(), c.args.end());
        std::vector<Arrival> arrivals;
        const auto exit = repeatIfInputLost("receive", [&] {
            auto sink = startSink("vxreq" + tag);
            auto source = startSource("vxans" + tag, dumpFixture(0, 1));
            auto received =
                receive("vxans" + tag + ":out", m_dir / ("answer" + tag + ".syx"), more);
            arrivals = stopSink(std::move(sink), "vxreq" + tag);
            return received;
        });
        ASSERT_TRUE(exit);
        EXPECT_TRUE(exit->exitedWith(0)) << err("receive");
        ASSERT_EQ(arrivals.size(), 1u);
        EXPECT_EQ(arrivals[0].bytes, c.request);
    }
}

TEST_F(JackReceive, InterruptAndTimeoutWriteNothing) {
    auto source = startSource("vxquiet", {});  // a note, then nothing
    const fs::path file = m_dir / "none.syx";
    auto waiting = voxtrail(
        {"receive", "--port", "vxquiet:out", "-o", file.string(), "--midi-api", "jack"}, "wait");
    ASSERT_TRUE(waitForText(m_dir / "wait.err", "ignored: note on", 10s)) << err("wait");
    const auto interruptedAt = Clock::now();
    waiting->signal(SIGINT);
    const auto stopped = waiting->wait(5s);
    ASSERT_TRUE(stopped) << err("wait");
    EXPECT_TRUE(stopped->exitedWith(130)) << err("wait");
    EXPECT_LT(stopped->at - interruptedAt, 1s);
    EXPECT_NE(err("wait").find("voxtrail: stopped; nothing was written\n"), std::string::npos)
        << err("wait");
    EXPECT_FALSE(fs::exists(file));

    const auto started = Clock::now();
    auto timed = voxtrail({"receive", "--port", "vxquiet:out", "-o", file.string(), "--midi-api",
                           "jack", "--timeout", "1"},
                          "timed");
    const auto timedOut = timed->wait(10s);
    ASSERT_TRUE(timedOut);
    EXPECT_TRUE(timedOut->exitedWith(1)) << err("timed");
    EXPECT_LT(timedOut->at - started, 4s);
    EXPECT_NE(err("timed").find("voxtrail: no DX7 dump came within 1 s; nothing was written\n"),
              std::string::npos)
        << err("timed");
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(JackReceive, PortsInputListsOtherClientsOutputs) {
    auto source = startSource("vxlisted", dumpFixture(0, 1));
    auto ports = voxtrail({"ports", "--input", "--midi-api", "jack"}, "ports");
    const auto exit = ports->wait(10s);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->exitedWith(0)) << err("ports");
    EXPECT_NE(out("ports").find(": vxlisted:out\n"), std::string::npos) << out("ports");
    EXPECT_EQ(out("ports").find(":in\n"), std::string::npos) << out("ports");
    EXPECT_EQ(err("ports"), "");
}

// CPU of a whole send against a minimal JACK client with one MIDI output port connected
// to the same sink and active for as long: measured side by side, run only as a benchmark.
TEST_F(JackEndToEnd, DISABLED_BenchmarkSendCpuAgainstAMinimalClient) {
    auto sink = startSink("vxbench");
    std::vector<double> ratios;
    for (int round = 0; round < 3; ++round) {
        auto send = voxtrail(
            {"send", m_bank.string(), "1", "--port", "vxbench:in", "--midi-api", "jack"}, "send");
        const auto started = Clock::now();
        const auto sendExit = send->wait(20s);
        ASSERT_TRUE(sendExit && sendExit->exitedWith(0)) << err("send");
        const double activeSeconds = std::chrono::duration<double>(sendExit->at - started).count();
        Child reference({VOXTRAIL_JACK_REFERENCE, "vxbench:in", std::to_string(activeSeconds)},
                        m_dir / "ref.out", m_dir / "ref.err");
        const auto refExit = reference.wait(30s);
        ASSERT_TRUE(refExit && refExit->exitedWith(0)) << test::readText(m_dir / "ref.err");
        const double ratio = sendExit->cpuSeconds / refExit->cpuSeconds;
        std::printf(
            "round %d: send %.3f s CPU over %.2f s, minimal client %.3f s CPU: ratio %.2f\n", round,
            sendExit->cpuSeconds, activeSeconds, refExit->cpuSeconds, ratio);
        ratios.push_back(ratio);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("median ratio %.2f (budget 1.5)\n", ratios[1]);
    EXPECT_LE(ratios[1], 1.5);
}

}  // namespace
}  // namespace voxtrail
