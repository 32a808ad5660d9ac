// voxtrail receive on the command line, where no MIDI is needed to see the outcome: the
// options it refuses and the file it never replaces without --force.
#include "CliRunner.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace voxtrail {
namespace {

namespace fs = std::filesystem;

// Every row extends a command that already has a port and an output file, so the option under test
// is what gets it refused. Refusal means status 2, nothing on standard output and no new.syx left
// behind.
TEST(CliReceive, RefusedOptions) {
    struct Case {
        std::vector<std::string> args;
        // Compared as a prefix of standard error, so text that follows the first message does not
        // matter to this test.
        std::string errStart;
    };
    const Case cases[] = {
        {{"--timeout", "0x4"}, "voxtrail: --timeout must be a whole number from 1 to 86400\n"},
        {{"--timeout", "+4"}, "voxtrail: --timeout must be a whole number from 1 to 86400\n"},
        {{"--timeout", "4.0"}, "voxtrail: --timeout must be a whole number from 1 to 86400\n"},
        {{"--timeout", "0"}, "voxtrail: --timeout must be a whole number from 1 to 86400\n"},
        {{"--timeout", "99999999999999999999"},
         "voxtrail: --timeout must be a whole number from 1 to 86400\n"},
        {{"--request-from", "x", "--channel", "17"},
         "voxtrail: --channel must be a whole number from 1 to 16\n"},
        {{"--request-from", "x", "--channel", "0x4"},
         "voxtrail: --channel must be a whole number from 1 to 16\n"},
        {{"--channel", "3"}, "voxtrail: --channel is the channel of a request: it needs --request-from\n"},
        {{"--voice"}, "voxtrail: --voice asks for a voice: it needs --request-from\n"},
    };
    const test::TempDir dir;
    for (const Case& c : cases) {
        // The modulo keeps the index inside a row with a single argument: for {"--voice"}, 1 % 1
        // is 0 and the option is shown twice; with two or more arguments the index stays 1.
        SCOPED_TRACE(c.args[0] + " " + c.args[1 % c.args.size()]);
        std::vector<std::string> args{"receive", "--port", "0", "-o", "new.syx"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::CliResult r = test::runVoxtrail(args, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart);
        EXPECT_FALSE(fs::exists(dir / "new.syx"));
    }
}

// Refused at once, before any MIDI system is asked: the test machine need have none.
TEST(CliReceive, AnExistingPathIsNeverReplacedWithoutForce) {
    const test::TempDir dir;
    test::writeBytes(dir / "backup.syx", {'o', 'l', 'd'});
    // A link to nothing counts as existing too. fs::exists follows links and would report it as
    // absent, so a check made that way would let the file be written through the link.
    ASSERT_EQ(::symlink("nowhere.syx", (dir / "dangling.syx").c_str()), 0);
    for (const std::string name : {"backup.syx", "dangling.syx"}) {
        SCOPED_TRACE(name);
        const test::CliResult r =
            test::runVoxtrail({"receive", "--port", "0", "-o", name, "--timeout", "1"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "voxtrail: " + name + " exists; receive never replaces a file without --force\n");
    }
    EXPECT_EQ(test::readText(dir / "backup.syx"), "old");
    // Shows that nothing was created through the dangling link.
    EXPECT_FALSE(fs::exists(dir / "nowhere.syx"));
}

// Whatever can be known before the wait is refused before it, with --force too.
TEST(CliReceive, ATargetThatCannotBeWrittenIsRefusedBeforeWaiting) {
    const test::TempDir dir;
    fs::create_directory(dir / "folder.syx");
    // A regular file used as a parent folder makes the open fail with "Not a directory", where an
    // absent parent gives "No such file or directory".
    test::writeBytes(dir / "file", {'x'});
    struct Case {
        std::vector<std::string> output;
        int status;
        std::string err;
    };
    // Status 2 goes with an argument that cannot name a file, a folder or an empty string; status
    // 1 goes with a path the system fails to open. The rows with --force show that it overrides
    // neither.
    const Case cases[] = {
        {{"-o", "folder.syx"}, 2, "voxtrail: folder.syx is a folder; -o needs a file name\n"},
        {{"-o", "folder.syx", "--force"}, 2,
         "voxtrail: folder.syx is a folder; -o needs a file name\n"},
        {{"-o", "folder.syx/"}, 2, "voxtrail: folder.syx/ is a folder; -o needs a file name\n"},
        {{"-o", ""}, 2, "voxtrail: -o needs a file name\n"},
        {{"-o", "missing/backup.syx"}, 1,
         "Could not open output data file.\nvoxtrail: missing/backup.syx: No such file or "
         "directory\n"},
        {{"-o", "file/backup.syx", "--force"}, 1,
         "Could not open output data file.\nvoxtrail: file/backup.syx: Not a directory\n"},
    };
    for (const Case& c : cases) {
        // Each row starts with -o and its path, so index 1 exists and is the path.
        SCOPED_TRACE(c.output[1]);
        std::vector<std::string> args{"receive", "--port", "0", "--timeout", "1"};
        args.insert(args.end(), c.output.begin(), c.output.end());
        const test::CliResult r = test::runVoxtrail(args, dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_TRUE(fs::is_directory(dir / "folder.syx"));
}

}  // namespace
}  // namespace voxtrail
