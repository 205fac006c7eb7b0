// The open procedure of a data file (creation, key repair, the fatal errors with their
// warnings and stops, lock recovery) and the use counters of nested procedures.
#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <thread>

#include "records/fileset.h"
#include "shell/core/warnings.h"
#include "shell/recording_presenter.h"
#include "support/fixture.h"

using namespace tarvel;
using tarvel::test::dog;
using tarvel::test::kTestPassword;
using tarvel::test::TempDir;
using tarvel::test::writeStore;
using tarvel::testing::RecordingPresenter;

namespace {

constexpr int OK = kButtonOk, YES = kButtonYes, NO = kButtonNo;

void sqlExec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// The number of indexes of the record table, as the engine sees the file.
int indexCount(const std::string& path) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                       "tbl_name = 'rec' AND sql IS NOT NULL",
                       -1, &st, nullptr);
    const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

MessageBox halt(const std::string& text) {
    return {"Halt", text, BoxIcon::Stop, OK, OK};
}

// A session's files with the real catalogue of warnings, whose boxes a test presenter
// records and answers.
struct Opener {
    RecordingPresenter presenter;
    Warnings warnings{presenter};
    FileSet fs;
    explicit Opener(const std::string& dir, const std::string& password = kTestPassword)
        : fs(dir, password) {}

    void open(std::initializer_list<FileId> files) { openFiles(fs, files, warnings); }
    // Runs the open and returns the stop text, or "" when the files opened.
    std::string openUntilStop(std::initializer_list<FileId> files) {
        try {
            open(files);
        } catch (const ProgramStopped& s) {
            return s.text;
        }
        return "";
    }
    int32_t count(FileId id) { return fs.counter(id); }
    bool isOpen(FileId id) { return fs.file(id).isOpen(); }
};

const int kDogKeyId = keyIndex(fileDef(FileId::DOGS), "DOG:KEY_ID");
const int kDogKeyName = keyIndex(fileDef(FileId::DOGS), "DOG:KEY_NAME");

// The dog with `id` fetched through DOG:KEY_ID into the session's buffer; its name or "".
std::string fetchDog(FileSet& fs, int64_t id) {
    fs.dog.clear();
    fs.dog.setId(id);
    if (fs.file(FileId::DOGS).fetch(kDogKeyId, fs.dog.bytes()) != kOk) return "";
    return fs.dog.name();
}

TEST(OpenOrCreate, MissingPorodaIsCreatedEmptyAndOpened) {
    TempDir dir;
    Opener o(dir.path());
    o.open({FileId::PORODA});
    EXPECT_TRUE(o.presenter.boxes.empty());
    EXPECT_TRUE(o.isOpen(FileId::PORODA));
    EXPECT_EQ(o.count(FileId::PORODA), 1);
    EXPECT_TRUE(std::filesystem::exists(dir.file("PORODA.TPS")));
    EXPECT_EQ(o.fs.file(FileId::PORODA).recordCount(), 0);
    KeyCursor c(o.fs.file(FileId::PORODA), 0);
    c.setStart();
    EXPECT_EQ(c.next(o.fs.poroda.bytes()), kRecordNotAvailable);
}

TEST(OpenOrCreate, MissingDogsIsCreatedWithTheOwnerPassword) {
    TempDir dir;
    {
        Opener o(dir.path(), "abcd");
        o.open({FileId::DOGS});
        EXPECT_TRUE(o.presenter.boxes.empty());
        EXPECT_TRUE(o.isOpen(FileId::DOGS));
    }
    ErrorState err;
    StoreFile f(FileId::DOGS, err, dir.path());
    EXPECT_EQ(f.open(kModeShared, "abcd"), kOk);
    f.close();
    EXPECT_EQ(f.open(kModeShared, kTestPassword), kBadPassword);
}

TEST(OpenOrCreate, ExistingFileOpensQuietly) {
    TempDir dir;
    writeStore<DogRec>(dir.path(), {dog(1, 1, "Альма"), dog(2, 1, "Барс")});
    Opener o(dir.path());
    o.open({FileId::DOGS});
    EXPECT_TRUE(o.presenter.boxes.empty());
    EXPECT_EQ(fetchDog(o.fs, 2), "Барс");
}

class DamagedKeys : public ::testing::Test {
protected:
    void SetUp() override {
        writeStore<DogRec>(dir.path(), {dog(1, 1, "Альма"), dog(2, 1, "Барс")});
        sqlExec(dir.file("DOGS.TPS"), "DROP INDEX rec_k" + std::to_string(kDogKeyName));
        damagedIndexes = indexCount(dir.file("DOGS.TPS"));
    }
    const MessageBox kAsk{"Invalid Key",
                          "DOGS key file is invalid.  Do you want to rebuild the key?",
                          BoxIcon::Question, YES + NO, YES};
    TempDir dir;
    int damagedIndexes = 0;
};

