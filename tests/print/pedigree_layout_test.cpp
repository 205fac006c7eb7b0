// The pedigree page as printed: the PDF is read back with pdftotext, the page image is
// rasterised, and the items are checked against the layout's positions, cuts and colours.
//
// Position rule: the page draws each text with the top of its font's ascent at the item's y
// (the text's top-left is the item's corner), and pdftotext's word box is the glyphs' origin
// across and the baseline minus the same font's ascent up, so a word box's top-left corner is
// the item's (x, y) plus the report area's 1 mm offset. A word must be there within 1 mm.
// Two texts that touch (an item that starts where the text before it ends) come back as one
// word; such an item is found as the tail of that word and placed by the word's right edge
// less its own width.

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <QFile>

#include <cmath>
#include <map>
#include <optional>

#include "print/page/pagequeue.h"
#include "print/page/pedigree_page.h"
#include "print/pdf_words.h"
#include "print/pedigree_fixture.h"

namespace tarvel {
namespace {

using testing::fullPedigree;
using testing::PdfText;
using testing::PdfWord;

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "pedigree_layout_test";
        static char* argv[] = {name, nullptr};
        app_ = new QGuiApplication(argc, argv);
    }
    void TearDown() override { delete app_; }

private:
    QGuiApplication* app_ = nullptr;
};
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

constexpr double kTolMm = 1.0;

struct Expect {
    const char* text;   // the item as printed: one or more blank-separated words
    double x, y;        // the item's corner in the report area, mm
    double points = 12; // the item's size and weight, which put its baseline below y
    bool bold = false;
};

QFontMetricsF metrics(bool bold) {
    QFont f(QString::fromLatin1(kReportFamily));
    f.setPixelSize(1000);
    f.setBold(bold);
    return QFontMetricsF(f);
}
double ascentMm(double points, bool bold) {
    return metrics(bold).ascent() / 1000 * points * 25.4 / 72;
}
// The height of a word's box as pdftotext gives it: the font's ascent and descent.
double heightMm(double points, bool bold) {
    const QFontMetricsF m = metrics(bold);
    return (m.ascent() + m.descent()) / 1000 * points * 25.4 / 72;
}
// A word's baseline: its box splits at the baseline in the font's ascent : descent ratio.
double baselineOf(const PdfWord& w) {
    const QFontMetricsF m = metrics(false);
    return w.y0 + (w.y1 - w.y0) * m.ascent() / (m.ascent() + m.descent());
}

// Finds `e` among `words` (of one page) and returns what is wrong, or "" when it is there.
// `originMm` and `scale` map report-area millimetres to the sheet. Words are matched by their
// baseline, which stays where it is when a long text is drawn smaller to fit its box.
std::string findItem(const std::vector<PdfWord>& words, const Expect& e, QPointF originMm,
                     double scale = 1) {
    const QString text = QString::fromUtf8(e.text);
    const QStringList tokens = text.split(QLatin1Char(' '));
    const double x = originMm.x() + e.x * scale;
    const double baseline = originMm.y() + (e.y + ascentMm(e.points, e.bold)) * scale;
    std::vector<const PdfWord*> line;
    for (const PdfWord& w : words)
        if (std::abs(baselineOf(w) - baseline) <= kTolMm) line.push_back(&w);
    std::sort(line.begin(), line.end(), [](auto a, auto b) { return a->x0 < b->x0; });
    for (size_t i = 0; i < line.size(); ++i) {
        const PdfWord& w = *line[i];
        if (std::abs(w.x0 - x) <= kTolMm) {
            QStringList got;
            for (size_t k = i; k < line.size() && got.size() < tokens.size(); ++k)
                got << line[k]->text;
            if (got.join(QLatin1Char(' ')) == text) return {};
            return "at the place of \"" + std::string(e.text) + "\" reads \"" +
                   got.join(QLatin1Char(' ')).toStdString() + "\"";
        }
    }
    return "no \"" + std::string(e.text) + "\" at " + std::to_string(x) + ", " +
           std::to_string(baseline) + " mm (baseline)";
}

