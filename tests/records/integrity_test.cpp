// Records and key entries that no longer agree, changed behind the store's back: every read
// that meets them reports a damaged file instead of handing out another record or skipping
// one, the data tool's check lists each disagreement, and a record whose image changed is
// never handed out as data.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "records/store.h"
#include "support/fixture.h"
#include "support/rawfile.h"

using namespace tarvel;
using tarvel::test::cp;
using tarvel::test::dog;
using tarvel::test::kTestPassword;
using tarvel::test::readFile;
using tarvel::test::sqlExec;
using tarvel::test::TempDir;
using tarvel::test::writeFile;
using tarvel::test::writeStore;

namespace {

const FileDef& kDogs = fileDef(FileId::DOGS);
const int kKeyId = keyIndex(kDogs, "DOG:KEY_ID");
const int kKeyName = keyIndex(kDogs, "DOG:KEY_NAME");

// The value of a query's first column as SQL text: X'..' for a blob, digits for a number.
std::string sqlValue(const std::string& path, const std::string& query) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, ("SELECT quote((" + query + "))").c_str(), -1, &s, nullptr);
    std::string v = sqlite3_step(s) == SQLITE_ROW
                        ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0))
                        : "NULL";
    sqlite3_finalize(s);
    sqlite3_close(db);
    return v;
}

