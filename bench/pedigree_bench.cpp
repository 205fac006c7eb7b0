// Speed of the pedigree: its assembly over a large registry, and drawing its page.
//
// The registry: 1,000,000 DOGS records over 50 breeds. DOG:ID is DECIMAL(5), so ids
// 1..99,999 go to 99,999 records chosen at random among the million (the rest have DOG:ID 0);
// every dog's father and mother are random ids, so every dog with an id has a full tree of
// 30 ancestors, each with a grade (1..5), a colour (1..20 within its breed) and a class
// (1..5) that exist. OKRAS holds 20 colours for each breed. The four files are built once
// with the store's bulk load under $TARVEL_BENCH_DIR/pedigree/ (default /tmp/tarvel-bench) and
// reused while they open and carry this generator's stamp.
//
// BM_Assemble reads a dog by DOG:KEY_ID (as the dog list leaves it in the buffer) and
// assembles its pedigree: 1 + 30 dog reads, 90 look-ups, 1 positional re-read.
// BM_Assemble_Floor does the same reads of the same dogs with one prepared SQLite statement
// per file (key column = value) and a read by row number, on connections opened with the
// same mmap size, copying every image as the assembly does.
// BM_RenderPicture draws the full page into a page image; BM_RenderPicture_Floor records the
// same texts and lines, with the same fonts, colours and transforms, straight from a list
// (no layout, no clipping). BM_WritePdf writes the page as a PDF file; its floor writes the
// same list straight onto the same kind of PDF.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "bench_support.h"
#include "print/core/pedigree.h"
#include "print/page/pedigree_page.h"
#include "print/pedigree_fixture.h"
#include "records/fileset.h"
#include "support/fixture.h"

using namespace tarvel;
using namespace tarvel::bench;

const char* const tarvel::bench::kProgram = "pedigree_bench";