// The full pedigree written once for the tests that read it.
class PedigreePdf : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        path_ = dir_->filePath(QStringLiteral("full.pdf"));
        QString error;
        written_ = writePedigreePdf(fullPedigree(), path_, &error);
        text_ = new PdfText(testing::readPdfWords(path_));
    }
    static void TearDownTestSuite() {
        delete text_;
        delete dir_;
    }
    void SetUp() override {
        ASSERT_TRUE(written_);
        ASSERT_TRUE(text_->ok) << text_->error.toStdString();
    }
    static const std::vector<PdfWord>& words() { return text_->words; }
    static QPointF area() { return {kReportAreaOffsetMm, kReportAreaOffsetMm}; }

    static inline QTemporaryDir* dir_ = nullptr;
    static inline QString path_;
    static inline bool written_ = false;
    static inline PdfText* text_ = nullptr;
};

TEST_F(PedigreePdf, IsOneA4LandscapeSheetWithTheSubstitutedSerif) {
    ASSERT_EQ(text_->pagesMm.size(), 1u);
    EXPECT_NEAR(text_->pagesMm[0].width(), 297, 0.5);
    EXPECT_NEAR(text_->pagesMm[0].height(), 210, 0.5);
    QString error;
    const QString fonts = testing::runTool(QStringLiteral("pdffonts"), {path_}, &error);
    ASSERT_FALSE(fonts.isEmpty()) << error.toStdString();
    QStringList names;
    for (const QString& l : fonts.split(QLatin1Char('\n')).mid(2))
        if (!l.trimmed().isEmpty()) names << l.section(QLatin1Char(' '), 0, 0);
    names.sort();
    EXPECT_EQ(names.join(QLatin1Char(',')).toStdString(), "LiberationSerif,LiberationSerif-Bold");
}

TEST_F(PedigreePdf, HeaderItemsStandAtTheirPlacesWithTheirCuts) {
    const Expect items[] = {
        {"Русская пегая гон", 13, 4}, // G_PorodaName, first 17
        {"выжлец", 51, 4},
        {"ПЧ-990", 75, 4},          // DOG:SVID, first 6
        {"Ветерок Северны", 90, 4}, // DOG:NAME, first 15
        {"ВК-1234", 123, 4},        // DOG:VRKOS, first 7
        {"СВ-445566", 139, 4},
        {"05.03.2019", 180, 4}, // zero-filled day
        {"года", 204, 4, 12, true},
        {"багряно-пегий", 215, 4},
        {"Кузнецов", 13, 10},
        {"Александр", 57, 10},
        {"Владимирович", 91, 10},
        {"Тверская", 124, 10},
        {"Вышний-Волочёк-", 154, 10}, // DOG:TOWN, first 15
        {"экстерьер", 129, 16, 12, true},
        {"отлично", 148, 16}, // a word of its own: the caption ends a blank before it
        {"пол. дипломы", 172, 16, 12, true},
        {"Диплом I ст. по зайцу-беляку,", 202, 16}, // DOG:DIPLOM, first 30
    };
    for (const Expect& e : items)
        EXPECT_EQ(findItem(words(), e, area()), "") << e.text;
}

TEST_F(PedigreePdf, AncestorsStandInTheirGenerationsColumns) {
    const Expect items[] = {
        // parents: titles, SVID first 6, name first 20, date without a zero-filled day
        {"ОТЕЦ", 28, 24, 14, true},
        {"01-456", 13, 30},
        {"Громобой Тверской Ле", 28, 30},
        {"Св01-1234", 38, 36},
        {"2.02.2010", 42, 52},
        {"Ок01 пегий", 29, 60},
        {"Кл01 эл.", 42, 84},
        {"Вл01 А.Б.", 26, 92},
        {"Гр01", 40, 100},
        {"МАТЬ", 28, 108, 14, true},
        {"Заряна Тверская Лесн", 28, 114},
        {"Об02", 13, 184},
        // grandparents: SVID first 6, names whole
        {"Дед", 105, 24, 10, true},
        {"03-456", 76, 28},
        {"Буран из Приволжья Первый", 89, 28},
        {"Ок03 пегий", 90, 34},
        {"Бабка", 105, 150, 10, true},
        {"Тайга", 89, 154},
        {"ВР06", 113, 154},
        {"Гр06", 103, 184},
        // great-grandparents: SVID whole
        {"07-45678", 145, 25},
        {"Набат", 159, 25},
        {"Эк07 отл.", 145, 31},
        {"Вл07 А.Б.", 145, 37},
        {"Ульяна", 159, 172},
        {"Об14", 183, 184},
        // great-great-grandparents
        {"15-45678", 227, 24, 10},
        {"Фагот", 237, 24, 10},
        {"ВР15", 260, 24, 10},
        {"Вл15 А.Б.", 225, 29, 10},
        {"Роса", 237, 181, 10},
        {"Об30", 257, 186, 10},
    };
    for (const Expect& e : items)
        EXPECT_EQ(findItem(words(), e, area()), "") << e.text;
}

