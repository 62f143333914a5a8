// Files written whole or not at all: the mode a new file would get or the
// old one had, a link written through, a FIFO or device written directly,
// and after a failure the old file as it was and no temporary file left.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "tests/support/test_support.h"

namespace {

using vx::OutputFile;
using vx::WriteWholeFile;
using vx::test::ReadFile;

// Gives each call a new, empty folder, so that a test can compare the whole listing. The marker
// file serves only to learn where WriteTempFile puts things, and the static counter keeps the
// folders of one run apart.
std::string Folder() {
    static int n = 0;
    const std::string marker = vx::test::WriteTempFile("atomic-marker", "");
    const std::string dir = marker.substr(0, marker.rfind('/')) + "/atomic-" + std::to_string(n++);
    mkdir(dir.c_str(), 0755);
    return dir;
}

// Hidden entries are listed too, so a leftover temporary file shows up whatever its name. The
// order is readdir's, which does not matter while the expected lists hold one name.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. If
// stat fails, the zeroed struct gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(OutputFile, ANewFileHasTheModeOpenWouldGiveAndAnOldOneKeepsItsOwn) {
    // New files start from 0666: without the bits of 022 that is 0644, without those of 077 it is
    // 0600. The old modes must survive instead; 0640 under 077 would turn into 0600 if the umask
    // were applied to it.
    const struct {
        mode_t umask, old_mode;  // old_mode 0: no old file
        mode_t expected;
    } cases[] = {{022, 0, 0644}, {077, 0, 0600}, {022, 0755, 0755}, {077, 0640, 0640}};
    for (const auto& c : cases) {
        SCOPED_TRACE("umask " + std::to_string(c.umask) + ", old mode " + std::to_string(c.old_mode));
        const std::string dir = Folder(), path = dir + "/out.bin";
        if (c.old_mode) {
            std::ofstream(path) << "old";
            // Set explicitly, because the mode the stream creates the file with depends on the
            // umask of the test process.
            chmod(path.c_str(), c.old_mode);
        }
        const mode_t saved = umask(c.umask);
        std::string error;
        const bool written = WriteWholeFile(path, "new", 3, error);
        // The umask belongs to the whole process, and a failed ASSERT leaves the test at once, so
        // it is restored before the first check.
        umask(saved);
        ASSERT_TRUE(written) << error;
        EXPECT_EQ(ReadFile(path), "new");
        EXPECT_EQ(ModeOf(path), c.expected);
        EXPECT_EQ(Names(dir), std::vector<std::string>{"out.bin"});
    }
}

TEST(OutputFile, ALinkIsWrittenThroughAndAFifoDirectly) {
    const std::string dir = Folder();
    std::ofstream(dir + "/target") << "old";
    ASSERT_EQ(symlink("target", (dir + "/link").c_str()), 0);
    std::string error;
    ASSERT_TRUE(WriteWholeFile(dir + "/link", "new", 3, error)) << error;
    struct stat st {};
    // lstat looks at the link itself, which shows that it was not replaced by a regular file
    // holding the new text.
    ASSERT_EQ(lstat((dir + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(dir + "/target"), "new");

    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    // Opening a FIFO for writing normally waits for a reader, so the reading needs its own thread.
    // The join below must come before got is compared.
    std::thread reader([&] { got = ReadFile(fifo); });
    ASSERT_TRUE(WriteWholeFile(fifo, "through", 7, error)) << error;
    reader.join();
    EXPECT_EQ(got, "through");
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(OutputFile, AFailureLeavesTheOldFileAndNoTemporary) {
    const struct {
        const char* name;
        std::function<bool(const std::string& path, std::string& error)> write;
        const char* reason;
    } cases[] = {
        {"the writer fails", [](const std::string& path, std::string& error) {
             return WriteWholeFile(
                 path,
                 [](std::FILE* f) {
                     std::fputs("half", f);
                     return false;
                 },
                 error);
         }, "out.txt: "},
        {"abandoned", [](const std::string& path, std::string& error) {
             OutputFile out;
             // If Open fails, error stays empty and the search for the reason fails the case, so
             // this early false cannot pass for the expected one.
             if (!out.Open(path)) return false;
             std::fputs("half", out.stream());
             out.Abandon();
             error = "abandoned";
             return false;
         }, "abandoned"},
        {"the name is taken", [](const std::string& path, std::string& error) {
             OutputFile out;
             if (!out.Open(path)) return false;
             std::fputs("new", out.stream());
             const bool committed = out.Commit(false);
             error = out.error();
             // False, the expected answer, needs both a refused commit and EEXIST as its cause;
             // any other outcome fails the case.
             return committed || out.error_number() != EEXIST;
         }, "out.txt: File exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = Folder(), path = dir + "/out.txt";
        std::ofstream(path) << "old";
        std::string error;
        EXPECT_FALSE(c.write(path, error));
        // Searched for as a part, since the folder's path comes before the file name in the
        // message.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(ReadFile(path), "old");
        EXPECT_EQ(Names(dir), std::vector<std::string>{"out.txt"});
    }
    // No folder: the reason names the file.
    std::string error;
    EXPECT_FALSE(WriteWholeFile(Folder() + "/gone/out.txt", "x", 1, error));
    EXPECT_NE(error.find("gone/out.txt: No such file or directory"), std::string::npos) << error;
}

}  // namespace
