#include "print/page/pedigree_page.h"

#include <QFont>
#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "print/core/pedigree.h"
#include "print/page/pagequeue.h"
#include "records/codec.h"

namespace tarvel {

namespace {

// Text is drawn in hundredths of a millimetre: QFont takes whole pixel sizes, and a
// 12-point font is 4.23 mm, so a millimetre unit would round it to 4 mm.
constexpr double kUnitsPerMm = 100;

const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kBlack(0, 0, 0);

// What an item shows.
enum class Src {
    Caption,    // the item's own text
    Title,      // the item's own text, the second form for even slots
    PorodaName, // G_PorodaName
    SexWord,
    Svid,
    Name,
    Vrkos,
    Svidet,
    BirthZeroFilled, // DATA_ROD, day zero-filled
    Birth,           // DATA_ROD, day not zero-filled
    Okras,           // the colour name of the dog / the slot
    Ocenka,          // the grade text
    Diplom,
    Klass,
    Fam, // for a slot: the owner as surname and initials
    Im,
    Ot,
    Obl,
    Town,
};

enum class Look { Data, Caption, Red, BoldBlue, BoldRed };

struct Item {
    double dy; // from the block's top (the header's is 0)
    double x;
    double width; // 0: natural width, not clipped
    Src src;
    int chars = 0; // 0: whole
    Look look = Look::Data;
    const char* text = nullptr;  // Caption, Title (odd slots)
    const char* text2 = nullptr; // Title (even slots)
    double points = 0;           // 0: the block's size
    double height = 0;           // 0: the block's height
};

struct Block {
    double points;
    double height;
    std::span<const Item> items;
};

// ---- the tables of the layout ----------------------------------------------------------

constexpr Item kHeader[] = {
    {4, 13, 38, Src::PorodaName, 17},
    {4, 51, 25, Src::SexWord},
    {4, 75, 14, Src::Svid, 6, Look::Red},
    {4, 90, 33, Src::Name, 15, Look::BoldBlue},
    {4, 123, 0, Src::Vrkos, 7},
    {4, 139, 41, Src::Svidet},
    {4, 180, 0, Src::BirthZeroFilled},
    {4, 204, 10, Src::Caption, 0, Look::Caption, "года"},
    {4, 215, 57, Src::Okras},
    {10, 13, 43, Src::Fam, 20},
    {10, 57, 33, Src::Im, 15},
    {10, 91, 34, Src::Ot, 15},
    {10, 124, 27, Src::Obl},
    {10, 154, 33, Src::Town, 15},
    {16, 129, 19, Src::Caption, 0, Look::Caption, "экстерьер"},
    {16, 148, 23, Src::Ocenka},
    {16, 172, 0, Src::Caption, 0, Look::Caption, "пол. дипломы"},
    {16, 202, 65, Src::Diplom, 30},
};

constexpr Item kParents[] = {
    {-6, 28, 16, Src::Title, 0, Look::BoldRed, "ОТЕЦ", "МАТЬ", 14, 6},
    {0, 13, 14, Src::Svid, 6, Look::Red},
    {0, 28, 43, Src::Name, 20},
    {6, 13, 21, Src::Caption, 0, Look::Caption, "Свидет. №"},
    {6, 38, 33, Src::Svidet},
    {14, 13, 18, Src::Caption, 0, Look::Caption, "ВПКОС"},
    {14, 38, 27, Src::Vrkos},
    {22, 13, 23, Src::Caption, 0, Look::Caption, "Дата рожд."},
    {22, 42, 25, Src::Birth},
    {30, 13, 15, Src::Caption, 0, Look::Caption, "Окрас"},
    {30, 29, 43, Src::Okras},
    {38, 13, 22, Src::Caption, 0, Look::Caption, "Экстерьер"},
    {38, 38, 34, Src::Ocenka},
    {46, 13, 11, Src::Caption, 0, Look::Caption, "Исп."},
    {46, 24, 48, Src::Diplom, 30},
    {54, 13, 25, Src::Caption, 0, Look::Caption, "Плем. класс"},
    {54, 42, 24, Src::Klass},
    {62, 13, 11, Src::Caption, 0, Look::Caption, "Влад."},
    {62, 26, 45, Src::Fam},
    {70, 13, 27, Src::Obl},
    {70, 40, 33, Src::Town},
};

constexpr Item kGrandparents[] = {
    {-4, 105, 10, Src::Title, 0, Look::BoldRed, "Дед", "Бабка", 10, 4},
    {0, 76, 12, Src::Svid, 6, Look::Red},
    {0, 89, 23, Src::Name},
    {0, 113, 30, Src::Vrkos},
    {6, 75, 14, Src::Caption, 0, Look::Caption, "Окрас"},
    {6, 90, 48, Src::Okras},
    {12, 75, 21, Src::Caption, 0, Look::Caption, "Экстерьер"},
    {12, 100, 40, Src::Ocenka},
    {18, 75, 18, Src::Caption, 0, Look::Caption, "Пол. исп."},
    {18, 94, 47, Src::Diplom, 30},
    {24, 75, 19, Src::Caption, 0, Look::Caption, "Владелец"},
    {24, 97, 42, Src::Fam},
    {30, 75, 27, Src::Obl},
    {30, 103, 38, Src::Town},
};

constexpr Item kGreatGrandparents[] = {
    {0, 145, 13, Src::Svid, 0, Look::Red},
    {0, 159, 26, Src::Name},
    {0, 185, 28, Src::Vrkos},
    {6, 145, 29, Src::Ocenka},
    {6, 174, 38, Src::Diplom, 25},
    {12, 145, 36, Src::Fam},
    {12, 183, 30, Src::Obl},
};

constexpr Item kGreatGreatGrandparents[] = {
    {0, 215, 10, Src::Caption, 0, Look::Caption, "Клич."},
    {0, 227, 9, Src::Svid, 0, Look::Red},
    {0, 237, 23, Src::Name},
    {0, 260, 21, Src::Vrkos},
    {5, 215, 10, Src::Caption, 0, Look::Caption, "Влад."},
    {5, 225, 32, Src::Fam},
    {5, 257, 23, Src::Obl},
};

const Block kHeaderBlock{12, 6, kHeader};
// Index: generation - 1.
const Block kGenerationBlocks[4] = {
    {12, 5, kParents},
    {12, 5, kGrandparents},
    {12, 5, kGreatGrandparents},
    {10, 4, kGreatGreatGrandparents},
};

// Block tops T, slot 1 first.
constexpr double kTops[kSlots] = {
    30, 114,                               // parents
    28, 70,  112, 154,                     // grandparents
    25, 46,  67,  88,  109, 130, 151, 172, // great-grandparents
    24, 34,  45,  55,  66,  76,  87,  97,  108, 118, 129, 139, 150, 160, 171, 181,
};

struct Line {
    double x1, y1, x2, y2;
};
constexpr Line kLines[] = {
    {0, 23, 281, 23},    {0, 107, 281, 107},  {0, 191, 281, 191},   {74, 23, 74, 191},
    {143, 23, 143, 191}, {213, 23, 213, 191}, {74, 65, 281, 65},    {74, 149, 281, 149},
    {143, 44, 281, 44},  {143, 86, 281, 86},  {143, 128, 281, 128}, {143, 170, 281, 170},
};

// ---- drawing ---------------------------------------------------------------------------

// The records one block prints from.
struct Sources {
    const Pedigree& d;
    const DogRec& dog;
    const OkrasRec& okras;
    const OcenkaRec& ocenka;
    const KlassRec* klass; // none for the header
    bool evenSlot;
};

QString itemText(const Item& it, const Sources& s) {
    const int n = it.chars;
    switch (it.src) {
    case Src::Caption:
        return QString::fromUtf8(it.text);
    case Src::Title:
        return QString::fromUtf8(s.evenSlot ? it.text2 : it.text);
    case Src::PorodaName:
        return fieldText(s.d.porodaName, n);
    case Src::SexWord:
        return QString::fromUtf8(s.d.sexWord.data(), qsizetype(s.d.sexWord.size()));
    case Src::Svid:
        return fieldText(s.dog.svidBytes(), n);
    case Src::Name:
        return fieldText(s.dog.nameBytes(), n);
    case Src::Vrkos:
        return fieldText(s.dog.vrkosBytes(), n);
    case Src::Svidet:
        return fieldText(s.dog.svidetBytes(), n);
    case Src::BirthZeroFilled:
        return dateText(s.dog.dataRod(), true);
    case Src::Birth:
        return dateText(s.dog.dataRod(), false);
    case Src::Okras:
        return fieldText(s.okras.okrasBytes(), n);
    case Src::Ocenka:
        return fieldText(s.ocenka.ocenkaBytes(), n);
    case Src::Diplom:
        return fieldText(s.dog.diplomBytes(), n);
    case Src::Klass:
        return s.klass ? fieldText(s.klass->klassBytes(), n) : QString();
    case Src::Fam:
        return fieldText(s.dog.famBytes(), n);
    case Src::Im:
        return fieldText(s.dog.imBytes(), n);
    case Src::Ot:
        return fieldText(s.dog.otBytes(), n);
    case Src::Obl:
        return fieldText(s.dog.oblBytes(), n);
    case Src::Town:
        return fieldText(s.dog.townBytes(), n);
    }
    return {};
}

QFont reportFont(double points, bool bold) {
    QFont f(QString::fromLatin1(kReportFamily));
    f.setPixelSize(int(std::lround(points * 25.4 / 72 * kUnitsPerMm)));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// The page's painter with the few fonts it uses, each made and measured once per page.
class PagePainter {
public:
    explicit PagePainter(QPainter& p) : p_(p) {}

    // Draws `text` with its top-left corner at (x, y) mm, clipped to the box of `width` x
    // `height` mm; width 0 is the text's natural width, unclipped. The clip is visual only:
    // the text itself is drawn whole, so a PDF's text layer holds the item's full text. The
    // painter is in units.
    void drawText(double x, double y, double width, double height, double points, Look look,
                  const QString& text) {
        if (text.isEmpty()) return;
        const bool bold = look == Look::Caption || look == Look::BoldBlue || look == Look::BoldRed;
        const QColor& colour = look == Look::Red || look == Look::BoldRed ? kRed
                               : look == Look::BoldBlue                   ? kBlue
                                                                          : kBlack;
        const Font& font = fontFor(points, bold);
        const QRectF box(x * kUnitsPerMm, y * kUnitsPerMm, width * kUnitsPerMm,
                         height * kUnitsPerMm);
        const QPointF origin(box.left(), box.top() + font.ascent);
        p_.setFont(font.font);
        p_.setPen(colour);
        // Only a text that overruns its box needs the clip (a clip costs a state save and a
        // clip path per item in a PDF).
        const bool overruns = width > 0 && (font.metrics.horizontalAdvance(text) > box.width() ||
                                            font.metrics.height() > box.height());
        if (!overruns) {
            p_.drawText(origin, text);
            return;
        }
        p_.save();
        p_.setClipRect(box, Qt::IntersectClip);
        p_.drawText(origin, text);
        p_.restore();
    }

    void drawBlock(const Block& b, double top, const Sources& s) {
        for (const Item& it : b.items) {
            drawText(it.x, top + it.dy, it.width, it.height > 0 ? it.height : b.height,
                     it.points > 0 ? it.points : b.points, it.look, itemText(it, s));
        }
    }

private:
    struct Font {
        double points;
        bool bold;
        QFont font;
        qreal ascent;
        QFontMetricsF metrics;
    };
    const Font& fontFor(double points, bool bold) {
        for (const Font& f : fonts_)
            if (f.points == points && f.bold == bold) return f;
        QFont font = reportFont(points, bold);
        const QFontMetricsF metrics(font, p_.device());
        fonts_.push_back({points, bold, font, metrics.ascent(), metrics});
        return fonts_.back();
    }

    QPainter& p_;
    std::vector<Font> fonts_;
};

int generationOf(int slot) {
    int g = 1;
    while (slot > lastSlot(g))
        ++g;
    return g;
}

} // namespace

void playPage(QPainter& p, const QPicture& page) {
    const QPaintDevice* dev = p.device();
    p.save();
    p.scale(double(page.logicalDpiX()) / dev->logicalDpiX(),
            double(page.logicalDpiY()) / dev->logicalDpiY());
    p.drawPicture(0, 0, page);
    p.restore();
}

void ensureReportFonts() {
    const QString family = QString::fromLatin1(kReportFamily);
    if (QFont::substitutes(family).isEmpty())
        QFont::insertSubstitution(family, QStringLiteral("Liberation Serif"));
}

QString fieldText(std::string_view cp1251, int chars) {
    if (chars > 0 && cp1251.size() > size_t(chars)) cp1251 = cp1251.substr(0, size_t(chars));
    std::string bytes(cp1251);
    for (char& c : bytes) {
        const auto b = uint8_t(c);
        if (b < 0x20 || b == 0x7F || b == 0x98) c = ' ';
    }
    const std::string utf8 = codec::cp1251ToUtf8(codec::rtrim(bytes));
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QString dateText(int32_t day, bool zeroFilledDay) {
    if (!codec::isValidDay(day)) return {};
    const codec::Date dt = codec::dayToDate(day);
    return QStringLiteral("%1.%2.%3")
        .arg(dt.day, zeroFilledDay ? 2 : 1, 10, QLatin1Char('0'))
        .arg(dt.month, 2, 10, QLatin1Char('0'))
        .arg(dt.year, 4, 10, QLatin1Char('0'));
}

void drawPedigreePage(QPainter& p, const Pedigree& d) {
    ensureReportFonts();
    p.save();

    QPen pen(kRed);
    pen.setWidth(0); // cosmetic: the thinnest line the device draws
    p.setPen(pen);
    for (const Line& l : kLines)
        p.drawLine(QPointF(l.x1, l.y1), QPointF(l.x2, l.y2));

    p.scale(1 / kUnitsPerMm, 1 / kUnitsPerMm);
    PagePainter page(p);
    page.drawBlock(kHeaderBlock, 0, Sources{d, d.dog, d.okras, d.ocenka, nullptr, false});
    for (int s = 1; s <= kSlots; ++s) {
        page.drawBlock(kGenerationBlocks[generationOf(s) - 1], kTops[s - 1],
                       Sources{d, d.db(s), d.ok(s), d.ek(s), &d.kl(s), s % 2 == 0});
    }
    p.restore();
}

QPicture renderPedigreePicture(const Pedigree& d) {
    QPicture pic;
    {
        QPainter p(&pic);
        drawPedigreePage(p, d);
    }
    pic.setBoundingRect(QRect(0, 0, int(kReportAreaWidthMm), int(kReportAreaHeightMm)));
    return pic;
}

bool writePedigreePdf(const Pedigree& d, const QString& path, QString* error) {
    const QPicture pic = renderPedigreePicture(d);
    QPdfWriter writer(path);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    writer.setTitle(QStringLiteral("Родословная"));
    writer.setCreator(QStringLiteral("ТАРВЕЛЬ"));
    QPainter p;
    if (!p.begin(&writer)) {
        if (error) *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    const double pixelsPerMm = writer.resolution() / 25.4;
    p.scale(pixelsPerMm, pixelsPerMm);
    p.translate(kReportAreaOffsetMm, kReportAreaOffsetMm);
    playPage(p, pic);
    return p.end();
}

bool printPages(const PageQueue& queue, const PageStore& store, QPagedPaintDevice& device,
                QString* error) {
    for (const std::string& name : queue.entries) {
        if (!store.picture(name)) {
            if (error)
                *error = QStringLiteral("no page named %1").arg(QString::fromStdString(name));
            return false;
        }
    }
    if (queue.entries.empty()) return true;
    device.setPageOrientation(QPageLayout::Landscape);
    QPainter p;
    if (!p.begin(&device)) {
        if (error) *error = QStringLiteral("cannot paint on the printer");
        return false;
    }
    bool first = true;
    for (const std::string& name : queue.entries) {
        if (!first && !device.newPage()) {
            if (error) *error = QStringLiteral("cannot start a new page");
            p.end();
            return false;
        }
        first = false;
        QSizeF size = store.sizeMm(name);
        if (size.isEmpty()) size = reportAreaSizeMm();
        // The painter's origin is the printable area's corner; width/height are its size.
        const double scale =
            std::min(device.width() / size.width(), device.height() / size.height());
        p.save();
        p.scale(scale, scale);
        playPage(p, *store.picture(name));
        p.restore();
    }
    return p.end();
}

} // namespace tarvel
