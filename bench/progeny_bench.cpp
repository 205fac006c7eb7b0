// Speed of the progeny evaluation: one sire's figures are found through the store's index on
// the parent, so a registry of 1,000,000 dogs costs what one of 2,000 costs; a breed's ranking
// reads the breed's dogs once and ISPYT and VYSTAV once each.
//
// Three registries, each built once with the store's bulk load under
// $TARVEL_BENCH_DIR/progeny/ (default /tmp/tarvel-bench) and reused while they open, hold the
// expected count and carry this generator's stamp: 2,000, 100,000 and 1,000,000 dogs, a fifth
// of them of breed 1 (200,000 of the 1,000,000), the rest over 49 more breeds. DOG:ID has five
// digits: the first 99,999 dogs are numbered, the others are 0 (and have no results). Every dog
// of breed 1 has a numbered sire and dam of breed 1 (one in twenty an unknown dam). Sire 4242
// of breed 1 has 70 numbered offspring in 14 litters by 5 dams, half of them tried, half
// shown. Three in ten numbered dogs have 1 to 3 trials (thirteen scores, the stored total, a
// diploma by the total), nine in twenty 1 to 4 shows (grade, points, class); ISPYT and VYSTAV
// hold them in a random order.
//
// BM_SireFigures: progenyOf for sire 4242 with the window's detail (the offspring by mate with
// the mates' names, each offspring's line): the sire, his 70 offspring through the index on
// DOG:FATHER_, each numbered offspring's trials and shows by key, the grade and class names.
// Its floor reads the same records with hand-written SQLite statements on the same files:
// the index column x0, the key columns of ISPYT and VYSTAV, the names by key.
// BM_BreedRanking: rankBreed of breed 1's sires with at least one offspring; its floor reads
// breed 1's dogs through the column of DOG:KEY_PORODA and every record of ISPYT and VYSTAV
// and counts offspring, trials, totals, diplomas, shows and grades per sire.
// BM_PageOfSires: what a list that computed its rows page by page would pay for one page of
// 15 sires (progenyOf without detail for each); BM_SortRanking: sorting breed 1's ranking by
// its mean total, what the window does when the order changes.
// Each figure carries the registry size as its argument.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "analysis/progeny.h"
#include "bench_support.h"
#include "support/fixture.h"

using namespace tarvel;
using namespace tarvel::bench;
using namespace tarvel::analysis;

const char* const tarvel::bench::kProgram = "progeny_bench";