TEST(PedigreePdfBlank, ADogWithoutParentsPrintsEveryCaptionAndTitleAndNoAncestorData) {
    Pedigree d;
    d.sexWord = "сука";
    d.dog.setName("Найда");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("blank.pdf"));
    ASSERT_TRUE(writePedigreePdf(d, path));
    const PdfText t = testing::readPdfWords(path);
    ASSERT_TRUE(t.ok) << t.error.toStdString();
    std::map<std::string, int> below; // words under the header's line
    for (const PdfWord& w : t.words)
        if (w.y0 > 23 + kReportAreaOffsetMm) ++below[w.text.toStdString()];
    const std::map<std::string, int> expected = {
        {"ОТЕЦ", 1},  {"МАТЬ", 1},  {"Свидет.", 2},  {"№", 2},         {"ВПКОС", 2},
        {"Дата", 2},  {"рожд.", 2}, {"Окрас", 6},    {"Экстерьер", 6}, {"Исп.", 2},
        {"Плем.", 2}, {"класс", 2}, {"Влад.", 18},   {"Дед", 2},       {"Бабка", 2},
        {"Пол.", 4},  {"исп.", 4},  {"Владелец", 4}, {"Клич.", 16},
    };
    EXPECT_EQ(below, expected);
    EXPECT_EQ(findItem(t.words, {"Найда", 90, 4}, {1, 1}), "");
    EXPECT_EQ(findItem(t.words, {"сука", 51, 4}, {1, 1}), "");
}

TEST(PedigreePdfFile, ReportsAPathThatCannotBeWritten) {
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(
        writePedigreePdf(fullPedigree(), dir.filePath(QStringLiteral("no/such/p.pdf")), &error));
    EXPECT_FALSE(error.isEmpty());
}

// ---- the page image, rasterised ---------------------------------------------------------

constexpr double kPx = 8; // pixels per millimetre

