// Speed of the descendants list: the offspring of one sire are found without reading the
// breed, so a registry of 1,000,000 dogs costs what one of 2,000 costs.
//
// Two registries, each built once with the store's bulk load under /tmp/tarvel-bench-potomki/
// and reused while they open, hold the expected count and carry this generator's stamp:
// 2,000 and 1,000,000 dogs over 50 breeds, with random parents. In both the sire, dog 4242
// of breed 7, has 50 offspring in his breed at random places of the file (born on random
// days, some on the same day) and 5 more in breed 8; no other dog has him as its father.
// Every offspring's mother is a dog on file, so each row finds its mate.
//
// BM_OpenDescendants: the first refresh of a descendants page of 15 rows through StoreView
// and BrowseEngine on a list control double, with the window's own view and row building:
// per row the view's read, the grade join and dogParent's two reads by DOG:KEY_ID and two
// re-reads by position. BM_PageDescendants: all 50 offspring paged through (a page from the
// top, then page down to the end). Their floors read the same offspring with hand-written
// SQLite statements: the internal index column on the father, and per row the grade and the
// mate read by id twice (name, owner), on a connection opened with the same mmap size.
// Each figure carries the registry size as its argument: /2000 and /1000000.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include "browse/engine/engine.h"
#include "browse/engine/storeview.h"
#include "browse/fake_control.h"
#include "browse/windows/potomki.h"
#include "support/fixture.h"

using namespace tarvel;

namespace {

constexpr int64_t kSire = 4242;
constexpr int64_t kBreed = 7;
constexpr int kBreeds = 50;
constexpr int kOffspring = 50;
constexpr int kElsewhere = 5; // the sire's offspring registered under breed 8
constexpr int kPage = 15;
constexpr int kMaxId = 99'999;
const std::string kRoot = "/tmp/tarvel-bench-potomki";
const std::string kStamp = "potomki_bench registry 1"; // change when the generator changes

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "potomki_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string dirFor(int64_t dogs) {
    return kRoot + "/" + std::to_string(dogs);
}

// ---- the registries ----------------------------------------------------------------------

std::string readStamp(const std::string& dir) {
    std::string s;
    if (FILE* f = std::fopen((dir + "/STAMP").c_str(), "rb")) {
        char buf[128];
        s.assign(buf, std::fread(buf, 1, sizeof buf, f));
        std::fclose(f);
    }
    return s;
}

bool ready(const std::string& dir, int64_t dogs) {
    if (readStamp(dir) != kStamp) return false;
    ErrorState err;
    StoreFile f(FileId::DOGS, err, dir);
    return f.open(kModeShared, test::kTestPassword) == kOk && f.recordCount() == dogs;
}

template <class Rec, class Fill> void bulkWrite(const std::string& dir, int64_t count, Fill fill) {
    ErrorState err;
    StoreFile f(Rec::kFile, err, dir);
    if (f.create(test::kTestPassword) != kOk ||
        f.open(kModeExclusive, test::kTestPassword) != kOk || f.beginBulk() != kOk)
        die("create " + std::string(f.def().label) + ": " + err.text + " " + err.lowText);
    Rec r;
    for (int64_t i = 0; i < count; ++i) {
        r.clear();
        fill(i, r);
        if (f.insert(r.bytes()) != kOk) die("insert: " + err.text + " " + err.lowText);
    }
    if (f.commitBulk() != kOk) die("commit: " + err.text + " " + err.lowText);
}

