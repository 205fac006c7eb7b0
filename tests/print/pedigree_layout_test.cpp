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
    const char* text;     // the item as printed: one or more blank-separated words
    double x, y;          // the item's corner in the report area, mm
    bool touches = false; // starts where the text before it ends
    bool touched = false; // the next item starts where this one ends
    double points = 12;   // size and weight, used for a touching item's own width
    bool bold = false;
};

double widthMm(const QString& text, double points, bool bold) {
    QFont f(QString::fromLatin1(kReportFamily));
    f.setPixelSize(1000);
    f.setBold(bold);
    return QFontMetricsF(f).horizontalAdvance(text) / 1000 * points * 25.4 / 72;
}

// Finds `e` among `words` (of one page) and returns what is wrong, or "" when it is there.
// `originMm` and `scale` map report-area millimetres to the sheet.
std::string findItem(const std::vector<PdfWord>& words, const Expect& e, QPointF originMm,
                     double scale = 1) {
    const QString text = QString::fromUtf8(e.text);
    const QStringList tokens = text.split(QLatin1Char(' '));
    const double x = originMm.x() + e.x * scale, y = originMm.y() + e.y * scale;
    std::vector<const PdfWord*> line;
    for (const PdfWord& w : words)
        if (std::abs(w.y0 - y) <= kTolMm) line.push_back(&w);
    std::sort(line.begin(), line.end(), [](auto a, auto b) { return a->x0 < b->x0; });
    for (size_t i = 0; i < line.size(); ++i) {
        const PdfWord& w = *line[i];
        if (!e.touches && std::abs(w.x0 - x) <= kTolMm) {
            QStringList got;
            for (size_t k = i; k < line.size() && got.size() < tokens.size(); ++k)
                got << line[k]->text;
            const QString joined = got.join(QLatin1Char(' '));
            if (joined == text || (e.touched && joined.startsWith(text))) return {};
            return "at the place of \"" + std::string(e.text) + "\" reads \"" +
                   got.join(QLatin1Char(' ')).toStdString() + "\"";
        }
        if (e.touches && w.text.endsWith(text) && w.text != text) {
            const double start = w.x1 - widthMm(text, e.points * scale, e.bold);
            if (std::abs(start - x) <= kTolMm) return {};
            return "\"" + std::string(e.text) + "\" starts at " + std::to_string(start) + " mm";
        }
    }
    return "no \"" + std::string(e.text) + "\" at " + std::to_string(x) + ", " + std::to_string(y) +
           " mm";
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
        {"года", 204, 4},
        {"багряно-пегий", 215, 4},
        {"Кузнецов", 13, 10},
        {"Александр", 57, 10},
        {"Владимирович", 91, 10},
        {"Тверская", 124, 10},
        {"Вышний-Волочёк-", 154, 10}, // DOG:TOWN, first 15
        {"экстерьер", 129, 16, false, true},
        {"отлично", 148, 16, true}, // right after the caption, which fills its box
        {"пол. дипломы", 172, 16},
        {"Диплом I ст. по зайцу-беляку,", 202, 16}, // DOG:DIPLOM, first 30
    };
    for (const Expect& e : items)
        EXPECT_EQ(findItem(words(), e, area()), "") << e.text;
}

