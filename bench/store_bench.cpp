// Speed of the keyed store against hand-written SQLite statements on the same file.
//
// The registry: 1,000,000 DOGS records over 50 breeds, names of 4 to 12 Cyrillic or Latin
// letters (a quarter of them two words), owners' surnames from a list of common ones. DOG:ID
// is DECIMAL(5) and holds at most 99,999, so ids 1..99,999 go to 99,999 records chosen at
// random among the million (shuffled: a record's row number tells nothing about its id); the
// other records have DOG:ID 0, which the optional key DOG:KEY_ID leaves out. It is built once
// with the store's bulk load under $TARVEL_BENCH_DIR/store/ (default /tmp/tarvel-bench) and reused
// while it opens, holds the expected number of records and carries this generator's stamp.
//
// Each store figure BM_X is measured beside BM_X_Floor, the same read done directly with one
// prepared SQLite statement over the same table and index, opened as the store opens its files.
// Both sides copy every record image into a 673-byte buffer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sodium.h>
#include <sqlite3.h>

#include "bench_support.h"
#include "records/password.h"
#include "records/records.h"
#include "records/store.h"
#include "support/fixture.h"

using namespace tarvel;
using namespace tarvel::bench;

const char* const tarvel::bench::kProgram = "store_bench";

namespace {

constexpr int kRecords = 1'000'000;
constexpr int kMaxId = 99'999; // the largest DOG:ID the field holds
constexpr int kBreeds = 50;
constexpr int kPage = 30;
constexpr int kSamples = 1 << 14; // random ids / positions, cycled through by the loops
const std::string kDir = bench::benchRoot() + "/store";
const std::string kStamp = "store_bench registry 2"; // change when the generator changes

const int kKeyId = keyIndex(fileDef(FileId::DOGS), "DOG:KEY_ID");
const int kKeyName = keyIndex(fileDef(FileId::DOGS), "DOG:KEY_NAME");

// ---- the registry ------------------------------------------------------------------------

const char* kSurnames[] = {
    "Иванов",      "Смирнов",   "Кузнецов",   "Попов",    "Васильев", "Петров",   "Соколов",
    "Михайлов",    "Новиков",   "Фёдоров",    "Морозов",  "Волков",   "Алексеев", "Лебедев",
    "Семёнов",     "Егоров",    "Павлов",     "Козлов",   "Степанов", "Николаев", "Орлов",
    "Андреев",     "Макаров",   "Никитин",    "Захаров",  "Зайцев",   "Соловьёв", "Борисов",
    "Яковлев",     "Григорьев", "Романов",    "Воробьёв", "Сергеев",  "Кузьмин",  "Фролов",
    "Александров", "Дмитриев",  "Королёв",    "Гусев",    "Киселёв",  "Ильин",    "Максимов",
    "Поляков",     "Сорокин",   "Виноградов", "Ковалёв",  "Белов",    "Медведев", "Антонов",
    "Тарасов",     "Жуков",     "Баранов",    "Филиппов", "Комаров",  "Давыдов",  "Беляев",
    "Герасимов",   "Богданов",  "Осипов",     "Сидоров",  "Матвеев",  "Титов",    "Марков",
};
const char* kFirstNames[] = {"Александр", "Сергей",  "Владимир", "Николай", "Андрей", "Ольга",
                             "Елена",     "Татьяна", "Михаил",   "Юрий",    "Ирина",  "Пётр"};
const char* kPatronymics[] = {"Иванович", "Петрович",  "Сергеевич",  "Николаевна",
                              "Юрьевич",  "Андреевна", "Михайлович", "Викторовна"};
void buildRegistry() {
    std::printf("store_bench: building %d records in %s (once)...\n", kRecords, kDir.c_str());
    std::fflush(stdout);
    buildInto(kDir, kStamp, [](const std::string& work) {
        std::vector<std::string> fam, im, ot, town;
        for (const char* s : kSurnames) {
            fam.push_back(test::cp(s));
            fam.push_back(test::cp(std::string(s) + "а"));
        }
        for (const char* s : kFirstNames)
            im.push_back(test::cp(s));
        for (const char* s : kPatronymics)
            ot.push_back(test::cp(s));
        for (const char* s : kTowns)
            town.push_back(test::cp(s));
        const std::string male = test::cp("КОБЕЛЬ"), female = test::cp("СУКА");
        const int32_t day0 = *codec::dateToDay(1985, 1, 1), day1 = *codec::dateToDay(2023, 12, 31);

        std::mt19937_64 rng(20240601);
        const std::vector<int32_t> ids = shuffledIds(kRecords, kMaxId, rng);
        auto pick = [&](const std::vector<std::string>& v) -> const std::string& {
            return v[rng() % v.size()];
        };
        bulkWrite<DogRec>(work, kRecords, [&](int64_t i, DogRec& d) {
            if (!d.setId(ids[size_t(i)]) || !d.setPoroda(1 + int64_t(rng() % kBreeds)))
                die("bad value");
            d.setPolBytes(rng() % 2 ? male : female);
            d.setNameBytes(dogName(rng));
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
        });
    });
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
        if (!ready(kDir, kStamp, FileId::DOGS, kRecords)) buildRegistry();
        if (store.open(kModeShared, test::kTestPassword) != kOk)
            die("open: " + err.text + " " + err.lowText);
        db = openFloor(kDir + "/DOGS.TPS");
        // k0 is DOG:KEY_ID (unique, optional: a partial index WHERE k0 IS NOT NULL), k1 is
        // DOG:KEY_NAME (breed and folded name, suffixed with the row number).
        floorFetch = prepareFloor(db, "SELECT id, img FROM rec WHERE k0 = ?1");
        floorFwd =
            prepareFloor(db, "SELECT id, img, k1 FROM rec WHERE k1 >= ?1 ORDER BY k1 LIMIT 30");
        floorBwd = prepareFloor(
            db, "SELECT id, img, k1 FROM rec WHERE k1 <= ?1 ORDER BY k1 DESC LIMIT 30");

        std::mt19937_64 rng(7);
        DogRec d;
        for (int i = 0; i < kSamples; ++i)
            ids.push_back(1 + int32_t(rng() % kMaxId));
        sqlite3_stmt* k1 = prepareFloor(db, "SELECT k1 FROM rec WHERE k0 = ?1");
        for (int i = 0; i < kSamples; ++i) {
            const int32_t id = 1 + int32_t(rng() % kMaxId);
            d.setId(id);
            if (store.fetch(kKeyId, d.bytes()) != kOk) die("fetch: " + err.text);
            positions.push_back(store.position(kKeyName));
            const std::string key = numberKey(id);
            bindBlob(k1, 1, key);
            if (sqlite3_step(k1) != SQLITE_ROW) die("k1 of a sample");
            nameKeys.emplace_back(static_cast<const char*>(sqlite3_column_blob(k1, 0)),
                                  size_t(sqlite3_column_bytes(k1, 0)));
            sqlite3_reset(k1);
        }
        sqlite3_finalize(k1);
        checkSameRecords();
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
                bindBlob(s, 1, nameKeys[size_t(i)]);
                while (sqlite3_step(s) == SQLITE_ROW)
                    b.emplace_back(static_cast<const char*>(sqlite3_column_blob(s, 1)),
                                   size_t(sqlite3_column_bytes(s, 1)));
                sqlite3_reset(s);
                if (a != b || a.empty()) die("page: store and floor differ");
            }
        }
    }

    int64_t floorFetchOne(int32_t id, uint8_t* out) {
        const std::string key = numberKey(id); // short enough to stay in the string itself
        bindBlob(floorFetch, 1, key);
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
        bindBlob(s, 1, e.nameKeys[i++ % e.nameKeys.size()]);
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

void BM_PageForward(benchmark::State& state) {
    pageStore(state, true);
}
void BM_PageForward_Floor(benchmark::State& state) {
    pageFloor(state, true);
}
void BM_PageBackward(benchmark::State& state) {
    pageStore(state, false);
}
void BM_PageBackward_Floor(benchmark::State& state) {
    pageFloor(state, false);
}
BENCHMARK(BM_PageForward)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageForward_Floor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageBackward)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageBackward_Floor)->Unit(benchmark::kMicrosecond);

