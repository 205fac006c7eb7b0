// Speed of opening the show results and the field-trial results lists of one dog, on a large
// and on a small registry, against hand-written SQLite statements on the same files.
//
// Two registries, each with a VYSTAV and an ISPYT file of the same number of records, plus
// KLASS (4 classes) and OCENKA (4 grades): 1,000,000 records over the dogs 1..99,999 (DOG:ID
// holds at most 99,999), and 2,000 records over the dogs 1..400. In each, the dog kTarget has
// exactly 5 shows and 5 trials, spread at random through the file (the records are stored in
// random order, so a dog's records are far apart in the store's order); a tenth of the shows
// carry a grade or class number that matches nothing. Built once with the store's bulk load
// under $TARVEL_BENCH_DIR/results/ (default /tmp/tarvel-bench) and reused while they open and carry
// this generator's stamp.
//
// BM_VystavkiOpen/N and BM_IspytOpen/N: the first refresh of the list (refresh window: select
// sort, reset view, a page of 15 filled through StoreView and BrowseEngine, the grade and class
// joined per show) over a list control double, for the dog kTarget in the registry of N
// records, with the lists' own declarations (showList, trialList). Their floors
// BM_..._Floor/N read the same records with one prepared statement over the key's index
// (VYS:KEY_NSOB / ISP:KEY_NSOB, the dog's number as the range) plus, for each show, the two
// look-ups by KLA:KEY_NKLA and OCE:KEY_NOCE, and build the same rows (texts and field bytes)
// by hand with the same display pictures. The figure for
// N = 1,000,000 beside the one for N = 2,000 shows that the cost does not grow with the file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "bench_support.h"
#include "browse/engine/display.h"
#include "browse/engine/engine.h"
#include "browse/engine/storeview.h"
#include "browse/fake_control.h"
#include "browse/lists/showlist.h"
#include "browse/lists/triallist.h"
#include "records/codec.h"
#include "records/records.h"
#include "records/session.h"
#include "records/store.h"
#include "support/fixture.h"

using namespace tarvel;
using namespace tarvel::bench;

const char* const tarvel::bench::kProgram = "dogresults_bench";