TEST_F(PedigreePdf, AncestorsStandInTheirGenerationsColumns) {
    const Expect items[] = {
        // parents: titles, SVID first 6, name first 20, date without a zero-filled day
        {"ОТЕЦ", 28, 24},
        {"01-456", 13, 30},
        {"Громобой Тверской Ле", 28, 30},
        {"Св01-1234", 38, 36},
        {"2.02.2010", 42, 52},
        {"Ок01 пегий", 29, 60},
        {"Кл01 эл.", 42, 84},
        {"Вл01 А.Б.", 26, 92},
        {"Гр01", 40, 100},
        {"МАТЬ", 28, 108},
        {"Заряна Тверская Лесн", 28, 114},
        {"Об02", 13, 184},
        // grandparents: SVID first 6, names whole
        {"Дед", 105, 24},
        {"03-456", 76, 28},
        {"Буран из Приволжья Первый", 89, 28},
        {"Ок03 пегий", 90, 34},
        {"Бабка", 105, 150},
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
        {"15-45678", 227, 24},
        {"Фагот", 237, 24},
        {"ВР15", 260, 24},
        {"Вл15 А.Б.", 225, 29},
        {"Роса", 237, 181},
        {"Об30", 257, 186},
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

TEST(PedigreePicture, ClipsAnItemToItsBoxButNotANaturalWidthOne) {
    Pedigree d;
    // A grandfather's name that runs far past its 23 mm box (x 89..112) into the empty VRKOS.
    d.db(3).setName("Шшшшшшшшшшшшшшшшшшшшшшшшшшшшшш");
    // The dog's VRKOS has natural width: its 7 characters run past x 139 where nothing else is.
    d.dog.setVrkos("ШШШШШШШ");
    const QImage img = rasterise(d);
    EXPECT_GT(inkIn(img, QRectF(100, 28, 12, 5), qRgb(0, 0, 0)).inColour, 0);
    EXPECT_EQ(inkIn(img, QRectF(112.2, 27, 30, 7), qRgb(0, 0, 0)).inColour, 0);
    EXPECT_GT(inkIn(img, QRectF(140, 4, 5, 6), qRgb(0, 0, 0)).inColour, 0);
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

TEST(PrintPages, FitsEveryQueuedPageToThePrintableAreaOfALandscapeSheet) {
    PageStore store;
    PageQueue queue;
    Pedigree second = fullPedigree();
    second.dog.setName("Второй");
    queue.entries.push_back(store.add(renderPedigreePicture(fullPedigree()), reportAreaSizeMm()));
    queue.entries.push_back(store.add(renderPedigreePicture(second), reportAreaSizeMm()));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("printed.pdf"));
    {
        QPdfWriter printer(path);
        printer.setResolution(300);
        // portrait A4 with 10 mm margins: the pages must turn the sheet
        printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                          QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
        QString error;
        ASSERT_TRUE(printPages(queue, store, printer, &error)) << error.toStdString();
    }
    const PdfText t = testing::readPdfWords(path);
    ASSERT_TRUE(t.ok) << t.error.toStdString();
    ASSERT_EQ(t.pagesMm.size(), 2u);
    // printable area 277 x 190 mm; the area keeps its aspect, so its height decides
    const double scale = std::min(277 / kReportAreaWidthMm, 190 / kReportAreaHeightMm);
    for (int page = 0; page < 2; ++page) {
        EXPECT_NEAR(t.pagesMm[size_t(page)].width(), 297, 0.5);
        EXPECT_NEAR(t.pagesMm[size_t(page)].height(), 210, 0.5);
        std::vector<PdfWord> words;
        for (const PdfWord& w : t.words)
            if (w.page == page) words.push_back(w);
        const Expect name = page == 0 ? Expect{"Ветерок Северны", 90, 4} : Expect{"Второй", 90, 4};
        EXPECT_EQ(findItem(words, name, {10, 10}, scale), "") << page;
        EXPECT_EQ(findItem(words, {"Роса", 237, 181}, {10, 10}, scale), "") << page;
    }
}

TEST(PrintPages, RefusesAQueuedNameWithoutAPageAndPrintsNothing) {
    PageStore store;
    PageQueue queue;
    queue.entries.push_back(store.add(renderPedigreePicture(fullPedigree()), reportAreaSizeMm()));
    queue.entries.push_back("page99.pic");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("none.pdf"));
    QString error;
    {
        QPdfWriter printer(path);
        EXPECT_FALSE(printPages(queue, store, printer, &error));
    }
    EXPECT_NE(error.indexOf(QStringLiteral("page99.pic")), -1);
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
} // namespace tarvel
