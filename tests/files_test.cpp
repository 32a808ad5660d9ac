// The whole-file writer on every kind of target it can meet, and its temporary file
// under the signals that end a process.
#include "FileWriter.h"
#include "FrontWords.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

namespace voxtrail {
namespace {

namespace fs = std::filesystem;

// Follows links unless told otherwise, so by default the mode and inode are those of the file at
// the end of a chain. On failure the test is marked failed and a zeroed struct is returned, so
// callers can go on.
struct stat statOf(const fs::path& path, bool followLinks = true) {
    struct stat st {};
    const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    EXPECT_EQ(rc, 0) << path;
    return st;
}

// Root passes permission checks and may make device nodes and change owners, so some cases run
// only as root and others only without it.
bool isRoot() {
    return ::geteuid() == 0;
}

// Hidden temporary files the writer might have left behind.
std::vector<std::string> leftovers(const fs::path& folder) {
    // rfind with position 0 can match only at the start, so this is a test for the prefix. The
    // folder is not searched below its top level, which is why cases with a subfolder ask about it
    // separately.
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".vxt", 0) == 0)
            found.push_back(entry.path().filename());
    return found;
}

// Gives each test a folder with a small bank that is named as protected input. After the test,
// whatever it wrote, the bank must be unchanged and no temporary file may be left in the folder.
class FileWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeBytes(dir / "bank.syx", {0xF0, 0x43, 0x00, 0x09, 0x20, 0x00});
        options.protectedInputs = {(dir / "bank.syx").string()};
    }
    void TearDown() override {
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
        // The length is given because the six bytes contain zeros, where a plain string literal
        // would stop.
        EXPECT_EQ(test::readText(dir / "bank.syx"), std::string("\xF0\x43\x00\x09\x20\x00", 6));
    }
    test::TempDir dir;
    WriteOptions options;
};

// Where a case writes, what it prepares, and what must hold afterwards.
struct TargetCase {
    const char* what;
    // Makes whatever the case needs in its own folder and returns the path to write to. It runs
    // before the writer is called and may leave the target missing on purpose.
    std::function<fs::path(const test::TempDir&)> prepare;
    // Gets the folder, the path as prepare returned it and the result of the write. It also puts
    // back permissions that would keep the folder from being removed.
    std::function<void(const test::TempDir&, const fs::path&, const WriteResult&)> check;
    bool onlyAsRoot = false;
    bool onlyAsUser = false;
};

// 24 bytes, fewer than the 32 that regular() writes, so a file overwritten without being cut would
// show the old tail. The CR LF inside must come through as it is.
constexpr std::string_view kContent = "new content\r\nsecond line";

// The mode is set by chmod after the file exists, so the process's umask can't take bits away from
// it.
fs::path regular(const test::TempDir& dir, const std::string& name, mode_t mode) {
    test::writeBytes(dir / name, {'o', 'l', 'd', ' ', 'a', 'n', 'd', ' ', 'l', 'o', 'n',
                                  'g', 'e', 'r', ' ', 't', 'h', 'a', 'n', ' ', 't', 'h',
                                  'e', ' ', 'n', 'e', 'w', ' ', 'o', 'n', 'e', '!'});
    ::chmod((dir / name).c_str(), mode);
    return dir / name;
}

// The error detail is printed on failure, so a failed write tells its reason and not only that the
// content differs.
void expectWritten(const WriteResult& r, const fs::path& file) {
    EXPECT_TRUE(r.ok()) << r.detail;
    EXPECT_EQ(test::readText(file), kContent);
}

// A device node of the given kind (1,3 null; 1,7 full): made in the folder as root, the
// system's own otherwise (writing to either harms nothing).
fs::path device(const test::TempDir& dir, const std::string& name, unsigned minor) {
    // Only root may make device nodes. As root a private node is used, so a writer that wrongly
    // replaced its target would destroy that one and not the system's.
    if (!isRoot()) return "/dev/" + name;
    EXPECT_EQ(::mknod((dir / name).c_str(), S_IFCHR | 0666, makedev(1, minor)), 0);
    return dir / name;
}

