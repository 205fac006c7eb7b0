// Store files that are damaged, forged or out of reach: the open procedure refuses them with
// its warning and stop, never crashes, and never changes the file; the owner password is kept
// only as a salted slow hash.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "records/fileset.h"
#include "records/password.h"
#include "shell/core/warnings.h"
#include "shell/recording_presenter.h"
#include "support/as_nobody.h"
#include "support/fixture.h"
#include "support/open_procedure.h"
#include "support/rawfile.h"

using namespace tarvel;
using tarvel::test::dog;
using tarvel::test::kTestPassword;
using tarvel::test::readFile;
using tarvel::test::runAsNobody;
using tarvel::test::sqlExec;
using tarvel::test::TempDir;
using tarvel::test::writeFile;
using tarvel::test::writeStore;
using tarvel::testing::RecordingPresenter;

namespace {

std::string meta(const std::string& path, const char* name) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE name = ?1", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, name, -1, SQLITE_STATIC);
    std::string v;
    if (sqlite3_step(s) == SQLITE_ROW)
        v.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                 size_t(sqlite3_column_bytes(s, 0)));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return v;
}

// The outcome of the open procedure on one file: "open" followed by what a full read of every
// key ended with, or the stop text followed by the caption and text of every box.
std::string openAndRead(const std::string& dir, FileId id,
                        const std::string& password = kTestPassword) {
    FileSet fs(dir, password);
    const std::string opened = tarvel::test::openProcedure(fs, id);
    if (opened != "open") return opened;
    StoreFile& f = fs.file(id);
    std::string out = "open";
    std::vector<uint8_t> buf(f.def().length);
    for (int key = 0; key < int(f.def().keys.size()); ++key)
        for (bool forward : {true, false}) {
            KeyCursor c(f, key);
            int rc, n = 0;
            while ((rc = forward ? c.next(buf) : c.previous(buf)) == kOk)
                ++n;
            out.append(" ").append(std::to_string(rc));
        }
    return out;
}

// A DOGS file of 300 dogs and what it looked like before a test damaged it.
struct DogsFile {
    TempDir dir;
    std::string path = dir.file("DOGS.TPS");
    DogsFile() {
        // One bulk load: one transaction, not one per record.
        ErrorState err;
        StoreFile f(FileId::DOGS, err, dir.path());
        EXPECT_EQ(f.create(kTestPassword), kOk);
        EXPECT_EQ(f.open(kModeExclusive, kTestPassword), kOk);
        EXPECT_EQ(f.beginBulk(), kOk);
        for (int i = 1; i <= 300; ++i)
            EXPECT_EQ(f.insert(dog(i, 1 + i % 3, "Dog " + std::to_string(i)).bytes()), kOk);
        EXPECT_EQ(f.commitBulk(), kOk);
    }
};