QImage rasterise(const Pedigree& d) {
    QImage img(int(kReportAreaWidthMm * kPx), int(kReportAreaHeightMm * kPx), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.scale(kPx, kPx);
    playPage(p, renderPedigreePicture(d));
    return img;
}

// Counts the inked pixels inside a box (mm): those that are `colour` blended with the white
// paper (what an antialiased edge of a pure-coloured glyph or line gives: pure red stays at
// full red with equal green and blue), and the others.
struct Ink {
    int inColour = 0;
    int other = 0;
};
bool blendOf(QRgb c, QRgb colour) {
    // c = white - a * (white - colour) for one a in (0, 1], channel by channel
    double a = -1;
    for (int shift : {16, 8, 0}) {
        const int got = int(c >> shift) & 0xFF, want = int(colour >> shift) & 0xFF;
        if (want == 255) {
            if (got < 254) return false;
            continue;
        }
        const double ai = double(255 - got) / (255 - want);
        if (a < 0)
            a = ai;
        else if (std::abs(ai - a) * (255 - want) > 2)
            return false;
    }
    return true;
}
Ink inkIn(const QImage& img, QRectF mm, QRgb colour) {
    Ink ink;
    for (int y = int(mm.top() * kPx); y < int(mm.bottom() * kPx); ++y)
        for (int x = int(mm.left() * kPx); x < int(mm.right() * kPx); ++x) {
            const QRgb c = img.pixel(x, y) & 0xFFFFFF;
            if (qRed(c) >= 250 && qGreen(c) >= 250 && qBlue(c) >= 250) continue; // paper
            ++(blendOf(c, colour) ? ink.inColour : ink.other);
        }
    return ink;
}

TEST(PedigreePicture, DrawsTheTwelveRedHairlinesAndNoLineInsideAnEighth) {
    const QImage img = rasterise(Pedigree{});
    struct L {
        double x1, y1, x2, y2;
    };
    const L lines[] = {
        {0, 23, 281, 23},    {0, 107, 281, 107},  {0, 191, 281, 191},   {74, 23, 74, 191},
        {143, 23, 143, 191}, {213, 23, 213, 191}, {74, 65, 281, 65},    {74, 149, 281, 149},
        {143, 44, 281, 44},  {143, 86, 281, 86},  {143, 128, 281, 128}, {143, 170, 281, 170},
    };
    for (const L& l : lines) {
        for (double f : {0.03, 0.5, 0.97}) {
            const double x = l.x1 + (l.x2 - l.x1) * f, y = l.y1 + (l.y2 - l.y1) * f;
            // the hairline is one pixel wide: pure red in the pixel on it or its neighbour
            const Ink ink = inkIn(img, QRectF(x - 0.13, y - 0.13, 0.26, 0.26), qRgb(255, 0, 0));
            EXPECT_GT(ink.inColour, 0) << l.x1 << "," << l.y1 << " at " << f;
            EXPECT_EQ(ink.other, 0) << l.x1 << "," << l.y1 << " at " << f;
        }
        // one pixel across, two where the line falls between pixel rows
        const QRectF across = l.x1 == l.x2 ? QRectF(l.x1 - 0.5, (l.y1 + l.y2) / 2, 1, 0.01)
                                           : QRectF((l.x1 + l.x2) / 2, l.y1 - 0.5, 0.01, 1);
        EXPECT_LE(inkIn(img, across, qRgb(255, 0, 0)).inColour, 2) << l.x1 << "," << l.y1;
    }
    // Between the two great-great-grandparents of the first eighth.
    EXPECT_EQ(inkIn(img, QRectF(214, 33.2, 67, 0.6), qRgb(255, 0, 0)).inColour, 0);
}

TEST(PedigreePicture, PrintsItemsInPureRedBlueAndBlack) {
    const QImage img = rasterise(fullPedigree());
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), black = qRgb(0, 0, 0);
    struct Box {
        const char* what;
        QRectF mm;
        QRgb colour;
    };
    const Box boxes[] = {
        {"header SVID", {75, 4, 14, 6}, red},         {"header name", {90, 4, 33, 6}, blue},
        {"sex word", {51, 4, 24, 6}, black},          {"\"года\"", {204, 4, 10, 6}, black},
        {"title ОТЕЦ", {28, 24, 16, 6}, red},         {"title Бабка", {105, 66, 10, 4}, red},
        {"slot 1 SVID", {13, 30, 14, 5}, red},        {"slot 1 name", {28, 30, 43, 5}, black},
        {"slot 7 SVID", {145, 25, 13, 5}, red},       {"slot 15 SVID", {227, 24, 9, 4}, red},
        {"slot 15 caption", {215, 24, 10, 4}, black},
    };
    for (const Box& b : boxes) {
        const Ink ink = inkIn(img, b.mm, b.colour);
        EXPECT_GT(ink.inColour, 50) << b.what;
        EXPECT_EQ(ink.other, 0) << b.what;
    }
}

// ---- no text runs into another ------------------------------------------------------------

// The longest texts of a demo registry where they meet their neighbours: the dog's grade
// right after its bold caption, a region that fills its box before the town, grandparents'
// and great-grandparents' names longer than their boxes before the VRKOS, a region at the
// right edge.
Pedigree crowdedPedigree() {
    Pedigree d = fullPedigree();
    d.dog.setObl("Нижегород. обл.");
    d.dog.setTown("Нижний Новгород");
    for (int s = 1; s <= kSlots; ++s) {
        DogRec& a = d.db(s);
        a.setObl(s % 2 ? "Кировская обл." : "Респ. Марий Эл");
        a.setTown("Киров");
        a.setVrkos(s % 2 ? "ВП-77" : "410/83");
        a.setName(s < 7 ? (s % 2 ? "Громобой-Победитель" : "Флейта Лесной") : "Ласка из Вятки");
        d.ok(s).setOkras("черно-подпалый с румянами");
        d.ek(s).setOcenka("очень хорошо");
    }
    return d;
}