const TargetCase kTargets[] = {
    {"new file", [](const test::TempDir& d) { return d / "new.txt"; },
     [](const test::TempDir&, const fs::path& p, const WriteResult& r) {
         expectWritten(r, p);
         // The umask can be read only by setting it, so it is set to 0 and put back at once.
         const mode_t mask = ::umask(0);
         ::umask(mask);
         // A new file gets the usual mode and not that of a private temporary file: with umask 022
         // it is 0666 & ~022 = 0644.
         EXPECT_EQ(statOf(p).st_mode & 07777, 0666 & ~mask);
     }},
    {"regular file with mode 0600, replaced whole",
     [](const test::TempDir& d) { return regular(d, "private", 0600); },
     [](const test::TempDir&, const fs::path& p, const WriteResult& r) {
         expectWritten(r, p);
         // A replaced file is a new one under the old name, so its mode has to be carried over;
         // otherwise private content would become readable by others.
         EXPECT_EQ(statOf(p).st_mode & 07777, 0600u);
     }},
    {"symbolic link chain: the file at its end is written, the links stay",
     [](const test::TempDir& d) {
         regular(d, "real", 0640);
         fs::create_directory(d / "sub");
         // Relative link texts count from the folder that holds the link. Here "../real" read from
         // sub leads to the top folder, while "sub/one" below is read from the top.
         fs::create_symlink("../real", d / "sub" / "one");
         fs::create_symlink("sub/one", d / "two");
         return d / "two";
     },
     [](const test::TempDir& d, const fs::path& p, const WriteResult& r) {
         expectWritten(r, d / "real");
         EXPECT_TRUE(fs::is_symlink(fs::symlink_status(p)));
         // The text of the link must be unchanged too, not merely some link be present under that
         // name.
         EXPECT_EQ(fs::read_symlink(p), "sub/one");
         EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d / "sub" / "one")));
         EXPECT_EQ(statOf(d / "real").st_mode & 07777, 0640u);
         // The middle link lies in sub, so a temporary file placed beside it would stay unseen by
         // the check on the top folder.
         EXPECT_EQ(leftovers(d / "sub"), std::vector<std::string>{});
     }},
    {"dangling symbolic link: the file it names is created",
     [](const test::TempDir& d) {
         // The link names a file that doesn't exist yet. It must be made at the place the link
         // names and not put in place of the link.
         fs::create_symlink("made", d / "dangling");
         return d / "dangling";
     },
     [](const test::TempDir& d, const fs::path& p, const WriteResult& r) {
         expectWritten(r, d / "made");
         EXPECT_TRUE(fs::is_symlink(fs::symlink_status(p)));
     }},
    {"hard link: written in place, both names still one file",
     [](const test::TempDir& d) {
         const fs::path p = regular(d, "linked", 0644);
         // With a second name, putting a new file over one of them would part the two. The same
         // inode and a count of 2 below show that this didn't happen.
         fs::create_hard_link(p, d / "other-name");
         return p;
     },
     [](const test::TempDir& d, const fs::path& p, const WriteResult& r) {
         expectWritten(r, p);
         EXPECT_EQ(statOf(p).st_ino, statOf(d / "other-name").st_ino);
         EXPECT_EQ(statOf(p).st_nlink, 2u);
         EXPECT_EQ(test::readText(d / "other-name"), kContent);
     }},
    {"device node stays a device", [](const test::TempDir& d) { return device(d, "null", 3); },
     [](const test::TempDir&, const fs::path& p, const WriteResult& r) {
         // The content isn't read back, since this device swallows what is written. What counts is
         // that it is still a character device afterwards.
         EXPECT_TRUE(r.ok()) << r.detail;
         EXPECT_TRUE(S_ISCHR(statOf(p).st_mode));
     }},
    {"full device: the write error is told, the device stays",
     [](const test::TempDir& d) { return device(d, "full", 7); },
     [](const test::TempDir&, const fs::path& p, const WriteResult& r) {
         // This device accepts being opened and fails on the write itself, so the error appears
         // only when content is sent.
         EXPECT_EQ(r.code, WriteCode::Failed);
         EXPECT_EQ(r.detail, "No space left on device");
         EXPECT_TRUE(S_ISCHR(statOf(p).st_mode));
     }},
    {"the bank itself is refused", [](const test::TempDir& d) { return d / "bank.syx"; },
     [](const test::TempDir&, const fs::path&, const WriteResult& r) {
         EXPECT_EQ(r.code, WriteCode::IsInput);
         // The text for the user comes from the code alone; no system error stands behind a
         // refusal.
         EXPECT_EQ(writeFailureText(r), "is the bank being read");
     }},
    {"the bank through a link and another name",
     [](const test::TempDir& d) {
         fs::create_symlink("bank.syx", d / "alias");
         fs::create_directory(d / "sub");
         // The path goes down into sub, up again and then through a link. Comparing path strings
         // would miss that this is the bank, so the writer must find the file behind the name.
         return d / "sub" / ".." / "alias";
     },
     [](const test::TempDir& d, const fs::path& p, const WriteResult& r) {
         EXPECT_EQ(r.code, WriteCode::IsInput);
         EXPECT_TRUE(fs::is_symlink(fs::symlink_status(p)));
         EXPECT_EQ(leftovers(d / "sub"), std::vector<std::string>{});
     }},
    {"missing folder", [](const test::TempDir& d) { return d / "no" / "such" / "file"; },
     [](const test::TempDir& d, const fs::path&, const WriteResult& r) {
         EXPECT_EQ(r.code, WriteCode::Failed);
         EXPECT_EQ(r.detail, "No such file or directory");
         // A missing folder is an error and is not created on the way.
         EXPECT_FALSE(fs::exists(d / "no"));
     }},
    {"a folder", [](const test::TempDir& d) { return d.path(); },
     [](const test::TempDir&, const fs::path&, const WriteResult& r) {
         EXPECT_EQ(r.detail, "Is a directory");
     }},
    {"name of 255 bytes", [](const test::TempDir& d) { return d / std::string(255, 'n'); },
     [](const test::TempDir&, const fs::path& p, const WriteResult& r) { expectWritten(r, p); }},
    {"name of 256 bytes", [](const test::TempDir& d) { return d / std::string(256, 'n'); },
     [](const test::TempDir&, const fs::path&, const WriteResult& r) {
         // 255 bytes is the usual limit for one name on Linux. The case before this one has just
         // that length and must work, so the temporary file's name can't be the target's name with
         // something added.
         EXPECT_EQ(r.detail, "File name too long");
     }},
    {"another user's file, written by root: owner, group and mode kept",
     [](const test::TempDir& d) {
         const fs::path p = regular(d, "theirs", 0640);
         // Giving a file to another user takes root, so the case is marked onlyAsRoot. The writer
         // has to set owner and group again, because a file it creates belongs to the one who runs
         // it.
         EXPECT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         return p;
     },
     [](const test::TempDir&, const fs::path& p, const WriteResult& r) {
         expectWritten(r, p);
         const struct stat st = statOf(p);
         EXPECT_EQ(st.st_uid, 65534u);
         EXPECT_EQ(st.st_gid, 65534u);
         EXPECT_EQ(st.st_mode & 07777, 0640u);
     },
     true},
    {"writable file in a read-only folder: written in place",
     [](const test::TempDir& d) {
         // With mode 0555 the folder admits no new names, so neither a temporary file nor a rename
         // is possible. The file itself is writable, and writing in place is the only way left.
         // Root would not be stopped, hence onlyAsUser.
         fs::create_directory(d / "locked");
         const fs::path p = regular(d, "locked/inside", 0644);
         ::chmod((d / "locked").c_str(), 0555);
         return p;
     },
     [](const test::TempDir& d, const fs::path& p, const WriteResult& r) {
         expectWritten(r, p);
         ::chmod((d / "locked").c_str(), 0755);
     },
     false, true},
    {"new file in a read-only folder",
     [](const test::TempDir& d) {
         fs::create_directory(d / "locked");
         ::chmod((d / "locked").c_str(), 0555);
         return d / "locked" / "new";
     },
     [](const test::TempDir& d, const fs::path& p, const WriteResult& r) {
         // Nothing exists to write into and nothing may be created. Afterwards the folder is made
         // writable again so that it can be removed.
         EXPECT_EQ(r.detail, "Permission denied");
         EXPECT_FALSE(fs::exists(p));
         ::chmod((d / "locked").c_str(), 0755);
     },
     false, true},
};

