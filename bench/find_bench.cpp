// Speed of the dog search (analysis/finddogs.h) on registries of 2,000 and 1,000,000 dogs, and
// of building its index.
//
// The registries: names from a list of common hunting-dog names, random words of 4 to 12
// letters (one in five Latin) and, for one dog in seven, a kennel after the name; owners'
// surnames and towns from lists; every dog a certificate number, three in ten a registration
// number, six in ten a brand mark. Built once with the store's bulk load (which builds the
// search index) under $TARVEL_BENCH_DIR/find/N (default /tmp/tarvel-bench) and reused while
// they open and carry this generator's stamp.
//
// The queries, 256 of each kind, are taken from records spread over the registry, as a user
// types them: 3 letters of a name, surname or town; 8 letters of a name or surname; a number
// (a certificate number whole or its digits, a registration number, a brand mark). Each asks
// for 100 dogs, as the search window does. Every figure BM_X is beside BM_X_Floor: one
// hand-written SQLite statement that reads, through the same full-text table, up to 100
// records holding the query's trigrams. The counters p50_ms, p95_ms and max_ms are over the
// single queries of the run (the target: p95 under 20 ms, the same at both sizes);
// p95_cpu_ms is the processor time of this thread, which other programs disturb less.
//
// BM_FindIndexBuild makes the index of every record of a registry the way a bulk load does
// (two threads of its own, copied into the file at the end with the names and trigram
// counts); its floor is the same full-text table filled by one plain SQLite statement per
// record on one thread. The counters give the index's size beside the records'.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "analysis/finddogs.h"
#include "bench_support.h"
#include "records/findindex.h"
#include "records/findtext.h"
#include "records/records.h"
#include "records/store.h"
#include "support/fixture.h"

using namespace tarvel;
using namespace tarvel::bench;

const char* const tarvel::bench::kProgram = "find_bench";

