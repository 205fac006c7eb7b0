// The search index the store keeps in DOGS: built with the keys, rebuilt with them when it is
// missing or not the store's own, compared with the records by the check, and never trusted
// over the records.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "records/findindex.h"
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
    // Two dogs (the second with a registration number), then `more` others with numbers.
    explicit DogsFile(int more = 0) {
        std::vector<DogRec> dogs{dog(1, 1, "Ласка", "СУКА", "Шестаков"),
                                 dog(2, 1, "Буран", "КОБЕЛЬ", "Иванов")};
        dogs[1].setRkf("RKF 1234567");
        for (int i = 3; i < more + 3; ++i) {
            dogs.push_back(dog(i, 1, "Пёс " + std::to_string(i), "КОБЕЛЬ", "Петров"));
            dogs.back().setRkf("RKF " + std::to_string(1000000 + 7919 * i));
        }
        test::writeStore<DogRec>(dir.path(), dogs);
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
        "DROP TABLE find_win",
        "DROP TABLE find_win; CREATE VIRTUAL TABLE find_win USING fts5(doc, tokenize = 'ascii', "
        "content = '', columnsize = 0, detail = full)",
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
    // An entry the records do not spell, an entry taken away; a name and a trigram count
    // changed, added or taken away.
    const struct {
        std::string sql;
        const char* table;
    } tampered[] = {
        {"INSERT INTO find_index(rowid, doc) VALUES(2, ' SHARIK ')", "find_index"},
        {"INSERT INTO find_index(find_index, rowid, doc) VALUES('delete', 1, '" +
             findtext::dogText(dog(1, 1, "Ласка", "СУКА", "Шестаков").data()) + "')",
         "find_index"},
        {"UPDATE find_name SET name = CAST('sharik' AS BLOB) WHERE row = 2", "find_name"},
        {"UPDATE find_name SET row = 3 WHERE row = 2", "find_name"},
        {"INSERT INTO find_name VALUES(CAST('sharik' AS BLOB), 2)", "find_name"},
        {"DELETE FROM find_name WHERE row = 1", "find_name"},
        {"UPDATE find_gram SET docs = docs + 1 WHERE gram = CAST('las' AS BLOB)", "find_gram"},
        {"DELETE FROM find_gram WHERE gram = CAST('las' AS BLOB)", "find_gram"},
        {"INSERT INTO find_gram VALUES(CAST('zzz' AS BLOB), 1)", "find_gram"},
        {"INSERT INTO find_gram VALUES(CAST('zzzz' AS BLOB), 1)", "find_gram"},
        {"INSERT INTO find_win(rowid, doc) VALUES(1, '" + findindex::windowTerm("123456") + "')",
         "find_win"},
        {"INSERT INTO find_win(find_win, rowid, doc) VALUES('delete', 2, '" +
             findindex::windowTerm("234567") + "')",
         "find_win"},
        // The same number of entries, one of them moved to another record.
        {"INSERT INTO find_win(find_win, rowid, doc) VALUES('delete', 2, '" +
             findindex::windowTerm("234567") + "'); INSERT INTO find_win(rowid, doc) VALUES(1, '" +
             findindex::windowTerm("234567") + "')",
         "find_win"},
    };
    for (const auto& t : tampered) {
        SCOPED_TRACE(t.sql);
        DogsFile f;
        sqlExec(f.path, t.sql);
        const auto p = f.problems();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].rfind(std::string(t.table) + ": ", 0), 0u) << p[0];
        ASSERT_EQ(f.rebuild(), kOk);
        EXPECT_TRUE(f.problems().empty());
        EXPECT_EQ(f.rows("SHESTAKOV"), "1");
        EXPECT_EQ(f.rows("SHARIK"), "");
    }
}

// Every entry is still there to be read one after the other, but the table's own index of its
// pages is gone: no term can be looked up, and a search finds nothing.
TEST(FindIndex, AnIndexWhoseTrigramsCannotBeLookedUpIsFoundByTheCheck) {
    for (const char* table : {"find_index", "find_win"}) {
        SCOPED_TRACE(table);
        DogsFile f(1500);
        sqlExec(f.path, std::string("DELETE FROM ") + table + "_idx");
        const auto p = f.problems();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].rfind(std::string(table) + ": ", 0), 0u) << p[0];
        ASSERT_EQ(f.rebuild(), kOk);
        EXPECT_TRUE(f.problems().empty());
        EXPECT_EQ(f.rows("SHESTAKOV"), "1");
    }
}