// ---- (c) opening DOGS in the shared mode ---------------------------------------------------
// The owner password's slow hash is checked once per process (BM_OwnerPasswordHash shows what
// that once costs); every later open of the same file with the same password is answered from
// memory. So this figure is the open itself: the lock, the checks of the format, the schema,
// the declarations and the row numbers, and the statements prepared. Its floor is the part no
// store can skip: a bare open, one read and close of the SQLite database.

void BM_OpenShared(benchmark::State& state) {
    env();
    ErrorState err;
    StoreFile f(FileId::DOGS, err, kDir);
    for (auto _ : state) {
        if (f.open(kModeShared, test::kTestPassword) != kOk) state.SkipWithError("open failed");
        f.close();
    }
}
BENCHMARK(BM_OpenShared)->Unit(benchmark::kMicrosecond);

void BM_OpenShared_Floor(benchmark::State& state) {
    env();
    const std::string path = kDir + "/DOGS.TPS";
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_exec(db, "PRAGMA mmap_size = 0; SELECT value FROM meta WHERE name='format'",
                     nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    }
}
BENCHMARK(BM_OpenShared_Floor)->Unit(benchmark::kMicrosecond);

// The first check of the owner password in a process: one Argon2id hash at the work factor new
// files are made with. Its floor is the same hash called directly through libsodium.
void BM_OwnerPasswordHash(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(password::hash(test::kTestPassword));
}
BENCHMARK(BM_OwnerPasswordHash)->Unit(benchmark::kMillisecond);

void BM_OwnerPasswordHash_Floor(benchmark::State& state) {
    const password::Cost c = password::defaultCost();
    char out[crypto_pwhash_STRBYTES];
    for (auto _ : state) {
        if (crypto_pwhash_str_alg(out, test::kTestPassword, std::strlen(test::kTestPassword),
                                  c.passes, c.memoryBytes, crypto_pwhash_ALG_ARGON2ID13) != 0)
            state.SkipWithError("hash failed");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_OwnerPasswordHash_Floor)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    env(); // build or check the registry before anything is measured
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