// Every text field at its full width in wide letters: what a page can be asked to hold.
Pedigree widestPedigree() {
    Pedigree d = fullPedigree();
    auto fill = [](DogRec& r) {
        const std::string wide = std::string(60, '\xC6'); // Ж in Windows-1251
        r.setSvidBytes(wide.substr(0, 15));
        r.setSvidetBytes(wide.substr(0, 15));
        r.setVrkosBytes(wide.substr(0, 12));
        r.setNameBytes(wide.substr(0, 30));
        r.setDiplomBytes(wide.substr(0, 50));
        r.setFamBytes(wide.substr(0, 30));
        r.setImBytes(wide.substr(0, 20));
        r.setOtBytes(wide.substr(0, 20));
        r.setOblBytes(wide.substr(0, 15));
        r.setTownBytes(wide.substr(0, 20));
        r.setDataRod(*codec::dateToDay(2000, 10, 30));
    };
    d.porodaName = std::string(30, '\xC6');
    d.sexWord = "выжловка";
    fill(d.dog);
    d.okras.setOkrasBytes(std::string(20, '\xC6'));
    d.ocenka.setOcenkaBytes(std::string(15, '\xC6'));
    for (int s = 1; s <= kSlots; ++s) {
        fill(d.db(s));
        d.ok(s).setOkrasBytes(std::string(20, '\xC6'));
        d.ek(s).setOcenkaBytes(std::string(15, '\xC6'));
        d.kl(s).setKlassBytes(std::string(10, '\xC6'));
    }
    return d;
}

// Repeat marks on every name, the legend full: the page's most crowded form.
RepeatMarks everyNameMarked() {
    RepeatMarks m;
    for (int s = 1; s <= kSlots; ++s)
        m.mark[size_t(s - 1)] = (s + 1) / 2;
    for (int k = 1; k <= 15; ++k)
        m.legend.push_back({k, QString(30, QChar(0x0416)), QStringLiteral("II,III,IV–III,IV,IV")});
    return m;
}

constexpr double kInkPx = 8; // pixels per mm

QImage blankImage(QSizeF mm) {
    QImage img(int(std::ceil(mm.width() * kInkPx)), int(std::ceil(mm.height() * kInkPx)),
               QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}
bool inked(QRgb c) {
    return std::min({qRed(c), qGreen(c), qBlue(c)}) < 160;
}
// The inked pixels' bounds in mm (`origin` is the image's corner), and their count inside
// `within`.
struct Inked {
    QRectF bounds;
    int inside = 0;
};
Inked inkedPixels(const QImage& img, QPointF origin, QRectF within) {
    Inked out;
    int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (!inked(line[x])) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            if (within.contains(origin + QPointF((x + 0.5) / kInkPx, (y + 0.5) / kInkPx)))
                ++out.inside;
        }
    }
    if (x1 >= 0)
        out.bounds = QRectF(origin.x() + x0 / kInkPx, origin.y() + y0 / kInkPx,
                            (x1 - x0 + 1) / kInkPx, (y1 - y0 + 1) / kInkPx);
    return out;
}

// Draws one text alone and returns where its ink lies, and how much of it is in `within`
// (default: its box).
Inked inkOfText(const PageText& t, std::optional<QRectF> within = {}) {
    // Wide enough to show any overrun into a neighbour; its corner on the page's pixel grid,
    // so that the text's edges are smoothed as on the page.
    QRectF region = t.box.adjusted(-8, -3, 8, 3);
    region.moveTopLeft(QPointF(std::floor(region.left() * kInkPx) / kInkPx,
                               std::floor(region.top() * kInkPx) / kInkPx));
    QImage img = blankImage(region.size());
    {
        QPainter p(&img);
        p.scale(kInkPx, kInkPx);
        p.translate(-region.topLeft());
        drawPageText(p, t);
    }
    return inkedPixels(img, region.topLeft(), within.value_or(t.box));
}

