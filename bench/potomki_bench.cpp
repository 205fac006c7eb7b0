// Speed of the descendants list: the offspring of one sire are found without reading the
// breed, so a registry of 1,000,000 dogs costs what one of 2,000 costs.
//
// Two registries, each built once with the store's bulk load under $TARVEL_BENCH_DIR/potomki/
// (default /tmp/tarvel-bench) and reused while they open, hold the expected count and carry this
// generator's stamp: 2,000 and 1,000,000 dogs over 50 breeds, with random parents. In both the
// sire, dog 4242 of breed 7, has 50 offspring in his breed at random places of the file (born on
// random days, some on the same day) and 5 more in breed 8; no other dog has him as its father.
// Every offspring's mother is a dog on file, so each row finds its mate.
//
// BM_OpenDescendants: the first refresh of a descendants page of 15 rows through StoreView
// and BrowseEngine on a list control double, with the list's own declaration (descendantsList):
// per row the view's read, the grade join and dogParent's two reads by DOG:KEY_ID and two
// re-reads by position. BM_PageDescendants: all 50 offspring paged through (a page from the
// top, then page down to the end). Their floors read the same offspring with hand-written
// SQLite statements: the internal index column on the father, and per row the grade and the
// mate read by id twice (name, owner), on a connection opened with the same mmap size.
// Each figure carries the registry size as its argument: /2000 and /1000000.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "bench_support.h"
#include "browse/engine/engine.h"
#include "browse/engine/storeview.h"
#include "browse/fake_control.h"
#include "browse/lists/descendantslist.h"
#include "support/fixture.h"

using namespace tarvel;
using namespace tarvel::bench;

const char* const tarvel::bench::kProgram = "potomki_bench";

namespace {

constexpr int64_t kSire = 4242;
constexpr int64_t kBreed = 7;
constexpr int kBreeds = 50;
constexpr int kOffspring = 50;
constexpr int kElsewhere = 5; // the sire's offspring registered under breed 8
constexpr int kPage = 15;
constexpr int kMaxId = 99'999;
const std::string kRoot = bench::benchRoot() + "/potomki";
const std::string kStamp = "potomki_bench registry 1"; // change when the generator changes

std::string dirFor(int64_t dogs) {
    return kRoot + "/" + std::to_string(dogs);
}

// ---- the registries ----------------------------------------------------------------------

void build(int64_t dogs) {
    const std::string dir = dirFor(dogs);
    std::printf("potomki_bench: building %lld dogs in %s (once)...\n", (long long)dogs,
                dir.c_str());
    std::fflush(stdout);
    buildInto(dir, kStamp, [dogs](const std::string& work) {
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
            d.setPoroda(r == 1 || r == 2 ? kBreed
                        : r == 3         ? kBreed + 1
                                         : 1 + int64_t(rng() % kBreeds));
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
    });
}

const std::string& registry(int64_t dogs) {
    static std::string dirs[2];
    std::string& d = dirs[dogs > 2000 ? 1 : 0];
    if (d.empty()) {
        d = dirFor(dogs);
        std::filesystem::create_directories(kRoot);
        if (!ready(d, kStamp, FileId::DOGS, dogs)) build(dogs);
    }
    return d;
}

// ---- the list ----------------------------------------------------------------------------

// The descendants list of the sire over a list control of 15 rows.
struct List {
    DieOnWarning sink;
    Session session;
    DescendantsLocals locals = descendantsLocals(test::cp("КОБЕЛЬ"), kSire);
    ListDecl decl;
    ListHooks hooks; // the window's hooks only enable its delete button
    std::unique_ptr<StoreView> view;
    test::FakeControl control;

    explicit List(const std::string& dir) : session(sink, dir, test::kTestPassword) {
        for (FileId f : {FileId::DOGS, FileId::OCENKA})
            if (session.file(f).open(kModeShared, session.ownerPassword()) != kOk)
                die("open: " + session.error().text);
        session.g.poroda = kBreed;
        decl = descendantsList(session, session.g, locals);
        view = std::make_unique<StoreView>(session, decl);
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
        BrowseEngine engine(list.session, *list.view, list.control, list.decl, list.hooks);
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
    BrowseEngine engine(list.session, *list.view, list.control, list.decl, list.hooks);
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

struct Floor {
    sqlite3* dogs = nullptr;
    sqlite3* oce = nullptr;
    sqlite3_stmt* children = nullptr; // x0: DOG:FATHER_ + DOG:KEY_DATAR
    sqlite3_stmt* byId = nullptr;     // k0: DOG:KEY_ID
    sqlite3_stmt* grade = nullptr;    // OCENKA k0: OCE:KEY_NOCE
    std::string lo = numberKey(kSire) + numberKey(kBreed);
    std::string hi = lo + std::string(64, '\xFF');

    explicit Floor(const std::string& dir)
        : dogs(openFloor(dir + "/DOGS.TPS", SQLITE_OPEN_PRIVATECACHE)),
          oce(openFloor(dir + "/OCENKA.TPS", SQLITE_OPEN_PRIVATECACHE)) {
        children =
            prepareFloor(dogs, "SELECT id, img FROM rec WHERE x0 >= ?1 AND x0 < ?2 ORDER BY x0");
        byId = prepareFloor(dogs, "SELECT id, img FROM rec WHERE k0 = ?1");
        grade = prepareFloor(oce, "SELECT img FROM rec WHERE k0 = ?1");
    }
    ~Floor() {
        for (sqlite3_stmt* s : {children, byId, grade})
            sqlite3_finalize(s);
        sqlite3_close_v2(dogs);
        sqlite3_close_v2(oce);
    }
    bool fetch(sqlite3_stmt* s, const std::string& key, int col, uint8_t* out, size_t size) {
        sqlite3_reset(s);
        bindBlob(s, 1, key);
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
        bindBlob(children, 1, lo);
        bindBlob(children, 2, hi);
        while (got < rows && sqlite3_step(children) == SQLITE_ROW) {
            std::memcpy(d.data(), sqlite3_column_blob(children, 1), DogRec::kSize);
            fetch(grade, numberKey(d.ocenka()), 0, o.data(), OcenkaRec::kSize);
            const std::string m = numberKey(d.mother());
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
