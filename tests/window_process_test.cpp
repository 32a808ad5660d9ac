// voxtrail without arguments, as a process: the window module loads, the window closes
// on SIGTERM as on a click on its close button (status 0), and without a display the
// program says so instead of aborting.
#include "CliRunner.h"

#include <gtest/gtest.h>

namespace voxtrail {
namespace {

using test::shellQuote;

// Runs voxtrail with no arguments under env (an `env` argument list), sending SIGTERM
// after seconds.
test::CliResult runWindow(const std::string& env, double seconds) {
    const test::TempDir capture;
    const std::string command = "cd " + shellQuote(capture.path().string()) + " && env " + env +
                                " timeout --preserve-status -s TERM " + std::to_string(seconds) + " " +
                                shellQuote(VOXTRAIL_BINARY) + " </dev/null >out 2>err";
    const int raw = std::system(command.c_str());
    test::CliResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = test::readText(capture / "out");
    r.err = test::readText(capture / "err");
    return r;
}

// No MIDI system is reachable here (JACK chosen, no server of that name).
const std::string kNoMidi = "VOXTRAIL_MIDI_API=jack JACK_DEFAULT_SERVER=voxtrail-window-test-absent ";

TEST(WindowProcess, OpensOffscreenAndClosesWithStatusZero) {
    const auto r = runWindow(kNoMidi + "QT_QPA_PLATFORM=offscreen", 3);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(WindowProcess, WithoutADisplaySaysSoAndExitsOne) {
    const auto r = runWindow("-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + kNoMidi, 10);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "voxtrail: no display to open the window on (DISPLAY is not set); the subcommands work without one: "
              "voxtrail --help\n");
}

}  // namespace
}  // namespace voxtrail