TEST_F(DamagedKeys, AnswerNoStopsWithInvalidKey) {
    Opener o(dir.path());
    o.presenter.answers = {NO};
    EXPECT_EQ(o.openUntilStop({FileId::DOGS}), "Invalid Key!");
    ASSERT_EQ(o.presenter.boxes.size(), 2u);
    EXPECT_EQ(o.presenter.boxes[0], kAsk);
    EXPECT_EQ(o.presenter.boxes[1], halt("Invalid Key!"));
    EXPECT_FALSE(o.isOpen(FileId::DOGS));
    EXPECT_EQ(indexCount(dir.file("DOGS.TPS")), damagedIndexes); // nothing was rebuilt
}

TEST_F(DamagedKeys, AnswerYesRebuildsAndTheOpenGoesOn) {
    Opener o(dir.path());
    o.presenter.answers = {YES};
    o.open({FileId::DOGS, FileId::OCENKA});
    ASSERT_EQ(o.presenter.boxes.size(), 1u);
    EXPECT_EQ(o.presenter.boxes[0], kAsk);
    EXPECT_TRUE(o.isOpen(FileId::DOGS));
    EXPECT_TRUE(o.isOpen(FileId::OCENKA)); // the procedure's next file
    EXPECT_EQ(o.count(FileId::DOGS), 1);
    EXPECT_GT(indexCount(dir.file("DOGS.TPS")), damagedIndexes);
    // The rebuilt name key reads the dogs in name order.
    KeyCursor c(o.fs.file(FileId::DOGS), kDogKeyName);
    c.setStart();
    ASSERT_EQ(c.next(o.fs.dog.bytes()), kOk);
    EXPECT_EQ(o.fs.dog.name(), "Альма");
    ASSERT_EQ(c.next(o.fs.dog.bytes()), kOk);
    EXPECT_EQ(o.fs.dog.name(), "Барс");
}

