// Helpers every benchmark program uses: stopping with a message, the registry cache (its
// stamp, the ready check, the bulk load, building into a fresh folder), random names and ids,
// and the hand-written SQLite reads the floors are made of.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include "records/fileset.h"
#include "records/records.h"
#include "records/store.h"
#include "support/fixture.h"

namespace tarvel::bench {

// The program's name, the prefix of its messages; each benchmark program defines it.
extern const char* const kProgram;

[[noreturn]] inline void die(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", kProgram, what.c_str());
    std::exit(1);
}

// A session's warnings: any warning or program stop ends the run, naming it.
class DieOnWarning : public WarningSink {
public:
    int showWarning(const ErrorState& err, int kind, std::string_view, std::string_view) override {
        die("warning " + std::to_string(kind) + ": " + err.text);
    }
    [[noreturn]] void stop(std::string_view text) override { die("stop: " + std::string(text)); }
    void showMessage(std::string_view caption, std::string_view text) override {
        die(std::string(caption) + ": " + std::string(text));
    }
};

// ---- the registry cache ------------------------------------------------------------------

// The folder that holds every benchmark's registries: TARVEL_BENCH_DIR, or /tmp/tarvel-bench.
// Two checkouts whose store formats differ keep their registries apart by setting it.
inline std::string benchRoot() {
    const char* dir = std::getenv("TARVEL_BENCH_DIR");
    return dir && *dir ? std::string(dir) : std::string("/tmp/tarvel-bench");
}

// The first 256 bytes of a file (a stamp is shorter); empty when it does not open.
inline std::string readFile(const std::string& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[256];
        s.assign(buf, std::fread(buf, 1, sizeof buf, f));
        std::fclose(f);
    }
    return s;
}

// Writes `text` as the whole file; false when it cannot be opened for writing.
inline bool writeFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return true;
}

// The generator's stamp a registry folder carries in its file STAMP.
inline std::string readStamp(const std::string& dir) {
    return readFile(dir + "/STAMP");
}

// The records of file `id` in `dir`, or -1 when it does not open.
inline int64_t recordsIn(const std::string& dir, FileId id,
                         std::string_view password = test::kTestPassword) {
    ErrorState err;
    StoreFile f(id, err, dir);
    if (f.open(kModeShared, password) != kOk) return -1;
    return f.recordCount();
}

// Whether the registry in `dir` carries `stamp` and its file `id` opens holding `count`
// records: then it is reused as it is.
inline bool ready(const std::string& dir, const std::string& stamp, FileId id, int64_t count,
                  std::string_view password = test::kTestPassword) {
    return readStamp(dir) == stamp && recordsIn(dir, id, password) == count;
}

// Creates the file of `Rec` in `dir` and writes `count` records with the store's bulk load,
// each cleared and then filled by `fill(i, rec)`, i counting from 0.
template <class Rec, class Fill>
void bulkWrite(const std::string& dir, int64_t count, Fill fill,
               std::string_view password = test::kTestPassword) {
    ErrorState err;
    StoreFile f(Rec::kFile, err, dir);
    if (f.create(password) != kOk || f.open(kModeExclusive, password) != kOk ||
        f.beginBulk() != kOk)
        die("create " + std::string(f.def().label) + ": " + err.text + " " + err.lowText);
    Rec r;
    for (int64_t i = 0; i < count; ++i) {
        r.clear();
        fill(i, r);
        if (f.insert(r.bytes()) != kOk) die("insert: " + err.text + " " + err.lowText);
    }
    if (f.commitBulk() != kOk) die("commit: " + err.text + " " + err.lowText);
}

// Builds a registry with `build(work)` in a fresh folder beside `dir`, stamps it, and only
// then puts it in the place of `dir`: a build cut short never leaves a stamped half registry.
template <class Build>
void buildInto(const std::string& dir, const std::string& stamp, Build build) {
    const std::string work = dir + ".build" + std::to_string(::getpid());
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    build(work);
    writeFile(work + "/STAMP", stamp);
    std::filesystem::remove_all(dir);
    std::filesystem::rename(work, dir);
}

// ---- random registry contents ------------------------------------------------------------

