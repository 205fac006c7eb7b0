// Speed of the paging engine on big files, against hand-written SQLite reads of the same rows.
//
// The files, built once with the store's bulk load under $TARVEL_BENCH_DIR/engine/ (default
// /tmp/tarvel-bench) and reused while they open, hold the expected number of records and carry this
// generator's stamp:
// - big/DOGS.TPS: 1,000,000 dogs over breeds 1..50 (about 20,000 per breed), names of 4 to 12
//   Cyrillic or Latin letters, a quarter of them two words. DOG:ID is DECIMAL(5), so only
//   99,999 of them have a number. The store benchmark's registry has exactly this layout; when
//   it is there and current it is hard-linked instead of built again.
// - big/PORODA.TPS: breeds 1..999, one per number POR:NPOR (DECIMAL(3)) can hold.
// - small/DOGS.TPS: 2,000 dogs over breeds 1..2 (about 1,000 per breed), the same generator.
// - big/OCENKA.TPS and small/OCENKA.TPS: the five grades the dogs' DOG:OCENKA_ name.
//
// The two lists are the windows' own declarations, hooks included: the dog list (DogList:
// DOGS by DOG:KEY_NAME, range DOG:PORODA_ from G_Poroda, its filter on registration and sex,
// OCENKA joined, ten cells and six hidden fields, LOC:INI computed, text distribution on
// DOG:NAME, read-ahead) in name order, and the breed list (breedList(): PORODA by
// POR:KEY_NPOR, numeric distribution, read-ahead), each through a StoreView and a FakeControl
// showing 30 rows.
//
// Every figure BM_X has its floor BM_X_Floor: the records the operation shows, read from the
// same key value on the same file with prepared SQLite statements on a connection opened with
// the same mmap size; each row's image is copied into its own buffer and its row number and
// key bytes (what a position needs) are kept. For the dog list each row's grade is read as
// the join reads it, by its number from OCENKA, on a connection of its own, and copied too.
// Before a floor runs the list's view is closed, so that the floor takes its file locks as a
// program of its own would (a process's connections share their locks on a file).
// - PageRefresh: refresh from the page (FromPage + refreshPage) on a page in the middle of a
//   breed. Floor: the 30 rows from the page's first key, one statement.
// - PageDown: processScroll(PageDown) and the new selection it posts, walking down from the
//   middle of the breed (a run of page downs, then back to the middle outside the timing).
//   Floor: the 30 rows after the page's last key, one statement, walking the same pages.
// - Locate: locate on value of a random name of the breed, and the new selection it posts.
//   Floor: the probe row (first key not less than the name) and the 30 rows from it.
// - BuildKeyDistribution: the last and the first record of the breed and 100 text stops.
//   Floor: the two edge rows by two statements and the same stop computation (textStops).
// The same figures prefixed Small run on the 2,000-dog file; Breed ones on PORODA. Each
// engine figure counts the base records it read per operation (reads): they depend on the
// page, never on the file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "bench_support.h"
#include "browse/engine/engine.h"
#include "browse/engine/storeview.h"
#include "browse/fake_control.h"
#include "browse/lists/breedlist.h"
#include "browse/lists/doglist.h"
#include "records/codec.h"
#include "records/records.h"
#include "records/store.h"
#include "shell/core/warnings.h"
#include "shell/recording_presenter.h"
#include "support/fixture.h"

using namespace tarvel;
using namespace tarvel::bench;

const char* const tarvel::bench::kProgram = "engine_bench";