namespace {

constexpr size_t kLimit = 100;
constexpr int kQueries = 256;
const std::string kStamp = "find_bench registry 1"; // change when the generator changes

const char* const kNames[] = {"Буран",  "Разбой",  "Азарт",   "Гром",   "Дунай",  "Карай", "Баян",
                              "Заграй", "Будило",  "Порыв",   "Вихрь",  "Соболь", "Кучум", "Алтай",
                              "Байкал", "Набат",   "Рыдай",   "Гоняй",  "Трубач", "Туман", "Забава",
                              "Лада",   "Тайга",   "Пурга",   "Найда",  "Звонка", "Ветка", "Флейта",
                              "Плакса", "Вьюга",   "Касатка", "Белка",  "Ласка",  "Тучка", "Чара",
                              "Сильва", "Юла",     "Стрелка", "Зорька", "Метель", "Max",   "Rex",
                              "Lord",   "Джульба", "Шайтан",  "Ёлка",   "Щука",   "Шарик"};
const char* const kKennels[] = {"из Вятки", "с Камы",   "Лесной",   "Прикамья",
                                "с Уржума", "Северный", "с Вычегды"};
const char* const kSurnames[] = {
    "Иванов",   "Смирнов", "Кузнецов", "Попов",    "Васильев", "Петров",    "Соколов",   "Михайлов",
    "Новиков",  "Фёдоров", "Морозов",  "Волков",   "Алексеев", "Лебедев",   "Семёнов",   "Егоров",
    "Павлов",   "Козлов",  "Степанов", "Николаев", "Орлов",    "Андреев",   "Макаров",   "Никитин",
    "Захаров",  "Зайцев",  "Соловьёв", "Борисов",  "Яковлев",  "Григорьев", "Шубин",     "Вершинин",
    "Бушмакин", "Плюснин", "Чарушин",  "Шихов",    "Бакулев",  "Зыкин",     "Кощеев",    "Мамаев",
    "Шестаков", "Щукин",   "Хохлов",   "Цветков",  "Жуков",    "Юдин",      "Ярославцев"};
const char* const kTownNames[] = {"Киров",  "Вятка",    "Слободской", "Котельнич",      "Пермь",
                                  "Ижевск", "Глазов",   "Йошкар-Ола", "Сыктывкар",      "Москва",
                                  "Казань", "Кострома", "Вологда",    "Нижний Новгород"};
const char* const kBrands[] = {"ВЯТ", "ПРМ", "УДМ", "МЭЛ", "КМИ", "НЖН"};
const char* const kTitles[] = {"Ч", "ЧР", "ЧРКФ"};

std::string dirOf(int n) {
    return benchRoot() + "/find/" + std::to_string(n);
}

void buildRegistry(int n) {
    std::printf("find_bench: building %d records in %s (once)...\n", n, dirOf(n).c_str());
    std::fflush(stdout);
    buildInto(dirOf(n), kStamp, [n](const std::string& work) {
        auto cps = [](const auto& list) {
            std::vector<std::string> v;
            for (const char* s : list)
                v.push_back(test::cp(s));
            return v;
        };
        const auto names = cps(kNames), kennels = cps(kKennels), fam = cps(kSurnames),
                   towns = cps(kTownNames), brands = cps(kBrands), titles = cps(kTitles);
        const std::string male = test::cp("КОБЕЛЬ"), female = test::cp("СУКА");
        const std::string prefixes[] = {test::cp("Г"), test::cp("Л"), test::cp("ЛГ"),
                                        test::cp("СП")};
        const int32_t day0 = *codec::dateToDay(1985, 1, 1), day1 = *codec::dateToDay(2023, 12, 31);
        std::mt19937_64 rng(20240919);
        auto pick = [&](const std::vector<std::string>& v) -> const std::string& {
            return v[rng() % v.size()];
        };
        const std::vector<int32_t> ids = shuffledIds(n, 99999, rng);
        bulkWrite<DogRec>(work, n, [&](int64_t i, DogRec& d) {
            d.setId(ids[size_t(i)]);
            d.setPoroda(1 + int64_t(rng() % 50));
            d.setPolBytes(rng() % 2 ? male : female);
            std::string name = rng() % 20 < 7 ? pick(names) : word(rng);
            if (rng() % 7 == 0) name += " " + pick(kennels);
            d.setNameBytes(name);
            d.setDataRod(day0 + int32_t(rng() % uint64_t(day1 - day0)));
            d.setFamBytes(pick(fam) + (rng() % 10 == 0 ? test::cp("а") : ""));
            d.setTownBytes(pick(towns));
            d.setReg(1);
            if (rng() % 10 < 3) d.setSvidBytes(pick(titles));
            d.setSvidetBytes(prefixes[rng() % 4] + "-" + std::to_string(100000 + i % 900000));
            if (rng() % 10 < 3) d.setRkf("RKF " + std::to_string(1000000 + rng() % 5000000));
            d.setVrkos(std::to_string(1 + i % 40000) + "/" + std::to_string(10 + rng() % 90));
            if (rng() % 10 < 6)
                d.setKleymoBytes(pick(brands) + " " + std::to_string(1 + rng() % 9999));
        });
    });
}

enum Kind { kThree, kEight, kNumber };

// The records holding every trigram of one of `pieces`: the floor's full-text expression.
std::string trigramsOf(const std::vector<std::string>& pieces) {
    std::string m;
    for (const auto& p : pieces) {
        if (p.size() < 3) continue;
        m += m.empty() ? "(" : " OR (";
        for (size_t i = 0; i + 3 <= p.size(); ++i)
            m += (i ? " AND \"" : "\"") + p.substr(i, 3) + "\"";
        m += ')';
    }
    return m;
}

struct Registry {
    int n;
    ErrorState err;
    StoreFile store;
    sqlite3* db = nullptr;
    sqlite3_stmt* floor = nullptr;
    std::vector<std::string> queries[3];
    std::vector<std::string> floorMatch[3];

    explicit Registry(int size) : n(size), store(FileId::DOGS, err, dirOf(size)) {
        if (!ready(dirOf(n), kStamp, FileId::DOGS, n)) buildRegistry(n);
        if (store.open(kModeShared, test::kTestPassword) != kOk)
            die("open: " + err.text + " " + err.lowText);
        db = openFloor(dirOf(n) + "/DOGS.TPS");
        floor = prepareFloor(db, "SELECT r.id, r.img FROM find_index JOIN rec r ON r.id = "
                                 "find_index.rowid WHERE find_index MATCH ?1 LIMIT 100");
        makeQueries();
    }

    // A piece of `len` characters of `text` (Windows-1251), from a place of the generator's
    // choosing, in UTF-8; empty when the text is shorter.
    static std::string piece(std::string_view text, size_t len, std::mt19937_64& rng) {
        text = codec::rtrim(text);
        if (text.size() < len) return {};
        const size_t at = size_t(rng() % (text.size() - len + 1));
        return codec::cp1251ToUtf8(text.substr(at, len));
    }