namespace {

constexpr int64_t kSire = 4242;
constexpr int64_t kBreed = 1;
constexpr int kBreeds = 50;
constexpr int kOffspring = 70;
constexpr int kDams = 5;
constexpr int kMaxId = 99'999;
const std::string kRoot = bench::benchRoot() + "/progeny";
const std::string kStamp = "progeny_bench registry 1"; // change when the generator changes

std::string dirFor(int64_t dogs) {
    return kRoot + "/" + std::to_string(dogs);
}

// ---- the registries ----------------------------------------------------------------------

constexpr int kElementMax[kElements] = {15, 10, 10, 10, 10, 10, 5, 5, 5, 5, 5, 5, 5};

void build(int64_t dogs) {
    const std::string dir = dirFor(dogs);
    std::printf("progeny_bench: building %lld dogs in %s (once)...\n", (long long)dogs,
                dir.c_str());
    std::fflush(stdout);
    buildInto(dir, kStamp, [dogs](const std::string& work) {
        std::mt19937_64 rng(20250118 + uint64_t(dogs));
        const size_t n = size_t(dogs);
        // Numbers 1..min(n - 1, 99,998) without the sire's, and the sire, at random rows.
        std::vector<int32_t> ids(n, 0);
        const int numbered = int(std::min<int64_t>(dogs - 1, kMaxId - 1));
        for (int i = 0, id = 1; i < numbered; ++i, ++id) {
            if (id == kSire) ++id;
            ids[size_t(i)] = id;
        }
        ids[size_t(numbered)] = int32_t(kSire);
        std::shuffle(ids.begin(), ids.end(), rng);

        // Breed and sex of every row; the sire, his offspring (numbered rows) and his dams.
        std::vector<int32_t> breed(n);
        std::vector<uint8_t> male(n), role(n, 0); // role: 1 sire, 2 offspring, 3 dam
        std::vector<size_t> numberedRows;
        for (size_t r = 0; r < n; ++r) {
            breed[r] = rng() % 5 == 0 ? int32_t(kBreed) : int32_t(2 + rng() % (kBreeds - 1));
            male[r] = rng() % 2;
            if (ids[r] == kSire) {
                role[r] = 1;
                breed[r] = int32_t(kBreed);
                male[r] = 1;
            } else if (ids[r] != 0) {
                numberedRows.push_back(r);
            }
        }
        auto freeNumberedRow = [&] {
            for (;;) {
                const size_t r = numberedRows[rng() % numberedRows.size()];
                if (role[r] == 0) return r;
            }
        };
        std::vector<size_t> damRows;
        for (int d = 0; d < kDams; ++d) {
            const size_t r = freeNumberedRow();
            role[r] = 3;
            breed[r] = int32_t(kBreed);
            male[r] = 0;
            damRows.push_back(r);
        }
        std::vector<size_t> offspringRows;
        for (int k = 0; k < kOffspring; ++k) {
            const size_t r = freeNumberedRow();
            role[r] = 2;
            breed[r] = int32_t(kBreed);
            offspringRows.push_back(r);
        }
        // The numbered males and females of breed 1 on offer as parents (not the sire).
        std::vector<int32_t> sires, dams, anyNumbered;
        for (size_t r : numberedRows) {
            anyNumbered.push_back(ids[r]);
            if (breed[r] == kBreed && role[r] != 2) (male[r] ? sires : dams).push_back(ids[r]);
        }
        std::vector<int32_t> father(n), mother(n), born(n);
        const int32_t day0 = *codec::dateToDay(1985, 1, 1);
        for (size_t r = 0; r < n; ++r) {
            born[r] = day0 + int32_t(rng() % 9000);
            if (breed[r] == kBreed) {
                father[r] = sires[rng() % sires.size()];
                mother[r] = rng() % 20 == 0 ? 0 : dams[rng() % dams.size()];
            } else {
                father[r] = anyNumbered[rng() % anyNumbered.size()];
                mother[r] = anyNumbered[rng() % anyNumbered.size()];
            }
        }
        for (size_t k = 0; k < offspringRows.size(); ++k) {
            const size_t r = offspringRows[k];
            father[r] = int32_t(kSire);
            mother[r] = ids[damRows[(k / 5) % kDams]];
            born[r] = day0 + 3000 + 200 * int32_t(k / 5); // 14 litters of five
        }

        const std::string m = test::cp("КОБЕЛЬ"), f = test::cp("СУКА");
        bulkWrite<DogRec>(work, dogs, [&](int64_t i, DogRec& d) {
            const size_t r = size_t(i);
            d.setId(ids[r]);
            d.setPoroda(breed[r]);
            d.setPolBytes(male[r] ? m : f);
            d.setNameBytes(test::cp("Пёс ") + std::to_string(i));
            d.setDataRod(born[r]);
            d.setFather(father[r]);
            d.setMother(mother[r]);
            d.setFamBytes(test::cp("Иванов"));
            d.setReg(rng() % 30 ? 1 : 0);
        });

        // Trials and shows of the numbered dogs, in a random order.
        std::vector<IspytRec> trials;
        std::vector<VystavRec> shows;
        const std::string degrees[] = {test::cp("I ст."), test::cp("II ст."), test::cp("III ст."),
                                       ""};
        for (size_t r : numberedRows) {
            const bool offspring = role[r] == 2;
            const bool tried = offspring ? rng() % 2 == 0 : rng() % 10 < 3;
            const bool shown = offspring ? rng() % 2 == 0 : rng() % 20 < 9;
            for (int t = 0, count = 1 + int(rng() % 3); tried && t < count; ++t) {
                IspytRec rec;
                rec.setNsob(ids[r]);
                rec.setDate(born[r] + 400 + 300 * t);
                rec.setNaimBytes(test::cp("Испытания гончих по зайцу"));
                int sum = 0;
                for (int e = 1; e <= kElements; ++e) {
                    const int v = int(rng() % uint64_t(kElementMax[e - 1] + 1));
                    rec.setR(e, v);
                    sum += v;
                }
                rec.setSumma(rng() % 50 ? sum : std::max(0, sum - 5));
                rec.setStepenBytes(degrees[sum >= 80 ? 0 : sum >= 65 ? 1 : sum >= 50 ? 2 : 3]);
                trials.push_back(rec);
            }
            for (int s = 0, count = 1 + int(rng() % 4); shown && s < count; ++s) {
                VystavRec rec;
                rec.setNsob(ids[r]);
                rec.setDate(born[r] + 300 + 250 * s);
                rec.setNaimBytes(test::cp("Выставка охотничьих собак"));
                rec.setOcenka(1 + int64_t(rng() % 5)); // grade 5 has no record
                rec.setKocen(int64_t(rng() % 13));
                rec.setKlass(1 + int64_t(rng() % 4));
                shows.push_back(rec);
            }
        }
        std::shuffle(trials.begin(), trials.end(), rng);
        std::shuffle(shows.begin(), shows.end(), rng);
        bulkWrite<IspytRec>(work, int64_t(trials.size()),
                            [&](int64_t i, IspytRec& r) { r = trials[size_t(i)]; });
        bulkWrite<VystavRec>(work, int64_t(shows.size()),
                             [&](int64_t i, VystavRec& r) { r = shows[size_t(i)]; });
        const char* const grades[] = {"отлично", "очень хорошо", "хорошо", "удовлетворит."};
        bulkWrite<OcenkaRec>(work, 4, [&](int64_t i, OcenkaRec& o) {
            o.setNoce(1 + i);
            o.setOcenkaBytes(test::cp(grades[i]));
        });
        const char* const classes[] = {"элита", "1 класс", "2 класс", "3 класс"};
        bulkWrite<KlassRec>(work, 4, [&](int64_t i, KlassRec& k) {
            k.setNkla(1 + i);
            k.setKlassBytes(test::cp(classes[i]));
        });
    });
}

const std::string& registry(int64_t dogs) {
    static std::map<int64_t, std::string> dirs;
    std::string& d = dirs[dogs];
    if (d.empty()) {
        d = dirFor(dogs);
        std::filesystem::create_directories(kRoot);
        if (!ready(d, kStamp, FileId::DOGS, dogs)) build(dogs);
    }
    return d;
}

// The five files open as the window opens them.
struct Files {
    ErrorState err;
    StoreFile dogs, trials, shows, grades, classes;
    explicit Files(const std::string& dir)
        : dogs(FileId::DOGS, err, dir), trials(FileId::ISPYT, err, dir),
          shows(FileId::VYSTAV, err, dir), grades(FileId::OCENKA, err, dir),
          classes(FileId::KLASS, err, dir) {
        if (dogs.open(kModeShared, test::kTestPassword) != kOk) die("open DOGS: " + err.text);
        for (StoreFile* f : {&trials, &shows, &grades, &classes})
            if (f->open(kModeShared) != kOk) die("open " + f->path() + ": " + err.text);
    }
    ProgenyFiles progeny() { return {&dogs, &trials, &shows, &grades, &classes}; }
};

// ---- the program's figures ------------------------------------------------------------

void BM_SireFigures(benchmark::State& state) {
    Files files(registry(state.range(0)));
    ProgenyFigures f;
    for (auto _ : state) {
        if (progenyOf(files.progeny(), kSire, f) != kOk || f.offspring != kOffspring ||
            f.groups.size() != kDams || f.tried == 0 || f.shows == 0)
            return state.SkipWithError("not the sire's 70 offspring with their results");
        benchmark::DoNotOptimize(f.total.sum);
    }
    state.counters["trials"] = double(f.trials);
    state.counters["shows"] = double(f.shows);
}
BENCHMARK(BM_SireFigures)->Arg(2000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_BreedRanking(benchmark::State& state) {
    Files files(registry(state.range(0)));
    std::vector<ProgenyFigures> r;
    for (auto _ : state) {
        if (rankBreed(files.progeny(), kBreed, Role::Sire, 1, r) != kOk || r.empty())
            return state.SkipWithError("no ranking");
        benchmark::DoNotOptimize(r.data());
    }
    uint64_t offspring = 0;
    for (const auto& f : r)
        offspring += f.offspring;
    state.counters["sires"] = double(r.size());
    state.counters["offspring"] = double(offspring);
}
BENCHMARK(BM_BreedRanking)->Arg(2000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_PageOfSires(benchmark::State& state) {
    Files files(registry(state.range(0)));
    std::vector<ProgenyFigures> r;
    if (rankBreed(files.progeny(), kBreed, Role::Sire, 1, r) != kOk || r.size() < 15)
        return state.SkipWithError("no ranking");
    ProgenyOptions plain;
    plain.detail = false;
    ProgenyFigures f;
    for (auto _ : state) {
        for (size_t k = 0; k < 15; ++k)
            if (progenyOf(files.progeny(), r[k].id, f, plain) != kOk)
                return state.SkipWithError("a sire not found");
        benchmark::DoNotOptimize(f.offspring);
    }
}
BENCHMARK(BM_PageOfSires)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_SortRanking(benchmark::State& state) {
    Files files(registry(state.range(0)));
    std::vector<ProgenyFigures> all;
    if (rankBreed(files.progeny(), kBreed, Role::Sire, 1, all) != kOk) die("no ranking");
    const FigureField field = *figureField("mean_total");
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ProgenyFigures> r = all;
        state.ResumeTiming();
        sortRanking(r, field);
        benchmark::DoNotOptimize(r.data());
    }
    state.counters["sires"] = double(all.size());
}
BENCHMARK(BM_SortRanking)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// ---- the floors --------------------------------------------------------------------------

// A statement's rows, each image handed to `take`.
template <class Take> int rowsOf(sqlite3_stmt* s, Take take) {
    int n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        take(static_cast<const uint8_t*>(sqlite3_column_blob(s, 0)));
        ++n;
    }
    sqlite3_reset(s);
    return n;
}

struct Floor {
    sqlite3 *dogs, *trials, *shows, *grades, *classes;
    sqlite3_stmt *byId, *children, *breedDogs, *trialsOf, *showsOf, *allTrials, *allShows, *grade,
        *klass;

