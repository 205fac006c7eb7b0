// Speed of the keyed store against hand-written SQLite statements on the same file.
//
// The registry: 1,000,000 DOGS records over 50 breeds, names of 4 to 12 Cyrillic or Latin
// letters (a quarter of them two words), owners' surnames from a list of common ones. DOG:ID
// is DECIMAL(5) and holds at most 99,999, so ids 1..99,999 go to 99,999 records chosen at
// random among the million (shuffled: a record's row number tells nothing about its id); the
// other records have DOG:ID 0, which the optional key DOG:KEY_ID leaves out. It is built once
// with the store's bulk load under /tmp/tarvel-bench/store/ and reused while it opens, holds
// the expected number of records and carries this generator's stamp.
//
// Each store figure BM_X is measured beside BM_X_Floor, the same read done directly with one
// prepared SQLite statement over the same table and index, opened with the same mmap size.
// Both sides copy every record image into a 673-byte buffer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include "records/kdf.h"
#include "records/records.h"
#include "records/store.h"
#include "support/fixture.h"

using namespace tarvel;

namespace {

constexpr int kRecords = 1'000'000;
constexpr int kMaxId = 99'999;  // the largest DOG:ID the field holds
constexpr int kBreeds = 50;
constexpr int kPage = 30;
constexpr int kSamples = 1 << 14;  // random ids / positions, cycled through by the loops
const std::string kDir = "/tmp/tarvel-bench/store";
const std::string kStamp = "store_bench registry 2";  // change when the generator changes

const int kKeyId = keyIndex(fileDef(FileId::DOGS), "DOG:KEY_ID");
const int kKeyName = keyIndex(fileDef(FileId::DOGS), "DOG:KEY_NAME");

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "store_bench: %s\n", what.c_str());
    std::exit(1);
}

// ---- the registry ------------------------------------------------------------------------

// Windows-1251 letters: А-Я 0xC0-0xDF, а-я 0xE0-0xFF.
const char* kCyrVowels = "\xE0\xE5\xE8\xEE\xF3\xFB\xFD\xFE\xFF";        // аеиоуыэюя
const char* kCyrConsonants = "\xE1\xE2\xE3\xE4\xE6\xE7\xEA\xEB\xEC\xED\xEF\xF0\xF1\xF2\xF4\xF5"
                             "\xF6\xF7\xF8";                             // бвгджзклмнпрстфхцчш
const char* kLatVowels = "aeiouy";
const char* kLatConsonants = "bcdfghjklmnprstvz";

// A word of 4 to 12 letters, alternating consonants and vowels, first letter a capital.
std::string word(std::mt19937_64& rng) {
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

const char* kSurnames[] = {
    "Иванов",   "Смирнов",  "Кузнецов", "Попов",     "Васильев", "Петров",   "Соколов",
    "Михайлов", "Новиков",  "Фёдоров",  "Морозов",   "Волков",   "Алексеев", "Лебедев",
    "Семёнов",  "Егоров",   "Павлов",   "Козлов",    "Степанов", "Николаев", "Орлов",
    "Андреев",  "Макаров",  "Никитин",  "Захаров",   "Зайцев",   "Соловьёв", "Борисов",
    "Яковлев",  "Григорьев", "Романов", "Воробьёв",  "Сергеев",  "Кузьмин",  "Фролов",
    "Александров", "Дмитриев", "Королёв", "Гусев",   "Киселёв",  "Ильин",    "Максимов",
    "Поляков",  "Сорокин",  "Виноградов", "Ковалёв", "Белов",    "Медведев", "Антонов",
    "Тарасов",  "Жуков",    "Баранов",  "Филиппов",  "Комаров",  "Давыдов",  "Беляев",
    "Герасимов", "Богданов", "Осипов",  "Сидоров",   "Матвеев",  "Титов",    "Марков",
};
const char* kFirstNames[] = {"Александр", "Сергей", "Владимир", "Николай", "Андрей", "Ольга",
                             "Елена", "Татьяна", "Михаил", "Юрий", "Ирина", "Пётр"};
const char* kPatronymics[] = {"Иванович", "Петрович", "Сергеевич", "Николаевна", "Юрьевич",
                              "Андреевна", "Михайлович", "Викторовна"};
const char* kTowns[] = {"Москва", "Киров", "Вологда", "Пермь", "Тверь", "Рязань", "Омск"};

std::string readFile(const std::string& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[256];
        s.assign(buf, std::fread(buf, 1, sizeof buf, f));
        std::fclose(f);
    }
    return s;
}