void build(int64_t dogs) {
    const std::string dir = dirFor(dogs);
    std::printf("potomki_bench: building %lld dogs in %s (once)...\n", (long long)dogs,
                dir.c_str());
    std::fflush(stdout);
    const std::string work = dir + ".build" + std::to_string(::getpid());
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);

    std::mt19937_64 rng(20241221 + uint64_t(dogs));
    const size_t n = size_t(dogs);
    // Ids 1..min(n - 1, 99,999), the sire's excepted, at random rows; the rest have id 0.
    std::vector<int32_t> ids(n, 0);
    const int numbered = int(std::min<int64_t>(dogs - 1, kMaxId));
    for (int i = 0, id = 1; i < numbered; ++i, ++id) {
        if (id == kSire) ++id;
        ids[size_t(i)] = id;
    }
    std::shuffle(ids.begin(), ids.end(), rng);
    // Rows of the sire and of his offspring.
    std::vector<int> role(n, 0); // 0 other, 1 sire, 2 offspring in breed, 3 elsewhere
    auto freeRow = [&] {
        for (;;) {
            const size_t r = rng() % n;
            if (role[r] == 0) return r;
        }
    };
    {
        const size_t r = freeRow();
        role[r] = 1;
        ids[r] = int32_t(kSire);
    }
    for (int i = 0; i < kOffspring; ++i)
        role[freeRow()] = 2;
    for (int i = 0; i < kElsewhere; ++i)
        role[freeRow()] = 3;
    std::vector<int32_t> onFile;
    for (int32_t id : ids)
        if (id != 0 && id != kSire) onFile.push_back(id);
    auto anyDog = [&] { return int64_t(onFile[rng() % onFile.size()]); };

    const std::string male = test::cp("КОБЕЛЬ"), female = test::cp("СУКА");
    const std::string fams[] = {test::cp("Иванов"), test::cp("Смирнов"), test::cp("Кузнецов"),
                                test::cp("Попов"), test::cp("Соколов")};
    const std::string ims[] = {test::cp("Пётр"), test::cp("Анна"), test::cp("Сергей")};
    const std::string ots[] = {test::cp("Сидорович"), test::cp("Ивановна")};
    const int32_t day0 = *codec::dateToDay(1990, 1, 1);
    bulkWrite<DogRec>(work, dogs, [&](int64_t i, DogRec& d) {
        const int r = role[size_t(i)];
        d.setId(ids[size_t(i)]);
        d.setPoroda(r == 1 || r == 2 ? kBreed : r == 3 ? kBreed + 1 : 1 + int64_t(rng() % kBreeds));
        d.setPolBytes(r == 1 || rng() % 2 ? male : female);
        d.setSvidBytes(test::cp("Ч"));
        d.setSvidetBytes("SV-" + std::to_string(rng() % 1000000));
        d.setVrkosBytes("VR" + std::to_string(rng() % 100000));
        d.setNameBytes(test::cp("Пёс ") + std::to_string(i));
        // The offspring come in litters of five born on one day.
        d.setDataRod(r == 2 ? day0 + 400 * int32_t(rng() % 10) : day0 + int32_t(rng() % 12000));
        d.setOcenka(1 + int64_t(rng() % 5));
        d.setDiplomBytes(test::cp("II ст. по зайцу"));
        d.setFamBytes(fams[rng() % std::size(fams)]);
        d.setImBytes(ims[rng() % std::size(ims)]);
        d.setOtBytes(ots[rng() % std::size(ots)]);
        d.setReg(1);
        int64_t father = anyDog();
        if (r == 2 || r == 3) father = kSire;
        d.setFather(father);
        d.setMother(anyDog());
    });
    bulkWrite<OcenkaRec>(work, 5, [&](int64_t i, OcenkaRec& o) {
        o.setNoce(1 + i);
        o.setOcenkaBytes(test::cp("оценка ") + std::to_string(i));
    });
    if (FILE* f = std::fopen((work + "/STAMP").c_str(), "wb")) {
        std::fwrite(kStamp.data(), 1, kStamp.size(), f);
        std::fclose(f);
    }
    std::filesystem::remove_all(dir);
    std::filesystem::rename(work, dir);
}