    void makeQueries() {
        std::mt19937_64 rng(5);
        DogRec d;
        for (int k = 0; int(queries[kNumber].size()) < kQueries; ++k) {
            const int64_t row = 1 + int64_t(uint64_t(k) * 7919 % uint64_t(n));
            if (store.fetchRow(row, d.bytes()) != kOk) die("fetchRow: " + err.text);
            const std::string_view fields[] = {d.nameBytes(), d.famBytes(), d.townBytes()};
            std::string three = piece(fields[k % 3], 3, rng);
            if (three.empty()) three = piece(d.famBytes(), 3, rng);
            std::string eight = piece(d.nameBytes(), 8, rng);
            if (eight.empty()) eight = piece(d.famBytes(), 8, rng);
            if (eight.empty())
                eight = codec::cp1251ToUtf8(codec::rtrim(d.famBytes())) + " " +
                        piece(d.townBytes(), 1, rng);
            std::string number;
            const std::string svidet = codec::cp1251ToUtf8(codec::rtrim(d.svidetBytes()));
            switch (k % 4) {
            case 0:
                number = svidet;
                break;
            case 1:
                number = svidet.substr(svidet.find('-') + 1);
                break;
            case 2:
                number = codec::cp1251ToUtf8(codec::rtrim(d.rkfBytes()));
                break;
            default:
                number = codec::cp1251ToUtf8(codec::rtrim(d.kleymoBytes()));
                break;
            }
            if (number.empty()) number = svidet;
            const std::string q[] = {three, eight, number};
            for (int kind : {kThree, kEight, kNumber}) {
                queries[kind].push_back(q[kind]);
                std::vector<std::string> pieces;
                for (const auto& r : findtext::queryReadings(q[kind])) {
                    pieces.push_back(findtext::nameCase(r));
                    pieces.push_back(r);
                    std::string c = r;
                    std::erase(c, ' ');
                    pieces.push_back(c);
                }
                floorMatch[kind].push_back(trigramsOf(pieces));
            }
        }
    }
};

Registry& registry(int n) {
    static std::map<int, std::unique_ptr<Registry>> all;
    auto& r = all[n];
    if (!r) r = std::make_unique<Registry>(n);
    return *r;
}

// The time one query takes, on the clock (what the user waits) and on this thread's processor
// (what it costs, less disturbed by other programs on a busy machine).
struct Timer {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    timespec cpu = threadTime();
    static timespec threadTime() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t;
    }
    void stop(std::vector<double>& wallMs, std::vector<double>& cpuMs) const {
        const timespec c = threadTime();
        wallMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall)
                .count());
        cpuMs.push_back(double(c.tv_sec - cpu.tv_sec) * 1e3 +
                        double(c.tv_nsec - cpu.tv_nsec) / 1e6);
    }
};