namespace {

constexpr int kRecords = 1'000'000;
constexpr int kMaxId = 99'999;
constexpr int kBreeds = 50;
constexpr int kColours = 20;
constexpr int kSamples = 4096;
const std::string kDir = bench::benchRoot() + "/pedigree";
const std::string kStamp = "pedigree_bench registry 1"; // change when the generator changes

// ---- the registry ------------------------------------------------------------------------

void buildRegistry() {
    std::printf("pedigree_bench: building %d dogs in %s (once)...\n", kRecords, kDir.c_str());
    std::fflush(stdout);
    buildInto(kDir, kStamp, [](const std::string& work) {
        std::mt19937_64 rng(20240915);
        const std::vector<int32_t> ids = shuffledIds(kRecords, kMaxId, rng);
        const std::string male = test::cp("КОБЕЛЬ"), female = test::cp("СУКА");
        const std::string fams[] = {test::cp("Иванов"), test::cp("Смирнов"), test::cp("Кузнецов"),
                                    test::cp("Попов"), test::cp("Соколов")};
        const std::string ims[] = {test::cp("Пётр"), test::cp("Анна"), test::cp("Сергей")};
        const std::string ots[] = {test::cp("Сидорович"), test::cp("Ивановна")};
        const int32_t day0 = *codec::dateToDay(1990, 1, 1);
        auto randomId = [&] { return int64_t(1 + rng() % kMaxId); };

        bulkWrite<DogRec>(work, kRecords, [&](int64_t i, DogRec& d) {
            d.setId(ids[size_t(i)]);
            d.setPoroda(1 + int64_t(rng() % kBreeds));
            d.setPolBytes(rng() % 2 ? male : female);
            d.setSvidBytes("RKF-" + std::to_string(i));
            d.setSvidetBytes("SV-" + std::to_string(rng() % 1000000));
            d.setVrkosBytes("VR" + std::to_string(rng() % 100000));
            d.setNameBytes(test::cp("Пёс ") + std::to_string(i));
            d.setDataRod(day0 + int32_t(rng() % 12000));
            d.setOkras(1 + int64_t(rng() % kColours));
            d.setOcenka(1 + int64_t(rng() % 5));
            d.setKlass(1 + int64_t(rng() % 5));
            d.setDiplomBytes(test::cp("II ст. по зайцу"));
            d.setFamBytes(fams[rng() % std::size(fams)]);
            d.setImBytes(ims[rng() % std::size(ims)]);
            d.setOtBytes(ots[rng() % std::size(ots)]);
            d.setOblBytes(test::cp("Кировская"));
            d.setTownBytes(test::cp("Киров"));
            d.setFather(randomId());
            d.setMother(randomId());
        });
        bulkWrite<OkrasRec>(work, kBreeds * kColours, [&](int64_t i, OkrasRec& r) {
            r.setPoroda(1 + i / kColours);
            r.setNokr(1 + i % kColours);
            r.setOkrasBytes(test::cp("окрас ") + std::to_string(i));
        });
        bulkWrite<OcenkaRec>(work, 5, [&](int64_t i, OcenkaRec& r) {
            r.setNoce(1 + i);
            r.setOcenkaBytes(test::cp("оценка ") + std::to_string(i));
        });
        bulkWrite<KlassRec>(work, 5, [&](int64_t i, KlassRec& r) {
            r.setNkla(1 + i);
            r.setKlassBytes(test::cp("класс ") + std::to_string(i));
        });
    });
}

const std::vector<int64_t>& sampleIds() {
    static const std::vector<int64_t> ids = [] {
        std::mt19937_64 rng(7);
        std::vector<int64_t> v(kSamples);
        for (auto& id : v)
            id = int64_t(1 + rng() % kMaxId);
        return v;
    }();
    return ids;
}

// ---- the assembly ------------------------------------------------------------------------

const int kKeyId = keyIndex(fileDef(FileId::DOGS), "DOG:KEY_ID");

void BM_Assemble(benchmark::State& state) {
    FileSet fs(kDir, test::kTestPassword);
    for (FileId id : {FileId::DOGS, FileId::KLASS, FileId::OCENKA, FileId::OKRAS})
        if (fs.file(id).open(kModeShared, fs.ownerPassword()) != kOk)
            return state.SkipWithError(("open: " + fs.error().text).c_str());
    const std::string poroda = test::cp("Русская гончая");
    Pedigree p;
    AssemblyStats st;
    const auto& ids = sampleIds();
    size_t i = 0;
    for (auto _ : state) {
        fs.dog.clear();
        fs.dog.setId(ids[i++ % ids.size()]);
        if (fs.file(FileId::DOGS).fetch(kKeyId, fs.dog.bytes()) != kOk)
            return state.SkipWithError("dog not found");
        if (assemblePedigree(fs, poroda, 0, p, &st) != kOk)
            return state.SkipWithError("restore failed");
        benchmark::DoNotOptimize(p.DB.data());
    }
    if (st.dogsFound != 30 || st.lookups != 90) state.SkipWithError("not a full pedigree");
    state.counters["reads"] = 1 + st.dogReads + st.lookups + st.restoreReads;
}
BENCHMARK(BM_Assemble)->Unit(benchmark::kMicrosecond);

struct Db {
    sqlite3* db = nullptr;
    sqlite3_stmt* byKey = nullptr;
    sqlite3_stmt* byRow = nullptr;
    explicit Db(const char* label) {
        db = openFloor(kDir + "/" + label + ".TPS", SQLITE_OPEN_PRIVATECACHE);
        byKey = prepareFloor(db, "SELECT id, img FROM rec WHERE k0 = ?1");
        byRow = prepareFloor(db, "SELECT img FROM rec WHERE id = ?1");
    }
    ~Db() {
        sqlite3_finalize(byKey);
        sqlite3_finalize(byRow);
        sqlite3_close_v2(db);
    }
    // Copies the image of the record whose first key column is `key`; returns its row or 0.
    int64_t fetch(const std::string& key, uint8_t* out, size_t size) {
        sqlite3_reset(byKey);
        bindBlob(byKey, 1, key);
        if (sqlite3_step(byKey) != SQLITE_ROW) return 0;
        std::memcpy(out, sqlite3_column_blob(byKey, 1), size);
        return sqlite3_column_int64(byKey, 0);
    }
    bool fetchRow(int64_t row, uint8_t* out, size_t size) {
        sqlite3_reset(byRow);
        sqlite3_bind_int64(byRow, 1, row);
        if (sqlite3_step(byRow) != SQLITE_ROW) return false;
        std::memcpy(out, sqlite3_column_blob(byRow, 0), size);
        return true;
    }
};

void BM_Assemble_Floor(benchmark::State& state) {
    Db dogs("DOGS"), oce("OCENKA"), okr("OKRAS"), kla("KLASS");
    Pedigree p;
    DogRec buf;
    OcenkaRec ocenka;
    OkrasRec okras;
    KlassRec klass;
    int reads = 0, found = 0;
    auto fetchSlot = [&](int64_t n, int s) {
        ++reads;
        if (!dogs.fetch(numberKey(n), buf.data(), DogRec::kSize)) return;
        ++found;
        DogRec& db = p.db(s);
        db = buf;
        if (db.ocenka() != 0 && oce.fetch(numberKey(db.ocenka()), ocenka.data(), ocenka.kSize))
            p.ek(s) = ocenka;
        if (db.okras() != 0 &&
            okr.fetch(numberKey(db.poroda()) + numberKey(db.okras()), okras.data(), okras.kSize))
            p.ok(s) = okras;
        if (db.klass() != 0 && kla.fetch(numberKey(db.klass()), klass.data(), klass.kSize))
            p.kl(s) = klass;
        db.setFamBytes(ownerInitials(db.famBytes(), db.imBytes(), db.otBytes(), 30));
    };
    const auto& ids = sampleIds();
    size_t i = 0;
    for (auto _ : state) {
        reads = found = 0;
        DogRec dog;
        const int64_t row = dogs.fetch(numberKey(ids[i++ % ids.size()]), dog.data(), dog.kSize);
        if (!row) return state.SkipWithError("dog not found");
        p.clearTables();
        if (dog.father()) fetchSlot(dog.father(), 1);
        if (dog.mother()) fetchSlot(dog.mother(), 2);
        for (int j = 3; j <= kSlots; j += 2) {
            const DogRec& child = p.db((j - 1) / 2);
            if (child.father()) fetchSlot(child.father(), j);
            if (child.mother()) fetchSlot(child.mother(), j + 1);
        }
        if (!dogs.fetchRow(row, dog.data(), dog.kSize)) return state.SkipWithError("re-read");
        benchmark::DoNotOptimize(p.DB.data());
        benchmark::DoNotOptimize(dog.data());
    }
    if (found != 30) state.SkipWithError("not a full pedigree");
}
BENCHMARK(BM_Assemble_Floor)->Unit(benchmark::kMicrosecond);

// ---- the page ----------------------------------------------------------------------------

// What a page's drawing amounts to, captured from the painter: every text with its font,
// colour and transform, and every line.
struct Drawn {
    struct Text {
        QTransform t;
        QFont font;
        QColor colour;
        QPointF at;
        QString text;
    };
    struct Line {
        QTransform t;
        QPen pen;
        QLineF line;
    };
    std::vector<Text> texts;
    std::vector<Line> lines;
};

class CaptureEngine : public QPaintEngine {
public:
    explicit CaptureEngine(Drawn& out) : QPaintEngine(QPaintEngine::AllFeatures), out_(out) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& s) override {
        if (s.state() & QPaintEngine::DirtyPen) pen_ = s.pen();
        if (s.state() & QPaintEngine::DirtyTransform) t_ = s.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF& p, const QTextItem& ti) override {
        out_.texts.push_back({t_, ti.font(), pen_.color(), p, ti.text()});
    }
    void drawLines(const QLineF* lines, int n) override {
        for (int k = 0; k < n; ++k)
            out_.lines.push_back({t_, pen_, lines[k]});
    }
    Type type() const override { return QPaintEngine::User; }

private:
    Drawn& out_;
    QPen pen_;
    QTransform t_;
};