namespace {

constexpr int kBigDogs = 1'000'000;
constexpr int kBigBreeds = 50;
constexpr int kSmallDogs = 2'000;
constexpr int kSmallBreeds = 2;
constexpr int kBreedRows = 999; // POR:NPOR holds three digits
constexpr int kMaxId = 99'999;  // the largest DOG:ID the field holds
constexpr int kPage = 30;
constexpr int kSamples = 4096; // random names to locate, cycled through
constexpr int kWalk = 100;     // page downs in a row before going back to the middle
const std::string kRoot = bench::benchRoot() + "/engine";
const std::string kStamp = "engine_bench files 1"; // change when the generator changes
constexpr int kGrades = 5;
// The store benchmark's registry: 1,000,000 dogs over breeds 1..50, as the big DOGS here.
const std::string kStoreCache = bench::benchRoot() + "/store";
const std::string kStoreCacheStamp = "store_bench registry 2";

const FileDef& kDogs = fileDef(FileId::DOGS);
const FileDef& kPoroda = fileDef(FileId::PORODA);
constexpr int kKeyName = keyOf("DOG:KEY_NAME").index;
constexpr int kKeyNpor = keyOf("POR:KEY_NPOR").index;
constexpr const FieldDef& kNameField = fieldOf("DOG:NAME").def();
constexpr const FieldDef& kGradeField = fieldOf("DOG:OCENKA_").def();

int64_t rowOf(const Position& p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | uint8_t(p.bytes[size_t(i)]);
    return int64_t(v);
}

// The key column value a position carries.
std::string keyOf(const Position& p) {
    return p.bytes.substr(9);
}

// ---- the files ---------------------------------------------------------------------------

const char* kSurnames[] = {"Иванов",   "Смирнов",  "Кузнецов", "Попов",   "Васильев", "Петров",
                           "Соколов",  "Михайлов", "Новиков",  "Фёдоров", "Морозов",  "Волков",
                           "Алексеев", "Лебедев",  "Семёнов",  "Егоров",  "Павлов",   "Козлов"};

std::string storePath(const std::string& dir, FileId id) {
    return dir + "/" + std::string(fileDef(id).label) + ".TPS";
}
std::string stampPath(const std::string& dir, FileId id) {
    return dir + "/" + std::string(fileDef(id).label) + ".STAMP";
}

void buildDogs(const std::string& dir, int count, int breeds) {
    std::printf("engine_bench: building %d dogs in %s (once)...\n", count, dir.c_str());
    std::fflush(stdout);
    std::vector<std::string> fam, town;
    for (const char* s : kSurnames)
        fam.push_back(test::cp(s));
    for (const char* s : kTowns)
        town.push_back(test::cp(s));
    const std::string male = test::cp("КОБЕЛЬ"), female = test::cp("СУКА");
    const int32_t day0 = *codec::dateToDay(1985, 1, 1), day1 = *codec::dateToDay(2023, 12, 31);
    std::mt19937_64 rng(uint64_t(count) * 7919u + uint64_t(breeds));
    // Ids go to min(count, 99,999) records chosen at random; the others have DOG:ID 0.
    const std::vector<int32_t> ids = shuffledIds(count, kMaxId, rng);
    std::filesystem::remove(storePath(dir, FileId::DOGS));
    bulkWrite<DogRec>(dir, count, [&](int64_t i, DogRec& d) {
        if (!d.setId(ids[size_t(i)]) || !d.setPoroda(1 + int64_t(rng() % uint64_t(breeds))))
            die("bad value");
        d.setPolBytes(rng() % 2 ? male : female);
        d.setNameBytes(dogName(rng));
        d.setDataRod(day0 + int32_t(rng() % uint64_t(day1 - day0)));
        d.setOkras(1 + int64_t(rng() % 20));
        d.setOcenka(1 + int64_t(rng() % 5));
        d.setKlass(1 + int64_t(rng() % 4));
        d.setFamBytes(fam[rng() % fam.size()]);
        d.setTownBytes(town[rng() % town.size()]);
        d.setFather(1 + int64_t(rng() % kMaxId));
        d.setMother(1 + int64_t(rng() % kMaxId));
        d.setReg(1);
    });
}

// The big DOGS: the store benchmark's registry when it is there and current, else our own.
bool linkStoreRegistry(const std::string& dir) {
    if (!ready(kStoreCache, kStoreCacheStamp, FileId::DOGS, kBigDogs)) return false;
    const std::string target = storePath(dir, FileId::DOGS);
    std::filesystem::remove(target);
    std::error_code ec;
    std::filesystem::create_hard_link(storePath(kStoreCache, FileId::DOGS), target, ec);
    if (ec) return false;
    std::printf("engine_bench: DOGS of %s linked into %s\n", kStoreCache.c_str(), dir.c_str());
    return true;
}

void ensureDogs(const std::string& dir, int count, int breeds) {
    const std::string stamp =
        kStamp + " dogs " + std::to_string(count) + "/" + std::to_string(breeds);
    if (readFile(stampPath(dir, FileId::DOGS)) == stamp && recordsIn(dir, FileId::DOGS) == count)
        return;
    std::filesystem::create_directories(dir);
    std::filesystem::remove(stampPath(dir, FileId::DOGS));
    const bool linked = count == kBigDogs && breeds == kBigBreeds && linkStoreRegistry(dir);
    if (!linked) buildDogs(dir, count, breeds);
    if (recordsIn(dir, FileId::DOGS) != count) die("DOGS in " + dir + " is not what was built");
    if (!writeFile(stampPath(dir, FileId::DOGS), stamp))
        die("cannot write " + stampPath(dir, FileId::DOGS));
}

void ensurePoroda(const std::string& dir) {
    const std::string stamp = kStamp + " poroda " + std::to_string(kBreedRows);
    if (readFile(stampPath(dir, FileId::PORODA)) == stamp &&
        recordsIn(dir, FileId::PORODA) == kBreedRows)
        return;
    std::filesystem::create_directories(dir);
    std::filesystem::remove(stampPath(dir, FileId::PORODA));
    std::filesystem::remove(storePath(dir, FileId::PORODA));
    bulkWrite<PorodaRec>(dir, kBreedRows, [](int64_t i, PorodaRec& p) {
        p.setNpor(i + 1);
        p.setPoroda("Порода " + std::to_string(i + 1));
        p.setTip(uint8_t(i % 3 == 0));
    });
    if (recordsIn(dir, FileId::PORODA) != kBreedRows) die("PORODA is not what was built");
    if (!writeFile(stampPath(dir, FileId::PORODA), stamp))
        die("cannot write " + stampPath(dir, FileId::PORODA));
}

void ensureOcenka(const std::string& dir) {
    const std::string stamp = kStamp + " ocenka " + std::to_string(kGrades);
    if (readFile(stampPath(dir, FileId::OCENKA)) == stamp &&
        recordsIn(dir, FileId::OCENKA) == kGrades)
        return;
    std::filesystem::create_directories(dir);
    std::filesystem::remove(stampPath(dir, FileId::OCENKA));
    std::filesystem::remove(storePath(dir, FileId::OCENKA));
    bulkWrite<OcenkaRec>(dir, kGrades, [](int64_t i, OcenkaRec& o) {
        o.setNoce(i + 1);
        o.setOcenka("оценка " + std::to_string(i + 1));
    });
    if (recordsIn(dir, FileId::OCENKA) != kGrades) die("OCENKA is not what was built");
    if (!writeFile(stampPath(dir, FileId::OCENKA), stamp))
        die("cannot write " + stampPath(dir, FileId::OCENKA));
}

// ---- the floor reader --------------------------------------------------------------------

// Hand-written reads over one file's table and the index of one key column, on a connection
// of its own. A page read copies every image into its own buffer and keeps every row's number
// and key bytes.
struct Floor {
    sqlite3* db = nullptr;
    sqlite3_stmt* from = nullptr;  // the 30 rows from a key value on
    sqlite3_stmt* after = nullptr; // the 30 rows after a key value
    sqlite3_stmt* first = nullptr; // the first row not less than a key value
    sqlite3_stmt* last = nullptr;  // the last row less than a key value
    size_t imageSize = 0;
    std::vector<std::vector<uint8_t>> images;
    // The grade of every dog row, read by its number (the dog list's join), when set.
    sqlite3* gradeDb = nullptr;
    sqlite3_stmt* grade = nullptr;
    std::array<std::array<uint8_t, OcenkaRec::kSize>, kPage> grades{};
    std::array<int64_t, kPage> rows{};
    std::array<std::array<char, 64>, kPage> keys{};
    std::array<int, kPage> keySizes{};

