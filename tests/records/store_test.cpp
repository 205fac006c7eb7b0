/*
 * Exercises the record store through real files in temporary directories, from raw field bytes up
 * to whole-file locking. Most tests write a file with writeStore, open it through StoreFile with
 * the test password, then read by key with fetch or walk it with a KeyCursor. Each StoreFile
 * writes its outcome into an ErrorState handed to it, so the tests check both the returned code
 * and the text left there. Some tests edit the underlying SQLite file with sqlExec while the
 * StoreFile is closed, to show what open and rebuildKeys make of a changed file.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The key numbers are looked up by label during static initialisation, so fileDef must already
// work before main runs.
const int kKeyId = keyIndex(fileDef(FileId::DOGS), "DOG:KEY_ID");
const int kKeyName = keyIndex(fileDef(FileId::DOGS), "DOG:KEY_NAME");
const int kKeyDatar = keyIndex(fileDef(FileId::DOGS), "DOG:KEY_DATAR");

// The member order matters: file is constructed with a reference to err, so err must be built
// first and destroyed last.
struct OpenDogs {
    ErrorState err;
    StoreFile file;
    explicit OpenDogs(const std::string& dir) : file(FileId::DOGS, err, dir) {
        // EXPECT rather than ASSERT, because ASSERT returns from the function and a constructor
        // cannot use it. A failed open therefore shows up here first and again in the reads that
        // follow.
        EXPECT_EQ(file.open(kModeShared, kTestPassword), kOk) << err.text << " " << err.lowText;
    }
};

// Walks one key from a fresh cursor, which needs no setStart, and collects names until a read
// returns something other than kOk. The error code is checked afterwards because the loop alone
// cannot tell the end of the records from a read that failed.
std::vector<std::string> readAll(StoreFile& f, int key, bool forward) {
    KeyCursor c(f, key);
    std::vector<std::string> names;
    DogRec d;
    while ((forward ? c.next(d.bytes()) : c.previous(d.bytes())) == kOk)
        names.push_back(d.name());
    EXPECT_EQ(f.error().code, kRecordNotAvailable);
    return names;
}

TEST(StoreKeys, TextComparesFoldedAndDuplicatesKeepStoreOrder) {
    TempDir dir;
    // Names differing only in case are equal in the key and keep the order they were stored in.
    writeStore<DogRec>(dir.path(), {dog(1, 1, "рекс"), dog(2, 1, "Альма"), dog(3, 1, "РЕКС"),
                                    dog(4, 1, "alpha"), dog(5, 1, "Ёлка"), dog(6, 1, "Ежик"),
                                    dog(7, 1, "BETA"), dog(8, 1, "Рекс"), dog(9, 2, "Аист")});
    OpenDogs s(dir.path());
    // The key compares breed before name, so "Аист" of breed 2 comes last. Ё must sort among the
    // letters: its Windows-1251 byte A8 lies below А at C0, so a plain byte comparison would put
    // "Ёлка" before "Альма".
    const std::vector<std::string> expected = {"alpha", "BETA", "Альма", "Ежик", "Ёлка",
                                               "рекс",  "РЕКС", "Рекс",  "Аист"};
    EXPECT_EQ(readAll(s.file, kKeyName, true), expected);
    std::vector<std::string> backward(expected.rbegin(), expected.rend());
    // Backward is the exact mirror, so the three equal names come out as Рекс, РЕКС, рекс, the
    // last stored first.
    EXPECT_EQ(readAll(s.file, kKeyName, false), backward);
}

TEST(StoreKeys, OptionalKeysLeaveOutBlankRecords) {
    TempDir dir;
    writeStore<DogRec>(dir.path(), {dog(0, 1, "NOID"), dog(5, 1, "FIVE")});
    OcenkaRec o0, o1;
    o0.setNoce(0);
    o0.setOcenka("нет");
    o1.setNoce(1);
    o1.setOcenka("отлично");
    writeStore<OcenkaRec>(dir.path(), {o0, o1});
    OkrasRec k0, k1, k2;
    k0.setOkras("ноль");
    k1.setPoroda(1);
    k1.setNokr(3);
    k1.setOkras("рыжий");
    k2.setPoroda(2);
    k2.setNokr(4);
    k2.setOkras("черный");
    writeStore<OkrasRec>(dir.path(), {k0, k1, k2});

    OpenDogs s(dir.path());
    DogRec d;
    // fetch takes the key value from the same buffer it later fills with the record, so the id is
    // set before the call.
    d.setId(0);
    EXPECT_EQ(s.file.fetch(kKeyId, d.bytes()), kRecordNotFound);
    EXPECT_EQ(readAll(s.file, kKeyId, true), std::vector<std::string>{"FIVE"});
    EXPECT_EQ(readAll(s.file, kKeyName, true).size(), 2u); // the other keys keep both

    ErrorState e;
    StoreFile oce(FileId::OCENKA, e, dir.path());
    ASSERT_EQ(oce.open(kModeShared), kOk);
    OcenkaRec q;
    q.setNoce(0);
    EXPECT_EQ(oce.fetch(0, q.bytes()), kRecordNotFound);
    q.setNoce(1);
    ASSERT_EQ(oce.fetch(0, q.bytes()), kOk);
    EXPECT_EQ(q.ocenka(), "отлично");

    // A colour is found by breed and number together.
    StoreFile okr(FileId::OKRAS, e, dir.path());
    ASSERT_EQ(okr.open(kModeShared), kOk);
    OkrasRec c;
    EXPECT_EQ(okr.fetch(0, c.bytes()), kRecordNotFound); // 0/0 left out of the key
    c.setPoroda(2);
    c.setNokr(3);
    EXPECT_EQ(okr.fetch(0, c.bytes()), kRecordNotFound); // number 3 exists only in breed 1
    // Only the breed is set again: the failed fetch must have left number 3 in the buffer for 1/3
    // to be found.
    c.setPoroda(1);
    ASSERT_EQ(okr.fetch(0, c.bytes()), kOk);
    EXPECT_EQ(c.okras(), "рыжий");
}

TEST(StoreCursor, StartAtAndPositionSemantics) {
    TempDir dir;
    std::vector<DogRec> dogs;
    // Ids run from 1 to 6 in name order within one breed, so the expected id is the place in the
    // key. The two Cs, ids 3 and 4, are the duplicate pair.
    const char* names[] = {"A", "B", "C", "C", "D", "F"};
    for (int i = 0; i < 6; ++i)
        dogs.push_back(dog(i + 1, 7, names[i]));
    writeStore<DogRec>(dir.path(), dogs);
    OpenDogs s(dir.path());
    KeyCursor c(s.file, kKeyName);
    DogRec d;

    c.setStart();
    ASSERT_EQ(c.previous(d.bytes()), kOk);
    EXPECT_EQ(d.name(), "F"); // before the first record, previous gives the last

    DogRec probe;
    probe.setPoroda(7);
    probe.setName("C");
    c.setAt(probe.bytes());
    ASSERT_EQ(c.next(d.bytes()), kOk);
    EXPECT_EQ(d.id(), 3); // first C
    c.setAt(probe.bytes());
    ASSERT_EQ(c.previous(d.bytes()), kOk);
    EXPECT_EQ(d.name(), "B"); // last one less than C
    // No record is named E. The cursor lands in the gap between D and F, and next gives the first
    // record above it.
    probe.setName("E");
    c.setAt(probe.bytes());
    ASSERT_EQ(c.next(d.bytes()), kOk);
    EXPECT_EQ(d.name(), "F");
    probe.setName("Z");
    c.setAt(probe.bytes());
    EXPECT_EQ(c.next(d.bytes()), kRecordNotAvailable);
    EXPECT_EQ(c.next(d.bytes()), kRecordNotAvailable); // stays at the end
    ASSERT_EQ(c.previous(d.bytes()), kOk);
    EXPECT_EQ(d.name(), "F");

    // Positions round-trip in both directions, duplicates included.
    c.setStart();
    std::vector<Position> pos;
    // A position is taken after each read and names the record just read.
    while (c.next(d.bytes()) == kOk)
        pos.push_back(c.position());
    ASSERT_EQ(pos.size(), 6u);
    for (size_t i = 0; i < pos.size(); ++i) {
        EXPECT_LE(pos[i].bytes.size(), kPositionSize);
        // setPosition stands on the record itself, so next and previous both return it first. For
        // i = 2, next gives id 3 and then 4; after setting it again, previous gives 3 and a
        // following next gives 4. As ids 3 and 4 share the name C, a position has to tell equal
        // keys apart.
        c.setPosition(pos[i]);
        ASSERT_EQ(c.next(d.bytes()), kOk);
        EXPECT_EQ(d.id(), int64_t(i + 1));
        ASSERT_EQ(c.next(d.bytes()), i + 1 < pos.size() ? kOk : kRecordNotAvailable);
        c.setPosition(pos[i]);
        ASSERT_EQ(c.previous(d.bytes()), kOk);
        EXPECT_EQ(d.id(), int64_t(i + 1));
        // A position does not depend on the direction in which the record was reached.
        EXPECT_EQ(c.position(), pos[i]);
        // Changing direction after a read moves past the record just read.
        ASSERT_EQ(c.next(d.bytes()), i + 1 < pos.size() ? kOk : kRecordNotAvailable);
        if (i + 1 < pos.size()) {
            EXPECT_EQ(d.id(), int64_t(i + 2));
        }
        // Just past a position, either way the record itself is left out.
        c.setPast(pos[i]);
        ASSERT_EQ(c.next(d.bytes()), i + 1 < pos.size() ? kOk : kRecordNotAvailable);
        if (i + 1 < pos.size()) {
            EXPECT_EQ(d.id(), int64_t(i + 2));
        }
        c.setPast(pos[i]);
        ASSERT_EQ(c.previous(d.bytes()), i > 0 ? kOk : kRecordNotAvailable);
        if (i > 0) {
            EXPECT_EQ(d.id(), int64_t(i));
        }
    }
    // A position fetches its record directly, and the file knows its position in other keys.
    ASSERT_EQ(s.file.fetchPosition(pos[3], d.bytes()), kOk);
    EXPECT_EQ(d.id(), 4);
    // The fetch by a name-key position made id 4 the file's current record, and its place in the
    // id key is derived from that.
    const Position inId = s.file.position(kKeyId);
    KeyCursor byId(s.file, kKeyId);
    byId.setPosition(inId);
    ASSERT_EQ(byId.next(d.bytes()), kOk);
    EXPECT_EQ(d.id(), 4);
    ASSERT_EQ(byId.next(d.bytes()), kOk);
    EXPECT_EQ(d.id(), 5);
}

TEST(StoreCursor, RangeAndEqualHintReturnTheSameRecordsInKeyOrder) {
    TempDir dir;
    std::vector<DogRec> dogs;
    for (int i = 1; i <= 60; ++i) {
        // Breed, father and date repeat every 3, 5 and 7 ids. Breed 1 with father 2 leaves ids 7,
        // 22, 37 and 52, whose dates 1000, 999, 998 and 997 fall as the ids rise, so key order
        // differs from the order of storing.
        DogRec d = dog(i, i % 3, std::string("N").append(std::to_string(i)));
        d.setFather(i % 5);
        d.setDataRod(1000 - i % 7);
        dogs.push_back(d);
    }
    writeStore<DogRec>(dir.path(), dogs);
    OpenDogs s(dir.path());
    DogRec probe;
    probe.setPoroda(1);
    const int fatherField = fieldIndex(fileDef(FileId::DOGS), "DOG:FATHER_");
    auto collect = [&](bool hint, bool forward) {
        KeyCursor c(s.file, kKeyDatar);
        // The 1 limits the range by the first key component alone, the breed taken from probe.
        c.setRange(probe.bytes(), 1);
        if (hint) c.setEqualHint(fatherField, 2);
        c.setStart();
        std::vector<int64_t> ids;
        DogRec d;
        // The father is tested here with or without the hint, so the two runs must agree however
        // much the hint narrows the walk.
        while ((forward ? c.next(d.bytes()) : c.previous(d.bytes())) == kOk)
            if (d.father() == 2) ids.push_back(d.id());
        return ids;
    };
    const auto plain = collect(false, true);
    // Without this check, empty lists would satisfy the comparisons below.
    EXPECT_FALSE(plain.empty());
    for (int64_t id : plain)
        EXPECT_EQ(id % 3, 1);
    EXPECT_EQ(collect(true, true), plain);
    auto back = collect(true, false);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, plain);
}

TEST(StoreErrors, OpenPaths) {
    TempDir dir;
    ErrorState err;
    StoreFile missing(FileId::PORODA, err, dir.path());
    EXPECT_EQ(missing.open(kModeShared), kFileNotFound);
    EXPECT_EQ(err.text, "File Not Found");

    ASSERT_EQ(missing.create(), kOk);
    // create leaves the file closed, otherwise this open would report kAlreadyOpen.
    ASSERT_EQ(missing.open(kModeShared), kOk);
    EXPECT_EQ(missing.open(kModeShared), kAlreadyOpen);
    missing.close();

    // Not a store at all: the engine's own message and code.
    std::ofstream(dir.file("KLASS.TPS"))
        << "this is not a database, just some text padding it out" << std::string(2000, 'x');
    // The stream that wrote the junk was a temporary, so its text is already flushed and closed
    // here.
    StoreFile junk(FileId::KLASS, err, dir.path());
    EXPECT_EQ(junk.open(kModeShared), kFileSystem);
    EXPECT_EQ(err.lowCode, SQLITE_NOTADB);
    EXPECT_FALSE(err.lowText.empty());

    // Wrong owner password.
    writeStore<DogRec>(dir.path(), {dog(1, 1, "A")});
    StoreFile dogs(FileId::DOGS, err, dir.path());
    EXPECT_EQ(dogs.open(kModeShared, "XXXX"), kBadPassword);
    // The refused password left the object closed, so the same object can be opened again.
    EXPECT_EQ(dogs.open(kModeShared, kTestPassword), kOk);
}

TEST(StoreErrors, DeclarationChangesAndRebuild) {
    TempDir dir;
    writeStore<DogRec>(dir.path(), {dog(2, 1, "B"), dog(1, 1, "A"), dog(3, 1, "a")});
    const std::string path = dir.file("DOGS.TPS");
    ErrorState err;
    StoreFile f(FileId::DOGS, err, dir.path());

    sqlExec(path, "DROP INDEX rec_k1");
    EXPECT_EQ(f.open(kModeShared, kTestPassword), kKeyRebuild);
    EXPECT_EQ(err.text, "Key File Must Be Rebuilt");
    // rebuildKeys works on the closed file, takes the password itself and leaves the file closed
    // for the open that follows.
    ASSERT_EQ(f.rebuildKeys(kTestPassword), kOk) << err.text << err.lowText;
    ASSERT_EQ(f.open(kModeShared, kTestPassword), kOk);
    // The rebuilt index keeps store order among equal names: "A" was stored before "a".
    EXPECT_EQ(readAll(f, kKeyName, true), (std::vector<std::string>{"A", "a", "B"}));
    f.close();

    sqlExec(path, "UPDATE meta SET value = 'other' WHERE name = 'keys'");
    EXPECT_EQ(f.open(kModeShared, kTestPassword), kKeyRebuild);
    ASSERT_EQ(f.rebuildKeys(kTestPassword), kOk);
    EXPECT_EQ(f.open(kModeShared, kTestPassword), kOk);
    f.close();

    // A changed record declaration is not a matter of indexes, so rebuildKeys refuses it as open
    // does.
    sqlExec(path, "UPDATE meta SET value = 'DOGS|999' WHERE name = 'record'");
    EXPECT_EQ(f.open(kModeShared, kTestPassword), kBadDeclaration);
    EXPECT_EQ(err.text, "Invalid Record Declaration");
    EXPECT_EQ(f.rebuildKeys(kTestPassword), kBadDeclaration);
}

TEST(StoreErrors, DuplicateOnUniqueKeyAndBulkRollback) {
    TempDir dir;
    ErrorState err;
    StoreFile f(FileId::DOGS, err, dir.path());
    ASSERT_EQ(f.create(kTestPassword), kOk);
    ASSERT_EQ(f.open(kModeExclusive, kTestPassword), kOk);
    ASSERT_EQ(f.insert(dog(1, 1, "A").bytes()), kOk);
    EXPECT_EQ(f.insert(dog(1, 1, "B").bytes()), kDuplicateKey);
    ASSERT_EQ(f.insert(dog(0, 1, "C").bytes()), kOk); // 0 is left out of the optional key
    ASSERT_EQ(f.insert(dog(0, 1, "D").bytes()), kOk);

    ASSERT_EQ(f.beginBulk(), kOk);
    // Inside a bulk load the first 7 is accepted like the second. The failed commit then undoes
    // both, which leaves the three records A, C and D from before beginBulk.
    ASSERT_EQ(f.insert(dog(7, 1, "E").bytes()), kOk);
    ASSERT_EQ(f.insert(dog(7, 1, "F").bytes()), kOk); // caught when the keys are built
    EXPECT_EQ(f.commitBulk(), kDuplicateKey);
    EXPECT_EQ(f.recordCount(), 3);
    f.close();
    ASSERT_EQ(f.open(kModeShared, kTestPassword), kOk); // indexes are all back
    EXPECT_EQ(readAll(f, kKeyName, true), (std::vector<std::string>{"A", "C", "D"}));
}

TEST(StoreErrors, WriterLocksOutReadersAndReadersLockOutWriters) {
    TempDir dir;
    writeStore<DogRec>(dir.path(), {dog(1, 1, "A")});
    ErrorState e1, e2;
    StoreFile writer(FileId::DOGS, e1, dir.path());
    StoreFile reader(FileId::DOGS, e2, dir.path());
    ASSERT_EQ(writer.open(kModeExclusive, kTestPassword), kOk);
    EXPECT_EQ(reader.open(kModeShared, kTestPassword), kLocked);
    EXPECT_EQ(e2.text, "File Is Already Locked");
    writer.close();
    ASSERT_EQ(reader.open(kModeShared, kTestPassword), kOk);
    StoreFile second(FileId::DOGS, e1, dir.path());
    EXPECT_EQ(second.open(kModeShared, kTestPassword), kOk); // readers share
    StoreFile writer2(FileId::DOGS, e1, dir.path());
    EXPECT_EQ(writer2.open(kModeExclusive, kTestPassword), kLocked);
    // Rebuilding needs the file to itself as well, so the two open readers also block it.
    EXPECT_EQ(writer2.rebuildKeys(kTestPassword), kLocked);
}

TEST(StoreErrors, UnreadableFileIsAccessDenied) {
    TempDir dir;
    writeStore<DogRec>(dir.path(), {dog(1, 1, "A")});
    ::chmod(dir.file("DOGS.TPS").c_str(), 0600);
    ::chmod(dir.path().c_str(), 0755);
    // Root reads every file, so the open runs in a child that has given up root.
    const pid_t pid = fork();
    // The child reports through its exit status, since a failed expectation there would not reach
    // the parent's test result.
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group is given up before the user, because a process that is no longer root may not
        // change its group. Exit code 100 marks a failure to switch, apart from 1 for a wrong
        // result.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        ErrorState err;
        StoreFile f(FileId::DOGS, err, dir.path());
        const int rc = f.open(kModeShared, kTestPassword);
        // _exit skips the exit handlers and buffered output the child inherited from the test
        // program.
        _exit(rc == kAccessDenied && err.text == "Access Denied" ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status to compare.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