// Each case gets a folder of its own. checkWritable is asked first, then the real write is made,
// and the two must agree on the result code before the case's own check runs.
TEST_F(FileWriterTest, EveryKindOfTarget) {
    for (const TargetCase& c : kTargets) {
        SCOPED_TRACE(c.what);
        // Leaves out the cases that don't suit the current user. A run as root and one as a normal
        // user therefore cover different rows.
        if ((c.onlyAsRoot && !isRoot()) || (c.onlyAsUser && isRoot())) continue;
        const test::TempDir caseDir;
        const fs::path target = c.prepare(caseDir);
        // Most cases have no bank.syx in their folder, so the list holds a path that doesn't
        // exist, and the write must succeed all the same.
        options.protectedInputs = {(dir / "bank.syx").string(), (caseDir / "bank.syx").string()};
        // The bank is made after prepare, so the alias link dangles until here. Only the two cases
        // that aim at the bank need it.
        if (fs::path(target).filename() == "bank.syx" || fs::path(target).filename() == "alias")
            test::writeBytes(caseDir / "bank.syx", {0xF0, 0x43});
        // The early check agrees with the write and changes nothing.
        std::error_code ec;
        // symlink_status looks at the name itself, so a dangling link counts as present and a
        // check that removed or filled it would be noticed.
        const auto before = fs::exists(fs::symlink_status(target, ec));
        const WriteResult checked = checkWritable(target.string(), options);
        EXPECT_EQ(fs::exists(fs::symlink_status(target, ec)), before);
        const WriteResult written = writeFileWhole(target.string(), kContent, options);
        // A full device can't be foreseen without writing, so this is the one result where the
        // early check may differ from the write.
        if (written.code != WriteCode::Failed ||
            written.detail != "No space left on device") {
            EXPECT_EQ(checked.code, written.code) << checked.detail << " / " << written.detail;
        }
        // Comes before the search for leftovers, since the case's check also restores the
        // permissions of locked folders.
        c.check(caseDir, target, written);
        EXPECT_EQ(leftovers(caseDir.path()), std::vector<std::string>{});
        if (fs::exists(caseDir / "bank.syx")) {
            EXPECT_EQ(test::readText(caseDir / "bank.syx"), "\xF0\x43");
        }
    }
}