TEST_F(DamagedKeys, FailedRebuildStopsWithKind3) {
    // Another program reads the file, so the rebuild cannot have it to itself.
    const int fd = ::open(dir.file("DOGS.TPS").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    Opener o(dir.path());
    o.presenter.answers = {YES};
    EXPECT_EQ(o.openUntilStop({FileId::DOGS}), "Error Rebuilding Key!");
    ::close(fd);
    ASSERT_EQ(o.presenter.boxes.size(), 3u);
    EXPECT_EQ(o.presenter.boxes[0], kAsk);
    EXPECT_EQ(o.presenter.boxes[1],
              (MessageBox{"Key Rebuild Error",
                          "Error: (File Is Already Locked (32)) repairing key for DOGS.  Press OK "
                          "to end this application.",
                          BoxIcon::Exclamation, OK, OK}));
    EXPECT_EQ(o.presenter.boxes[2], halt("Error Rebuilding Key!"));
}

TEST(OpenOrCreate, RecordDeclarationMismatchStopsWithInvalidFile) {
    TempDir dir;
    writeStore<DogRec>(dir.path(), {dog(1, 1, "Альма")});
    sqlExec(dir.file("DOGS.TPS"), "UPDATE meta SET value = 'DOGS|999' WHERE name = 'record'");
    Opener o(dir.path());
    EXPECT_EQ(o.openUntilStop({FileId::DOGS}), "Invalid File!");
    ASSERT_EQ(o.presenter.boxes.size(), 2u);
    EXPECT_EQ(o.presenter.boxes[0],
              (MessageBox{"Invalid File",
                          "Error: (Invalid Record Declaration (47)) accessing DOGS.  Press OK to "
                          "end this application.",
                          BoxIcon::Exclamation, OK, OK}));
    EXPECT_EQ(o.presenter.boxes[1], halt("Invalid File!"));
    EXPECT_FALSE(o.isOpen(FileId::DOGS));
}

TEST(OpenOrCreate, WrongOwnerPasswordStopsWithDiskError) {
    TempDir dir;
    writeStore<DogRec>(dir.path(), {dog(1, 1, "Альма")});
    Opener o(dir.path(), "wxyz");
    EXPECT_EQ(o.openUntilStop({FileId::DOGS}), "Disk Error");
    ASSERT_EQ(o.presenter.boxes.size(), 2u);
    EXPECT_EQ(o.presenter.boxes[0].caption, "File Access Error");
    EXPECT_EQ(o.presenter.boxes[0].text,
              "File (DOGS) could not be opened.  Error: Invalid Owner Password (86).");
    EXPECT_EQ(o.presenter.boxes[1], halt("Disk Error"));
}

// Runs `body` in a child process that has given up root (uid and gid 65534, no groups), so
// that file modes deny access as they do for any user; returns what the body returned.
std::string runAsNobody(const std::function<std::string()>& body) {
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(pipeFd[0]);
        if (geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(100);
        const std::string out = body();
        const bool sent = ::write(pipeFd[1], out.data(), out.size()) == ssize_t(out.size());
        ::_exit(sent ? 0 : 101);
    }
    ::close(pipeFd[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = ::read(pipeFd[0], buf, sizeof buf)) > 0;)
        got.append(buf, size_t(n));
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed, status " + std::to_string(status);
    return got;
}

// Opens `files` and describes what happened: the stop text, the use counters of the files,
// then every box as caption, text and "icon buttons default", one a line.
std::string openAndDescribe(const std::string& dir, std::initializer_list<FileId> files) {
    Opener o(dir);
    std::string out = "stop: " + o.openUntilStop(files) + "\ncounters:";
    for (FileId id : files)
        out.append(" ").append(std::to_string(o.count(id)));
    out += "\n";
    for (const MessageBox& b : o.presenter.boxes)
        out += b.caption + "\n" + b.text + "\n" + std::to_string(int(b.icon)) + " " +
               std::to_string(b.buttons) + " " + std::to_string(b.defaultButton) + "\n";
    return out;
}

const std::string kExcl = std::to_string(int(BoxIcon::Exclamation));
const std::string kStop = std::to_string(int(BoxIcon::Stop));

TEST(OpenOrCreate, AccessDeniedStopsWithDiskError) {
    TempDir dir;
    writeStore<DogRec>(dir.path(), {dog(1, 1, "Альма")});
    // The folder is open to everybody; only the file is closed to the child's user.
    ::chmod(dir.path().c_str(), 0777);
    ::chmod(dir.file("DOGS.TPS").c_str(), geteuid() == 0 ? 0600 : 0);
    const std::string got = runAsNobody([&] {
        if (::access(dir.file("DOGS.TPS").c_str(), R_OK) == 0) return std::string("readable");
        return openAndDescribe(dir.path(), {FileId::OCENKA, FileId::DOGS});
    });
    EXPECT_EQ(got, "stop: Disk Error\n"
                   "counters: 1 0\n" // OCENKA, first in the list, opened and counted
                   "File Access Error\n"
                   "File (DOGS) could not be opened.  Error: Access Denied (5).\n" +
                       kExcl + " 1 1\n" + "Halt\nDisk Error\n" + kStop + " 1 1\n");
}

TEST(OpenOrCreate, FailedCreationStopsWithKind4) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0555); // nobody may add a file
    const std::string got =
        runAsNobody([&] { return openAndDescribe(dir.path(), {FileId::PORODA}); });
    EXPECT_EQ(got, "stop: File Creation Error!\n"
                   "counters: 0\n"
                   "File Creation Error\n"
                   "Error: (Access Denied (5)) creating PORODA.  Press OK to end this "
                   "application.\n" +
                       kExcl + " 1 1\n" + "Halt\nFile Creation Error!\n" + kStop + " 1 1\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("PORODA.TPS")));
}

TEST(OpenOrCreate, CreatedFileThatCannotBeOpenedStopsWithKind5) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const std::string got = runAsNobody([&] {
        ::umask(0277); // the created file is read-only to its owner, so the open is refused
        return openAndDescribe(dir.path(), {FileId::KLASS});
    });
    EXPECT_EQ(got, "stop: File Creation Error!\n"
                   "counters: 0\n"
                   "File Creation Error\n"
                   "Error: (Access Denied (5)) opening created file:KLASS.  Press OK to end this "
                   "application.\n" +
                       kExcl + " 1 1\n" + "Halt\nFile Creation Error!\n" + kStop + " 1 1\n");
    EXPECT_TRUE(std::filesystem::exists(dir.file("KLASS.TPS")));
}

TEST(OpenOrCreate, LockOfAnotherWriterIsWaitedFor) {
    TempDir dir;
    writeStore<DogRec>(dir.path(), {dog(1, 1, "Альма")});
    ErrorState writerErr;
    StoreFile writer(FileId::DOGS, writerErr, dir.path());
    ASSERT_EQ(writer.open(kModeExclusive, kTestPassword), kOk);
    // The first open meets the lock; the writer lets go while the second open waits.
    const auto hold = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    std::thread release([&] {
        std::this_thread::sleep_for(hold);
        writer.close();
    });
    Opener o(dir.path());
    const std::string stopped = o.openUntilStop({FileId::DOGS});
    const auto waited = std::chrono::steady_clock::now() - start;
    release.join();
    EXPECT_EQ(stopped, "");
    EXPECT_TRUE(o.presenter.boxes.empty());
    EXPECT_TRUE(o.isOpen(FileId::DOGS));
    EXPECT_GE(waited, hold);
    EXPECT_EQ(fetchDog(o.fs, 1), "Альма");
}