namespace {

constexpr int kBig = 1'000'000;
constexpr int kSmall = 2'000;
constexpr int64_t kTarget = 321; // the dog whose lists are opened, in both registries
constexpr int kTargetRecords = 5;
constexpr int kPage = 15; // rows the list shows at its designed size
const std::string kRoot = bench::benchRoot() + "/results";
const std::string kStamp = "dogresults_bench registry 1"; // change when the generator changes

std::string dirFor(int records) {
    return kRoot + "/" + std::to_string(records);
}
int maxIdFor(int records) {
    return records == kBig ? 99'999 : 400;
}

// ---- the registries ----------------------------------------------------------------------

const char* kShowNames[] = {"Областная выставка", "Выставка лаек", "Межрегиональная выставка",
                            "Выставка охотничьих собак", "Выставка молодняка"};
const char* kExperts[] = {"Бобров В.Н.", "Лежнин В.А.", "Смирнов А.В.", "Вершинин П.Ф.",
                          "Константинопольский Афанасий В"};
const char* kTrialNames[] = {"Испытания гончих по зайцу", "Полевые испытания по лисице",
                             "Испытания лаек по белке"};
const char* kGrades[] = {"отлично", "очень хорошо", "хорошо", "удовлетворительно"};
const char* kClasses[] = {"элита", "1 класс", "2 класс", "3 класс"};
const char* kDiplomas[] = {"I ст.", "II ст.", "III ст.", ""};

// These files carry no owner password.
bool registryReady(int records) {
    const std::string dir = dirFor(records);
    return ready(dir, kStamp, FileId::VYSTAV, records, {}) &&
           recordsIn(dir, FileId::ISPYT, {}) == records;
}

void buildRegistry(int records) {
    const std::string dir = dirFor(records);
    std::printf("dogresults_bench: building %d shows and %d trials in %s (once)...\n", records,
                records, dir.c_str());
    std::fflush(stdout);
    buildInto(dir, kStamp, [records](const std::string& work) {
        std::mt19937_64 rng(20240815 + uint64_t(records));
        auto below = [&](int n) { return int(rng() % uint64_t(n)); };
        const int maxId = maxIdFor(records);
        // Any dog but the target, which gets its records at kTargetRecords random places.
        auto otherDog = [&] {
            int64_t id;
            do
                id = 1 + below(maxId);
            while (id == kTarget);
            return id;
        };
        std::vector<char> isTarget(size_t(records), 0);
        for (int n = 0; n < kTargetRecords;) {
            const size_t i = size_t(below(records));
            if (!isTarget[i]) isTarget[i] = 1, ++n;
        }
        const int32_t day0 = *codec::dateToDay(1975, 1, 1);
        bulkWrite<VystavRec>(work, records,
                             [&](int64_t i, VystavRec& v) {
                                 v.setNsob(isTarget[size_t(i)] ? kTarget : otherDog());
                                 v.setDate(day0 + below(17000));
                                 v.setNaim(kShowNames[below(5)]);
                                 v.setEksp(kExperts[below(5)]);
                                 v.setOcenka(below(10) == 0 ? 9 : 1 + below(4));
                                 v.setKocen(1 + below(12));
                                 v.setKlass(below(10) == 0 ? 7 : 1 + below(4));
                             },
                             {});
        bulkWrite<IspytRec>(work, records,
                            [&](int64_t i, IspytRec& t) {
                                t.setNsob(isTarget[size_t(i)] ? kTarget : otherDog());
                                t.setDate(day0 + below(17000));
                                t.setNaim(kTrialNames[below(3)]);
                                t.setEksp(kExperts[below(4)]);
                                int sum = 0;
                                for (int e = 1; e <= 13; ++e) {
                                    const int s = below(11);
                                    t.setR(e, s);
                                    sum += s;
                                }
                                t.setSumma(sum);
                                t.setStepen(kDiplomas[below(4)]);
                            },
                            {});
        bulkWrite<KlassRec>(work, 4,
                            [](int64_t i, KlassRec& k) {
                                k.setNkla(i + 1);
                                k.setKlass(kClasses[i]);
                            },
                            {});
        bulkWrite<OcenkaRec>(work, 4,
                             [](int64_t i, OcenkaRec& o) {
                                 o.setNoce(i + 1);
                                 o.setOcenka(kGrades[i]);
                             },
                             {});
    });
}

// ---- the rows the floor builds by hand, as the lists' declarations build them --------------

// The field's bytes of `rec` appended to the row's values.
template <class Rec> void put(Row& r, const Rec& rec, FieldRef f) {
    const FieldDef& d = f.def();
    r.values.append(reinterpret_cast<const char*>(rec.data()) + d.offset, d.width);
}

void showRow(Row& r, const VystavRec& v, const OcenkaRec& o, const KlassRec& k) {
    r.cells = {formatDayD5(v.date()),
               displayText(v.naimBytes(), 30),
               displayText(v.ekspBytes(), 20),
               displayText(o.ocenkaBytes(), 15),
               formatDecimal(v.data() + fieldOf("VYS:KOCEN").def().offset, 2, 3),
               displayText(k.klassBytes(), 10)};
    r.values.clear();
    put(r, v, fieldOf("VYS:DATE"));
    put(r, v, fieldOf("VYS:NAIM"));
    put(r, v, fieldOf("VYS:EKSP"));
    put(r, o, fieldOf("OCE:OCENKA"));
    put(r, v, fieldOf("VYS:KOCEN"));
    put(r, k, fieldOf("KLA:KLASS"));
    put(r, v, fieldOf("VYS:NSOB"));
    put(r, k, fieldOf("KLA:NKLA"));
    put(r, o, fieldOf("OCE:NOCE"));
}

void trialRow(Row& r, const IspytRec& t) {
    constexpr const FieldDef& r1 = fieldOf("ISP:R1").def();
    r.cells = {formatDayD5(t.date()), displayText(t.naimBytes(), 25),
               displayText(t.ekspBytes(), 19)};
    r.values.clear();
    put(r, t, fieldOf("ISP:DATE"));
    put(r, t, fieldOf("ISP:NAIM"));
    put(r, t, fieldOf("ISP:EKSP"));
    for (int i = 0; i < 13; ++i) {
        r.cells.push_back(formatDecimal(t.data() + r1.offset + 2 * i, 2, 2));
        r.values.append(reinterpret_cast<const char*>(t.data()) + r1.offset + 2 * i, 2);
    }
    r.cells.push_back(formatDecimal(t.data() + fieldOf("ISP:SUMMA").def().offset, 2, 4));
    r.cells.push_back(displayText(t.stepenBytes(), 12));
    put(r, t, fieldOf("ISP:SUMMA"));
    put(r, t, fieldOf("ISP:STEPEN"));
    for (int c = 0; c < 4; ++c)
        r.values.append("\xFF\xFF\xFF\xFF", 4); // the colours: -1, none of its own
    put(r, t, fieldOf("ISP:NSOB"));
}

// ---- the two readers ----------------------------------------------------------------------

struct Floor {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    Floor(const std::string& path, const char* sql)
        : db(openFloor(path)), stmt(prepareFloor(db, sql)) {}
    ~Floor() {
        sqlite3_finalize(stmt);
        sqlite3_close_v2(db);
    }
    // The keys bound are temporaries, so SQLite keeps its own copy.
    void bind(int i, const std::string& blob) { bindBlob(stmt, i, blob, SQLITE_TRANSIENT); }
    // Copies the image of the next row into `out`; false at the end (the statement is reset).
    template <class Rec> bool step(Rec& out) {
        if (sqlite3_step(stmt) != SQLITE_ROW) {
            sqlite3_reset(stmt);
            return false;
        }
        if (size_t(sqlite3_column_bytes(stmt, 0)) != Rec::kSize) die("image size");
        std::memcpy(out.data(), sqlite3_column_blob(stmt, 0), Rec::kSize);
        return true;
    }
};

// k0 is the key the list reads by (VYS:KEY_NSOB, ISP:KEY_NSOB: the number and the row
// suffix), the unique KLA:KEY_NKLA and OCE:KEY_NOCE (the number alone).
constexpr const char* kRangeSql =
    "SELECT img FROM rec WHERE k0 >= ?1 AND k0 < ?2 ORDER BY k0 LIMIT ?3";
constexpr const char* kFetchSql = "SELECT img FROM rec WHERE k0 = ?1";

struct Env {
    DieOnWarning sink;
    Session session;
    Floor shows, trials, klass, grades;

