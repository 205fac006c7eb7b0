// Key to pixels on the dog list: the real window on the 1,000,000-dog demo registry, a page
// down and the frame it paints, against drawing the same texts plainly.
//
// The registry is the data tool's demo of 1,000,000 dogs (its largest breed, "Русская
// гончая", holds about 220,000), made once with `tarvel-data demo` under
// $TARVEL_BENCH_DIR/listpaint/ (default /tmp/tarvel-bench) and reused while it carries this
// program's stamp; TARVEL_LISTPAINT_REGISTRY names a ready demo registry to use instead (the
// start-up timing script hands its own). The window's settings and the owner password live in
// a configuration folder of the benchmark's own.
//
// BM_ListPaintPageDown: a PgDn key sent to the dog list of "Русская гончая" in name order,
// sized to show 30 rows of 10 cells, then the events it leads to handled: the engine's page
// down, the new selection it posts, and the paint of the list (counter `paints` says how many
// per page). Every kWalk pages the list goes back to the top outside the timing.
// BM_ListPaintPageDown_Floor: the texts the list drew on the same pages (recorded once from
// the window's own painting), each drawn with QPainter::drawText(QPoint, QString) at the same
// baseline into an image of the list's size, with nothing else: no engine, no background, no
// borders, no clipping. Counter `texts` is the number of texts per page.
// BM_ListPaintLineDown and its floor: the same with Down on the page's last row, so that the
// page scrolls by one row (29 of its 30 rows stay, and keep their laid-out texts).
//
// The platform is offscreen unless QT_QPA_PLATFORM says otherwise; under xcb the paint
// includes putting the frame on the X server.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTabBar>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "browse/paint_recorder.h"
#include "browse/windows/dogbrowse.h"
#include "browse/windows/listbox.h"
#include "records/codec.h"
#include "records/session.h"
#include "records/settings.h"
#include "shell/fonts.h"

using namespace tarvel;
using namespace tarvel::bench;

const char* const tarvel::bench::kProgram = "listpaint_bench";

namespace {

constexpr int kDogs = 1'000'000;
constexpr int kRows = 30;  // rows the list shows
constexpr int kWalk = 200; // page downs before going back to the top
const std::string kRoot = benchRoot() + "/listpaint";
const std::string kStamp = "listpaint_bench demo 1"; // change when the demo changes

DieOnWarning sink;

// The owner password of the benchmark's configuration folder (made with the default).
const std::string& password() {
    static const std::string p = ownerPasswordOrStop(kRoot + "/config", sink);
    return p;
}

std::string registry() {
    if (const char* r = std::getenv("TARVEL_LISTPAINT_REGISTRY"); r && *r) return r;
    const std::string dir = kRoot + "/registry-1m";
    if (readStamp(dir) == kStamp && recordsIn(dir, FileId::DOGS, password()) == kDogs) return dir;
    std::printf("listpaint_bench: making the 1,000,000-dog demo registry in %s (once)...\n",
                dir.c_str());
    std::fflush(stdout);
    buildInto(dir, kStamp, [](const std::string& work) {
        std::filesystem::remove_all(work); // the tool makes the folder itself
        const std::string cmd = std::string("'") + TARVEL_DATA_TOOL + "' demo '" + work +
                                "' --dogs " + std::to_string(kDogs) + " >/dev/null";
        if (std::system(cmd.c_str()) != 0) die("the data tool could not make the demo registry");
    });
    return dir;
}

// The dog list of "Русская гончая", sized to show kRows rows, on top.
struct Window {
    Session session;
    DogBrowse* dogs = nullptr;
    int paints = 0;

    explicit Window(DieOnWarning& sink, const std::string& dir, const std::string& password)
        : session(sink, dir, password) {
        // The breed goes from the PORODA buffer to the dog list, as the breed selection hands it.
        ErrorState err;
        StoreFile breeds(FileId::PORODA, err, dir);
        if (breeds.open(kModeShared, password) != kOk) die("PORODA: " + err.text);
        const std::string wanted = test::cp("Русская гончая");
        bool found = false;
        breeds.readAll([&](std::span<const uint8_t> rec) {
            PorodaRec p;
            std::copy(rec.begin(), rec.end(), p.bytes().begin());
            if (codec::rtrim(p.porodaBytes()) != wanted) return true;
            std::copy(rec.begin(), rec.end(), session.poroda.bytes().begin());
            found = true;
            return false;
        });
        breeds.close();
        if (!found) die("the registry has no breed \"Русская гончая\"");
        dogs = new DogBrowse(session, nullptr, [] {});
        dogs->setAttribute(Qt::WA_DeleteOnClose, false);
        ListBox* list = dogs->list();
        dogs->resize(1000, 400);
        QCoreApplication::processEvents();
        const int want = list->headerHeight() + kRows * list->rowHeight() +
                         list->horizontalBar()->sizeHint().height() + 2;
        dogs->resize(list->sizeHint().width() + 120, dogs->height() + want - list->height());
        dogs->activateWindow();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        if (list->visibleItemCount() != kRows)
            die("the list shows " + std::to_string(list->visibleItemCount()) + " rows, not " +
                std::to_string(kRows));
        list->installEventFilter(new PaintCounter(list, &paints));
        list->setFocus();
    }
    ~Window() { delete dogs; }