int64_t recordsIn(const std::string& dir) {
    if (readFile(dir + "/STAMP") != kStamp) return -1;
    ErrorState err;
    StoreFile f(FileId::DOGS, err, dir);
    if (f.open(kModeShared, test::kTestPassword) != kOk) return -1;
    return f.recordCount();
}

void buildRegistry() {
    std::printf("store_bench: building %d records in %s (once)...\n", kRecords, kDir.c_str());
    std::fflush(stdout);
    const std::string work = kDir + ".build" + std::to_string(::getpid());
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    {
        ErrorState err;
        StoreFile f(FileId::DOGS, err, work);
        if (f.create(test::kTestPassword) != kOk || f.open(kModeExclusive, test::kTestPassword) != kOk ||
            f.beginBulk() != kOk)
            die("create: " + err.text + " " + err.lowText);

        std::vector<std::string> fam, im, ot, town;
        for (const char* s : kSurnames) {
            fam.push_back(test::cp(s));
            fam.push_back(test::cp(std::string(s) + "а"));
        }
        for (const char* s : kFirstNames) im.push_back(test::cp(s));
        for (const char* s : kPatronymics) ot.push_back(test::cp(s));
        for (const char* s : kTowns) town.push_back(test::cp(s));
        const std::string male = test::cp("КОБЕЛЬ"), female = test::cp("СУКА");
        const int32_t day0 = *codec::dateToDay(1985, 1, 1), day1 = *codec::dateToDay(2023, 12, 31);

        std::mt19937_64 rng(20240601);
        std::vector<int32_t> ids(kRecords, 0);
        for (int i = 0; i < kMaxId; ++i) ids[size_t(i)] = i + 1;
        std::shuffle(ids.begin(), ids.end(), rng);
        auto pick = [&](const std::vector<std::string>& v) -> const std::string& {
            return v[rng() % v.size()];
        };
        DogRec d;
        for (int32_t id : ids) {
            d.clear();
            if (!d.setId(id) || !d.setPoroda(1 + int64_t(rng() % kBreeds))) die("bad value");
            d.setPolBytes(rng() % 2 ? male : female);
            std::string name = word(rng);
            if (rng() % 4 == 0) {  // some names are two words
                name += ' ';
                name += word(rng);
            }
            d.setNameBytes(name);
            d.setDataRod(day0 + int32_t(rng() % uint64_t(day1 - day0)));
            d.setOkras(1 + int64_t(rng() % 20));
            d.setOcenka(1 + int64_t(rng() % 5));
            d.setKlass(1 + int64_t(rng() % 4));
            d.setFamBytes(pick(fam));
            d.setImBytes(pick(im));
            d.setOtBytes(pick(ot));
            d.setTownBytes(pick(town));
            d.setFather(1 + int64_t(rng() % kMaxId));
            d.setMother(1 + int64_t(rng() % kMaxId));
            d.setReg(1);
            d.setSvidet(std::to_string(100000 + rng() % 900000));
            if (f.insert(d.bytes()) != kOk) die("insert: " + err.text + " " + err.lowText);
        }
        if (f.commitBulk() != kOk) die("commit: " + err.text + " " + err.lowText);
    }
    if (FILE* s = std::fopen((work + "/STAMP").c_str(), "wb")) {
        std::fwrite(kStamp.data(), 1, kStamp.size(), s);
        std::fclose(s);
    }
    std::filesystem::remove_all(kDir);
    std::filesystem::rename(work, kDir);
}

// ---- the two readers over one file ------------------------------------------------------

struct Env {
    ErrorState err;
    StoreFile store{FileId::DOGS, err, kDir};
    sqlite3* db = nullptr;
    sqlite3_stmt* floorFetch = nullptr;
    sqlite3_stmt* floorFwd = nullptr;
    sqlite3_stmt* floorBwd = nullptr;
    std::vector<int32_t> ids;          // random existing ids (1..99,999)
    std::vector<Position> positions;   // positions in DOG:KEY_NAME of random records
    std::vector<std::string> nameKeys; // the same records' k1 values, read by the floor