// What is wrong with the page's texts, one line each: a text whose ink leaves its box or
// comes within half a millimetre of another item's box or of a red line, and a text that the
// page does not draw exactly as it draws alone (a clip that cuts a letter).
std::vector<std::string> crowding(const Pedigree& d, const RepeatMarks* marks) {
    const std::vector<PageText> texts = layOutPedigreePage(d, marks);
    QImage page = blankImage(reportAreaSizeMm());
    {
        QPainter p(&page);
        p.scale(kInkPx, kInkPx);
        drawPedigreePage(p, d, marks);
    }
    constexpr double tol = 1.5 / kInkPx, gap = 0.5;
    std::vector<std::string> faults;
    for (size_t i = 0; i < texts.size(); ++i) {
        const PageText& t = texts[i];
        if (t.text.isEmpty()) continue;
        const std::string what = "\"" + t.text.toStdString() + "\" at " +
                                 std::to_string(t.box.left()) + "," + std::to_string(t.box.top());
        const Inked ink = inkOfText(t);
        if (ink.bounds.isEmpty()) {
            faults.push_back(what + ": no ink");
            continue;
        }
        const QRectF& b = ink.bounds;
        // A repeat mark stands inside its name's box, beside the name.
        const QRectF own = t.partOf >= 0 ? texts[size_t(t.partOf)].box : t.box;
        if (b.left() < own.left() - tol || b.right() > own.right() + tol ||
            b.top() < own.top() - tol || b.bottom() > own.bottom() + tol)
            faults.push_back(what + ": ink leaves its box");
        const QRectF core = b.adjusted(tol, tol, -tol, -tol);
        for (size_t j = 0; j < texts.size(); ++j) {
            if (j == i || int(j) == t.partOf || texts[j].partOf == int(i)) continue;
            const QRectF& o = texts[j].box;
            if (o.top() >= b.bottom() || o.bottom() <= b.top()) continue; // another line
            const std::string other = " \"" + texts[j].text.toStdString() + "\"";
            if (o.intersects(core))
                faults.push_back(what + ": runs into the box of" + other);
            else if (o.left() >= b.right() - tol && o.left() - b.right() < gap)
                faults.push_back(what + ": ends with no gap before the box of" + other);
        }
        for (const PageLine& l : pedigreePageLines()) {
            const QRectF line = QRectF(QPointF(l.x1, l.y1), QPointF(l.x2, l.y2))
                                    .normalized()
                                    .adjusted(-gap, -gap / 4, gap, gap / 4);
            if (line.intersects(core)) faults.push_back(what + ": crosses a red line");
        }
        // The page draws it whole: as much ink where it lies as when drawn alone.
        const QRect px(
            QPoint(int(b.left() * kInkPx), int(b.top() * kInkPx)),
            QPoint(int(std::ceil(b.right() * kInkPx)), int(std::ceil(b.bottom() * kInkPx))));
        const Inked onPage = inkedPixels(page.copy(px), QPointF(px.left(), px.top()) / kInkPx, b);
        const Inked alone = inkOfText(t, b);
        if (onPage.inside < alone.inside - alone.inside / 50 - 2)
            faults.push_back(what + ": the page draws " + std::to_string(onPage.inside) +
                             " inked pixels of it, alone it has " + std::to_string(alone.inside));
        // Alone it is drawn whole: its ink spans the whole text's glyphs at its fitted size.
        QFont f(QString::fromLatin1(kReportFamily));
        f.setPixelSize(1000);
        f.setBold(t.bold);
        const double glyphs =
            QFontMetricsF(f).boundingRect(t.text).width() / 1000 * t.points * 25.4 / 72 * t.scaleX;
        if (std::abs(b.width() - glyphs) > 0.3)
            faults.push_back(what + ": ink " + std::to_string(b.width()) + " mm wide, its glyphs " +
                             std::to_string(glyphs) + " mm");
    }
    return faults;
}

TEST(PedigreePicture, NoTextRunsIntoAnotherItemOrALineOrIsDrawnInPart) {
    const RepeatMarks marks = everyNameMarked();
    struct Case {
        const char* what;
        Pedigree d;
        const RepeatMarks* marks;
    } const cases[] = {
        {"full", fullPedigree(), nullptr},
        {"crowded", crowdedPedigree(), nullptr},
        {"widest", widestPedigree(), nullptr},
        {"widest, marked", widestPedigree(), &marks},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> faults = crowding(c.d, c.marks);
        std::string all;
        for (const std::string& f : faults)
            all += f + "\n";
        EXPECT_TRUE(faults.empty()) << c.what << ":\n" << all;
    }
}