    void press(Qt::Key k) {
        QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(dogs->list(), &down);
        QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier);
        QApplication::sendEvent(dogs->list(), &up);
        QCoreApplication::processEvents();
    }

    struct PaintCounter : QObject {
        PaintCounter(QObject* parent, int* n) : QObject(parent), n_(n) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++*n_;
            return false;
        }
        int* n_;
    };
};

std::unique_ptr<Window> window;

Window& theWindow() {
    if (!window) {
        const std::string dir = registry();
        window = std::make_unique<Window>(sink, dir, password());
    }
    return *window;
}

// A walk: from the top, `key` pressed kWalk times. A line down walk starts on the last row
// of the page, so that every Down scrolls the page by one row.
void startWalk(Window& w, Qt::Key key) {
    w.press(Qt::Key_Home);
    if (key == Qt::Key_Down)
        for (int i = 1; i < kRows; ++i)
            w.press(Qt::Key_Down);
}

void paintWalk(benchmark::State& state, Qt::Key key) {
    Window& w = theWindow();
    startWalk(w, key);
    int steps = 0;
    int64_t counted = 0;
    for (auto _ : state) {
        if (steps == kWalk) {
            state.PauseTiming();
            startWalk(w, key);
            steps = 0;
            state.ResumeTiming();
        }
        const int before = w.paints;
        w.press(key);
        counted += w.paints - before;
        ++steps;
    }
    state.counters["paints"] = benchmark::Counter(double(counted) / double(state.iterations()));
    if (w.dogs->list()->shownCells().size() != size_t(kRows)) state.SkipWithError("page not full");
}

// The texts of a walk's pages as the list drew them, recorded once per key.
struct DrawnPage {
    std::vector<std::pair<QPoint, QString>> texts;
};

const std::vector<DrawnPage>& drawnPages(Qt::Key key) {
    static std::map<int, std::vector<DrawnPage>> walks;
    std::vector<DrawnPage>& pages = walks[key];
    if (!pages.empty()) return pages;
    Window& w = theWindow();
    ListBox* list = w.dogs->list();
    startWalk(w, key);
    for (int i = 0; i < kWalk; ++i) {
        w.press(key);
        test::PaintRecorder rec(list->size());
        list->render(&rec);
        DrawnPage page;
        for (const auto& t : rec.texts())
            page.texts.emplace_back(t.origin.toPoint(), t.text);
        pages.push_back(std::move(page));
    }
    return pages;
}

void floorWalk(benchmark::State& state, Qt::Key key) {
    const std::vector<DrawnPage>& pages = drawnPages(key);
    ListBox* list = theWindow().dogs->list();
    QImage image(list->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const QFont font = list->font();
    size_t next = 0;
    size_t texts = 0;
    for (auto _ : state) {
        const DrawnPage& page = pages[next];
        next = (next + 1) % pages.size();
        QPainter p(&image);
        p.setFont(font);
        for (const auto& [at, text] : page.texts)
            p.drawText(at, text);
        p.end();
        texts += page.texts.size();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["texts"] = benchmark::Counter(double(texts) / double(state.iterations()));
}

void BM_ListPaintPageDown(benchmark::State& state) {
    paintWalk(state, Qt::Key_PageDown);
}
void BM_ListPaintPageDown_Floor(benchmark::State& state) {
    floorWalk(state, Qt::Key_PageDown);
}
void BM_ListPaintLineDown(benchmark::State& state) {
    paintWalk(state, Qt::Key_Down);
}
void BM_ListPaintLineDown_Floor(benchmark::State& state) {
    floorWalk(state, Qt::Key_Down);
}
BENCHMARK(BM_ListPaintPageDown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListPaintPageDown_Floor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListPaintLineDown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListPaintLineDown_Floor)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's placement and the owner password: a folder of the benchmark's own.
    const std::string config = kRoot + "/config";
    std::filesystem::create_directories(config);
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config));
    QApplication app(argc, argv);
    installFontSubstitutions();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    window.reset();
    benchmark::Shutdown();
    return 0;
}