const std::string& registry(int64_t dogs) {
    static std::string dirs[2];
    std::string& d = dirs[dogs > 2000 ? 1 : 0];
    if (d.empty()) {
        d = dirFor(dogs);
        std::filesystem::create_directories(kRoot);
        if (!ready(d, dogs)) build(dogs);
    }
    return d;
}

// ---- the list ----------------------------------------------------------------------------

class NoWarnings : public WarningSink {
public:
    int showWarning(const ErrorState& err, int kind, std::string_view, std::string_view) override {
        die("warning " + std::to_string(kind) + ": " + err.text);
    }
    [[noreturn]] void stop(std::string_view text) override { die(std::string(text)); }
};

// The descendants list of the sire over a list control of 15 rows.
struct List {
    NoWarnings sink;
    Session session;
    DescendantsLocals locals = descendantsLocals(test::cp("КОБЕЛЬ"), kSire);
    std::unique_ptr<StoreView> view;
    test::FakeControl control;
    ListSpec spec;

    explicit List(const std::string& dir) : session(sink, dir, test::kTestPassword) {
        for (FileId f : {FileId::DOGS, FileId::OCENKA})
            if (session.file(f).open(kModeShared, session.ownerPassword()) != kOk)
                die("open: " + session.error().text);
        session.g.poroda = kBreed;
        view =
            std::make_unique<StoreView>(session, descendantsViewSpec(session, session.g, locals));
        spec = descendantsListSpec(session, session.g, locals);
        control.visible = kPage;
    }
};

bool mateShown(const Row& r) {
    return r.cells[0] != "" && r.cells[1] != "";
}