// Windows-1251 letters: А-Я 0xC0-0xDF, а-я 0xE0-0xFF.
inline const char* const kCyrVowels = "\xE0\xE5\xE8\xEE\xF3\xFB\xFD\xFE\xFF"; // аеиоуыэюя
inline const char* const kCyrConsonants =
    "\xE1\xE2\xE3\xE4\xE6\xE7\xEA\xEB\xEC\xED\xEF\xF0\xF1\xF2\xF4\xF5"
    "\xF6\xF7\xF8"; // бвгджзклмнпрстфхцчш
inline const char* const kLatVowels = "aeiouy";
inline const char* const kLatConsonants = "bcdfghjklmnprstvz";

// A word of 4 to 12 letters, Cyrillic or (one in five) Latin, alternating consonants and
// vowels, first letter a capital.
inline std::string word(std::mt19937_64& rng) {
    const bool latin = rng() % 5 == 0;
    const char* vowels = latin ? kLatVowels : kCyrVowels;
    const char* consonants = latin ? kLatConsonants : kCyrConsonants;
    const size_t nv = std::strlen(vowels), nc = std::strlen(consonants);
    const int len = 4 + int(rng() % 9);
    bool vowel = rng() % 3 == 0;
    std::string w;
    for (int i = 0; i < len; ++i, vowel = !vowel)
        w += vowel ? vowels[rng() % nv] : consonants[rng() % nc];
    const uint8_t c = uint8_t(w[0]);
    w[0] = char(latin ? std::toupper(c) : c - 0x20);
    return w;
}

// A dog's name: one word, or (one in four) two.
inline std::string dogName(std::mt19937_64& rng) {
    std::string name = word(rng);
    if (rng() % 4 == 0) {
        name += ' ';
        name += word(rng);
    }
    return name;
}

inline const char* const kTowns[] = {"Москва", "Киров",  "Вологда", "Пермь",
                                     "Тверь",  "Рязань", "Омск"};

// DOG:ID values for `count` records in random order: 1..min(count, maxId) once each, 0 for
// the rest (DOG:ID holds five digits, so a registry of more dogs has dogs without a number).
inline std::vector<int32_t> shuffledIds(int64_t count, int maxId, std::mt19937_64& rng) {
    std::vector<int32_t> ids(size_t(count), 0);
    for (int i = 0; i < std::min<int64_t>(count, maxId); ++i)
        ids[size_t(i)] = i + 1;
    std::shuffle(ids.begin(), ids.end(), rng);
    return ids;
}

// ---- the floors' SQLite reads --------------------------------------------------------------

// A number as the store encodes a key component: 4 bytes big-endian, sign bit flipped. A
// unique key's column holds just the key value.
inline std::string numberKey(int64_t v) {
    const uint32_t u = uint32_t(int32_t(v)) ^ 0x80000000u;
    return {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
}

// A read-only connection to the store file at `path` (plus `extraFlags`), set up as the store
// sets up a reader's: no memory map (the store reads through the page cache so that a file cut
// short under a reading cannot fault), the shared lock kept from the first read on, a page
// cache of 16 MiB.
inline sqlite3* openFloor(const std::string& path, int extraFlags = 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | extraFlags,
                        nullptr) != SQLITE_OK)
        die("sqlite3_open_v2 " + path);
    sqlite3_exec(db,
                 "PRAGMA mmap_size = 0; PRAGMA locking_mode = EXCLUSIVE; "
                 "PRAGMA cache_size = -16384",
                 nullptr, nullptr, nullptr);
    return db;
}

// A statement prepared to be run many times.
inline sqlite3_stmt* prepareFloor(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
            SQLITE_OK ||
        !s)
        die(std::string("prepare: ") + sqlite3_errmsg(db));
    return s;
}

// Binds `blob` as parameter `i`; by default SQLite reads it in place, so it must outlive the
// statement's run.
inline void bindBlob(sqlite3_stmt* s, int i, const std::string& blob,
                     sqlite3_destructor_type how = SQLITE_STATIC) {
    sqlite3_bind_blob(s, i, blob.data(), int(blob.size()), how);
}

} // namespace tarvel::bench
