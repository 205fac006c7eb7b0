#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

#include "records/atomicfile.h"
#include "support/fixture.h"

using namespace tarvel;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spit(const fs::path& p, const std::string& s) {
    std::ofstream(p, std::ios::binary) << s;
}

// Names in the folder other than the ones given: a temporary file left behind shows here.
std::vector<std::string> others(const fs::path& dir, std::initializer_list<std::string> known) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (std::find(known.begin(), known.end(), n) == known.end()) out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(AtomicFile, ReplacesTheWholeFileKeepingItsModeAndLeavesNothingElse) {
    test::TempDir dir;
    const fs::path target = dir.file("out.csv");
    EXPECT_EQ(writeFileAtomically(target, "first\n"), std::nullopt);
    EXPECT_EQ(slurp(target), "first\n");
    ::chmod(target.c_str(), 0640);
    EXPECT_EQ(writeFileAtomically(target, "second, longer\n"), std::nullopt);
    EXPECT_EQ(slurp(target), "second, longer\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(others(dir.path(), {"out.csv"}).empty());
}

TEST(AtomicFile, ReplacesASymlinkInsteadOfWritingThroughIt) {
    test::TempDir dir;
    const fs::path victim = dir.file("victim"), link = dir.file("out.pdf");
    spit(victim, "precious");
    fs::create_symlink(victim, link);
    EXPECT_EQ(writeFileAtomically(link, "%PDF new"), std::nullopt);
    EXPECT_EQ(slurp(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(slurp(link), "%PDF new");
}

// Each way of failing leaves the earlier file exactly as it was and no temporary file.
TEST(AtomicFile, AFailureLeavesTheEarlierFileAndNoTemporary) {
    struct Case {
        const char* name;
        std::function<bool(AtomicFile&)> write; // false when the write itself failed
        const char* reason;                     // a part of error()
    };
    const Case cases[] = {
        {"cut short by a size limit",
         [](AtomicFile& f) {
             rlimit old{};
             ::getrlimit(RLIMIT_FSIZE, &old);
             auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
             rlimit small = old;
             small.rlim_cur = 4096;
             ::setrlimit(RLIMIT_FSIZE, &small);
             const bool ok = f.write(std::string(100000, 'x'));
             ::setrlimit(RLIMIT_FSIZE, &old);
             std::signal(SIGXFSZ, oldHandler);
             return ok;
         },
         "File too large"},
        {"a writer of its own stops before the ending",
         [](AtomicFile& f) {
             spit(f.tempPath(), "%PDF-1.4\n1 0 obj\n");
             f.requireEnding("%%EOF");
             return true;
         },
         "cut short"},
        {"the size is not the one expected",
         [](AtomicFile& f) {
             f.requireSize(10);
             return f.write("12345");
         },
         "5 bytes instead of 10"},
        {"the temporary file was taken away",
         [](AtomicFile& f) {
             fs::remove(f.tempPath());
             return f.write("x");
         },
         "temporary file is gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path target = dir.file("out.pdf");
        spit(target, "earlier");
        {
            AtomicFile f(target);
            ASSERT_TRUE(f.open()) << f.error();
            EXPECT_EQ(f.tempPath().parent_path(), target.parent_path());
            const bool wrote = c.write(f);
            const bool committed = wrote && f.commit();
            EXPECT_FALSE(committed);
            EXPECT_NE(f.error().find(c.reason), std::string::npos) << f.error();
            EXPECT_NE(f.error().find(target.string()), std::string::npos) << f.error();
        }
        EXPECT_EQ(slurp(target), "earlier");
        EXPECT_EQ(others(dir.path(), {"out.pdf"}), std::vector<std::string>{});
    }
}

TEST(AtomicFile, AWriterOfItsOwnThatEndsProperlyIsCommitted) {
    test::TempDir dir;
    AtomicFile f(dir.file("page.pdf"));
    ASSERT_TRUE(f.open());
    spit(f.tempPath(), "%PDF-1.4\n...\n%%EOF\n");
    f.requireEnding("%%EOF");
    ASSERT_TRUE(f.commit()) << f.error();
    EXPECT_EQ(slurp(dir.file("page.pdf")), "%PDF-1.4\n...\n%%EOF\n");
}

TEST(AtomicFile, PlacesThatCannotBeWrittenAreRefusedWithTheReason) {
    test::TempDir dir;
    fs::create_directory(dir.file("sub"));
    // A folder that does not exist: nothing to open.
    AtomicFile missing(dir.file("nowhere/out.csv"));
    EXPECT_FALSE(missing.open());
    EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos);
    // A folder in the target's place: the rename refuses, nothing is left.
    AtomicFile folder(dir.file("sub"));
    ASSERT_TRUE(folder.open());
    ASSERT_TRUE(folder.write("x"));
    EXPECT_FALSE(folder.commit());
    EXPECT_NE(folder.error().find("cannot replace"), std::string::npos) << folder.error();
    EXPECT_TRUE(fs::is_directory(dir.file("sub")));
    EXPECT_TRUE(others(dir.path(), {"sub"}).empty());
}

TEST(AtomicFile, TemporaryFilesOfKilledWritersGoAtTheNextOpen) {
    test::TempDir dir;
    // No process has a number beyond the largest pid_max (2^22); this process runs.
    const std::string dead = ".out.csv.tmp-999999999-abcdef";
    const std::string mine = ".out.csv.tmp-" + std::to_string(::getpid()) + "-abcdef";
    for (const auto& n : {dead, mine, std::string(".other.tmp-999999999-abcdef")})
        spit(dir.file(n), "left");
    ASSERT_EQ(writeFileAtomically(dir.file("out.csv"), "x"), std::nullopt);
    EXPECT_EQ(others(dir.path(), {"out.csv"}),
              (std::vector<std::string>{".other.tmp-999999999-abcdef", mine}));
}

// What is no file to replace is written into and stays what it was: a pipe, a character
// device, a name under /proc (as /dev/stdout and a shell's /dev/fd/63 lead there). A block
// device or a socket is refused. (Only devices made in the test's own folder are written.)
TEST(AtomicFile, PipesAndDevicesAreWrittenIntoNeverReplaced) {
    test::TempDir dir;
    std::string got;
    auto readAll = [&got](int fd) {
        return std::thread([fd, &got] {
            char buf[256];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0)
                got.append(buf, size_t(n));
            ::close(fd);
        });
    };
    auto mode = [](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0u;
    };

    // A named pipe, its reading end open (so that the writer finds a reader at once).
    const fs::path fifo = dir.file("out.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int end = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(end, 0);
    EXPECT_EQ(writeFileAtomically(fifo, "through the pipe"), std::nullopt);
    char buf[64] = {};
    EXPECT_EQ(::read(end, buf, sizeof buf), ssize_t(16));
    ::close(end);
    EXPECT_STREQ(buf, "through the pipe");
    EXPECT_EQ(mode(fifo), unsigned(S_IFIFO));

    // A pipe and a regular file reached by their names under /proc/self/fd.
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    got.clear();
    std::thread reader = readAll(p[0]);
    EXPECT_EQ(writeFileAtomically("/proc/self/fd/" + std::to_string(p[1]), "into fd"),
              std::nullopt);
    ::close(p[1]);
    reader.join();
    EXPECT_EQ(got, "into fd");
    spit(dir.file("redirected"), "earlier, longer text");
    const int file = ::open(dir.file("redirected").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    EXPECT_EQ(writeFileAtomically("/proc/self/fd/" + std::to_string(file), "new"), std::nullopt);
    ::close(file);
    EXPECT_EQ(slurp(dir.file("redirected")), "new");

    // A character device of our own (the null device's numbers), where one may be made.
    const fs::path null = dir.file("null");
    if (::mknod(null.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        EXPECT_EQ(writeFileAtomically(null, "gone"), std::nullopt);
        EXPECT_EQ(mode(null), unsigned(S_IFCHR));
    }

    // A socket is no place for an output.
    const fs::path sock = dir.file("out.sock");
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(sock.string().size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sock.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const auto why = writeFileAtomically(sock, "x");
    ::close(s);
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find("a block device or a socket"), std::string::npos) << *why;
    EXPECT_EQ(mode(sock), unsigned(S_IFSOCK));
    EXPECT_EQ(others(dir.path(), {"out.fifo", "redirected", "null", "out.sock"}),
              std::vector<std::string>{});
}

TEST(AtomicFile, NotCommittedIsDiscarded) {
    test::TempDir dir;
    spit(dir.file("out.csv"), "earlier");
    {
        AtomicFile f(dir.file("out.csv"));
        ASSERT_TRUE(f.open());
        ASSERT_TRUE(f.write("half"));
    }
    EXPECT_EQ(slurp(dir.file("out.csv")), "earlier");
    EXPECT_TRUE(others(dir.path(), {"out.csv"}).empty());
}

} // namespace