void BM_OpenDescendants(benchmark::State& state) {
    List list(registry(state.range(0)));
    const int64_t reads0 = list.view->baseReads();
    int64_t opens = 0;
    for (auto _ : state) {
        BrowseEngine engine(list.session, *list.view, list.control, list.spec);
        engine.refreshWindow();
        if (engine.rowCount() != kPage || !mateShown(engine.rows().back()))
            return state.SkipWithError("not a full page with its mates");
        benchmark::DoNotOptimize(engine.rows().data());
        list.control.posted.clear();
        ++opens;
    }
    state.counters["view_reads"] = double(list.view->baseReads() - reads0) / double(opens);
}
BENCHMARK(BM_OpenDescendants)->Arg(2000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

void BM_PageDescendants(benchmark::State& state) {
    List list(registry(state.range(0)));
    BrowseEngine engine(list.session, *list.view, list.control, list.spec);
    engine.refreshWindow();
    // Where paging must end: the page of the last offspring.
    engine.processScroll(ScrollRequest::Bottom);
    const Position last = engine.rows().back().position;
    int64_t passes = 0;
    const int64_t reads0 = list.view->baseReads();
    for (auto _ : state) {
        engine.processScroll(ScrollRequest::Top);
        for (int k = 0; k < 3; ++k)
            engine.processScroll(ScrollRequest::PageDown);
        if (engine.rowCount() != kPage || !(engine.rows().back().position == last) ||
            !mateShown(engine.rows().back()))
            return state.SkipWithError("did not page through the offspring");
        list.control.posted.clear();
        benchmark::DoNotOptimize(engine.rows().data());
        ++passes;
    }
    state.counters["view_reads"] = double(list.view->baseReads() - reads0) / double(passes);
}
BENCHMARK(BM_PageDescendants)->Arg(2000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

// ---- the floors --------------------------------------------------------------------------

// The store's encoding of a number in a key column: 4 bytes big-endian, sign bit flipped.
std::string keyNumber(int64_t v) {
    const uint32_t u = uint32_t(int32_t(v)) ^ 0x80000000u;
    return {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
}

struct Floor {
    sqlite3* dogs = nullptr;
    sqlite3* oce = nullptr;
    sqlite3_stmt* children = nullptr; // x0: DOG:FATHER_ + DOG:KEY_DATAR
    sqlite3_stmt* byId = nullptr;     // k0: DOG:KEY_ID
    sqlite3_stmt* grade = nullptr;    // OCENKA k0: OCE:KEY_NOCE
    std::string lo = keyNumber(kSire) + keyNumber(kBreed);
    std::string hi = lo + std::string(64, '\xFF');

    static sqlite3* openDb(const std::string& path) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE,
                            nullptr) != SQLITE_OK)
            die("floor open " + path);
        sqlite3_exec(db, "PRAGMA mmap_size = 268435456", nullptr, nullptr, nullptr);
        return db;
    }
    static sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
        if (!s) die(std::string("floor prepare: ") + sqlite3_errmsg(db));
        return s;
    }
    explicit Floor(const std::string& dir)
        : dogs(openDb(dir + "/DOGS.TPS")), oce(openDb(dir + "/OCENKA.TPS")) {
        children = prepare(dogs, "SELECT id, img FROM rec WHERE x0 >= ?1 AND x0 < ?2 ORDER BY x0");
        byId = prepare(dogs, "SELECT id, img FROM rec WHERE k0 = ?1");
        grade = prepare(oce, "SELECT img FROM rec WHERE k0 = ?1");
    }
    ~Floor() {
        for (sqlite3_stmt* s : {children, byId, grade})
            sqlite3_finalize(s);
        sqlite3_close_v2(dogs);
        sqlite3_close_v2(oce);
    }
    bool fetch(sqlite3_stmt* s, const std::string& key, int col, uint8_t* out, size_t size) {
        sqlite3_reset(s);
        sqlite3_bind_blob(s, 1, key.data(), int(key.size()), SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_ROW) return false;
        std::memcpy(out, sqlite3_column_blob(s, col), size);
        return true;
    }
    // Reads up to `rows` offspring with their grade and mate (name, then owner); returns how
    // many it read and how many mates it found.
    int read(int rows, int* mates) {
        DogRec d, mate;
        OcenkaRec o;
        std::string name, owner;
        int got = 0;
        sqlite3_reset(children);
        sqlite3_bind_blob(children, 1, lo.data(), int(lo.size()), SQLITE_STATIC);
        sqlite3_bind_blob(children, 2, hi.data(), int(hi.size()), SQLITE_STATIC);
        while (got < rows && sqlite3_step(children) == SQLITE_ROW) {
            std::memcpy(d.data(), sqlite3_column_blob(children, 1), DogRec::kSize);
            fetch(grade, keyNumber(d.ocenka()), 0, o.data(), OcenkaRec::kSize);
            const std::string m = keyNumber(d.mother());
            if (fetch(byId, m, 1, mate.data(), DogRec::kSize))
                name = mate.nameBytes().substr(0, 20);
            if (fetch(byId, m, 1, mate.data(), DogRec::kSize)) {
                owner = ownerInitials(mate.famBytes(), mate.imBytes(), mate.otBytes(), 20);
                ++*mates;
            }
            benchmark::DoNotOptimize(name.data());
            benchmark::DoNotOptimize(owner.data());
            benchmark::DoNotOptimize(o.data());
            ++got;
        }
        return got;
    }
};

void BM_OpenDescendants_Floor(benchmark::State& state) {
    Floor floor(registry(state.range(0)));
    for (auto _ : state) {
        int mates = 0;
        if (floor.read(kPage, &mates) != kPage || mates != kPage)
            return state.SkipWithError("not a full page with its mates");
    }
}
BENCHMARK(BM_OpenDescendants_Floor)->Arg(2000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

void BM_PageDescendants_Floor(benchmark::State& state) {
    Floor floor(registry(state.range(0)));
    for (auto _ : state) {
        int mates = 0;
        if (floor.read(kOffspring + 1, &mates) != kOffspring || mates != kOffspring)
            return state.SkipWithError("did not read the offspring");
    }
}
BENCHMARK(BM_PageDescendants_Floor)->Arg(2000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