    Env() {
        if (recordsIn(kDir) != kRecords) buildRegistry();
        if (store.open(kModeShared, test::kTestPassword) != kOk)
            die("open: " + err.text + " " + err.lowText);
        if (sqlite3_open_v2((kDir + "/DOGS.TPS").c_str(), &db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            die("sqlite3_open_v2");
        sqlite3_exec(db, "PRAGMA mmap_size = 268435456", nullptr, nullptr, nullptr);
        // k0 is DOG:KEY_ID (unique, optional: a partial index WHERE k0 IS NOT NULL), k1 is
        // DOG:KEY_NAME (breed and folded name, suffixed with the row number).
        prepare("SELECT id, img FROM rec WHERE k0 = ?1", &floorFetch);
        prepare("SELECT id, img, k1 FROM rec WHERE k1 >= ?1 ORDER BY k1 LIMIT 30", &floorFwd);
        prepare("SELECT id, img, k1 FROM rec WHERE k1 <= ?1 ORDER BY k1 DESC LIMIT 30", &floorBwd);

        std::mt19937_64 rng(7);
        DogRec d;
        for (int i = 0; i < kSamples; ++i) ids.push_back(1 + int32_t(rng() % kMaxId));
        sqlite3_stmt* k1 = nullptr;
        prepare("SELECT k1 FROM rec WHERE k0 = ?1", &k1);
        for (int i = 0; i < kSamples; ++i) {
            const int32_t id = 1 + int32_t(rng() % kMaxId);
            d.setId(id);
            if (store.fetch(kKeyId, d.bytes()) != kOk) die("fetch: " + err.text);
            positions.push_back(store.position(kKeyName));
            const std::string key = idKey(id);
            sqlite3_bind_blob(k1, 1, key.data(), int(key.size()), SQLITE_STATIC);
            if (sqlite3_step(k1) != SQLITE_ROW) die("k1 of a sample");
            nameKeys.emplace_back(static_cast<const char*>(sqlite3_column_blob(k1, 0)),
                                  size_t(sqlite3_column_bytes(k1, 0)));
            sqlite3_reset(k1);
        }
        sqlite3_finalize(k1);
        checkSameRecords();
    }

    void prepare(const char* sql, sqlite3_stmt** s) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, s, nullptr) != SQLITE_OK)
            die(std::string("prepare: ") + sqlite3_errmsg(db));
    }

    // Both readers must return the same records, or the comparison means nothing.
    void checkSameRecords() {
        DogRec d;
        std::array<uint8_t, 673> img{};
        for (int i = 0; i < 64; ++i) {
            d.setId(ids[size_t(i)]);
            store.fetch(kKeyId, d.bytes());
            const int64_t row = floorFetchOne(ids[size_t(i)], img.data());
            if (row < 0 || std::memcmp(img.data(), d.data(), img.size()) != 0)
                die("fetch: store and floor differ");
            for (bool forward : {true, false}) {
                // Most records share DOG:ID 0, so compare whole images, in order.
                std::vector<std::string> a, b;
                KeyCursor c(store, kKeyName);
                c.setPosition(positions[size_t(i)]);
                for (int n = 0; n < kPage; ++n) {
                    if ((forward ? c.next(d.bytes()) : c.previous(d.bytes())) != kOk) break;
                    a.emplace_back(reinterpret_cast<const char*>(d.data()), d.kSize);
                }
                sqlite3_stmt* s = forward ? floorFwd : floorBwd;
                bindKey(s, nameKeys[size_t(i)]);
                while (sqlite3_step(s) == SQLITE_ROW)
                    b.emplace_back(static_cast<const char*>(sqlite3_column_blob(s, 1)),
                                   size_t(sqlite3_column_bytes(s, 1)));
                sqlite3_reset(s);
                if (a != b || a.empty()) die("page: store and floor differ");
            }
        }
    }

    static void bindKey(sqlite3_stmt* s, const std::string& k) {
        sqlite3_bind_blob(s, 1, k.data(), int(k.size()), SQLITE_STATIC);
    }

    // DOG:ID as the store encodes a number: 4 bytes big-endian, sign bit flipped.
    static std::string idKey(int32_t id) {
        const uint32_t u = uint32_t(id) ^ 0x80000000u;
        return {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
    }

    int64_t floorFetchOne(int32_t id, uint8_t* out) {
        const std::string key = idKey(id);  // short enough to stay in the string itself
        sqlite3_bind_blob(floorFetch, 1, key.data(), 4, SQLITE_STATIC);
        int64_t row = -1;
        if (sqlite3_step(floorFetch) == SQLITE_ROW) {
            row = sqlite3_column_int64(floorFetch, 0);
            std::memcpy(out, sqlite3_column_blob(floorFetch, 1), 673);
        }
        sqlite3_reset(floorFetch);
        return row;
    }
};

