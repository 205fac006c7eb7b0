// Speed of the breeding analysis: Wright's F of every dog of a registry at full depth, one
// dog's F over 8 generations and over all, the whole analysis the window "Анализ родословной"
// shows for one dog, and a test mating.
//
// Two pedigrees:
// - the demo registry of 99,999 dogs (`tarvel-data demo DIR --dogs 99999`, every dog numbered
//   and linked to its parents), made once under $TARVEL_BENCH_DIR/analysis/ (default
//   /tmp/tarvel-bench) and loaded from its DOGS file;
// - synthetic pedigrees of 1,000,000 animals held in arrays, bred the way the demo generator
//   breeds: 12 closed breeds, generations (cohorts) one after the other, litters of 1 to 7 from a
//   sire and a dam of the cohort before (three times in four) or the one before that, sires
//   chosen by a heavy-tailed popularity (a few are used again and again), 3% of litters with an
//   unknown parent. /8 has the demo registry's 8 cohorts of parents; /20 has 20.
// Once built, both go through the same code: the graph (parents before offspring), then
// inbreedingAll over its arrays.
//
// BM_RegistryF/demo and BM_PedigreeF/<cohorts>/<threads>: F of every animal (threads 0: as
// many as the computation chooses, at most 8). Their floors read each animal's parents once and
// compute its generation level: the least any method must do.
// BM_DogF/<depth> (0: full) and BM_DogAnalysis (F at full depth and over 4, 6 and 8
// generations, completeness and the common-ancestor table: what the window shows) for dogs of
// the demo registry's last cohorts; floor: gathering the dog's ancestors, which every method
// visits. BM_LoadRegistry/demo: reading DOGS into the pedigree, beside reading the same
// images with one SQLite statement. BM_Mating: a test mating of a male and a female of one breed
// with its table; floor: gathering the ancestors of both.
// BM_FindingsBelowLoop: the pedigree findings of check on 99,999 dogs that all descend, in one
// line, from a loop of two at its top; floor: one pass over every dog's parents and their
// sexes, which the findings read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/findings.h"
#include "analysis/inbreeding.h"
#include "analysis/kinship.h"
#include "analysis/registry.h"
#include "bench_support.h"
#include "records/settings.h"
#include "records/store.h"

using namespace tarvel;
using namespace tarvel::bench;
using namespace tarvel::analysis;

const char* const tarvel::bench::kProgram = "analysis_bench";