class CaptureDevice : public QPaintDevice {
public:
    explicit CaptureDevice(Drawn& out) : engine_(out) {}
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
            return 296;
        case PdmHeight:
            return 212;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return QPicture().logicalDpiX();
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 1;
        }
    }

private:
    mutable CaptureEngine engine_;
};

const Pedigree& page() {
    static const Pedigree d = testing::fullPedigree();
    return d;
}

const Drawn& drawnPage() {
    static const Drawn d = [] {
        Drawn out;
        CaptureDevice dev(out);
        QPainter p(&dev);
        drawPedigreePage(p, page());
        return out;
    }();
    return d;
}

void drawFloor(QPainter& p, const Drawn& d) {
    const QTransform base = p.transform();
    for (const auto& l : d.lines) {
        p.setTransform(l.t * base);
        p.setPen(l.pen);
        p.drawLine(l.line);
    }
    for (const auto& t : d.texts) {
        p.setTransform(t.t * base);
        p.setFont(t.font);
        p.setPen(t.colour);
        p.drawText(t.at, t.text);
    }
}

void BM_RenderPicture(benchmark::State& state) {
    for (auto _ : state) {
        QPicture pic = renderPedigreePicture(page());
        benchmark::DoNotOptimize(pic.size());
    }
}
BENCHMARK(BM_RenderPicture)->Unit(benchmark::kMicrosecond);