    Floor(const std::string& path, int key, size_t size) : imageSize(size) {
        db = openFloor(path);
        const std::string k = "k" + std::to_string(key);
        const std::string sel = "SELECT id, img, " + k + " FROM rec WHERE " + k;
        from = prepareFloor(db, sel + " >= ?1 ORDER BY " + k + " LIMIT 30");
        after = prepareFloor(db, sel + " > ?1 ORDER BY " + k + " LIMIT 30");
        first = prepareFloor(db, sel + " >= ?1 ORDER BY " + k + " LIMIT 1");
        last = prepareFloor(db, sel + " < ?1 ORDER BY " + k + " DESC LIMIT 1");
        images.assign(kPage, std::vector<uint8_t>(size));
    }
    ~Floor() {
        for (sqlite3_stmt* s : {from, after, first, last, grade})
            sqlite3_finalize(s);
        sqlite3_close_v2(db);
        if (gradeDb) sqlite3_close_v2(gradeDb);
    }
    void joinGrades(const std::string& path) {
        gradeDb = openFloor(path);
        grade = prepareFloor(gradeDb, "SELECT img FROM rec WHERE k0 = ?1");
    }

    // Runs `s` from `key`, filling the page buffers from row `at` on; returns the rows read.
    // Out of line, so that a profile counts one call per reading.
    [[gnu::noinline]] int read(sqlite3_stmt* s, const std::string& key, int at = 0) {
        bindBlob(s, 1, key);
        int n = at;
        while (n < kPage && sqlite3_step(s) == SQLITE_ROW) {
            rows[size_t(n)] = sqlite3_column_int64(s, 0);
            std::memcpy(images[size_t(n)].data(), sqlite3_column_blob(s, 1), imageSize);
            const int ks = sqlite3_column_bytes(s, 2);
            std::memcpy(keys[size_t(n)].data(), sqlite3_column_blob(s, 2), size_t(ks));
            keySizes[size_t(n)] = ks;
            ++n;
        }
        sqlite3_reset(s);
        if (grade)
            for (int i = at; i < n; ++i) {
                const std::string k =
                    numberKey(field::getNumber(kGradeField, images[size_t(i)].data()));
                bindBlob(grade, 1, k);
                if (sqlite3_step(grade) == SQLITE_ROW)
                    std::memcpy(grades[size_t(i)].data(), sqlite3_column_blob(grade, 0),
                                OcenkaRec::kSize);
                sqlite3_reset(grade);
            }
        return n - at;
    }
    std::string keyAt(int i) const { return {keys[size_t(i)].data(), size_t(keySizes[size_t(i)])}; }
};

// ---- one list over one file --------------------------------------------------------------

struct ListEnv {
    std::string label;
    testing::RecordingPresenter presenter;
    Warnings warnings{presenter};
    std::unique_ptr<Session> session;
    std::unique_ptr<DogList> dogs; // the dog list's declaration and hooks
    ListHooks noHooks;             // the breed list has none
    std::unique_ptr<StoreView> view;
    test::FakeControl control;
    std::unique_ptr<BrowseEngine> engine;
    std::unique_ptr<Floor> floor;