TEST_F(FileWriterTest, FifoIsWrittenInPlaceForItsReader) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing waits for a reader, so one has to run beside the writer. It reads
    // until the writer closes its end.
    std::thread reader([&] { received = test::readText(fifo); });
    const WriteResult r = writeFileWhole(fifo.string(), kContent, options);
    // The join makes received complete and safe to read from this thread.
    reader.join();
    EXPECT_TRUE(r.ok()) << r.detail;
    EXPECT_EQ(received, kContent);
    EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));
}

TEST_F(FileWriterTest, LinkThatIsNoPathIsWrittenThrough) {
    // /dev/stdout and /proc/self/fd/N name a pipe by a link whose text is no path.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The kernel shows this as a link whose text is like "pipe:[number]". Following that text as a
    // path would lead nowhere, so the writer must open the link itself.
    const std::string target = "/proc/self/fd/" + std::to_string(ends[1]);
    // The 24 bytes fit in the pipe's buffer, so the write finishes though nobody is reading yet.
    const WriteResult r = writeFileWhole(target, kContent, options);
    ::close(ends[1]);
    EXPECT_TRUE(r.ok()) << r.detail;
    char buffer[128] = {};
    const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
    ::close(ends[0]);
    // read returns -1 on error, which as a size would be huge; such a result becomes an empty
    // string and fails the comparison cleanly.
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), kContent);
}