void BM_RenderPicture_Floor(benchmark::State& state) {
    const Drawn& d = drawnPage();
    if (d.texts.size() < 250) return state.SkipWithError("capture failed");
    for (auto _ : state) {
        QPicture pic;
        {
            QPainter p(&pic);
            drawFloor(p, d);
        }
        benchmark::DoNotOptimize(pic.size());
    }
    state.counters["texts"] = double(d.texts.size());
    state.counters["lines"] = double(d.lines.size());
}
BENCHMARK(BM_RenderPicture_Floor)->Unit(benchmark::kMicrosecond);

const QString kPdfPath = QString::fromStdString(kDir + "/page.pdf");

void BM_WritePdf(benchmark::State& state) {
    for (auto _ : state)
        if (!writePedigreePdf(page(), kPdfPath)) return state.SkipWithError("cannot write");
}
BENCHMARK(BM_WritePdf)->Unit(benchmark::kMillisecond);

void BM_WritePdf_Floor(benchmark::State& state) {
    const Drawn& d = drawnPage();
    for (auto _ : state) {
        QPdfWriter writer(kPdfPath);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        QPainter p(&writer);
        const double pixelsPerMm = writer.resolution() / 25.4;
        p.scale(pixelsPerMm, pixelsPerMm);
        p.translate(kReportAreaOffsetMm, kReportAreaOffsetMm);
        drawFloor(p, d);
    }
}
BENCHMARK(BM_WritePdf_Floor)->Unit(benchmark::kMillisecond);

// ---- a batch of pages ---------------------------------------------------------------------

// BM_BatchPdf is `tarvel-data pedigree DIR ID... --pdf` for 100 dogs without the process
// start: each dog fetched by number, its pedigree assembled with its own breed's name, its
// page laid out and rendered and added to one PDF (in memory), the PDF finished. The counter
// "s_per_page" is the time of one page. BM_BatchPdf_Floor does, for the same 100 dogs, the
// assembly floor's reads and the same full page's drawing (captured once) straight onto one
// multi-page PDF.
constexpr int kBatchPages = 100;

