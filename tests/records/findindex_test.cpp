// The search index the store keeps in DOGS: built with the keys, rebuilt with them when it is
// missing or not the store's own, compared with the records by the check, and never trusted
// over the records.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "records/findtext.h"
#include "records/records.h"
#include "records/store.h"
#include "support/fixture.h"

using namespace tarvel;
using tarvel::test::dog;
using tarvel::test::kTestPassword;
using tarvel::test::TempDir;

namespace {

void sqlExec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A full-text phrase for `text`, as the store asks for it.
std::string phrase(const std::string& text) {
    return "\"" + text + "\"";
}

struct DogsFile {
    TempDir dir;
    std::string path = dir.file("DOGS.TPS");
    DogsFile() {
        test::writeStore<DogRec>(dir.path(), {dog(1, 1, "Ласка", "СУКА", "Шестаков"),
                                              dog(2, 1, "Буран", "КОБЕЛЬ", "Иванов")});
    }
    // Row numbers that the index gives for `text`, or "error N".
    std::string rows(const std::string& text) {
        ErrorState err;
        StoreFile f(FileId::DOGS, err, dir.path());
        if (f.open(kModeShared, kTestPassword) != kOk) return "open " + std::to_string(err.code);
        std::vector<int64_t> r;
        if (f.findRows(phrase(text), 0, 10, r) != kOk) return "error " + std::to_string(err.code);
        std::string s;
        for (int64_t x : r)
            s += (s.empty() ? "" : " ") + std::to_string(x);
        return s;
    }
    std::vector<std::string> problems() {
        ErrorState err;
        StoreFile f(FileId::DOGS, err, dir.path());
        std::vector<std::string> p;
        EXPECT_EQ(f.open(kModeShared, kTestPassword), kOk);
        EXPECT_EQ(f.checkFindIndex(p), kOk) << err.lowText;
        return p;
    }
    int open() {
        ErrorState err;
        StoreFile f(FileId::DOGS, err, dir.path());
        return f.open(kModeShared, kTestPassword);
    }
    int rebuild() {
        ErrorState err;
        StoreFile f(FileId::DOGS, err, dir.path());
        return f.rebuildKeys(kTestPassword);
    }
};

TEST(FindIndex, KeptInStepByEveryWriteAndAgreesWithTheRecords) {
    DogsFile f;
    EXPECT_EQ(f.rows("SHESTAKOV"), "1");
    EXPECT_EQ(f.rows("buran"), "2"); // a name, in small letters
    EXPECT_TRUE(f.problems().empty());
    // One more single insert, then a key rebuild: the index follows both.
    {
        ErrorState err;
        StoreFile s(FileId::DOGS, err, f.dir.path());
        ASSERT_EQ(s.open(kModeExclusive, kTestPassword), kOk);
        ASSERT_EQ(s.insert(dog(3, 2, "Пурга", "СУКА", "Шестак").bytes()), kOk);
    }
    EXPECT_EQ(f.rows("SHESTAK"), "1 3");
    EXPECT_TRUE(f.problems().empty());
    ASSERT_EQ(f.rebuild(), kOk);
    EXPECT_EQ(f.rows("SHESTAK"), "1 3");
    EXPECT_TRUE(f.problems().empty());
}

// A bulk load builds the index beside the load, batch by batch, and puts it into the file at
// the commit; the connection that loaded reads it at once, and so does the check.
TEST(FindIndex, ABulkLoadOfManyBatchesIndexesEveryRecord) {
    TempDir dir;
    ErrorState err;
    StoreFile f(FileId::DOGS, err, dir.path());
    ASSERT_EQ(f.create(kTestPassword), kOk);
    ASSERT_EQ(f.open(kModeExclusive, kTestPassword), kOk);
    ASSERT_EQ(f.beginBulk(), kOk);
    constexpr int kDogs = 10000;
    for (int i = 1; i <= kDogs; ++i)
        ASSERT_EQ(f.insert(dog(i, 1, "Дог" + std::to_string(i)).bytes()), kOk);
    ASSERT_EQ(f.commitBulk(), kOk) << err.lowText;
    for (int i : {1, 4096, 4097, kDogs}) {
        std::vector<int64_t> rows;
        ASSERT_EQ(f.findRows(phrase("\x01\x01"
                                    "dog" +
                                    std::to_string(i) + "\x02"),
                             0, 10, rows),
                  kOk);
        EXPECT_EQ(rows, std::vector<int64_t>{i});
    }
    std::vector<std::string> problems;
    EXPECT_EQ(f.checkFindIndex(problems), kOk);
    EXPECT_TRUE(problems.empty());
    // A load rolled back leaves the index as it was.
    ASSERT_EQ(f.beginBulk(), kOk);
    ASSERT_EQ(f.insert(dog(kDogs + 1, 1, "Шарик").bytes()), kOk);
    f.rollbackBulk();
    std::vector<int64_t> rows;
    ASSERT_EQ(f.findRows(phrase("SHARIK"), 0, 10, rows), kOk);
    EXPECT_TRUE(rows.empty());
    ASSERT_EQ(f.findRows(phrase("\x01\x01"
                                "dog2\x02"),
                         0, 10, rows),
              kOk);
    EXPECT_EQ(rows, std::vector<int64_t>{2});
}

TEST(FindIndex, MissingOrNotTheStoresOwnIsRebuiltWithTheKeys) {
    const char* damage[] = {
        "DROP TABLE find_index",
        // Made otherwise (without places, phrases could not be asked for).
        "DROP TABLE find_index; CREATE VIRTUAL TABLE find_index USING fts5(doc, tokenize = "
        "'trigram case_sensitive 1', content = '', columnsize = 0, detail = none)",
        // An ordinary table of the name, and a leftover of the full-text table's own.
        "DROP TABLE find_index; CREATE TABLE find_index(doc); CREATE TABLE find_index_data(x)",
    };
    for (const char* sql : damage) {
        SCOPED_TRACE(sql);
        DogsFile f;
        sqlExec(f.path, sql);
        EXPECT_EQ(f.open(), kKeyRebuild);
        ASSERT_EQ(f.rebuild(), kOk);
        EXPECT_EQ(f.open(), kOk);
        EXPECT_EQ(f.rows("SHESTAKOV"), "1");
        EXPECT_TRUE(f.problems().empty());
    }
}

TEST(FindIndex, AnIndexOutOfStepIsFoundByTheCheckAndMendedByARebuild) {
    // An entry the records do not spell, and an entry taken away.
    const std::string tampered[] = {
        "INSERT INTO find_index(rowid, doc) VALUES(2, ' SHARIK ')",
        "INSERT INTO find_index(find_index, rowid, doc) VALUES('delete', 1, '" +
            findtext::dogText(dog(1, 1, "Ласка", "СУКА", "Шестаков").data()) + "')",
    };
    for (const auto& sql : tampered) {
        SCOPED_TRACE(sql);
        DogsFile f;
        sqlExec(f.path, sql);
        const auto p = f.problems();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_NE(p[0].find("find_index"), std::string::npos) << p[0];
        ASSERT_EQ(f.rebuild(), kOk);
        EXPECT_TRUE(f.problems().empty());
        EXPECT_EQ(f.rows("SHESTAKOV"), "1");
        EXPECT_EQ(f.rows("SHARIK"), "");
    }
}

TEST(FindIndex, OnlyDogsKeepsOne) {
    TempDir dir;
    PorodaRec p;
    p.setNpor(1);
    p.setPoroda("Русская гончая");
    test::writeStore<PorodaRec>(dir.path(), {p});
    ErrorState err;
    StoreFile f(FileId::PORODA, err, dir.path());
    ASSERT_EQ(f.open(kModeShared), kOk);
    std::vector<int64_t> rows{7};
    EXPECT_EQ(f.findRows(phrase("RUSSKAYA"), 0, 10, rows), kOk);
    EXPECT_TRUE(rows.empty());
    std::vector<std::string> problems;
    EXPECT_EQ(f.checkFindIndex(problems), kOk);
    EXPECT_TRUE(problems.empty());
}

TEST(FindIndex, FetchRowReadsByRowNumberAndTakesThePosition) {
    DogsFile f;
    ErrorState err;
    StoreFile s(FileId::DOGS, err, f.dir.path());
    ASSERT_EQ(s.open(kModeShared, kTestPassword), kOk);
    DogRec d;
    ASSERT_EQ(s.fetchRow(2, d.bytes()), kOk);
    EXPECT_EQ(d.name(), "Буран");
    // Its position in DOG:KEY_NAME leads back to it, as a list would use it.
    const Position pos = s.position(keyIndex(DogRec::def(), "DOG:KEY_NAME"));
    DogRec again;
    ASSERT_EQ(s.fetchPosition(pos, again.bytes()), kOk);
    EXPECT_EQ(again, d);
    EXPECT_EQ(s.fetchRow(99, d.bytes()), kRecordNotFound);
}

// A search holds its reads in one transaction; inside a bulk load, whose transaction is the
// load's own, it leaves that transaction alone, so that the load still commits.
TEST(FindIndex, AReadScopeLeavesABulkLoadAlone) {
    DogsFile f;
    ErrorState err;
    StoreFile s(FileId::DOGS, err, f.dir.path());
    ASSERT_EQ(s.open(kModeExclusive, kTestPassword), kOk);
    DogRec d;
    {
        const StoreFile::ReadScope outer(s);
        {
            const StoreFile::ReadScope inner(s);
            ASSERT_EQ(s.fetchRow(1, d.bytes()), kOk);
        }
        ASSERT_EQ(s.fetchRow(2, d.bytes()), kOk);
    }
    ASSERT_EQ(s.beginBulk(), kOk);
    {
        const StoreFile::ReadScope scope(s);
        ASSERT_EQ(s.insert(dog(3, 1, "Пурга").bytes()), kOk);
        ASSERT_EQ(s.fetchRow(1, d.bytes()), kOk);
    }
    ASSERT_EQ(s.commitBulk(), kOk) << err.lowText;
    EXPECT_EQ(s.recordCount(), 3);
}

} // namespace