double percentile(std::vector<double>& v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void reportLatencies(benchmark::State& state, std::vector<double>& wall, std::vector<double>& cpu,
                     double found) {
    if (wall.empty()) return;
    state.counters["p50_ms"] = percentile(wall, 0.50);
    state.counters["p95_ms"] = percentile(wall, 0.95);
    state.counters["max_ms"] = wall.back();
    state.counters["p95_cpu_ms"] = percentile(cpu, 0.95);
    state.counters["dogs"] = found / double(wall.size());
}

void runQueries(benchmark::State& state, Kind kind) {
    Registry& r = registry(int(state.range(0)));
    std::vector<double> wall, cpu;
    double found = 0;
    size_t i = 0;
    analysis::FindOutcome out;
    for (auto _ : state) {
        const std::string& q = r.queries[kind][i++ % r.queries[kind].size()];
        const Timer t;
        if (analysis::findDogs(r.store, q, kLimit, out) != kOk) die("find: " + r.err.text);
        t.stop(wall, cpu);
        found += double(out.dogs.size());
        benchmark::DoNotOptimize(out.dogs.data());
    }
    reportLatencies(state, wall, cpu, found);
}

void runFloor(benchmark::State& state, Kind kind) {
    Registry& r = registry(int(state.range(0)));
    std::vector<double> wall, cpu;
    double found = 0;
    size_t i = 0;
    DogRec d;
    for (auto _ : state) {
        const std::string& m = r.floorMatch[kind][i++ % r.floorMatch[kind].size()];
        const Timer t;
        sqlite3_bind_text(r.floor, 1, m.data(), int(m.size()), SQLITE_STATIC);
        int rows = 0;
        while (sqlite3_step(r.floor) == SQLITE_ROW) {
            std::memcpy(d.data(), sqlite3_column_blob(r.floor, 1), d.kSize);
            ++rows;
        }
        sqlite3_reset(r.floor);
        t.stop(wall, cpu);
        found += rows;
        benchmark::DoNotOptimize(d.data());
    }
    reportLatencies(state, wall, cpu, found);
}

void BM_FindThreeLetters(benchmark::State& state) {
    runQueries(state, kThree);
}
void BM_FindThreeLetters_Floor(benchmark::State& state) {
    runFloor(state, kThree);
}
void BM_FindEightLetters(benchmark::State& state) {
    runQueries(state, kEight);
}
void BM_FindEightLetters_Floor(benchmark::State& state) {
    runFloor(state, kEight);
}
void BM_FindNumber(benchmark::State& state) {
    runQueries(state, kNumber);
}
void BM_FindNumber_Floor(benchmark::State& state) {
    runFloor(state, kNumber);
}

// ---- the index build -------------------------------------------------------------------------

// A fresh database file beside the registries, removed afterwards.
struct Scratch {
    std::string path = benchRoot() + "/find/scratch.db";
    sqlite3* db = nullptr;
    Scratch() {
        std::filesystem::remove(path);
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("scratch database");
        exec("BEGIN");
    }
    ~Scratch() {
        sqlite3_close(db);
        std::filesystem::remove(path);
    }
    void exec(const std::string& sql) {
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            die(sql + ": " + sqlite3_errmsg(db));
    }
    double megabytes() { return double(std::filesystem::file_size(path)) / (1 << 20); }
};

template <class OnRecord> void readRegistry(Registry& r, OnRecord onRecord) {
    int64_t row = 0;
    if (r.store.readAll([&](std::span<const uint8_t> rec) {
            onRecord(++row, rec.data());
            return true;
        }) != kOk)
        die("readAll: " + r.err.text);
}

void indexCounters(benchmark::State& state, Registry& r, double indexMb) {
    const double fileMb = double(std::filesystem::file_size(dirOf(r.n) + "/DOGS.TPS")) / (1 << 20);
    state.counters["index_MB"] = indexMb;
    state.counters["records_and_keys_MB"] = fileMb - indexMb;
}

void BM_FindIndexBuild(benchmark::State& state) {
    Registry& r = registry(int(state.range(0)));
    double mb = 0;
    for (auto _ : state) {
        Scratch s;
        findindex::Builder builder;
        readRegistry(r, [&](int64_t row, const uint8_t* img) { builder.add(row, img); });
        if (builder.finish(s.db) != SQLITE_OK) die("finish: " + std::string(sqlite3_errmsg(s.db)));
        s.exec("COMMIT");
        mb = s.megabytes();
    }
    indexCounters(state, r, mb);
}

void BM_FindIndexBuild_Floor(benchmark::State& state) {
    Registry& r = registry(int(state.range(0)));
    double mb = 0;
    for (auto _ : state) {
        Scratch s;
        s.exec(findindex::createSql());
        s.exec("INSERT INTO find_index(find_index, rank) VALUES('hashsize', 67108864)");
        sqlite3_stmt* ins = prepareFloor(s.db, "INSERT INTO find_index(rowid, doc) VALUES(?1, ?2)");
        readRegistry(r, [&](int64_t row, const uint8_t* img) {
            const std::string t = findtext::dogText(img);
            sqlite3_bind_int64(ins, 1, row);
            sqlite3_bind_text(ins, 2, t.data(), int(t.size()), SQLITE_STATIC);
            if (sqlite3_step(ins) != SQLITE_DONE) die("insert");
            sqlite3_reset(ins);
        });
        sqlite3_finalize(ins);
        s.exec("INSERT INTO find_index(find_index) VALUES('optimize')");
        s.exec("COMMIT");
        mb = s.megabytes();
    }
    indexCounters(state, r, mb);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(2000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_FindThreeLetters)->Apply(sizes);
BENCHMARK(BM_FindThreeLetters_Floor)->Apply(sizes);
BENCHMARK(BM_FindEightLetters)->Apply(sizes);
BENCHMARK(BM_FindEightLetters_Floor)->Apply(sizes);
BENCHMARK(BM_FindNumber)->Apply(sizes);
BENCHMARK(BM_FindNumber_Floor)->Apply(sizes);
BENCHMARK(BM_FindIndexBuild)->Apply(sizes)->Iterations(1);
BENCHMARK(BM_FindIndexBuild_Floor)->Apply(sizes)->Iterations(1);

BENCHMARK_MAIN();