TEST(DamagedStoreFile, RefusedWithFileAccessErrorAndLeftAsItIs) {
    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> damage;
    };
    const std::vector<Case> cases = {
        {"empty", [](const std::string&) { return std::string(); }},
        {"first 100 bytes", [](const std::string& b) { return b.substr(0, 100); }},
        {"header garbled",
         [](const std::string& b) { return std::string(100, '\x5A') + b.substr(100); }},
        {"all garbage", [](const std::string& b) { return std::string(b.size(), '\xA5'); }},
        {"text", [](const std::string&) { return std::string("DOG:NAME,DOG:ID\nRex,1\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DogsFile f;
        const std::string damaged = c.damage(readFile(f.path));
        writeFile(f.path, damaged);
        const std::string got = openAndRead(f.dir.path(), FileId::DOGS);
        EXPECT_EQ(got.substr(0, got.find('\n')), "stop Disk Error") << got;
        EXPECT_NE(got.find("\nFile Access Error: File (DOGS) could not be opened.  Error: "),
                  std::string::npos)
            << got;
        EXPECT_EQ(readFile(f.path), damaged);
    }
}

// Damage past the first pages is not seen by an open: the file opens, and every read ends
// either at the end of the data or with an error, never with a crash. The file is not written.
TEST(DamagedStoreFile, DamageInsideTheFileEndsReadsWithAnErrorOrTheEnd) {
    for (const size_t from : {size_t(4096), size_t(8192), size_t(20000)}) {
        for (const bool truncate : {false, true}) {
            SCOPED_TRACE(std::to_string(from) + (truncate ? " truncated" : " garbled"));
            DogsFile f;
            std::string bytes = readFile(f.path);
            ASSERT_GT(bytes.size(), from + 4096);
            if (truncate)
                bytes.resize(from);
            else
                for (size_t i = from; i < from + 4096; ++i)
                    bytes[i] = char(i * 37);
            writeFile(f.path, bytes);
            const std::string got = openAndRead(f.dir.path(), FileId::DOGS);
            if (got.rfind("open", 0) == 0) {
                // Each read ended with the end of the data (33) or the engine's error (90).
                std::istringstream words(got.substr(4));
                for (int rc; words >> rc;)
                    EXPECT_TRUE(rc == kRecordNotAvailable || rc == kFileSystem) << got;
            } else {
                EXPECT_EQ(got.substr(0, got.find('\n')), "stop Disk Error") << got;
            }
            EXPECT_EQ(readFile(f.path), bytes);
        }
    }
}

// The file is cut short or overwritten by another program while a cursor is in the middle of
// a reading: the reading goes on to an error or the end, never to a crash (the store maps the
// file into memory, where a page cut off would otherwise fault).
TEST(DamagedStoreFile, DamagedWhileAReadingIsUnderWay) {
    for (const bool truncate : {true, false}) {
        SCOPED_TRACE(truncate ? "cut short" : "overwritten");
        DogsFile f;
        ErrorState err;
        StoreFile file(FileId::DOGS, err, f.dir.path());
        ASSERT_EQ(file.open(kModeShared, kTestPassword), kOk);
        const int key = keyIndex(file.def(), "DOG:KEY_NAME");
        KeyCursor c(file, key);
        DogRec d;
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(c.next(d.bytes()), kOk);
        if (truncate) {
            std::filesystem::resize_file(f.path, 8192);
        } else {
            std::fstream io(f.path, std::ios::in | std::ios::out | std::ios::binary);
            io.seekp(4096);
            io << std::string(std::filesystem::file_size(f.path) - 4096, '\xA5');
        }
        int rc = kOk, n = 0;
        while (n < 1000 && (rc = c.next(d.bytes())) == kOk)
            ++n;
        EXPECT_TRUE(rc == kRecordNotAvailable || rc == kFileSystem) << rc;
        // A new reading of the damaged file reports the damage.
        c.setStart();
        n = 0;
        while (n < 1000 && (rc = c.previous(d.bytes())) == kOk)
            ++n;
        EXPECT_EQ(rc, kFileSystem) << n;
    }
}

// Puts `value` (bytes) into the meta row `name`, or removes the row when `value` is null.
void setMeta(const std::string& path, const char* name, const std::string* value) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       value ? "INSERT OR REPLACE INTO meta(name, value) VALUES(?1, ?2)"
                             : "DELETE FROM meta WHERE name = ?1",
                       -1, &s, nullptr);
    sqlite3_bind_text(s, 1, name, -1, SQLITE_STATIC);
    if (value) sqlite3_bind_blob(s, 2, value->data(), int(value->size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// The owner password record as files written before Argon2id kept it: PBKDF2 of `rounds`.
void makeEarlierPasswordRecord(const std::string& path, uint32_t rounds = 20000) {
    const std::string salt = "0123456789abcdef", count = std::to_string(rounds);
    const std::string hash = password::legacyHash(kTestPassword, salt, rounds);
    setMeta(path, "pwsalt", &salt);
    setMeta(path, "pwiter", &count);
    setMeta(path, "pwhash", &hash);
}

TEST(DamagedStoreFile, ForgedPasswordRecordIsRefusedAtOnce) {
    // Work factors that would keep an open busy for hours or take gigabytes, and records that
    // are no hash at all.
    struct Case {
        const char* hash;  // nullptr: the earlier form's hash of the password
        const char* count; // nullptr: no count (an Argon2id record)
    };
    for (const Case& c :
         {Case{nullptr, "2000000000"}, Case{nullptr, "99999999999999999999"}, Case{nullptr, "-5"},
          Case{nullptr, "0"}, Case{nullptr, "12x"}, Case{nullptr, ""},
          Case{"$argon2id$v=19$m=4194304,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", nullptr},
          Case{"$argon2id$v=19$m=8,t=100000,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", nullptr},
          Case{"plain text", nullptr}, Case{"", nullptr}}) {
        SCOPED_TRACE(std::string(c.hash ? c.hash : "pbkdf2") + " / " + (c.count ? c.count : "-"));
        DogsFile f;
        makeEarlierPasswordRecord(f.path);
        const std::string count = c.count ? c.count : "", hash = c.hash ? c.hash : "";
        setMeta(f.path, "pwiter", c.count ? &count : nullptr);
        if (c.hash) setMeta(f.path, "pwhash", &hash);
        ErrorState err;
        StoreFile file(FileId::DOGS, err, f.dir.path());
        EXPECT_EQ(file.open(kModeShared, kTestPassword), kFileSystem);
        EXPECT_EQ(err.lowText, "damaged owner password record");
        EXPECT_EQ(file.rebuildKeys(kTestPassword), kFileSystem);
        EXPECT_EQ(openAndRead(f.dir.path(), FileId::DOGS),
                  "stop Disk Error\nFile Access Error: File (DOGS) could not be opened.  Error: "
                  "damaged owner password record (11).\nHalt: Disk Error");
    }
}

// A forged file whose index names carry SQL: rebuilding its keys drops them by name and runs
// nothing they hold. (The name below, pasted into a statement as it stands, would empty the
// file and put an index back so that the rebuild carried on and kept the loss.)
TEST(ForgedStoreFile, IndexNamesAreNeverRunAsSql) {
    TempDir dir;
    std::vector<PorodaRec> breeds(3);
    for (int i = 0; i < 3; ++i)
        breeds[size_t(i)].setNpor(i + 1);
    writeStore<PorodaRec>(dir.path(), breeds);
    const std::string path = dir.file("PORODA.TPS");
    sqlExec(path,
            "CREATE INDEX \"zz\"\"; DELETE FROM rec; CREATE INDEX \"\"zz\"\" ON rec(id); --\" "
            "ON rec(k0); CREATE INDEX zz ON rec(id)");
    ErrorState err;
    StoreFile f(FileId::PORODA, err, dir.path());
    EXPECT_EQ(f.rebuildKeys(), kOk) << err.text << " " << err.lowText;
    ASSERT_EQ(f.open(kModeShared), kOk);
    EXPECT_EQ(f.recordCount(), 3);
    f.close();
    // Only the store's own index is left on the record table.
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT group_concat(name) FROM sqlite_master WHERE type = 'index' "
                       "AND tbl_name = 'rec' AND sql IS NOT NULL",
                       -1, &q, nullptr);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), "rec_k0");
    sqlite3_finalize(q);
    sqlite3_close(db);
}