TEST_F(FileWriterTest, FifoWhoseReaderLeftIsAnErrorNotTheEnd) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader opens and leaves at once: the writer gets EPIPE, and SIGPIPE must not
    // end this process.
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        ::close(fd);
    });
    // 1 MiB is far more than a pipe holds by default, so the writer can't finish into the buffer
    // before the reader has gone.
    const std::string big(1 << 20, 'x');
    const WriteResult r = writeFileWhole(fifo.string(), big, options);
    reader.join();
    // EPIPE comes back as a normal error text. If SIGPIPE had its default effect, the test program
    // would end before reaching this line.
    EXPECT_EQ(r.detail, "Broken pipe");
}

TEST_F(FileWriterTest, ReplaceIsAtomic) {
    // A reader holding the old file open still sees the old content: the new file took the
    // name, the old one was not cut and rewritten.
    const fs::path target = regular(dir, "held", 0644);
    const ino_t before = statOf(target).st_ino;
    // Opened before the write, this stream keeps the old file alive without a name. Its inode
    // number can't be given to the new file meanwhile, so the comparison below is sound.
    std::ifstream held(target);
    ASSERT_TRUE(writeFileWhole(target.string(), kContent, options).ok());
    EXPECT_NE(statOf(target).st_ino, before);
    std::string old;
    // The old content has no line end, so one line is all of it.
    std::getline(held, old);
    EXPECT_EQ(old, "old and longer than the new one!");
}

// A child process writes a large file and gets the signal while its temporary file is visible. The
// parent then looks at how the child ended and at what is left in the folder.
TEST_F(FileWriterTest, SignalThatEndsTheProcessRemovesTheTemporaryFile) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        // Made anew for each signal, since the round before may have replaced the content.
        const fs::path target = regular(dir, "target", 0644);
        const std::string old = test::readText(target);
        bool caught = false;
        // The write must still be going on when the signal comes: grow it until it is.
        for (std::size_t size = std::size_t{1} << 24; !caught && size <= (std::size_t{1} << 30);
             size *= 4) {
            // The write runs in a child because the signal is meant to end the process. The sizes
            // go 16, 64, 256 and 1024 MiB until one is slow enough to be caught.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                const std::string content(size, 'z');
                const WriteResult r = writeFileWhole(target.string(), content);
                ::_exit(r.ok() ? 0 : 1);
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // The temporary file's appearance is the sign that the write has begun. The wait also
            // ends when the child finishes early or after 20 seconds.
            while (leftovers(dir.path()).empty() && std::chrono::steady_clock::now() < deadline) {
                int status = 0;
                if (::waitpid(child, &status, WNOHANG) == child) break;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            // Noted before the signal is sent, because a proper clean-up removes the very file
            // that proves the write was under way.
            const bool sawTemp = !leftovers(dir.path()).empty();
            ::kill(child, signal);
            int status = 0;
            ::waitpid(child, &status, 0);
            if (!sawTemp || !WIFSIGNALED(status)) {
                regular(dir, "target", 0644);  // finished first: try a longer write
                continue;
            }
            caught = true;
            // The child must be seen to die of the signal it was sent, not leave with an exit
            // code, so that a shell or parent can tell it was interrupted.
            EXPECT_EQ(WTERMSIG(status), signal);
            EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
            // Old or whole, never cut: the signal may come just after the rename.
            const std::string now = test::readText(target);
            // The content may be one or the other, but a mixture or a part of either would mean
            // that the target itself was being written.
            EXPECT_TRUE(now == old || now == std::string(size, 'z')) << now.size() << " bytes";
        }
        EXPECT_TRUE(caught) << "no write lasted long enough to be interrupted";
    }
}

