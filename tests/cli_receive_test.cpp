// voxtrail receive on the command line, where no MIDI is needed to see the outcome: the
// options it refuses and the file it never replaces without --force.
#include "CliRunner.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace voxtrail {
namespace {

namespace fs = std::filesystem;

TEST(CliReceive, RefusedOptions) {
    struct Case {
        std::vector<std::string> args;
        std::string errStart;
    };
    const Case cases[] = {
        {{"--timeout", "0x4"}, "voxtrail: SECONDS must be a whole number from 1 to 86400\n"},
        {{"--timeout", "+4"}, "voxtrail: SECONDS must be a whole number from 1 to 86400\n"},
        {{"--timeout", "4.0"}, "voxtrail: SECONDS must be a whole number from 1 to 86400\n"},
        {{"--timeout", "0"}, "voxtrail: SECONDS must be a whole number from 1 to 86400\n"},
        {{"--timeout", "99999999999999999999"},
         "voxtrail: SECONDS must be a whole number from 1 to 86400\n"},
        {{"--request-from", "x", "--channel", "17"},
         "voxtrail: C must be a whole number from 1 to 16\n"},
        {{"--request-from", "x", "--channel", "0x4"},
         "voxtrail: C must be a whole number from 1 to 16\n"},
        {{"--channel", "3"}, "voxtrail: --channel requires --request-from\n"},
        {{"--voice"}, "voxtrail: --voice requires --request-from\n"},
    };
    const test::TempDir dir;
    for (const Case& c : cases) {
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
    ASSERT_EQ(::symlink("nowhere.syx", (dir / "dangling.syx").c_str()), 0);
    fs::create_directory(dir / "folder.syx");
    for (const std::string name : {"backup.syx", "dangling.syx", "folder.syx"}) {
        SCOPED_TRACE(name);
        const test::CliResult r =
            test::runVoxtrail({"receive", "--port", "0", "-o", name, "--timeout", "1"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "voxtrail: " + name + " exists; receive never replaces a file without --force\n");
    }
    EXPECT_EQ(test::readText(dir / "backup.syx"), "old");
    EXPECT_FALSE(fs::exists(dir / "nowhere.syx"));
}

TEST(CliReceive, AFileInAFolderThatCannotBeWrittenIsRefusedBeforeWaiting) {
    const test::TempDir dir;
    const test::CliResult r = test::runVoxtrail(
        {"receive", "--port", "0", "-o", "missing/backup.syx", "--timeout", "1"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Could not open output data file.\nvoxtrail: missing/backup.syx: No such file or "
              "directory\n");
}

}  // namespace
}  // namespace voxtrail