    // The records of the view in key order: their key column values, and the sort field's
    // value as locate puts it in the buffer (raw bytes, or the number as text).
    std::vector<std::string> keys;
    std::vector<std::string> values;
    std::vector<std::string> locateKeys; // encoded as the store compares, no row suffix
    std::function<void(const std::string&)> putValue;
    std::string lo, hi; // the range: first key value of it, first key value past it
    size_t middle = 0;
    int walk = 0;
    std::vector<size_t> samples;
    // The page the middle locate shows: its first key and its last key.
    std::string middleFirst, middleLast;

    // The list's view gives up its reading: its connection holds no lock on the file while
    // a floor runs. (SQLite shares a process's locks on one file between its connections:
    // with the engine's read still open the floor's reads would take no lock at all.)
    void releaseFiles() { view->close(); }

    void locate(size_t i) {
        putValue(values[i]);
        engine->locateOnValue();
        control.drain(*engine);
    }

    std::vector<int64_t> pageRows() const {
        std::vector<int64_t> v;
        for (const Row& r : engine->rows())
            v.push_back(rowOf(r.position));
        return v;
    }
    std::vector<int64_t> floorRows(int n) const {
        return std::vector<int64_t>(floor->rows.begin(), floor->rows.begin() + n);
    }

    // Reads the view's records through the floor connection, then puts the page on the
    // middle and checks that the engine and the floor show the same records.
    void prepareSamples(int sortOffset, int sortWidth, bool numeric, uint64_t seed) {
        const int key = engine->decl().orders[0].key.index;
        const std::string k = "k" + std::to_string(key);
        sqlite3_stmt* s = prepareFloor(floor->db, "SELECT img, " + k + " FROM rec WHERE " + k +
                                                      " >= ?1 AND " + k + " < ?2 ORDER BY " + k);
        bindBlob(s, 1, lo);
        bindBlob(s, 2, hi);
        while (sqlite3_step(s) == SQLITE_ROW) {
            const auto* img = static_cast<const uint8_t*>(sqlite3_column_blob(s, 0));
            keys.emplace_back(static_cast<const char*>(sqlite3_column_blob(s, 1)),
                              size_t(sqlite3_column_bytes(s, 1)));
            if (numeric) {
                const int64_t n = codec::getDecimal(img + sortOffset, sortWidth);
                values.push_back(std::to_string(n));
                locateKeys.push_back(numberKey(n));
            } else {
                std::string raw(reinterpret_cast<const char*>(img + sortOffset), size_t(sortWidth));
                locateKeys.push_back(lo + codec::foldText(raw));
                values.push_back(std::move(raw));
            }
        }
        sqlite3_finalize(s);
        const size_t n = keys.size();
        if (n < size_t(4 * kPage)) die(label + ": the range is too small");
        middle = n / 2;
        walk = int(std::min<size_t>(kWalk, (n - middle - 2 * kPage) / kPage));
        // Random names whose page is a full page from the located record on.
        std::mt19937_64 rng(seed);
        for (int i = 0; i < kSamples; ++i)
            samples.push_back(size_t(rng() % (n - kPage)));

        locate(middle);
        if (engine->rowCount() != kPage) die(label + ": the middle page is not full");
        middleFirst = keyOf(engine->rows().front().position);
        middleLast = keyOf(engine->rows().back().position);
        check();
    }