// Which trigrams of a piece the full-text table is asked for, and where they stand in it; which
// windows of a number find_win is asked for.
TEST(FindIndexQuestion, AsksForTheRarestTrigramsThatCoverThePiece) {
    // find_win's expression for the windows of one piece.
    auto ask = [](std::vector<std::string> windows) {
        std::string e = "(";
        for (const auto& w : windows)
            e += (e.size() > 1 ? " AND \"" : "\"") + findindex::windowTerm(w) + "\"";
        return e + ")";
    };
    // A blank is a character of a trigram like any other.
    std::vector<std::pair<std::string, int64_t>> docs = {
        {"RKF", 369831}, {"KF ", 59829}, {"F Q", 5906},  {" QR", 10405}, {"QRS", 9675},
        {"RST", 12366},  {"STU", 9761},  {"TUV", 10213}, {"abc", 5},     {"bc ", 7},
        {"c e", 1},      {" ef", 9},     {"efg", 2},     {"bcd", 7},     {"cde", 1},
        {"def", 9},      {"123", 9000},  {"234", 9000},  {"345", 9000}};
    // Counts of a tampered file: no sum of them may overflow, none below one is held.
    docs.insert(
        docs.end(),
        {{"xyz", INT64_MAX}, {"yz ", INT64_MAX}, {"z v", INT64_MAX}, {" vu", 3}, {"neg", -5}});
    const struct {
        std::vector<std::string> pieces;
        const char* match;
        std::string places;       // per piece: how many trigrams, then their places
        std::string windows = ""; // find_win's expression
    } cases[] = {
        // The commonest trigram ("RKF", in every registration number) is left out.
        {{"RKF QRSTUV"}, "(\"F Q\" AND \"QRS\" AND \"TUV\")", {3, 2, 4, 7}},
        // Every character covered, the cover of fewest records: "abc" "c e" "efg".
        {{"abc efg"}, "(\"abc\" AND \"c e\" AND \"efg\")", {3, 0, 2, 4}},
        {{"abc"}, "(\"abc\")", {1, 0}},
        // A trigram no record holds: no record holds the piece; a piece too short is not asked.
        {{"abcx"}, "", ""},
        {{"ab", "abcx"}, "", ""},
        {{"abcx", "cde"}, "(\"cde\")", {1, 0}},
        {{"bcd", "cdef"}, "(\"bcd\") OR (\"cde\" AND \"def\")", {1, 0, 2, 0, 1}},
        {{"xyz v"}, "(\"xyz\" AND \"z v\")", {2, 0, 2}},
        {{"xyz vu"}, "(\" vu\")", {1, 3}},
        {{"neg"}, "", ""},
        // Six digits in a row or more: four of their windows, the first and the last among them,
        // whatever else the piece holds; five digits are asked of the trigrams.
        {{"RKF4938451"}, "", "", ask({"493845", "938451"})},
        {{"12345678901"}, "", "", ask({"123456", "234567", "456789", "678901"})},
        {{"G 1234567"}, "", "", ask({"123456", "234567"})},
        {{"12345"}, "(\"123\" AND \"345\")", {2, 0, 2}},
        {{"abc", "1234567x", "123456"},
         "(\"abc\")",
         {1, 0},
         ask({"123456", "234567"}) + " OR " + ask({"123456"})},
    };
    for (const auto& c : cases) {
        const findindex::Question q = findindex::askWith(c.pieces, docs);
        EXPECT_EQ(q.match, c.match) << c.pieces[0];
        EXPECT_EQ(q.places, c.places) << c.pieces[0];
        EXPECT_EQ(q.windows, c.windows) << c.pieces[0];
    }
}

// A record answers only where a piece's trigrams stand together as in the piece; the store
// asks only for pieces some record can hold.
TEST(FindIndexQuestion, ARecordAnswersOnlyWhereThePieceStandsWhole) {
    TempDir dir;
    // Dog 5 holds every trigram of "kordon", but not together.
    test::writeStore<DogRec>(dir.path(),
                             {dog(1, 1, "Kordon", "СУКА"), dog(2, 1, "Kor dona", "СУКА"),
                              dog(3, 1, "Don Kor", "СУКА"), dog(4, 1, "Akordona", "СУКА"),
                              dog(5, 1, "Ordon Kor", "СУКА")});
    ErrorState err;
    StoreFile f(FileId::DOGS, err, dir.path());
    ASSERT_EQ(f.open(kModeShared, kTestPassword), kOk);
    auto rows = [&](const std::vector<std::string>& pieces, int64_t after = 0) {
        findindex::Question q;
        EXPECT_EQ(f.askFor(pieces, q), kOk);
        std::vector<int64_t> r;
        EXPECT_EQ(f.findRows(q, after, 10, r), kOk) << err.lowText;
        std::string s;
        for (int64_t x : r)
            s += (s.empty() ? "" : " ") + std::to_string(x);
        return s;
    };
    EXPECT_EQ(rows({"kordon"}), "1 4");
    EXPECT_EQ(rows({"kordon"}, 1), "4");
    EXPECT_EQ(rows({"don kor"}), "3 5");
    EXPECT_EQ(rows({"kor dona", "don kor"}), "2 3 5");
    EXPECT_EQ(rows({"kordonx"}), "");
    EXPECT_EQ(rows({"ko"}), "");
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