Env& env() {
    static Env e;
    return e;
}

// ---- (a) fetch by DOG:KEY_ID ------------------------------------------------------------

void BM_FetchById(benchmark::State& state) {
    Env& e = env();
    DogRec d;
    size_t i = 0;
    for (auto _ : state) {
        d.setId(e.ids[i++ % e.ids.size()]);
        if (e.store.fetch(kKeyId, d.bytes()) != kOk) state.SkipWithError("fetch failed");
        benchmark::DoNotOptimize(d.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FetchById)->Unit(benchmark::kMicrosecond);

void BM_FetchById_Floor(benchmark::State& state) {
    Env& e = env();
    std::array<uint8_t, 673> img{};
    size_t i = 0;
    for (auto _ : state) {
        if (e.floorFetchOne(e.ids[i++ % e.ids.size()], img.data()) < 0)
            state.SkipWithError("fetch failed");
        benchmark::DoNotOptimize(img.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FetchById_Floor)->Unit(benchmark::kMicrosecond);

// ---- (b) a page of 30 in DOG:KEY_NAME from a position -------------------------------------

void pageStore(benchmark::State& state, bool forward) {
    Env& e = env();
    KeyCursor c(e.store, kKeyName);
    DogRec d;
    size_t i = 0;
    int64_t rows = 0;
    for (auto _ : state) {
        c.setPosition(e.positions[i++ % e.positions.size()]);
        for (int n = 0; n < kPage; ++n) {
            if ((forward ? c.next(d.bytes()) : c.previous(d.bytes())) != kOk) break;
            benchmark::DoNotOptimize(d.data());
            ++rows;
        }
    }
    state.SetItemsProcessed(rows);
}

void pageFloor(benchmark::State& state, bool forward) {
    Env& e = env();
    sqlite3_stmt* s = forward ? e.floorFwd : e.floorBwd;
    std::array<uint8_t, 673> img{};
    size_t i = 0;
    int64_t rows = 0;
    for (auto _ : state) {
        Env::bindKey(s, e.nameKeys[i++ % e.nameKeys.size()]);
        while (sqlite3_step(s) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(s, 0));
            std::memcpy(img.data(), sqlite3_column_blob(s, 1), img.size());
            benchmark::DoNotOptimize(sqlite3_column_blob(s, 2));
            benchmark::DoNotOptimize(img.data());
            ++rows;
        }
        sqlite3_reset(s);
    }
    state.SetItemsProcessed(rows);
}

void BM_PageForward(benchmark::State& state) { pageStore(state, true); }
void BM_PageForward_Floor(benchmark::State& state) { pageFloor(state, true); }
void BM_PageBackward(benchmark::State& state) { pageStore(state, false); }
void BM_PageBackward_Floor(benchmark::State& state) { pageFloor(state, false); }
BENCHMARK(BM_PageForward)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageForward_Floor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageBackward)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageBackward_Floor)->Unit(benchmark::kMicrosecond);

// ---- (c) opening DOGS in the shared mode ---------------------------------------------------
// The open checks the owner password against a salted hash made with a deliberately slow key
// derivation, so this figure is dominated by that derivation on purpose. Its floor is the
// part no store can skip: the same derivation (same salt length and iteration count) plus a
// bare open, one read and close of the SQLite database.

void BM_OpenShared(benchmark::State& state) {
    env();
    ErrorState err;
    StoreFile f(FileId::DOGS, err, kDir);
    for (auto _ : state) {
        if (f.open(kModeShared, test::kTestPassword) != kOk) state.SkipWithError("open failed");
        f.close();
    }
}
BENCHMARK(BM_OpenShared)->Unit(benchmark::kMillisecond);

void BM_OpenShared_Floor(benchmark::State& state) {
    env();
    const std::string salt(16, '\x5A');
    const std::string path = kDir + "/DOGS.TPS";
    for (auto _ : state) {
        benchmark::DoNotOptimize(kdf::pbkdf2Sha256(test::kTestPassword, salt, kdf::kIterations));
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_exec(db, "PRAGMA mmap_size = 268435456; SELECT value FROM meta WHERE name='format'",
                     nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    }
}
BENCHMARK(BM_OpenShared_Floor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    env();  // build or check the registry before anything is measured
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