TEST(OwnerPassword, KeptAsASaltedSlowHashOnly) {
    TempDir a, b;
    writeStore<DogRec>(a.path(), {dog(1, 1, "Альма")});
    writeStore<DogRec>(b.path(), {dog(1, 1, "Альма")});
    const std::string pa = a.file("DOGS.TPS"), pb = b.file("DOGS.TPS");
    const std::string hash = meta(pa, "pwhash");
    EXPECT_EQ(hash.rfind("$argon2id$v=19$m=65536,t=2,p=1$", 0), 0u) << hash;
    EXPECT_NE(hash, meta(pb, "pwhash")); // each with a salt of its own
    EXPECT_EQ(meta(pa, "pwsalt"), "");
    EXPECT_EQ(meta(pa, "pwiter"), "");
    // The password's bytes appear nowhere in the file, in either code page.
    for (const std::string& p : {pa, pb}) {
        const std::string bytes = readFile(p);
        EXPECT_EQ(bytes.find(kTestPassword), std::string::npos);
        EXPECT_EQ(bytes.find("СВОР"), std::string::npos);
    }
    EXPECT_EQ(openAndRead(a.path(), FileId::DOGS, "СВОР"),
              "stop Disk Error\nFile Access Error: File (DOGS) could not be opened.  Error: "
              "Invalid Owner Password (86).\nHalt: Disk Error");
}