TEST(UseCounters, NestedProceduresShareOneOpenFile) {
    TempDir dir;
    writeStore<DogRec>(dir.path(), {dog(1, 1, "Альма"), dog(2, 1, "Барс")});
    Opener o(dir.path());
    using F = FileId;
    o.open({F::DOGS, F::OCENKA}); // the dog list
    ASSERT_EQ(fetchDog(o.fs, 2), "Барс");
    const Position dogListPlace = o.fs.file(F::DOGS).position(kDogKeyId);
    ASSERT_FALSE(dogListPlace.empty());

    o.open({F::DOGS, F::KLASS, F::OCENKA, F::VYSTAV}); // the show results list
    EXPECT_EQ(o.count(F::DOGS), 2);
    EXPECT_EQ(o.count(F::OCENKA), 2);
    EXPECT_EQ(o.count(F::KLASS), 1);
    EXPECT_EQ(o.count(F::VYSTAV), 1);
    EXPECT_EQ(o.count(F::PORODA), 0);
    EXPECT_FALSE(o.isOpen(F::PORODA));
    // DOGS was not opened afresh: the dog list's last read is still the file's.
    EXPECT_EQ(o.fs.file(F::DOGS).position(kDogKeyId), dogListPlace);

    o.open({F::DOGS, F::KLASS, F::OCENKA, F::OKRAS}); // the pedigree from the show list
    EXPECT_EQ(o.count(F::DOGS), 3);
    EXPECT_EQ(o.count(F::KLASS), 2);
    EXPECT_EQ(o.count(F::OKRAS), 1);
    closeFiles(o.fs, {F::DOGS, F::KLASS, F::OCENKA, F::OKRAS});
    EXPECT_FALSE(o.isOpen(F::OKRAS));
    EXPECT_TRUE(o.isOpen(F::KLASS));

    closeFiles(o.fs, {F::DOGS, F::KLASS, F::OCENKA, F::VYSTAV});
    EXPECT_TRUE(o.isOpen(F::DOGS));
    EXPECT_TRUE(o.isOpen(F::OCENKA));
    EXPECT_FALSE(o.isOpen(F::KLASS));
    EXPECT_FALSE(o.isOpen(F::VYSTAV));
    EXPECT_EQ(o.count(F::DOGS), 1);
    EXPECT_EQ(fetchDog(o.fs, 1), "Альма"); // still readable for the dog list

    closeFiles(o.fs, {F::DOGS, F::OCENKA});
    for (int i = 0; i < kFileCount; ++i) {
        EXPECT_EQ(o.count(FileId(i)), 0) << i;
        EXPECT_FALSE(o.isOpen(FileId(i))) << i;
    }
    EXPECT_TRUE(o.presenter.boxes.empty());
}

TEST(UseCounters, TwoSessionsOpenAndCloseTheSameFileIndependently) {
    TempDir dir;
    writeStore<DogRec>(dir.path(), {dog(1, 1, "Альма"), dog(2, 1, "Барс")});
    Opener a(dir.path()), b(dir.path());
    a.open({FileId::DOGS});
    b.open({FileId::DOGS});
    EXPECT_EQ(a.count(FileId::DOGS), 1);
    EXPECT_EQ(b.count(FileId::DOGS), 1);
    EXPECT_EQ(fetchDog(a.fs, 1), "Альма");
    EXPECT_EQ(fetchDog(b.fs, 2), "Барс");
    EXPECT_EQ(a.fs.dog.name(), "Альма"); // each session has its own buffer
    closeFiles(a.fs, {FileId::DOGS});
    EXPECT_FALSE(a.isOpen(FileId::DOGS));
    EXPECT_TRUE(b.isOpen(FileId::DOGS));
    EXPECT_EQ(fetchDog(b.fs, 1), "Альма");
    EXPECT_EQ(b.fs.error().code, kOk);
    a.open({FileId::DOGS});
    EXPECT_EQ(fetchDog(a.fs, 2), "Барс");
    EXPECT_TRUE(a.presenter.boxes.empty());
    EXPECT_TRUE(b.presenter.boxes.empty());
}

} // namespace