// Flips the bits `mask` of byte `at` of the image of row `id`, its checksum left as it was.
void flipImageByte(const std::string& path, int64_t id, size_t at, uint8_t mask) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT img FROM rec WHERE id = ?1", -1, &s, nullptr);
    sqlite3_bind_int64(s, 1, id);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    std::string img(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                    size_t(sqlite3_column_bytes(s, 0)));
    sqlite3_finalize(s);
    img[at] = char(uint8_t(img[at]) ^ mask);
    sqlite3_prepare_v2(db, "UPDATE rec SET img = ?2 WHERE id = ?1", -1, &s, nullptr);
    sqlite3_bind_int64(s, 1, id);
    sqlite3_bind_blob(s, 2, img.data(), int(img.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// Twenty dogs of two breeds, dog i in row i, with owners whose order differs from the names';
// row 21 holds a dog without a number (left out of DOG:KEY_ID). Written once, copied for each
// case.
struct Dogs {
    TempDir dir;
    std::string path = dir.file("DOGS.TPS");
    Dogs() { std::filesystem::copy_file(original(), path); }
    static const std::string& original() {
        static TempDir once;
        static const std::string file = [] {
            std::vector<DogRec> dogs;
            for (int i = 1; i <= 20; ++i) {
                DogRec d = dog(i, 1 + i % 2, "Dog " + std::to_string(i), "КОБЕЛЬ",
                               "Owner " + std::to_string(100 - i));
                d.setTelBytes("555-01" + std::to_string(10 + i));
                dogs.push_back(d);
            }
            dogs.push_back(dog(0, 1, "Nameless"));
            writeStore<DogRec>(once.path(), dogs);
            return once.file("DOGS.TPS");
        }();
        return file;
    }
    std::string keyOf(int64_t row, int key) {
        return sqlValue(path, "SELECT k" + std::to_string(key) +
                                  " FROM rec WHERE id = " + std::to_string(row));
    }
    // Swaps the entries two rows have in one key (in steps: the key is unique).
    void swapEntries(int key, int64_t a, int64_t b) {
        const std::string ka = keyOf(a, key), kb = keyOf(b, key), k = "k" + std::to_string(key);
        sqlExec(path, "UPDATE rec SET " + k + " = x'FF' WHERE id = " + std::to_string(a) +
                          "; UPDATE rec SET " + k + " = " + ka +
                          " WHERE id = " + std::to_string(b) + "; UPDATE rec SET " + k + " = " +
                          kb + " WHERE id = " + std::to_string(a));
    }
};

struct Outcome {
    int rc = kOk;
    std::string lowText;
};

Outcome fetchId(StoreFile& f, int64_t id, DogRec& d) {
    d.clear();
    d.setId(id);
    const int rc = f.fetch(kKeyId, d.bytes());
    return {rc, f.error().lowText};
}

// The row number a position names.
int64_t rowOf(const Position& p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | uint8_t(p.bytes[size_t(i)]);
    return int64_t(v);
}

// Reads key `key` to its end in one direction; the outcome of the read that ended it.
Outcome readKey(StoreFile& f, int key, bool forward, std::vector<int64_t>* rows = nullptr) {
    KeyCursor c(f, key);
    DogRec d;
    int rc;
    while ((rc = forward ? c.next(d.bytes()) : c.previous(d.bytes())) == kOk)
        if (rows) rows->push_back(rowOf(c.position()));
    return {rc, f.error().lowText};
}

// ---- keys against their records ------------------------------------------------------------

TEST(KeysAgainstRecords, AReadThatMeetsAWrongEntryReportsADamagedFile) {
    struct Case {
        const char* what;
        std::function<void(Dogs&)> change;
        int key;                      // the key read to its end both ways
        const char* damage;           // what those reads report (a part of it)
        int64_t fetchId = 0;          // a fetch by DOG:KEY_ID that meets the damage (0: none)
        const char* fetchDamage = ""; // and what it reports
    };
    const std::vector<Case> cases = {
        {"two DOG:KEY_ID entries swapped", [](Dogs& d) { d.swapEntries(kKeyId, 3, 4); }, kKeyId,
         "key DOG:KEY_ID disagrees with record", 3, "key DOG:KEY_ID disagrees with record 4"},
        {"an entry moved to a number no record has, the order kept",
         [](Dogs& d) { sqlExec(d.path, "UPDATE rec SET k0 = x'80000015' WHERE id = 20"); }, kKeyId,
         "key DOG:KEY_ID disagrees with record 20", 21, "key DOG:KEY_ID disagrees with record 20"},
        {"a DOG:KEY_NAME entry stored as TEXT",
         [](Dogs& d) { sqlExec(d.path, "UPDATE rec SET k1 = CAST(k1 AS TEXT) WHERE id = 5"); },
         kKeyName, "key DOG:KEY_NAME holds entries that are no key values"},
        {"a DOG:KEY_NAME entry removed",
         [](Dogs& d) { sqlExec(d.path, "UPDATE rec SET k1 = NULL WHERE id = 6"); }, kKeyName,
         "key DOG:KEY_NAME holds entries that are no key values"},
        {"a DOG:KEY_NAME entry for another record", [](Dogs& d) { d.swapEntries(kKeyName, 7, 9); },
         kKeyName, "key DOG:KEY_NAME disagrees with record"},
        {"the index of DOG:KEY_FAM under the name of DOG:KEY_NAME's",
         [](Dogs& d) {
             // The schema's text stays as the store wrote it; only the pages change places.
             const std::string a = sqlValue(d.path, "SELECT rootpage FROM sqlite_schema WHERE "
                                                    "name = 'rec_k1'"),
                               b = sqlValue(d.path, "SELECT rootpage FROM sqlite_schema WHERE "
                                                    "name = 'rec_k2'");
             sqlExec(d.path,
                     "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET rootpage = " + b +
                         " WHERE name = 'rec_k1'; UPDATE sqlite_schema SET "
                         "rootpage = " +
                         a + " WHERE name = 'rec_k2'");
         },
         kKeyName, "DOG:KEY_NAME"},
        {"DOG:KEY_NAME's entries, each its record's, kept in the reverse order",
         [](Dogs& d) {
             // An index of the same entries in descending order takes the place of the key's
             // pages; the schema's text stays as the store wrote it.
             sqlExec(d.path, "CREATE UNIQUE INDEX rec_rev ON rec(k1 DESC)");
             const std::string a = sqlValue(d.path, "SELECT rootpage FROM sqlite_schema WHERE "
                                                    "name = 'rec_k1'"),
                               b = sqlValue(d.path, "SELECT rootpage FROM sqlite_schema WHERE "
                                                    "name = 'rec_rev'");
             sqlExec(d.path,
                     "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET rootpage = " + b +
                         " WHERE name = 'rec_k1'; UPDATE sqlite_schema SET rootpage = " + a +
                         " WHERE name = 'rec_rev'");
             sqlExec(d.path, "DROP INDEX rec_rev");
         },
         kKeyName, "key DOG:KEY_NAME is out of order at record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dogs d;
        c.change(d);
        ErrorState err;
        StoreFile f(FileId::DOGS, err, d.dir.path());
        ASSERT_EQ(f.open(kModeShared, kTestPassword), kOk) << err.lowText;
        for (bool forward : {true, false}) {
            const Outcome o = readKey(f, c.key, forward);
            EXPECT_EQ(o.rc, kFileSystem) << (forward ? "forward" : "backward");
            EXPECT_NE(o.lowText.find(c.damage), std::string::npos) << o.lowText;
        }
        if (c.fetchId) {
            DogRec got;
            const Outcome o = fetchId(f, c.fetchId, got);
            EXPECT_EQ(o.rc, kFileSystem);
            EXPECT_EQ(o.lowText, c.fetchDamage);
            EXPECT_EQ(got.id(), c.fetchId); // the buffer is not given another dog
            EXPECT_EQ(got.name(), "");
        }
        // The other keys are sound and still read to their end.
        const int other = c.key == kKeyId ? kKeyName : kKeyId;
        EXPECT_EQ(readKey(f, other, true).rc, kRecordNotAvailable);
    }
}

TEST(KeysAgainstRecords, CheckListsEachDisagreementWithWhatWasFound) {
    using F = RecordFinding;
    struct Case {
        const char* what;
        std::function<void(Dogs&)> damage;
        std::vector<RecordFinding> found;
    };
    const std::vector<Case> cases = {
        {"sound", [](Dogs&) {}, {}},
        {"two DOG:KEY_ID entries swapped",
         [](Dogs& d) { d.swapEntries(kKeyId, 3, 4); },
         {{3, kKeyId, "the entry holds 4; the record gives 3"},
          {4, kKeyId, "the entry holds 3; the record gives 4"}}},
        {"an entry moved to a number no record has, the order kept",
         [](Dogs& d) { sqlExec(d.path, "UPDATE rec SET k0 = x'80000015' WHERE id = 20"); },
         {{20, kKeyId, "the entry holds 21; the record gives 20"}}},
        {"an entry for a dog without a number",
         [](Dogs& d) { sqlExec(d.path, "UPDATE rec SET k0 = x'80000000' WHERE id = 21"); },
         {{21, kKeyId, "an entry (0) for a record whose key fields are blank"}}},
        {"a DOG:KEY_NAME entry stored as TEXT",
         [](Dogs& d) { sqlExec(d.path, "UPDATE rec SET k1 = CAST(k1 AS TEXT) WHERE id = 5"); },
         {{5, kKeyName,
           "the entry is a TEXT value, not a key value; the record gives 2, \"DOG 5\" (record "
           "5)"}}},
        {"a DOG:KEY_NAME entry removed",
         [](Dogs& d) { sqlExec(d.path, "UPDATE rec SET k1 = NULL WHERE id = 6"); },
         {{6, kKeyName, "no entry; the record gives 1, \"DOG 6\" (record 6)"}}},
        {"a digit of a telephone changed",
         [](Dogs& d) { flipImageByte(d.path, 7, 381, 0x01); },
         {{7, F::kImage, "its checksum does not match its contents"}}},
        {"a checksum removed",
         [](Dogs& d) { sqlExec(d.path, "UPDATE rec SET ck = NULL WHERE id = 8"); },
         {{8, F::kImage, "no checksum"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dogs d;
        c.damage(d);
        ErrorState err;
        StoreFile f(FileId::DOGS, err, d.dir.path());
        ASSERT_EQ(f.open(0x20, kTestPassword), kOk) << err.lowText;
        std::vector<RecordFinding> found;
        ASSERT_EQ(f.checkRecords([&](const RecordFinding& r) { found.push_back(r); }), kOk);
        ASSERT_EQ(found.size(), c.found.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].record, c.found[i].record);
            EXPECT_EQ(found[i].key, c.found[i].key);
            EXPECT_EQ(found[i].what, c.found[i].what);
        }
    }
}

// ---- record checksums ------------------------------------------------------------------------

TEST(RecordChecksums, ADamagedRecordIsNeverHandedOutByAnyRead) {
    struct Case {
        const char* what;
        std::function<void(Dogs&)> damage;
        int64_t row; // the damaged record
    };
    const std::vector<Case> cases = {
        {"a digit of a telephone", [](Dogs& d) { flipImageByte(d.path, 7, 381, 0x01); }, 7},
        {"one bit of the name", [](Dogs& d) { flipImageByte(d.path, 7, 94, 0x20); }, 7},
        {"the last byte", [](Dogs& d) { flipImageByte(d.path, 7, 672, 0x80); }, 7},
        {"the checksum",
         [](Dogs& d) { sqlExec(d.path, "UPDATE rec SET ck = ck + 1 WHERE id = 7"); }, 7},
        {"a checksum of another type",
         [](Dogs& d) { sqlExec(d.path, "UPDATE rec SET ck = CAST(ck AS BLOB) WHERE id = 7"); }, 7},
        {"image and checksum of another row",
         [](Dogs& d) {
             sqlExec(d.path, "UPDATE rec SET (img, ck) = (SELECT img, ck FROM rec WHERE id = 8) "
                             "WHERE id = 7");
         },
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dogs d;
        Position pos;
        {
            ErrorState err;
            StoreFile f(FileId::DOGS, err, d.dir.path());
            ASSERT_EQ(f.open(kModeShared, kTestPassword), kOk);
            DogRec got;
            ASSERT_EQ(fetchId(f, c.row, got).rc, kOk);
            pos = f.position(kKeyName);
        }
        c.damage(d);
        ErrorState err;
        StoreFile f(FileId::DOGS, err, d.dir.path());
        ASSERT_EQ(f.open(kModeShared, kTestPassword), kOk);
        const std::string damage = "record " + std::to_string(c.row) +
                                   " is damaged: its checksum does not match its contents";
        DogRec buf;
        buf.setName("untouched");
        const DogRec before = buf;
        EXPECT_EQ(f.fetchPosition(pos, buf.bytes()), kFileSystem);
        EXPECT_EQ(err.lowText, damage);
        EXPECT_EQ(err.lowCode, SQLITE_CORRUPT);
        EXPECT_EQ(buf, before);
        buf.setId(c.row);
        EXPECT_EQ(f.fetch(kKeyId, buf.bytes()), kFileSystem);
        EXPECT_EQ(err.lowText, damage);
        EXPECT_EQ(buf.name(), "untouched");
        for (bool forward : {true, false})
            EXPECT_EQ(readKey(f, kKeyId, forward).lowText, damage);
        int handed = 0;
        EXPECT_EQ(f.readAll([&](std::span<const uint8_t>) { return ++handed, true; }), kFileSystem);
        EXPECT_EQ(err.lowText, damage);
        EXPECT_EQ(handed, int(c.row) - 1); // the records before it, and nothing after
        // The sound records are read as before.
        EXPECT_EQ(fetchId(f, c.row + 1, buf).rc, kOk);
    }
}

// Random damage to the bytes of the file, eight bits at a time: whenever every read and the
// check come through without a word, the file's records are still exactly what was written,
// in every key's order.
TEST(RecordChecksums, RandomDamageIsReportedOrChangesNoRecord) {
    Dogs d;
    const std::string pristine = readFile(d.path);
    auto snapshot = [&](StoreFile& f, std::vector<std::string>& images,
                        std::vector<std::vector<int64_t>>& orders) {
        images.clear();
        orders.assign(kDogs.keys.size(), {});
        if (f.readAll([&](std::span<const uint8_t> r) {
                images.emplace_back(reinterpret_cast<const char*>(r.data()), r.size());
                return true;
            }) != kOk)
            return false;
        for (int k = 0; k < int(kDogs.keys.size()); ++k)
            if (readKey(f, k, true, &orders[size_t(k)]).rc != kRecordNotAvailable) return false;
        return true;
    };
    std::vector<std::string> images0;
    std::vector<std::vector<int64_t>> orders0;
    {
        ErrorState err;
        StoreFile f(FileId::DOGS, err, d.dir.path());
        ASSERT_EQ(f.open(0x20, kTestPassword), kOk);
        ASSERT_TRUE(snapshot(f, images0, orders0));
    }
    // Where the records lie in the file: half of the rounds damage the bytes around one of
    // them (its cell, its checksum, its neighbours), the others anywhere.
    std::vector<size_t> at;
    for (const std::string& img : images0)
        at.push_back(pristine.find(img));
    ASSERT_EQ(std::count(at.begin(), at.end(), std::string::npos), 0);
    std::mt19937_64 rng(15);
    constexpr int kRounds = 60;
    int reported = 0, unchanged = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::string bytes = pristine;
        const size_t near = at[rng() % at.size()];
        for (int bit = 0; bit < 8; ++bit) {
            const size_t i =
                round % 2 ? rng() % bytes.size() : near - 32 + rng() % (kDogs.length + 64);
            bytes[i] ^= char(1 << (rng() % 8));
        }
        writeFile(d.path, bytes);
        ErrorState err;
        StoreFile f(FileId::DOGS, err, d.dir.path());
        bool found = false;
        std::vector<std::string> images;
        std::vector<std::vector<int64_t>> orders;
        if (f.open(0x20, kTestPassword) != kOk ||
            f.checkRecords([&](const RecordFinding&) { found = true; }) != kOk || found ||
            !snapshot(f, images, orders)) {
            ++reported;
            continue;
        }
        ++unchanged;
        SCOPED_TRACE(round);
        EXPECT_EQ(images, images0);
        EXPECT_EQ(orders, orders0);
    }
    std::printf("%d of %d damaged files reported, %d read as written\n", reported, kRounds,
                unchanged);
}

// A file written before records carried checksums opens and reads as it is; rebuilding its
// keys gives every record its checksum, and from then on damage shows.
TEST(RecordChecksums, FileWithoutChecksumsIsReadAndGetsThemOnRebuild) {
    Dogs d;
    sqlExec(d.path, "ALTER TABLE rec DROP COLUMN ck; "
                    "UPDATE meta SET value = CAST('tarvel-store 1' AS BLOB) WHERE name = 'format'");
    ErrorState err;
    StoreFile f(FileId::DOGS, err, d.dir.path());
    ASSERT_EQ(f.open(kModeShared, kTestPassword), kOk) << err.lowText;
    EXPECT_FALSE(f.hasChecksums());
    DogRec got;
    EXPECT_EQ(fetchId(f, 12, got).rc, kOk);
    EXPECT_EQ(got.name(), "Dog 12");
    EXPECT_EQ(readKey(f, kKeyName, true).rc, kRecordNotAvailable);
    std::vector<RecordFinding> found;
    EXPECT_EQ(f.checkRecords([&](const RecordFinding& r) { found.push_back(r); }), kOk);
    EXPECT_TRUE(found.empty());
    f.close();
    // Written to, the file would take records without checksums: it must be rebuilt first.
    ASSERT_EQ(f.open(kModeExclusive, kTestPassword), kOk);
    EXPECT_EQ(f.insert(dog(30, 1, "New").bytes()), kFileSystem);
    f.close();

    ASSERT_EQ(f.rebuildKeys(kTestPassword), kOk) << err.lowText;
    ASSERT_EQ(f.open(kModeShared, kTestPassword), kOk);
    EXPECT_TRUE(f.hasChecksums());
    EXPECT_EQ(readKey(f, kKeyName, true).rc, kRecordNotAvailable);
    f.close();
    flipImageByte(d.path, 12, 381, 0x01);
    ASSERT_EQ(f.open(kModeShared, kTestPassword), kOk);
    EXPECT_EQ(fetchId(f, 12, got).lowText,
              "record 12 is damaged: its checksum does not match its contents");
    f.close();
    // A rebuild does not bless a damaged record with a new checksum.
    EXPECT_EQ(f.rebuildKeys(kTestPassword), kFileSystem);
    EXPECT_EQ(err.lowText, "record 12 is damaged: its checksum does not match its contents");
}

// The format row changed to the earlier format's while the records keep their checksums (one
// row of meta): the checksums are still checked, by every read and by the key rebuild, which
// would otherwise give a changed record a new one.
TEST(RecordChecksums, FormatRowOfTheEarlierFormatDoesNotTurnThemOff) {
    Dogs d;
    sqlExec(d.path, "UPDATE meta SET value = CAST('tarvel-store 1' AS BLOB) WHERE name = 'format'");
    flipImageByte(d.path, 12, 381, 0x01);
    ErrorState err;
    StoreFile f(FileId::DOGS, err, d.dir.path());
    ASSERT_EQ(f.open(kModeShared, kTestPassword), kOk) << err.lowText;
    EXPECT_TRUE(f.hasChecksums());
    DogRec got;
    EXPECT_EQ(fetchId(f, 12, got).lowText,
              "record 12 is damaged: its checksum does not match its contents");
    std::vector<RecordFinding> found;
    EXPECT_EQ(f.checkRecords([&](const RecordFinding& r) { found.push_back(r); }), kOk);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].record, 12);
    f.close();
    EXPECT_EQ(f.rebuildKeys(kTestPassword), kFileSystem);
    EXPECT_EQ(err.lowText, "record 12 is damaged: its checksum does not match its contents");
}

} // namespace