    explicit Env(int records)
        : session(sink, dirFor(records)), shows(dirFor(records) + "/VYSTAV.TPS", kRangeSql),
          trials(dirFor(records) + "/ISPYT.TPS", kRangeSql),
          klass(dirFor(records) + "/KLASS.TPS", kFetchSql),
          grades(dirFor(records) + "/OCENKA.TPS", kFetchSql) {
        for (FileId f : {FileId::KLASS, FileId::OCENKA, FileId::VYSTAV, FileId::ISPYT})
            if (session.file(f).open(kModeShared) != kOk) die("open: " + session.error().text);
        session.dog.setId(kTarget);
        // Both readers must build the same rows, or the comparison means nothing.
        for (bool vystav : {true, false}) {
            const std::vector<Row> a = openList(vystav), b = floorRows(vystav);
            if (a.size() != size_t(kTargetRecords) || a.size() != b.size())
                die("row counts differ");
            for (size_t i = 0; i < a.size(); ++i)
                if (a[i].cells != b[i].cells || a[i].values != b[i].values) die("rows differ");
        }
    }

    // The first refresh of the list, as the window runs it when it has opened, with the
    // list's own declaration (its window's hooks only answer the popup).
    std::vector<Row> openList(bool vystav) {
        TrialColours colours;
        const ListDecl decl = vystav ? showList(session) : trialList(session, colours);
        StoreView view(session, decl);
        test::FakeControl control;
        control.visible = kPage;
        ListHooks hooks;
        BrowseEngine engine(session, view, control, decl, hooks);
        engine.refreshWindow();
        return engine.rows();
    }

    // The same rows read by hand: the dog's range of the key, and the look-ups per show.
    std::vector<Row> floorRows(bool vystav) {
        Floor& f = vystav ? shows : trials;
        f.bind(1, numberKey(kTarget));
        f.bind(2, numberKey(kTarget + 1));
        sqlite3_bind_int(f.stmt, 3, kPage);
        std::vector<Row> rows;
        VystavRec v;
        IspytRec t;
        KlassRec k;
        OcenkaRec o;
        while (vystav ? f.step(v) : f.step(t)) {
            Row r;
            if (vystav) {
                o.clear();
                grades.bind(1, numberKey(v.ocenka()));
                if (grades.step(o)) sqlite3_reset(grades.stmt);
                k.clear();
                klass.bind(1, numberKey(v.klass()));
                if (klass.step(k)) sqlite3_reset(klass.stmt);
                showRow(r, v, o, k);
            } else {
                trialRow(r, t);
            }
            rows.push_back(std::move(r));
        }
        return rows;
    }
};

Env& env(int records) {
    static std::map<int, std::unique_ptr<Env>> envs;
    auto& e = envs[records];
    if (!e) {
        if (!registryReady(records)) buildRegistry(records);
        e = std::make_unique<Env>(records);
    }
    return *e;
}

void run(benchmark::State& state, bool vystav, bool floor) {
    Env& e = env(int(state.range(0)));
    int64_t rows = 0;
    for (auto _ : state) {
        const std::vector<Row> r = floor ? e.floorRows(vystav) : e.openList(vystav);
        benchmark::DoNotOptimize(r.data());
        rows += int64_t(r.size());
    }
    state.SetItemsProcessed(rows);
}

void BM_VystavkiOpen(benchmark::State& s) {
    run(s, true, false);
}
void BM_VystavkiOpen_Floor(benchmark::State& s) {
    run(s, true, true);
}
void BM_IspytOpen(benchmark::State& s) {
    run(s, false, false);
}
void BM_IspytOpen_Floor(benchmark::State& s) {
    run(s, false, true);
}
BENCHMARK(BM_VystavkiOpen)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VystavkiOpen_Floor)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IspytOpen)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IspytOpen_Floor)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