    explicit Floor(const std::string& dir)
        : dogs(openFloor(dir + "/DOGS.TPS", SQLITE_OPEN_PRIVATECACHE)),
          trials(openFloor(dir + "/ISPYT.TPS", SQLITE_OPEN_PRIVATECACHE)),
          shows(openFloor(dir + "/VYSTAV.TPS", SQLITE_OPEN_PRIVATECACHE)),
          grades(openFloor(dir + "/OCENKA.TPS", SQLITE_OPEN_PRIVATECACHE)),
          classes(openFloor(dir + "/KLASS.TPS", SQLITE_OPEN_PRIVATECACHE)) {
        byId = prepareFloor(dogs, "SELECT img FROM rec WHERE k0 = ?1");
        children = prepareFloor(dogs, "SELECT img FROM rec WHERE x0 >= ?1 AND x0 < ?2 ORDER BY x0");
        breedDogs =
            prepareFloor(dogs, "SELECT img FROM rec WHERE k3 >= ?1 AND k3 < ?2 ORDER BY k3");
        trialsOf =
            prepareFloor(trials, "SELECT img FROM rec WHERE k0 >= ?1 AND k0 < ?2 ORDER BY k0");
        showsOf = prepareFloor(shows, "SELECT img FROM rec WHERE k0 >= ?1 AND k0 < ?2 ORDER BY k0");
        allTrials = prepareFloor(trials, "SELECT img FROM rec");
        allShows = prepareFloor(shows, "SELECT img FROM rec");
        grade = prepareFloor(grades, "SELECT img FROM rec WHERE k0 = ?1");
        klass = prepareFloor(classes, "SELECT img FROM rec WHERE k0 = ?1");
    }
    ~Floor() {
        for (sqlite3_stmt* s :
             {byId, children, breedDogs, trialsOf, showsOf, allTrials, allShows, grade, klass})
            sqlite3_finalize(s);
        for (sqlite3* db : {dogs, trials, shows, grades, classes})
            sqlite3_close_v2(db);
    }
    int range(sqlite3_stmt* s, const std::string& lo, const std::string& hi,
              const std::function<void(const uint8_t*)>& take) {
        bindBlob(s, 1, lo);
        bindBlob(s, 2, hi);
        return rowsOf(s, take);
    }
    bool name(sqlite3_stmt* s, int64_t n, size_t offset, size_t width, std::string& out) {
        const std::string k = numberKey(n);
        bindBlob(s, 1, k);
        bool found = false;
        rowsOf(s, [&](const uint8_t* img) {
            out.assign(reinterpret_cast<const char*>(img) + offset, width);
            found = true;
        });
        return found;
    }
};

// One sire's figures by hand: his record, his offspring, each one's trials and shows, the
// names of the grades, classes and mates.
void BM_SireFigures_Floor(benchmark::State& state) {
    Floor floor(registry(state.range(0)));
    const FieldDef id = fieldOf("DOG:ID").def(), mother = fieldOf("DOG:MOTHER_").def();
    const FieldDef summa = fieldOf("ISP:SUMMA").def(), r1 = fieldOf("ISP:R1").def();
    const FieldDef grade = fieldOf("VYS:OCENKA_").def(), klass = fieldOf("VYS:KLASS_").def();
    const std::string lo = numberKey(kSire) + numberKey(kBreed), hi = lo + std::string(64, '\xFF');
    uint64_t trials = 0, shows = 0;
    for (auto _ : state) {
        std::string sire;
        if (!floor.name(floor.byId, kSire, 0, DogRec::kSize, sire))
            return state.SkipWithError("no sire");
        std::vector<int64_t> ids, mates;
        int64_t total = 0, elements = 0;
        uint64_t gradeCount[20] = {}, classCount[20] = {};
        trials = shows = 0;
        floor.range(floor.children, lo, hi, [&](const uint8_t* img) {
            ids.push_back(field::getNumber(id, img));
            mates.push_back(field::getNumber(mother, img));
        });
        for (int64_t n : ids) {
            const std::string k = numberKey(n);
            const std::string kh = k + std::string(9, '\xFF');
            floor.range(floor.trialsOf, k, kh, [&](const uint8_t* img) {
                ++trials;
                total += field::getNumber(summa, img);
                for (int e = 0; e < kElements; ++e)
                    elements += codec::getDecimal(img + r1.offset + 2 * e, 2);
            });
            floor.range(floor.showsOf, k, kh, [&](const uint8_t* img) {
                ++shows;
                ++gradeCount[field::getNumber(grade, img) + 9];
                ++classCount[field::getNumber(klass, img) + 9];
            });
        }
        std::string text;
        for (int g = 0; g < 20; ++g) {
            if (gradeCount[g]) floor.name(floor.grade, g - 9, 1, 15, text);
            if (classCount[g]) floor.name(floor.klass, g - 9, 1, 10, text);
        }
        std::sort(mates.begin(), mates.end());
        mates.erase(std::unique(mates.begin(), mates.end()), mates.end());
        for (int64_t m : mates)
            floor.name(floor.byId, m, 93, 30, text);
        if (ids.size() != kOffspring) return state.SkipWithError("not the sire's 70 offspring");
        benchmark::DoNotOptimize(total + elements);
    }
    state.counters["trials"] = double(trials);
    state.counters["shows"] = double(shows);
}
BENCHMARK(BM_SireFigures_Floor)
    ->Arg(2000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// A breed's sires by hand: the breed's dogs, every trial and show, counted per sire.
void BM_BreedRanking_Floor(benchmark::State& state) {
    Floor floor(registry(state.range(0)));
    const FieldDef id = fieldOf("DOG:ID").def(), father = fieldOf("DOG:FATHER_").def();
    const FieldDef pol = fieldOf("DOG:POL").def();
    const FieldDef nsob = fieldOf("ISP:NSOB").def(), summa = fieldOf("ISP:SUMMA").def();
    const FieldDef stepen = fieldOf("ISP:STEPEN").def(), vnsob = fieldOf("VYS:NSOB").def();
    const FieldDef grade = fieldOf("VYS:OCENKA_").def();
    const std::string lo = numberKey(kBreed), hi = lo + std::string(64, '\xFF');
    const std::string male = test::cp("КОБЕЛЬ");
    size_t sires = 0;
    for (auto _ : state) {
        struct Sire {
            uint64_t offspring = 0, trials = 0, shows = 0, diplomas[4] = {}, grades[20] = {};
            int64_t total = 0;
            bool isSire = false;
        };
        std::vector<Sire> by(kMaxId + 1);
        std::vector<int32_t> sireOf(kMaxId + 1, -1); // an offspring's sire
        floor.range(floor.breedDogs, lo, hi, [&](const uint8_t* img) {
            const int64_t n = field::getNumber(id, img), f = field::getNumber(father, img);
            if (n > 0 && codec::rtrim(field::getBytes(pol, img)) == male)
                by[size_t(n)].isSire = true;
            if (f > 0 && f <= kMaxId) {
                ++by[size_t(f)].offspring;
                if (n > 0) sireOf[size_t(n)] = int32_t(f);
            }
        });
        rowsOf(floor.allTrials, [&](const uint8_t* img) {
            const int64_t n = field::getNumber(nsob, img);
            if (n <= 0 || n > kMaxId || sireOf[size_t(n)] < 0) return;
            Sire& s = by[size_t(sireOf[size_t(n)])];
            ++s.trials;
            s.total += field::getNumber(summa, img);
            const std::string_view d = codec::rtrim(field::getBytes(stepen, img));
            ++s.diplomas[d.empty() ? 3 : std::min<size_t>(d.find(' '), 3) - 1];
        });
        rowsOf(floor.allShows, [&](const uint8_t* img) {
            const int64_t n = field::getNumber(vnsob, img);
            if (n <= 0 || n > kMaxId || sireOf[size_t(n)] < 0) return;
            Sire& s = by[size_t(sireOf[size_t(n)])];
            ++s.shows;
            ++s.grades[field::getNumber(grade, img) + 9];
        });
        sires = 0;
        for (const Sire& s : by)
            sires += s.isSire && s.offspring > 0;
        benchmark::DoNotOptimize(by.data());
    }
    state.counters["sires"] = double(sires);
}
BENCHMARK(BM_BreedRanking_Floor)->Arg(2000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