TEST(PedigreePicture, ALongTextIsCondensedThenMadeSmallerAndCutOnlyAfterAWholeLetter) {
    Pedigree d;
    // Slot 3's name box is 23 mm (x 89..112): the texts need ever more of it.
    const struct {
        const char* name;
        bool condensedOnly, whole;
    } cases[] = {
        {"Громобой-Победи", true, true},                       // about 31 mm: condensed, full size
        {"Громобой-Победитель", false, true},                  // about 38 mm: condensed and smaller
        {"Громобой-Победитель Тверской Лесной", false, false}, // cut
    };
    for (const auto& c : cases) {
        d.db(3).setName(c.name);
        std::optional<PageText> name;
        for (const PageText& t : layOutPedigreePage(d))
            if (t.box.left() == 89 && t.box.top() == 28) name = t;
        ASSERT_TRUE(name) << c.name;
        EXPECT_LT(name->scaleX, 1) << c.name;
        EXPECT_GE(name->scaleX * (c.condensedOnly ? 1 : 0), c.condensedOnly ? kMinStretch : 0);
        EXPECT_EQ(name->scaleY == 1, c.condensedOnly) << c.name;
        EXPECT_GE(name->scaleY * name->points, kMinPoints - 1e-9) << c.name;
        const QString full = QString::fromUtf8(c.name);
        if (c.whole) {
            EXPECT_EQ(name->text, full);
        } else {
            EXPECT_TRUE(full.startsWith(name->text) && name->text.size() < full.size() &&
                        !name->text.endsWith(QLatin1Char(' ')))
                << name->text.toStdString();
        }
        const Inked ink = inkOfText(*name);
        EXPECT_LE(ink.bounds.right(), 112) << c.name;
        EXPECT_GT(ink.bounds.right(), 105) << c.name; // it uses its room
    }
}

// ---- the text rules ---------------------------------------------------------------------

std::string cp(const char* utf8) {
    return *codec::utf8ToCp1251(utf8);
}

TEST(PedigreeText, FieldsAreCutThenControlsBlankedThenTrailingBlanksDropped) {
    struct Case {
        std::string raw;
        int chars;
        const char* shown;
    } const cases[] = {
        {cp("Громобой Тверской Лесной"), 20, "Громобой Тверской Ле"},
        {cp("Громобой  "), 0, "Громобой"},
        {cp("Ab   cd"), 4, "Ab"},  // a cut ending in blanks
        {cp("  Лес"), 0, "  Лес"}, // leading blanks stay
        {std::string("A\x01"
                     "B\x1F",
                     4),
         0, "A B"},
        {std::string("\x7F"
                     "X\x98"
                     "Y\x0D\x0A",
                     6),
         0, " X Y"},
        {std::string(6, '\0'), 0, ""}, // a zero-filled field is blank
        {cp("ПЧ-990011"), 6, "ПЧ-990"},
        {cp("ПЧ"), 6, "ПЧ"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fieldText(c.raw, c.chars).toStdString(), c.shown) << c.shown;
}

TEST(PedigreeText, DatesShowDayMonthAndFourDigitYearAndBlankWhenNotADay) {
    const int32_t d2019 = *codec::dateToDay(2019, 3, 5);
    const int32_t nov = *codec::dateToDay(2019, 11, 15);
    struct Case {
        int32_t day;
        bool zeroFilled;
        const char* shown;
    } const cases[] = {
        {d2019, true, "05.03.2019"},
        {d2019, false, "5.03.2019"},
        {nov, true, "15.11.2019"},
        {nov, false, "15.11.2019"},
        {codec::kMinDay, true, "01.01.1801"},
        {codec::kMinDay, false, "1.01.1801"},
        {codec::kMaxDay, false, "31.12.9999"},
        {0, true, ""},
        {0, false, ""},
        {3, true, ""},
        {-7, false, ""},
        {codec::kMaxDay + 1, true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dateText(c.day, c.zeroFilled).toStdString(), c.shown) << c.day;
}

// ---- printing the queued pages ----------------------------------------------------------

// Two pages printed onto a PDF "printer" with the given margins; the words of each sheet.
struct Printed {
    PrintFailure failure;
    PdfText text;
};
Printed printTwoPages(QPageLayout::Orientation orientation, QMarginsF margins) {
    PageStore store;
    PageQueue queue;
    Pedigree second = fullPedigree();
    second.dog.setName("Второй");
    for (const Pedigree& d : {fullPedigree(), second}) {
        const RenderedPage page = renderPedigreePage(d);
        queue.entries.push_back(store.add(page.picture, reportAreaSizeMm(), page.extentMm));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("printed.pdf"));
    Printed out;
    {
        QPdfWriter printer(path);
        printer.setResolution(300);
        printer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), orientation, margins, QPageLayout::Millimeter));
        out.failure = printPages(queue, store, printer);
    }
    out.text = testing::readPdfWords(path);
    return out;
}