    // The engine and the floor must show the same records, or the comparison means nothing.
    void check() {
        engine->setRefreshMode(RefreshMode::FromPage);
        engine->refreshPage();
        if (pageRows() != floorRows(floor->read(floor->from, middleFirst)))
            die(label + ": refresh: engine and floor differ");
        std::string last = middleLast;
        for (int step = 0; step < walk; ++step) {
            engine->processScroll(ScrollRequest::PageDown);
            control.drain(*engine);
            const int got = floor->read(floor->after, last);
            if (pageRows() != floorRows(got)) die(label + ": page down: engine and floor differ");
            last = floor->keyAt(got - 1);
        }
        for (size_t i = 0; i < 64; ++i) {
            const size_t j = samples[i];
            locate(j);
            if (floor->read(floor->first, locateKeys[j]) != 1) die(label + ": locate probe");
            const std::string probe = floor->keyAt(0);
            const int got = floor->read(floor->from, probe);
            if (pageRows() != floorRows(got) || engine->currentRow() != 1)
                die(label + ": locate: engine and floor differ");
        }
        locate(middle);
    }
};

// The dog list in name order over `dir`, on breed `breed`.
std::unique_ptr<ListEnv> dogList(const std::string& label, const std::string& dir, int breed) {
    auto e = std::make_unique<ListEnv>();
    e->label = label;
    e->session = std::make_unique<Session>(e->warnings, dir, test::kTestPassword);
    Session* s = e->session.get();
    s->open({FileId::DOGS, FileId::OCENKA});
    if (!s->file(FileId::DOGS).isOpen()) die(label + ": DOGS does not open");
    s->g.poroda = breed;

    e->dogs = std::make_unique<DogList>(*s);
    e->view = std::make_unique<StoreView>(*s, e->dogs->decl());
    e->control.visible = kPage;
    e->engine = std::make_unique<BrowseEngine>(*s, *e->view, e->control, e->dogs->decl(), *e->dogs);
    e->floor = std::make_unique<Floor>(storePath(dir, FileId::DOGS), kKeyName, kDogs.length);
    e->floor->joinGrades(storePath(dir, FileId::OCENKA));
    e->lo = numberKey(breed);
    e->hi = numberKey(breed + 1);
    e->putValue = [s](const std::string& raw) { s->dog.setNameBytes(raw); };

    // What the window does when it opens: the first refresh, then its posted events.
    e->engine->refreshWindow();
    e->control.drain(*e->engine);
    e->prepareSamples(kNameField.offset, kNameField.width, false, uint64_t(breed) * 31 + 7);
    return e;
}

// The breed list over `dir`.
std::unique_ptr<ListEnv> breedList(const std::string& label, const std::string& dir) {
    auto e = std::make_unique<ListEnv>();
    e->label = label;
    e->session = std::make_unique<Session>(e->warnings, dir, test::kTestPassword);
    Session* s = e->session.get();
    s->open({FileId::PORODA});
    if (!s->file(FileId::PORODA).isOpen()) die(label + ": PORODA does not open");

    const ListDecl decl = tarvel::breedList();
    e->view = std::make_unique<StoreView>(*s, decl);
    e->control.visible = kPage;
    e->engine = std::make_unique<BrowseEngine>(*s, *e->view, e->control, decl, e->noHooks);
    e->floor = std::make_unique<Floor>(storePath(dir, FileId::PORODA), kKeyNpor, kPoroda.length);
    e->lo = std::string();
    e->hi = std::string(64, '\xFF');
    e->putValue = [s](const std::string& n) { s->poroda.setNpor(std::stoll(n)); };

    e->engine->refreshWindow();
    e->control.drain(*e->engine);
    constexpr const FieldDef& npor = fieldOf("POR:NPOR").def();
    e->prepareSamples(npor.offset, npor.width, true, 11);
    return e;
}

std::unique_ptr<ListEnv> gBigDogs, gSmallDogs, gBreeds;

// ---- the figures -------------------------------------------------------------------------

// Base records read by the engine's view while `state` measures.
struct ReadCounter {
    benchmark::State& state;
    const StoreView& view;
    int64_t start = view.baseReads(), reads = 0;
    void pause() { reads += view.baseReads() - start; }
    void resume() { start = view.baseReads(); }
    ~ReadCounter() {
        pause();
        state.counters["reads"] =
            benchmark::Counter(double(reads), benchmark::Counter::kAvgIterations);
    }
};

void pageRefresh(benchmark::State& state, ListEnv& e) {
    e.locate(e.middle);
    ReadCounter reads{state, *e.view};
    for (auto _ : state) {
        e.engine->setRefreshMode(RefreshMode::FromPage);
        e.engine->refreshPage();
        benchmark::DoNotOptimize(e.engine->rows().data());
    }
    if (e.engine->rowCount() != kPage) state.SkipWithError("the page is not full");
    state.SetItemsProcessed(int64_t(state.iterations()) * kPage);
}

void pageRefreshFloor(benchmark::State& state, ListEnv& e) {
    e.releaseFiles();
    Floor& f = *e.floor;
    int got = 0;
    for (auto _ : state) {
        got = f.read(f.from, e.middleFirst);
        benchmark::DoNotOptimize(f.images.data());
    }
    if (got != kPage) state.SkipWithError("the page is not full");
    state.SetItemsProcessed(int64_t(state.iterations()) * kPage);
}

void pageDown(benchmark::State& state, ListEnv& e) {
    e.locate(e.middle);
    ReadCounter reads{state, *e.view};
    int steps = 0;
    for (auto _ : state) {
        if (steps == e.walk) {
            state.PauseTiming();
            reads.pause();
            e.locate(e.middle);
            steps = 0;
            reads.resume();
            state.ResumeTiming();
        }
        e.engine->processScroll(ScrollRequest::PageDown);
        e.control.drain(*e.engine);
        ++steps;
        benchmark::DoNotOptimize(e.engine->rows().data());
    }
    if (e.engine->rowCount() != kPage) state.SkipWithError("the page is not full");
    state.SetItemsProcessed(int64_t(state.iterations()) * kPage);
}

void pageDownFloor(benchmark::State& state, ListEnv& e) {
    e.releaseFiles();
    Floor& f = *e.floor;
    std::string last = e.middleLast;
    int steps = 0, got = kPage;
    for (auto _ : state) {
        if (steps == e.walk) {
            last = e.middleLast;
            steps = 0;
        }
        got = f.read(f.after, last);
        last.assign(f.keys[size_t(got - 1)].data(), size_t(f.keySizes[size_t(got - 1)]));
        ++steps;
        benchmark::DoNotOptimize(f.images.data());
    }
    if (got != kPage) state.SkipWithError("the page is not full");
    state.SetItemsProcessed(int64_t(state.iterations()) * kPage);
}

void locate(benchmark::State& state, ListEnv& e) {
    ReadCounter reads{state, *e.view};
    size_t i = 0;
    for (auto _ : state) {
        e.locate(e.samples[i++ % e.samples.size()]);
        benchmark::DoNotOptimize(e.engine->rows().data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (kPage + 1));
}

void locateFloor(benchmark::State& state, ListEnv& e) {
    e.releaseFiles();
    Floor& f = *e.floor;
    std::string probe;
    size_t i = 0;
    for (auto _ : state) {
        // The probe row, then the page from the probe's key on (the probe row is row 1).
        if (f.read(f.first, e.locateKeys[e.samples[i++ % e.samples.size()]]) != 1)
            state.SkipWithError("no probe row");
        probe.assign(f.keys[0].data(), size_t(f.keySizes[0]));
        f.read(f.from, probe);
        benchmark::DoNotOptimize(f.images.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (kPage + 1));
}

void buildKeyDistribution(benchmark::State& state, ListEnv& e) {
    e.locate(e.middle);
    ReadCounter reads{state, *e.view};
    for (auto _ : state) {
        e.engine->buildKeyDistribution();
        benchmark::DoNotOptimize(e.engine->textDistribution(1).data());
    }
}

void buildKeyDistributionFloor(benchmark::State& state, ListEnv& e) {
    e.releaseFiles();
    Floor& f = *e.floor;
    std::array<std::string, kStops> stops;
    for (auto _ : state) {
        // The last row of the breed into buffer 0, the first into buffer 1.
        if (f.read(f.last, e.hi, 0) != 1 || f.read(f.first, e.lo, 1) != 1)
            state.SkipWithError("empty breed");
        const auto name = [&](int i) {
            return field::getBytes(kNameField, f.images[size_t(i)].data());
        };
        stops = textStops(name(1), name(0), kTextStopSize);
        benchmark::DoNotOptimize(stops.data());
    }
    if (stops != e.engine->textDistribution(1)) state.SkipWithError("stops differ");
}

void registerFigures(const std::string& prefix, ListEnv* e, bool distribution, bool locates) {
    auto add = [&](const std::string& name, void (*fn)(benchmark::State&, ListEnv&)) {
        benchmark::RegisterBenchmark(("BM_" + prefix + name).c_str(), [fn,
                                                                       e](benchmark::State& st) {
            fn(st, *e);
        })->Unit(benchmark::kMicrosecond);
    };
    add("PageRefresh", pageRefresh);
    add("PageRefresh_Floor", pageRefreshFloor);
    add("PageDown", pageDown);
    add("PageDown_Floor", pageDownFloor);
    if (locates) {
        add("Locate", locate);
        add("Locate_Floor", locateFloor);
    }
    if (distribution) {
        add("BuildKeyDistribution", buildKeyDistribution);
        add("BuildKeyDistribution_Floor", buildKeyDistributionFloor);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Build or check the files and wire the lists before anything is measured.
    ensureDogs(kRoot + "/big", kBigDogs, kBigBreeds);
    ensurePoroda(kRoot + "/big");
    ensureDogs(kRoot + "/small", kSmallDogs, kSmallBreeds);
    ensureOcenka(kRoot + "/big");
    ensureOcenka(kRoot + "/small");
    gBigDogs = dogList("big dog list", kRoot + "/big", kBigBreeds / 2);
    gSmallDogs = dogList("small dog list", kRoot + "/small", (kSmallBreeds + 1) / 2);
    gBreeds = breedList("breed list", kRoot + "/big");
    std::printf("engine_bench: breed %d holds %zu of %d dogs; breed %d %zu of %d; PORODA %zu\n",
                kBigBreeds / 2, gBigDogs->keys.size(), kBigDogs, (kSmallBreeds + 1) / 2,
                gSmallDogs->keys.size(), kSmallDogs, gBreeds->keys.size());
    registerFigures("", gBigDogs.get(), true, true);
    registerFigures("Breed", gBreeds.get(), false, false);
    registerFigures("Small", gSmallDogs.get(), true, true);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gBreeds.reset();
    gSmallDogs.reset();
    gBigDogs.reset();
    return 0;
}