// Many files written in one session and flushed once: each whole, the handlers kept from
// file to file and given back at the end; a new file cut by a signal is removed.
TEST_F(FileWriterTest, ManyFilesFlushedOnceAtTheEnd) {
    WriteOptions later = options;
    // Leaves out the flush after each file; flushWrites makes up for it once at the end.
    later.flushEach = false;
    const fs::path existing = regular(dir, "existing", 0644);
    {
        // The block sets the session's life: the signal handlers are in place from here, before
        // the first write, and are given back at the closing brace.
        const WriteSession session;
        struct sigaction during {};
        ::sigaction(SIGTERM, nullptr, &during);
        // Some handler must be installed already, though no file has been written yet.
        EXPECT_NE(during.sa_handler, SIG_DFL);
        for (const char* name : {"one", "two", "existing"})
            EXPECT_TRUE(writeFileWhole((dir / name).string(), kContent, later).ok()) << name;
        // Called once for three files, with the path of only one of them, and still inside the
        // session.
        EXPECT_TRUE(flushWrites((dir / "one").string()).ok());
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    // Equal to SIG_DFL because nothing else in the program had changed SIGTERM before the session.
    EXPECT_EQ(after.sa_handler, SIG_DFL);
    for (const char* name : {"one", "two", "existing"})
        EXPECT_EQ(test::readText(dir / name), kContent) << name;
    // Without a flush after each file, the mode of a replaced file must still be kept.
    EXPECT_EQ(statOf(existing).st_mode & 07777, 0644u);
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});

    const fs::path fresh = dir / "fresh";
    bool caught = false;
    for (std::size_t size = std::size_t{1} << 24; !caught && size <= (std::size_t{1} << 30);
         size *= 4) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child opens its own session, so the clean-up under test is the one that works
            // while a session holds the handlers.
            const WriteSession session;
            const WriteResult r = writeFileWhole(fresh.string(), std::string(size, 'z'), later);
            ::_exit(r.ok() ? 0 : 1);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Here the target's own name is watched, not a temporary one, because the new file can be
        // seen under it while it is being written.
        while (!fs::exists(fresh) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ::kill(child, SIGTERM);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child left by itself before the signal reached it, so this size proves nothing. The
        // file is removed, since the next round waits for it to appear.
        if (!WIFSIGNALED(status)) {  // finished first: try a longer write
            fs::remove(fresh);
            continue;
        }
        // Ended after the write was done: whole; else removed.
        if (fs::exists(fresh)) {
            // Killed after the write was done: the file may stay, but only at full size. The round
            // still doesn't count as caught.
            EXPECT_EQ(fs::file_size(fresh), size);
            fs::remove(fresh);
            continue;
        }
        // Reached only when the signal ended the child and the file is gone, which is the clean-up
        // this part is looking for.
        caught = true;
    }
    EXPECT_TRUE(caught) << "no write lasted long enough to be interrupted";
}

TEST_F(FileWriterTest, ProgramsOwnSignalHandlerStaysAndTheWriteFinishes) {
    // A program that handles SIGTERM itself (the send does) decides what a signal does:
    // the writer leaves the handler alone and completes its write.
    struct sigaction own {
    }, previous{};
    // Any handler other than the default will do. This one does nothing, so what is compared below
    // is just its address.
    own.sa_handler = [](int) {};
    sigemptyset(&own.sa_mask);
    ASSERT_EQ(::sigaction(SIGTERM, &own, &previous), 0);
    const fs::path target = dir / "after";
    EXPECT_TRUE(writeFileWhole(target.string(), kContent, options).ok());
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    // The same address after the write shows that the program's handler is in force again or was
    // never touched.
    EXPECT_EQ(now.sa_handler, own.sa_handler);
    ::sigaction(SIGTERM, &previous, nullptr);
    EXPECT_EQ(test::readText(target), kContent);
}

}  // namespace
}  // namespace voxtrail