namespace {

const std::string kRoot = bench::benchRoot() + "/analysis";
const std::string kDemo = kRoot + "/demo";
const std::string kConfig = kRoot + "/config";
constexpr int kDemoDogs = 99'999;
const std::string kStamp = "analysis_bench demo 1 " + std::to_string(kDemoDogs);

// ---- the demo registry -------------------------------------------------------------------

const Registry& demo() {
    static const Registry reg = [] {
        const OwnerPasswordSetting setting = readOwnerPasswordSetting(kConfig);
        if (setting.refused()) die(setting.message());
        const std::string& password = setting.password;
        if (!ready(kDemo, kStamp, FileId::DOGS, kDemoDogs, password)) {
            std::printf("analysis_bench: making the demo registry of %d dogs in %s (once)...\n",
                        kDemoDogs, kDemo.c_str());
            std::fflush(stdout);
            buildInto(kDemo, kStamp, [](const std::string& work) {
                std::filesystem::remove_all(work);
                const std::string cmd = "XDG_CONFIG_HOME='" + kConfig +
                                        "' '" TARVEL_DATA_TOOL "' demo '" + work + "' --dogs " +
                                        std::to_string(kDemoDogs) + " >/dev/null";
                if (std::system(cmd.c_str()) != 0) die("failed: " + cmd);
            });
        }
        ErrorState err;
        StoreFile dogs(FileId::DOGS, err, kDemo);
        if (dogs.open(kModeShared, password) != kOk) die("open DOGS: " + err.text);
        Registry r;
        if (loadRegistry(dogs, r) != kOk) die("read DOGS: " + err.text);
        if (r.graph().ordered() != r.size()) die("the demo registry has loops");
        return r;
    }();
    return reg;
}

std::vector<int32_t> copy(std::span<const int32_t> s) {
    return {s.begin(), s.end()};
}

// Dogs of the last cohorts (the deepest pedigrees), in a fixed random order.
const std::vector<int32_t>& sampleDogs() {
    static const std::vector<int32_t> dogs = [] {
        const PedigreeGraph& g = demo().graph();
        std::vector<int32_t> v;
        for (int32_t x = 0; x < g.size(); ++x)
            if (g.level(x) >= g.levels() - 3) v.push_back(x);
        std::shuffle(v.begin(), v.end(), std::mt19937_64(3));
        v.resize(std::min<size_t>(v.size(), 512));
        return v;
    }();
    return dogs;
}

// Pairs of a male and a female of the same breed from the last cohorts.
const std::vector<std::pair<int32_t, int32_t>>& samplePairs() {
    static const std::vector<std::pair<int32_t, int32_t>> pairs = [] {
        const Registry& r = demo();
        std::map<int32_t, std::vector<int32_t>> males, females;
        for (int32_t x : sampleDogs())
            (r.isMaleWord(x) ? males : females)[r.dog(x).breed].push_back(x);
        std::vector<std::pair<int32_t, int32_t>> v;
        for (auto& [breed, ms] : males)
            for (size_t k = 0; k < ms.size() && k < females[breed].size(); ++k)
                v.emplace_back(ms[k], females[breed][k]);
        return v;
    }();
    return pairs;
}

// ---- the synthetic pedigrees -------------------------------------------------------------

struct Arrays {
    std::vector<int32_t> sire, dam;
};

Arrays breed(int32_t animals, int breeds, int cohorts, uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto unit = [&] { return double(rng() >> 11) * 0x1.0p-53; };
    struct Pool {
        std::vector<int32_t> who;
        std::vector<double> cumulative;
        int32_t choose(double x) const {
            const auto at =
                std::upper_bound(cumulative.begin(), cumulative.end(), x * cumulative.back()) -
                cumulative.begin();
            return who[std::min(size_t(at), who.size() - 1)];
        }
    };
    // [breed][cohort]
    const size_t nb = static_cast<size_t>(breeds), nc = static_cast<size_t>(cohorts);
    const size_t n = static_cast<size_t>(animals);
    std::vector<std::vector<Pool>> sires(nb, std::vector<Pool>(nc)), dams = sires;
    Arrays a;
    a.sire.assign(n, kNone);
    a.dam.assign(n, kNone);
    std::vector<bool> male(n);
    std::vector<int> breedOf(n);
    std::vector<double> popularity(n);
    int32_t i = 0;
    for (int c = 0; c < cohorts; ++c) {
        const int32_t begin = i, end = int32_t(int64_t(animals) * (c + 1) / cohorts);
        while (i < end) {
            const int b = int(rng() % uint64_t(breeds));
            int32_t s = kNone, d = kNone;
            auto from = [&](const std::vector<Pool>& pools) {
                const int back = c >= 2 && rng() % 4 == 0 ? 2 : 1;
                for (int k = c - back; k >= 0 && k >= c - back - 1; --k)
                    if (!pools[size_t(k)].who.empty()) return pools[size_t(k)].choose(unit());
                return kNone;
            };
            if (c > 0) {
                s = from(sires[size_t(b)]);
                d = from(dams[size_t(b)]);
                if (rng() % 100 < 3) (rng() % 2 ? s : d) = kNone;
            }
            const int litter = c > 0 ? 1 + int(rng() % 7) : 1;
            for (int k = 0; k < litter && i < end; ++k, ++i) {
                a.sire[size_t(i)] = s;
                a.dam[size_t(i)] = d;
                male[size_t(i)] = rng() % 2;
                breedOf[size_t(i)] = b;
                const double u = 1.0 - unit();
                popularity[size_t(i)] =
                    male[size_t(i)] ? std::min(1.0 / (u * u), 2000.0) : 1.0 / std::sqrt(u);
            }
        }
        for (int32_t j = begin; j < end; ++j) {
            Pool& p = (male[size_t(j)] ? sires : dams)[size_t(breedOf[size_t(j)])][size_t(c)];
            p.who.push_back(j);
            p.cumulative.push_back((p.cumulative.empty() ? 0.0 : p.cumulative.back()) +
                                   popularity[size_t(j)]);
        }
    }
    return a;
}

const PedigreeGraph& synthetic(int cohorts) {
    static std::map<int, PedigreeGraph> graphs;
    auto it = graphs.find(cohorts);
    if (it == graphs.end()) {
        const Arrays a = breed(1'000'000, 12, cohorts + 1, 20240917);
        it = graphs.emplace(cohorts, PedigreeGraph(a.sire, a.dam)).first;
    }
    return it->second;
}

// The generation level of every animal from its parents: one read of each animal's parents.
int32_t levelsPass(std::span<const int32_t> sire, std::span<const int32_t> dam,
                   std::vector<int32_t>& level) {
    int32_t top = 0;
    for (size_t i = 0; i < sire.size(); ++i) {
        int32_t l = 0;
        if (sire[i] != kNone) l = level[size_t(sire[i])] + 1;
        if (dam[i] != kNone) l = std::max(l, level[size_t(dam[i])] + 1);
        level[i] = l;
        top = std::max(top, l);
    }
    return top;
}

void report(benchmark::State& state, const PedigreeGraph& g) {
    state.counters["animals"] = g.ordered();
    state.counters["levels"] = g.levels();
    state.SetItemsProcessed(int64_t(state.iterations()) * g.ordered());
}

// ---- whole pedigrees ---------------------------------------------------------------------

void BM_RegistryF(benchmark::State& state) {
    const PedigreeGraph& g = demo().graph();
    const auto s = copy(g.orderedSires()), d = copy(g.orderedDams());
    double mean = 0;
    for (auto _ : state) {
        const std::vector<double> f = inbreedingAll(s, d, int(state.range(0)));
        mean = 0;
        for (double v : f)
            mean += v;
        benchmark::DoNotOptimize(mean);
    }
    state.counters["meanF"] = mean / g.ordered();
    report(state, g);
}
BENCHMARK(BM_RegistryF)->Name("BM_RegistryF/demo")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RegistryF_Floor(benchmark::State& state) {
    const PedigreeGraph& g = demo().graph();
    const auto s = copy(g.orderedSires()), d = copy(g.orderedDams());
    std::vector<int32_t> level(s.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(levelsPass(s, d, level));
    report(state, g);
}
BENCHMARK(BM_RegistryF_Floor)->Name("BM_RegistryF_Floor/demo")->Unit(benchmark::kMillisecond);

void BM_PedigreeF(benchmark::State& state) {
    const PedigreeGraph& g = synthetic(int(state.range(0)));
    const auto s = copy(g.orderedSires()), d = copy(g.orderedDams());
    double mean = 0;
    for (auto _ : state) {
        const std::vector<double> f = inbreedingAll(s, d, int(state.range(1)));
        mean = 0;
        for (double v : f)
            mean += v;
        benchmark::DoNotOptimize(mean);
    }
    state.counters["meanF"] = mean / g.ordered();
    report(state, g);
}
BENCHMARK(BM_PedigreeF)
    ->ArgNames({"cohorts", "threads"})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({20, 0})
    ->Args({20, 1})
    ->Unit(benchmark::kMillisecond);

void BM_PedigreeF_Floor(benchmark::State& state) {
    const PedigreeGraph& g = synthetic(int(state.range(0)));
    const auto s = copy(g.orderedSires()), d = copy(g.orderedDams());
    std::vector<int32_t> level(s.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(levelsPass(s, d, level));
    report(state, g);
}
BENCHMARK(BM_PedigreeF_Floor)
    ->ArgNames({"cohorts"})
    ->Arg(8)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond);

// ---- loading -----------------------------------------------------------------------------

// Reading the demo registry's DOGS once, as a window does the first time it opens (later
// openings take the pedigree kept from the first while the file is unchanged). Floor: every
// record image read with one prepared SQLite statement and its numbers decoded.
void BM_LoadRegistry(benchmark::State& state) {
    demo();
    const OwnerPasswordSetting setting = readOwnerPasswordSetting(kConfig);
    ErrorState err;
    StoreFile dogs(FileId::DOGS, err, kDemo);
    if (dogs.open(kModeShared, setting.password) != kOk) return state.SkipWithError("open");
    for (auto _ : state) {
        Registry r;
        if (loadRegistry(dogs, r) != kOk) return state.SkipWithError("read");
        benchmark::DoNotOptimize(r.graph().ordered());
    }
}
BENCHMARK(BM_LoadRegistry)->Name("BM_LoadRegistry/demo")->Unit(benchmark::kMillisecond);

void BM_LoadRegistry_Floor(benchmark::State& state) {
    demo();
    sqlite3* db = openFloor(kDemo + "/DOGS.TPS");
    sqlite3_stmt* all = prepareFloor(db, "SELECT img FROM rec");
    DogRec d;
    for (auto _ : state) {
        sqlite3_reset(all);
        int64_t sum = 0;
        while (sqlite3_step(all) == SQLITE_ROW) {
            std::memcpy(d.data(), sqlite3_column_blob(all, 0), DogRec::kSize);
            sum += d.id() + d.father() + d.mother();
        }
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(all);
    sqlite3_close_v2(db);
}
BENCHMARK(BM_LoadRegistry_Floor)->Name("BM_LoadRegistry_Floor/demo")->Unit(benchmark::kMillisecond);

// ---- one dog -----------------------------------------------------------------------------

void BM_DogF(benchmark::State& state) {
    Analyst an(demo().graph());
    const auto& dogs = sampleDogs();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(an.dog(dogs[i++ % dogs.size()], int(state.range(0)), false).f);
}
BENCHMARK(BM_DogF)->ArgName("depth")->Arg(8)->Arg(kFullDepth)->Unit(benchmark::kMicrosecond);

void BM_DogAnalysis(benchmark::State& state) {
    Analyst an(demo().graph());
    const auto& dogs = sampleDogs();
    size_t i = 0, rows = 0;
    for (auto _ : state) {
        const int32_t x = dogs[i++ % dogs.size()];
        rows += an.dog(x, kFullDepth, true).common.size();
        for (int depth : {4, 6, 8})
            benchmark::DoNotOptimize(an.dog(x, depth, false).f);
    }
    state.counters["rows"] = double(rows) / double(state.iterations());
}
BENCHMARK(BM_DogAnalysis)->Unit(benchmark::kMicrosecond);

// The ancestors of `a` and `b` (kNone for none), as every method must visit them.
size_t gatherAncestors(const PedigreeGraph& g, int32_t a, int32_t b, std::vector<uint32_t>& mark,
                       uint32_t stamp, std::vector<int32_t>& stack) {
    size_t count = 0;
    stack.clear();
    for (int32_t r : {a, b})
        if (r != kNone && mark[size_t(r)] != stamp) {
            mark[size_t(r)] = stamp;
            stack.push_back(r);
        }
    while (!stack.empty()) {
        const int32_t v = stack.back();
        stack.pop_back();
        ++count;
        for (int32_t p : {g.sire(v), g.dam(v)})
            if (p != kNone && mark[size_t(p)] != stamp) {
                mark[size_t(p)] = stamp;
                stack.push_back(p);
            }
    }
    return count;
}

void BM_DogAnalysis_Floor(benchmark::State& state) {
    const PedigreeGraph& g = demo().graph();
    const auto& dogs = sampleDogs();
    std::vector<uint32_t> mark(size_t(g.size()), 0);
    std::vector<int32_t> stack;
    size_t i = 0, ancestors = 0;
    uint32_t stamp = 0;
    for (auto _ : state) {
        const int32_t x = dogs[i++ % dogs.size()];
        ancestors += gatherAncestors(g, g.sire(x), g.dam(x), mark, ++stamp, stack);
    }
    state.counters["ancestors"] = double(ancestors) / double(state.iterations());
}
BENCHMARK(BM_DogAnalysis_Floor)->Unit(benchmark::kMicrosecond);

void BM_Mating(benchmark::State& state) {
    Analyst an(demo().graph());
    const auto& pairs = samplePairs();
    size_t i = 0;
    for (auto _ : state) {
        const auto [s, d] = pairs[i++ % pairs.size()];
        benchmark::DoNotOptimize(an.mating(s, d, kFullDepth).puppies.f);
    }
}
BENCHMARK(BM_Mating)->Unit(benchmark::kMicrosecond);

void BM_Mating_Floor(benchmark::State& state) {
    const PedigreeGraph& g = demo().graph();
    const auto& pairs = samplePairs();
    std::vector<uint32_t> mark(size_t(g.size()), 0);
    std::vector<int32_t> stack;
    size_t i = 0;
    uint32_t stamp = 0;
    for (auto _ : state) {
        const auto [s, d] = pairs[i++ % pairs.size()];
        benchmark::DoNotOptimize(gatherAncestors(g, s, d, mark, ++stamp, stack));
    }
}
BENCHMARK(BM_Mating_Floor)->Unit(benchmark::kMicrosecond);

// ---- findings ----------------------------------------------------------------------------

// Dogs 1 and 2 each other's sire; dog k > 2 the son of dog k - 1.
const Registry& lineBelowLoop() {
    static const Registry reg = [] {
        Registry r;
        DogRec d;
        for (int32_t id = 1; id <= kDemoDogs; ++id) {
            d.clear();
            d.setId(id);
            d.setPoroda(1);
            d.setPol("КОБЕЛЬ");
            d.setName("Пёс");
            d.setFather(id == 1 ? 2 : id - 1);
            r.add(d.bytes());
        }
        r.finish();
        return r;
    }();
    return reg;
}

void BM_FindingsBelowLoop(benchmark::State& state) {
    const Registry& reg = lineBelowLoop();
    for (auto _ : state) {
        const std::vector<Finding> f = pedigreeFindings(reg);
        benchmark::DoNotOptimize(f[size_t(FindingKind::BelowLoop)].count);
    }
    state.counters["dogs"] = reg.size();
}
BENCHMARK(BM_FindingsBelowLoop)->Unit(benchmark::kMillisecond);

void BM_FindingsBelowLoop_Floor(benchmark::State& state) {
    const Registry& reg = lineBelowLoop();
    const PedigreeGraph& g = reg.graph();
    for (auto _ : state) {
        int64_t males = 0;
        for (int32_t v = 0; v < g.size(); ++v)
            for (int32_t p : {g.sire(v), g.dam(v)})
                males += p != kNone && reg.isMaleWord(p);
        benchmark::DoNotOptimize(males);
    }
    state.counters["dogs"] = reg.size();
}
BENCHMARK(BM_FindingsBelowLoop_Floor)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