TEST(PrintPages, PrintsAtFullSizeWhereThePrintableAreaHoldsTheDrawingAndShrinksOnlyWhereNot) {
    // Nothing is drawn right of 281 mm or below 191 mm of the report area.
    const double fit10 = std::min(277 / 281.0, 190 / 191.0);
    struct Case {
        QPageLayout::Orientation orientation;
        double margin; // mm, all four sides
        double corner; // where the report area's corner lands on the sheet, mm
        double scale;
    } const cases[] = {
        {QPageLayout::Landscape, 0, 1, 1},       // the data tool's sheet: 1 mm from the edges
        {QPageLayout::Landscape, 1, 1, 1},       //
        {QPageLayout::Landscape, 3.53, 3.53, 1}, // a printer's usual margins: moved, full size
        {QPageLayout::Portrait, 6, 6, 1},        // the sheet is turned to landscape
        {QPageLayout::Portrait, 10, 10, fit10},  // 277 x 190 mm cannot hold 281 x 191
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.margin);
        const Printed got =
            printTwoPages(c.orientation, QMarginsF(c.margin, c.margin, c.margin, c.margin));
        ASSERT_EQ(got.failure, PrintFailure::None);
        ASSERT_TRUE(got.text.ok) << got.text.error.toStdString();
        ASSERT_EQ(got.text.pagesMm.size(), 2u);
        for (int page = 0; page < 2; ++page) {
            EXPECT_NEAR(got.text.pagesMm[size_t(page)].width(), 297, 0.5);
            EXPECT_NEAR(got.text.pagesMm[size_t(page)].height(), 210, 0.5);
            std::vector<PdfWord> words;
            for (const PdfWord& w : got.text.words)
                if (w.page == page) words.push_back(w);
            const QPointF corner(c.corner, c.corner);
            const Expect name =
                page == 0 ? Expect{"Ветерок Северны", 90, 4} : Expect{"Второй", 90, 4};
            EXPECT_EQ(findItem(words, name, corner, c.scale), "") << page;
            EXPECT_EQ(findItem(words, {"Клич.", 215, 24, 10, true}, corner, c.scale), "") << page;
            EXPECT_EQ(findItem(words, {"Роса", 237, 181, 10}, corner, c.scale), "") << page;
            // the type keeps its size: a 12-point word's box is the font's height
            for (const PdfWord& w : words)
                if (w.text == QStringLiteral("Второй") || w.text == QStringLiteral("Ветерок")) {
                    EXPECT_NEAR(w.y1 - w.y0, heightMm(12, false) * c.scale, 0.1);
                }
        }
    }
}

TEST(PrintPages, RefusesAQueuedNameWithoutAPageAndPrintsNothing) {
    PageStore store;
    PageQueue queue;
    queue.entries.push_back(store.add(renderPedigreePicture(fullPedigree()), reportAreaSizeMm()));
    queue.entries.push_back("page99.pic");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("none.pdf"));
    {
        QPdfWriter printer(path);
        EXPECT_EQ(printPages(queue, store, printer), PrintFailure::MissingPage);
    }
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
} // namespace tarvel