// A file written before keeps PBKDF2 of 20,000 rounds: it opens with its password (and not with
// another), readers leave it so, and the next write puts an Argon2id hash in its place.
TEST(OwnerPassword, EarlierHashOpensAndIsReplacedOnTheNextWrite) {
    const std::vector<std::pair<const char*, std::function<int(StoreFile&)>>> writes = {
        {"a writer's open",
         [](StoreFile& f) {
             const int rc = f.open(kModeExclusive, kTestPassword);
             f.close();
             return rc;
         }},
        {"a key rebuild", [](StoreFile& f) { return f.rebuildKeys(kTestPassword); }},
    };
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        DogsFile f;
        makeEarlierPasswordRecord(f.path);
        const std::string earlier = meta(f.path, "pwhash");
        ErrorState err;
        StoreFile file(FileId::DOGS, err, f.dir.path());
        EXPECT_EQ(file.open(kModeShared, "XXXX"), kBadPassword);
        ASSERT_EQ(file.open(kModeShared, kTestPassword), kOk);
        file.close();
        ASSERT_EQ(file.open(0x20, kTestPassword), kOk);
        file.close();
        EXPECT_EQ(meta(f.path, "pwhash"), earlier);
        EXPECT_EQ(meta(f.path, "pwiter"), "20000");

        ASSERT_EQ(write(file), kOk) << err.text << " " << err.lowText;
        EXPECT_EQ(meta(f.path, "pwhash").rfind("$argon2id$", 0), 0u);
        EXPECT_EQ(meta(f.path, "pwiter"), "");
        EXPECT_EQ(meta(f.path, "pwsalt"), "");
        EXPECT_EQ(file.open(kModeShared, "XXXX"), kBadPassword);
        ASSERT_EQ(file.open(kModeShared, kTestPassword), kOk);
        EXPECT_EQ(file.recordCount(), 300);
    }
}

// Lists open and close DOGS again and again: the slow hash runs once per process for a file and
// its password, and a wrong password costs it every time.
TEST(OwnerPassword, CheckedOncePerProcessAcrossOpens) {
    DogsFile f;
    makeEarlierPasswordRecord(f.path, 1000); // a hash this process has not made
    ErrorState err;
    StoreFile file(FileId::DOGS, err, f.dir.path());
    const uint64_t before = password::slowChecks();
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(file.open(kModeShared, kTestPassword), kOk);
        file.close();
    }
    EXPECT_EQ(password::slowChecks(), before + 1);
    EXPECT_EQ(file.open(kModeShared, "XXXX"), kBadPassword);
    EXPECT_EQ(file.open(kModeShared, "XXXX"), kBadPassword);
    EXPECT_EQ(password::slowChecks(), before + 3);
}

// The program asks for reading and writing (mode 0x22) on every open, so a file it may only
// read, or a folder it may not write in, is refused with "Access Denied" as any other file
// that cannot be opened as asked; nothing is changed or created.
TEST(ReadOnlyPlaces, FileOrFolderThatCannotBeWrittenIsAccessDenied) {
    struct Case {
        const char* what;
        mode_t folder, file;
    };
    for (const Case& c : {Case{"read-only file", 0777, 0444}, Case{"read-only folder", 0555, 0666},
                          Case{"both", 0555, 0444}}) {
        SCOPED_TRACE(c.what);
        DogsFile f;
        const std::string before = readFile(f.path);
        ::chmod(f.path.c_str(), c.file);
        ::chmod(f.dir.path().c_str(), c.folder);
        const std::string got = runAsNobody([&] {
            if (::access(f.path.c_str(), R_OK) != 0) return std::string("file unreadable");
            ErrorState err;
            StoreFile file(FileId::DOGS, err, f.dir.path());
            const int rc = file.open(kModeShared, kTestPassword);
            // Reading alone is allowed: the store is sound, only the mode is refused.
            StoreFile reader(FileId::DOGS, err, f.dir.path());
            const int ro = reader.open(0x20, kTestPassword);
            return std::to_string(rc) + " " + std::to_string(ro) + "\n" +
                   openAndRead(f.dir.path(), FileId::DOGS);
        });
        EXPECT_EQ(got, "5 0\nstop Disk Error\nFile Access Error: File (DOGS) could not be "
                       "opened.  Error: Access Denied (5).\nHalt: Disk Error");
        ::chmod(f.dir.path().c_str(), 0700);
        EXPECT_EQ(readFile(f.path), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir.path()), {}), 1);
    }
}

} // namespace