void BM_BatchPdf(benchmark::State& state) {
    FileSet fs(kDir, test::kTestPassword);
    for (FileId id : {FileId::DOGS, FileId::KLASS, FileId::OCENKA, FileId::OKRAS})
        if (fs.file(id).open(kModeShared, fs.ownerPassword()) != kOk)
            return state.SkipWithError(("open: " + fs.error().text).c_str());
    const std::string poroda = test::cp("Русская гончая");
    const auto& ids = sampleIds();
    size_t next = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        QByteArray pdf;
        QBuffer out(&pdf);
        out.open(QIODevice::WriteOnly);
        {
            PdfPageWriter writer(out);
            for (int k = 0; k < kBatchPages; ++k) {
                fs.dog.clear();
                fs.dog.setId(ids[next++ % ids.size()]);
                if (fs.file(FileId::DOGS).fetch(kKeyId, fs.dog.bytes()) != kOk)
                    return state.SkipWithError("dog not found");
                Pedigree p;
                if (assemblePedigree(fs, poroda, 0, p) != kOk)
                    return state.SkipWithError("restore failed");
                lookupDogDetails(fs, p);
                if (writer.add(renderPedigreePage(p)) != PrintFailure::None)
                    return state.SkipWithError("page failed");
            }
            if (writer.finish() != PrintFailure::None) return state.SkipWithError("pdf failed");
        }
        bytes = pdf.size();
        benchmark::DoNotOptimize(pdf.data());
    }
    state.counters["s_per_page"] =
        benchmark::Counter(double(kBatchPages) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["pdf_bytes"] = double(bytes);
}
BENCHMARK(BM_BatchPdf)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_BatchPdf_Floor(benchmark::State& state) {
    Db dogs("DOGS"), oce("OCENKA"), okr("OKRAS"), kla("KLASS");
    const Drawn& d = drawnPage();
    const auto& ids = sampleIds();
    size_t next = 0;
    DogRec buf, dog;
    OcenkaRec ocenka;
    OkrasRec okras;
    KlassRec klass;
    Pedigree p;
    auto fetchSlot = [&](int64_t n, int s) {
        if (!dogs.fetch(numberKey(n), buf.data(), DogRec::kSize)) return;
        DogRec& db = p.db(s);
        db = buf;
        if (db.ocenka() != 0) oce.fetch(numberKey(db.ocenka()), ocenka.data(), ocenka.kSize);
        if (db.okras() != 0)
            okr.fetch(numberKey(db.poroda()) + numberKey(db.okras()), okras.data(), okras.kSize);
        if (db.klass() != 0) kla.fetch(numberKey(db.klass()), klass.data(), klass.kSize);
    };
    for (auto _ : state) {
        QByteArray pdf;
        QBuffer out(&pdf);
        out.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&out);
            writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                             QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
            QPainter painter(&writer);
            const double pixelsPerMm = writer.resolution() / 25.4;
            for (int k = 0; k < kBatchPages; ++k) {
                if (k > 0) writer.newPage();
                const int64_t row =
                    dogs.fetch(numberKey(ids[next++ % ids.size()]), dog.data(), dog.kSize);
                if (!row) return state.SkipWithError("dog not found");
                p.clearTables();
                if (dog.father()) fetchSlot(dog.father(), 1);
                if (dog.mother()) fetchSlot(dog.mother(), 2);
                for (int j = 3; j <= kSlots; j += 2) {
                    const DogRec& child = p.db((j - 1) / 2);
                    if (child.father()) fetchSlot(child.father(), j);
                    if (child.mother()) fetchSlot(child.mother(), j + 1);
                }
                painter.save();
                painter.scale(pixelsPerMm, pixelsPerMm);
                painter.translate(kReportAreaOffsetMm, kReportAreaOffsetMm);
                drawFloor(painter, d);
                painter.restore();
            }
        }
        benchmark::DoNotOptimize(pdf.data());
    }
}
BENCHMARK(BM_BatchPdf_Floor)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ensureReportFonts();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!ready(kDir, kStamp, FileId::DOGS, kRecords)) buildRegistry();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
