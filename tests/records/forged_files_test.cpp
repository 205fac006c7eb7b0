// Store files forged to hold more than the store puts there: triggers, views, tables and
// indexes of their own, row numbers the store never hands out. They are refused at open (the
// open procedure's "Invalid File!"), or their keys rebuilt where only indexes are foreign;
// nothing in them ever runs. The search index that DOGS keeps is the store's own.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>

#include "records/fileset.h"
#include "records/store.h"
#include "shell/core/warnings.h"
#include "shell/recording_presenter.h"
#include "support/fixture.h"
#include "support/open_procedure.h"
#include "support/rawfile.h"

using namespace tarvel;
using tarvel::test::dog;
using tarvel::test::kTestPassword;
using tarvel::test::readFile;
using tarvel::test::sqlExec;
using tarvel::test::TempDir;
using tarvel::test::writeFile;
using tarvel::test::writeStore;
using tarvel::testing::RecordingPresenter;

namespace {

int64_t countRows(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM rec", -1, &s, nullptr);
    const int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

// Three dogs and three breeds, written once and copied for each case.
struct Files {
    TempDir dir;
    std::string dogs = dir.file("DOGS.TPS"), breeds = dir.file("PORODA.TPS");
    Files() {
        static TempDir once;
        static const bool written = [] {
            writeStore<DogRec>(once.path(), {dog(1, 1, "A"), dog(2, 1, "B"), dog(3, 2, "C")});
            std::vector<PorodaRec> breeds(3);
            for (int i = 0; i < 3; ++i)
                breeds[size_t(i)].setNpor(i + 1);
            writeStore<PorodaRec>(once.path(), breeds);
            return true;
        }();
        (void)written;
        for (const char* f : {"DOGS.TPS", "PORODA.TPS"})
            std::filesystem::copy_file(once.file(f), dir.file(f));
    }
};

// The open procedure's stop text and boxes for one file ("open" when it opened).
std::string openProcedure(const std::string& dir, FileId id) {
    FileSet fs(dir, kTestPassword);
    return tarvel::test::openProcedure(fs, id);
}

// DOGS's record table made anew by `create` (a table named r2), its rows copied, `extra` run,
// and the store's indexes made again.
std::string remadeRecordTable(const std::string& create, const std::string& extra = "") {
    const std::string cols = "id, img, ck, k0, k1, k2, k3, k4, k5, k6, k7, x0, x1";
    std::string sql = create + "; INSERT INTO r2(" + cols + ") SELECT " + cols + " FROM rec; " +
                      extra + "; DROP TABLE rec; ALTER TABLE r2 RENAME TO rec; " +
                      "CREATE UNIQUE INDEX rec_k0 ON rec(k0) WHERE k0 IS NOT NULL; ";
    for (const char* c : {"k1", "k2", "k3", "k4", "k5", "k6", "k7", "x0", "x1"})
        sql += std::string("CREATE UNIQUE INDEX rec_") + c + " ON rec(" + c + "); ";
    return sql;
}

const std::string kKeyColumns =
    "k0 BLOB, k1 BLOB, k2 BLOB, k3 BLOB, k4 BLOB, k5 BLOB, k6 BLOB, k7 BLOB, x0 BLOB, x1 BLOB";

TEST(ForgedStoreFile, ObjectsTheStoreDidNotMakeAreRefusedAtOpen) {
    struct Case {
        const char* what;
        bool dogs; // forged in DOGS (else PORODA)
        std::string sql;
        int open; // what the store's open gives
    };
    const Case cases[] = {
        {"a trigger that empties the file on the next insert", true,
         "CREATE TRIGGER t AFTER INSERT ON rec BEGIN DELETE FROM rec; END", kBadDeclaration},
        {"a trigger on the meta table", false,
         "CREATE TRIGGER t BEFORE UPDATE ON meta BEGIN SELECT 1; END", kBadDeclaration},
        {"a view", true, "CREATE VIEW v AS SELECT img FROM rec", kBadDeclaration},
        {"a table", false, "CREATE TABLE extra(x)", kBadDeclaration},
        {"an index of the meta table", false, "CREATE INDEX m ON meta(value)", kBadDeclaration},
        {"a full-text table of another name", true, "CREATE VIRTUAL TABLE other USING fts5(a)",
         kBadDeclaration},
        {"the search index in a file that has none", false,
         "CREATE VIRTUAL TABLE find_index USING fts5(a, tokenize='trigram')", kBadDeclaration},
        {"the search index under another engine (with tables of its own)", true,
         "DROP TABLE find_index; CREATE VIRTUAL TABLE find_index USING rtree(id, a, b)",
         kBadDeclaration},
        // Indexes of the record table: the keys are rebuilt, which drops them.
        {"an index of its own on the records", true, "CREATE INDEX mine ON rec(img)", kKeyRebuild},
        {"a key's index made another way", true,
         "DROP INDEX rec_k1; CREATE UNIQUE INDEX rec_k1 ON rec(k1) WHERE length(k1) > 40",
         kKeyRebuild},
        // The search index is DOGS's own: made another way, it is made anew with the keys.
        {"the search index made another way", true,
         "DROP TABLE find_index; CREATE VIRTUAL TABLE find_index USING fts5(name, owner, "
         "tokenize='trigram'); INSERT INTO find_index(rowid, name, owner) VALUES (1, 'A', 'x')",
         kKeyRebuild},
        // The record table made another way: `id` no row number (two rows of one id, ids
        // that are no whole numbers), or a column the engine computes, cannot be mended.
        {"ids that are no row numbers, one of them twice", true,
         remadeRecordTable("CREATE TABLE r2(id INTEGER, img BLOB NOT NULL, ck INTEGER, " +
                               kKeyColumns + ")",
                           "INSERT INTO r2(id, img, ck) SELECT id, img, ck FROM rec WHERE id = 2; "
                           "INSERT INTO r2(id, img, ck) SELECT 2.5, img, ck FROM rec WHERE id = 2"),
         kBadDeclaration},
        {"an id of a descending primary key, no row number", true,
         remadeRecordTable("CREATE TABLE r2(id INTEGER PRIMARY KEY DESC, img BLOB NOT NULL, "
                           "ck INTEGER, " +
                           kKeyColumns + ")"),
         kBadDeclaration},
        {"a table without row numbers", true,
         remadeRecordTable("CREATE TABLE r2(id INTEGER PRIMARY KEY, img BLOB NOT NULL, "
                           "ck INTEGER, " +
                           kKeyColumns + ") WITHOUT ROWID"),
         kBadDeclaration},
        {"a column the engine computes", true,
         remadeRecordTable("CREATE TABLE r2(id INTEGER PRIMARY KEY, img BLOB NOT NULL, "
                           "ck INTEGER, " +
                           kKeyColumns + ", n AS (length(img)))"),
         kBadDeclaration},
        // Columns in another order (the store's inserts name none): made anew with the keys.
        {"the key columns in another order", true,
         remadeRecordTable("CREATE TABLE r2(id INTEGER PRIMARY KEY, img BLOB NOT NULL, "
                           "ck INTEGER, k1 BLOB, k0 BLOB, k2 BLOB, k3 BLOB, k4 BLOB, k5 BLOB, "
                           "k6 BLOB, k7 BLOB, x0 BLOB, x1 BLOB)"),
         kKeyRebuild},
        {"nothing forged", true, "SELECT 1", kOk},
        {"the record table made again as the store makes it", true,
         remadeRecordTable("CREATE TABLE r2(id INTEGER PRIMARY KEY, img BLOB NOT NULL, "
                           "ck INTEGER, " +
                           kKeyColumns + ")"),
         kOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Files f;
        const std::string& path = c.dogs ? f.dogs : f.breeds;
        const FileId id = c.dogs ? FileId::DOGS : FileId::PORODA;
        sqlExec(path, c.sql);
        ErrorState err;
        StoreFile file(id, err, f.dir.path());
        EXPECT_EQ(file.open(kModeShared, kTestPassword), c.open) << err.text << err.lowText;
        file.close();
        if (c.open == kBadDeclaration) {
            EXPECT_EQ(openProcedure(f.dir.path(), id),
                      std::string("stop Invalid File!\nInvalid File: Error: (Invalid Record "
                                  "Declaration (47)) accessing ") +
                          (c.dogs ? "DOGS" : "PORODA") +
                          ".  Press OK to end this application.\nHalt: Invalid File!");
            EXPECT_EQ(file.rebuildKeys(kTestPassword), kBadDeclaration);
        }
        if (c.open == kKeyRebuild) {
            ASSERT_EQ(file.rebuildKeys(kTestPassword), kOk) << err.lowText;
            EXPECT_EQ(file.open(kModeShared, kTestPassword), kOk);
        }
        if (c.open == kBadDeclaration) continue;
        // Rebuilt where it had to be, the file reads and takes records, the search index too.
        file.close();
        ASSERT_EQ(file.open(kModeExclusive, kTestPassword), kOk);
        EXPECT_EQ(file.insert(dog(4, 2, "D").bytes()), kOk);
        EXPECT_EQ(file.recordCount(), 4);
        std::vector<std::string> problems;
        EXPECT_EQ(file.checkFindIndex(problems), kOk);
        EXPECT_TRUE(problems.empty());
        file.close();
        EXPECT_EQ(openProcedure(f.dir.path(), id), "open");
    }
}

// A trigger slipped into a file after the store opened it never runs: the store's connections
// have triggers turned off.
TEST(ForgedStoreFile, TriggersNeverRunThroughTheStore) {
    Files f;
    ErrorState err;
    StoreFile file(FileId::DOGS, err, f.dir.path());
    ASSERT_EQ(file.open(kModeExclusive, kTestPassword), kOk);
    sqlExec(f.dogs, "CREATE TRIGGER t AFTER INSERT ON rec BEGIN DELETE FROM rec; END");
    EXPECT_EQ(file.insert(dog(4, 2, "D").bytes()), kOk) << err.lowText;
    file.close();
    EXPECT_EQ(countRows(f.dogs), 4);
}

TEST(ForgedStoreFile, RowNumbersTheStoreNeverHandsOutAreADamagedFile) {
    const std::string damaged = "File System Error";
    struct Case {
        const char* what;
        int64_t row;
        int open;
    };
    for (const Case& c : {Case{"0", 0, kFileSystem}, Case{"negative", -5, kFileSystem},
                          Case{"one past the last", kMaxRowNumber + 1, kFileSystem},
                          Case{"the largest there is", INT64_MAX, kFileSystem},
                          Case{"the last the store hands out", kMaxRowNumber, kOk}}) {
        SCOPED_TRACE(c.what);
        Files f;
        // Only the row number is forged (the record's checksum, made with the old number, no
        // longer matches either; a read of that record would report it).
        sqlExec(f.dogs, "UPDATE rec SET id = " + std::to_string(c.row) + " WHERE id = 2");
        ErrorState err;
        StoreFile file(FileId::DOGS, err, f.dir.path());
        EXPECT_EQ(file.open(kModeExclusive, kTestPassword), c.open);
        if (c.open != kOk) {
            EXPECT_EQ(err.lowCode, SQLITE_CORRUPT);
            EXPECT_EQ(err.lowText, "row number " + std::to_string(c.row) +
                                       " is outside those the store hands out");
            EXPECT_EQ(openProcedure(f.dir.path(), FileId::DOGS).substr(0, 15), "stop Disk Error");
            continue;
        }
        // The file is full: one more record would need a number past the last.
        EXPECT_EQ(file.insert(dog(4, 2, "D").bytes()), kFileSystem);
        EXPECT_EQ(err.lowCode, SQLITE_FULL);
        file.close();
        EXPECT_EQ(countRows(f.dogs), 3);
    }
}

} // namespace
