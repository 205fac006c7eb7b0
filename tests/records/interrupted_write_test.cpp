// A write killed half way (a key rebuild, an import into the file, the power gone) leaves its
// journal beside the file, and the file half written. Readers that may write to the folder
// roll it back and go on with the file as it was before the write; readers that may not are
// told what happened and how to mend it, and the file is left as it is.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "records/fileset.h"
#include "records/snapshot.h"
#include "shell/core/warnings.h"
#include "shell/recording_presenter.h"
#include "support/as_nobody.h"
#include "support/fixture.h"
#include "support/rawfile.h"

using namespace tarvel;
using tarvel::test::dog;
using tarvel::test::kTestPassword;
using tarvel::test::readFile;
using tarvel::test::runAsNobody;
using tarvel::test::sqlExec;
using tarvel::test::TempDir;
using tarvel::test::writeFile;
using tarvel::testing::RecordingPresenter;

namespace {

// The images of every record, in the store's order; an error's text instead when the file
// does not open or read.
std::string images(const std::string& dir, int mode) {
    ErrorState err;
    StoreFile f(FileId::DOGS, err, dir);
    if (f.open(mode, kTestPassword) != kOk)
        return "error " + std::to_string(err.lowCode) + ": " + err.lowText;
    std::string out;
    if (f.readAll([&](std::span<const uint8_t> r) {
            out.append(reinterpret_cast<const char*>(r.data()), r.size());
            return true;
        }) != kOk)
        return "error " + std::to_string(err.lowCode) + ": " + err.lowText;
    return out;
}

// DOGS of 300 dogs, then a writer that changes every record and is killed before it commits:
// its changes have reached the file (its page cache is too small to keep them), its journal
// is left beside it.
struct InterruptedWrite {
    TempDir dir;
    std::string path = dir.file("DOGS.TPS"), journal = path + "-journal";
    std::string before;
    InterruptedWrite() {
        {
            ErrorState err;
            StoreFile f(FileId::DOGS, err, dir.path());
            EXPECT_EQ(f.create(kTestPassword), kOk);
            EXPECT_EQ(f.open(kModeExclusive, kTestPassword), kOk);
            EXPECT_EQ(f.beginBulk(), kOk);
            for (int i = 1; i <= 300; ++i)
                EXPECT_EQ(f.insert(dog(i, 1, "Dog " + std::to_string(i)).bytes()), kOk);
            EXPECT_EQ(f.commitBulk(), kOk);
        }
        before = images(dir.path(), 0x20);
        const std::string written = readFile(path);
        const pid_t pid = ::fork();
        if (pid == 0) {
            sqlite3* db = nullptr;
            sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_exec(db,
                         "PRAGMA cache_size = 1; BEGIN; UPDATE rec SET img = zeroblob(673), ck = 0",
                         nullptr, nullptr, nullptr);
            ::_exit(0); // no commit, no rollback, no close
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_TRUE(std::filesystem::exists(journal));
        EXPECT_NE(readFile(path), written);
    }
};

// The reader that rolled the journal back then holds the file as any other reader does: while
// it keeps it open (a list of the program), other readers of the program and of the data tool
// and a backup read it beside it.
TEST(InterruptedWrite, ReaderThatMayWriteRollsTheJournalBackAndGoesOn) {
    for (const int mode : {0x20, kModeShared}) {
        SCOPED_TRACE(mode);
        InterruptedWrite w;
        ErrorState err;
        StoreFile first(FileId::DOGS, err, w.dir.path());
        ASSERT_EQ(first.open(mode, kTestPassword), kOk) << err.lowText;
        EXPECT_EQ(first.recordCount(), 300) << err.lowText;
        EXPECT_FALSE(std::filesystem::exists(w.journal));
        for (const int other : {0x20, kModeShared})
            EXPECT_EQ(images(w.dir.path(), other), w.before) << other;
        const std::string copy = w.dir.file("copy.TPS");
        EXPECT_EQ(snapshotFile(w.path, copy), std::nullopt);
        first.close();
        EXPECT_EQ(images(w.dir.path(), mode), w.before);
    }
}

TEST(InterruptedWrite, ReaderThatMayNotWriteIsToldHowToMendIt) {
    InterruptedWrite w;
    const std::string file = readFile(w.path), journal = readFile(w.journal);
    ::chmod(w.path.c_str(), 0644);
    ::chmod(w.journal.c_str(), 0644);
    ::chmod(w.dir.path().c_str(), 0555);
    const std::string got = runAsNobody([&] {
        std::string out = images(w.dir.path(), 0x20) + "\n";
        RecordingPresenter presenter;
        Warnings warnings(presenter);
        FileSet fs(w.dir.path(), kTestPassword);
        // The program asks for writing: refused before any reading, as in any folder it may
        // not write in.
        try {
            openOrCreate(fs, FileId::DOGS, warnings);
        } catch (const ProgramStopped& s) {
            out += s.text + ": " + presenter.boxes.front().text;
        }
        // A backup says the same (its copy is made through the engine itself).
        out += "\n" + snapshotFiles({{w.path, w.dir.file("copy")}}).value_or("copied");
        return out;
    });
    EXPECT_EQ(got, "error 776: an interrupted write left DOGS.TPS-journal to be rolled back, which "
                   "needs the file and its folder to be writable; opening it once where they can "
                   "be written mends it\n"
                   "Disk Error: File (DOGS) could not be opened.  Error: Access Denied (5).\n"
                   "cannot read " +
                       w.path +
                       ": an interrupted write left DOGS.TPS-journal to be rolled back, which "
                       "needs the file and its folder to be writable; opening it once where they "
                       "can be written mends it (776)");
    EXPECT_EQ(readFile(w.path), file);
    EXPECT_EQ(readFile(w.journal), journal);
    // Where it can be written, it is mended.
    ::chmod(w.dir.path().c_str(), 0700);
    EXPECT_EQ(images(w.dir.path(), 0x20), w.before);
}

// The file is deleted and its journal left (the user starts afresh after a crash): the new
// empty file the program makes in its place must not be rolled back with the old file's pages.
TEST(InterruptedWrite, JournalOfADeletedFileNeverReachesTheNewOne) {
    InterruptedWrite w;
    std::filesystem::remove(w.path);
    std::string made;
    {
        ErrorState err;
        StoreFile f(FileId::DOGS, err, w.dir.path());
        ASSERT_EQ(f.create(kTestPassword), kOk) << err.lowText;
        EXPECT_FALSE(std::filesystem::exists(w.journal));
        ASSERT_EQ(f.open(kModeExclusive, kTestPassword), kOk) << err.lowText;
        for (int i = 1; i <= 3; ++i) {
            const auto d = dog(500 + i, 2, "New " + std::to_string(i));
            ASSERT_EQ(f.insert(d.bytes()), kOk) << err.lowText;
            made.append(reinterpret_cast<const char*>(d.bytes().data()), d.bytes().size());
        }
    }
    EXPECT_EQ(images(w.dir.path(), 0x20), made);
}

// The file is put back by hand (a copy, which keeps a journal) where the file before it, switched
// to a log, left a log of 200 dogs deleted: no read goes through that log, a key rebuild
// neither, and nothing is changed; with the log gone the copy reads as it was.
TEST(InterruptedWrite, LogOfAnotherFileIsNeverReadWithTheFile) {
    InterruptedWrite w;
    ASSERT_EQ(images(w.dir.path(), 0x20), w.before); // the journal rolled back
    const std::string copy = readFile(w.path);
    const pid_t pid = ::fork();
    if (pid == 0) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(w.path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db,
                     "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; "
                     "DELETE FROM rec WHERE id > 100",
                     nullptr, nullptr, nullptr);
        ::_exit(0); // the deletion committed to the log, never copied into the file
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::string log = w.path + "-wal";
    ASSERT_GT(std::filesystem::file_size(log), 0u);
    writeFile(w.path, copy);
    const std::string refusal =
        "error 14: DOGS.TPS-wal beside the file was left by another file of that name (DOGS.TPS "
        "keeps a journal, not a log); reading through it would mix that file's pages in. Remove "
        "DOGS.TPS-wal and DOGS.TPS-shm, or put back the file that wrote them";
    for (const int mode : {0x20, kModeShared, kModeExclusive}) {
        SCOPED_TRACE(mode);
        // (cut to the refusal's length: records read instead would fill pages of output)
        EXPECT_EQ(images(w.dir.path(), mode).substr(0, refusal.size() + 1), refusal);
    }
    ErrorState err;
    StoreFile f(FileId::DOGS, err, w.dir.path());
    EXPECT_EQ(f.rebuildKeys(kTestPassword), kFileSystem);
    EXPECT_EQ("error 14: " + err.lowText, refusal);
    EXPECT_EQ(readFile(w.path), copy);
    // DOGS.TPS a symbolic link to the copy elsewhere: the log beside the copy is the one the
    // engine would read.
    const std::string elsewhere = w.dir.file("elsewhere");
    std::filesystem::create_directory(elsewhere);
    for (const char* f : {"DOGS.TPS", "DOGS.TPS-wal", "DOGS.TPS-shm"})
        std::filesystem::rename(w.dir.file(f), elsewhere + "/" + f);
    std::filesystem::create_symlink("elsewhere/DOGS.TPS", w.path);
    EXPECT_EQ(images(w.dir.path(), 0x20).substr(0, refusal.size() + 1), refusal);
    std::filesystem::remove(elsewhere + "/DOGS.TPS-wal");
    std::filesystem::remove(elsewhere + "/DOGS.TPS-shm");
    EXPECT_EQ(images(w.dir.path(), 0x20), w.before);
}

} // namespace
