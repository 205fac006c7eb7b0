#include "print/page/pedigree_page.h"

#include <QBuffer>
#include <QFile>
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
#include <deque>
#include <optional>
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

constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kBlack = 0xFF000000;
// Where the tree's lines end on the right.
constexpr double kLinesRight = 281;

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
    double width; // 0: natural width, up to the next item on its line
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
    double right; // the column's right edge: its red line, or the end of the lines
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

const Block kHeaderBlock{12, 6, kLinesRight, kHeader};
// Index: generation - 1.
const Block kGenerationBlocks[4] = {
    {12, 5, 74, kParents},
    {12, 5, 143, kGrandparents},
    {12, 5, 213, kGreatGrandparents},
    {10, 4, kLinesRight, kGreatGreatGrandparents},
};

// Block tops T, slot 1 first.
constexpr double kTops[kSlots] = {
    30, 114,                               // parents
    28, 70,  112, 154,                     // grandparents
    25, 46,  67,  88,  109, 130, 151, 172, // great-grandparents
    24, 34,  45,  55,  66,  76,  87,  97,  108, 118, 129, 139, 150, 160, 171, 181,
};

const std::vector<PageLine> kLines = {
    {0, 23, 281, 23},    {0, 107, 281, 107},  {0, 191, 281, 191},   {74, 23, 74, 191},
    {143, 23, 143, 191}, {213, 23, 213, 191}, {74, 65, 281, 65},    {74, 149, 281, 149},
    {143, 44, 281, 44},  {143, 86, 281, 86},  {143, 128, 281, 128}, {143, 170, 281, 170},
};

// The marks of repeated ancestors: a small bold red number just after the name, its top at
// the name's top; the legend below the tree's last line, a caption and up to three rows of
// five columns (the most a page can need: 30 slots hold at most 15 ancestors twice).
constexpr double kMarkPoints = 7;
constexpr double kMarkGapMm = 0.3;
constexpr double kLegendPoints = 8;
constexpr double kLegendHeightMm = 3.5;
constexpr double kLegendCaptionY = 192.5;
constexpr double kLegendFirstRowY = 196.5;
constexpr int kLegendColumns = 5;
constexpr int kLegendRows = 3;
constexpr double kLegendNameOffsetMm = 4;
const char* const kLegendCaption = "Повторяющиеся предки (поколения: со стороны отца – со "
                                   "стороны матери; I – родители)";

// ---- laying out ------------------------------------------------------------------------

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

bool isBold(Look look) {
    return look == Look::Caption || look == Look::BoldBlue || look == Look::BoldRed;
}
QRgb colourOf(Look look) {
    return look == Look::Red || look == Look::BoldRed ? kRed
           : look == Look::BoldBlue                   ? kBlue
                                                      : kBlack;
}

// Measures texts in millimetres at the layout's sizes, each font made once per page.
class Measure {
public:
    double width(const QString& text, double points, bool bold) {
        return font(points, bold).metrics.horizontalAdvance(text) / kUnitsPerMm;
    }
    double ascent(double points, bool bold) {
        return font(points, bold).metrics.ascent() / kUnitsPerMm;
    }
    double blank(double points, bool bold) { return width(QStringLiteral(" "), points, bold); }

private:
    struct Font {
        double points;
        bool bold;
        QFontMetricsF metrics;
    };
    const Font& font(double points, bool bold) {
        for (const Font& f : fonts_)
            if (f.points == points && f.bold == bold) return f;
        fonts_.push_back({points, bold, QFontMetricsF(reportFont(points, bold))});
        return fonts_.back();
    }
    std::vector<Font> fonts_;
};

// Fits `t.text` between the box's left edge and `t.limit`: condensed, then smaller, then cut
// after the last whole letter that fits.
void fit(PageText& t, Measure& m) {
    const double room = t.limit - t.box.left();
    const double natural = m.width(t.text, t.points, t.bold);
    if (natural <= room || t.text.isEmpty()) return;
    const double s = std::max(room, 0.0) / natural;
    if (s >= kMinStretch) {
        t.scaleX = s;
        return;
    }
    const double smallest = kMinPoints / t.points;
    const double f = s / kMinStretch;
    if (f >= smallest) {
        t.scaleX = s;
        t.scaleY = f;
        return;
    }
    t.scaleY = smallest;
    t.scaleX = kMinStretch * smallest;
    qsizetype n = t.text.size();
    while (n > 0 && m.width(t.text.left(n), t.points, t.bold) * t.scaleX > room)
        --n;
    while (n > 0 && t.text.at(n - 1) == QLatin1Char(' '))
        --n;
    t.text.truncate(n);
}

// The width of a fitted text as drawn, mm.
double drawnWidth(const PageText& t, Measure& m) {
    return m.width(t.text, t.points, t.bold) * t.scaleX;
}

class Layout {
public:
    explicit Layout(const RepeatMarks* marks) : marks_(marks) {}

    void block(const Block& b, double top, const Sources& s, int slot) {
        for (const Item& it : b.items) {
            // The next item on the same line, or the column's edge.
            double next = b.right;
            for (const Item& o : b.items)
                if (o.dy == it.dy && o.x > it.x) next = std::min(next, o.x);
            const double points = it.points > 0 ? it.points : b.points;
            const double height = it.height > 0 ? it.height : b.height;
            const bool bold = isBold(it.look);
            // A box that reaches into the next item's ends where that one begins (the sex word
            // 51..76 and DOG:SVID from 75; DOG:OT 91..125 and DOG:OBL from 124).
            const double width = it.width > 0 ? std::min(it.width, next - it.x) : next - it.x;
            const double y = top + it.dy;
            PageText t{QRectF(it.x, y, width, height),
                       std::min(it.x + width, next - m_.blank(points, bold)),
                       itemText(it, s),
                       points,
                       bold,
                       colourOf(it.look),
                       y + m_.ascent(points, bold)};
            const int mark =
                slot > 0 && it.src == Src::Name && marks_ ? marks_->mark[size_t(slot - 1)] : 0;
            if (mark == 0 || t.text.isEmpty()) {
                add(std::move(t));
                continue;
            }
            // A repeat mark stands right after the name: the name gives up the room for it.
            const QString number = QString::number(mark);
            const double markWidth = m_.width(number, kMarkPoints, true);
            t.limit -= markWidth + kMarkGapMm;
            const size_t name = add(std::move(t));
            const PageText& n = texts_[name];
            const double mx = n.box.left() + drawnWidth(n, m_) + kMarkGapMm;
            PageText mt{
                QRectF(mx, y, markWidth, height), mx + markWidth, number, kMarkPoints, true, kRed,
                y + m_.ascent(kMarkPoints, true)};
            mt.partOf = int(name);
            add(std::move(mt));
        }
    }

    void legend(const RepeatMarks& marks) {
        if (marks.legend.empty()) return;
        const double blank = m_.blank(kLegendPoints, false);
        auto text = [&](double x, double y, double width, double limit, QString s, bool bold,
                        QRgb colour) {
            return add(PageText{QRectF(x, y, width, kLegendHeightMm), limit, std::move(s),
                                kLegendPoints, bold, colour, y + m_.ascent(kLegendPoints, bold)});
        };
        text(0, kLegendCaptionY, kLinesRight, kLinesRight, QString::fromUtf8(kLegendCaption), true,
             kBlack);
        const double column = kLinesRight / kLegendColumns;
        for (size_t i = 0; i < marks.legend.size() && i < size_t(kLegendColumns * kLegendRows);
             ++i) {
            const RepeatMarks::Entry& e = marks.legend[i];
            const double x = column * double(i % kLegendColumns);
            const double y = kLegendFirstRowY + kLegendHeightMm * double(i / kLegendColumns);
            const double end = x + column - 2 * blank;
            text(x, y, kLegendNameOffsetMm, x + kLegendNameOffsetMm - blank,
                 QString::number(e.mark), true, kRed);
            // The notation follows the name, two blanks after it, and keeps at least 60 % of
            // the room for itself; the name takes what is left.
            const double nameX = x + kLegendNameOffsetMm;
            const double room = end - nameX;
            const double notation = std::min(m_.width(e.notation, kLegendPoints, true), room * 0.6);
            const size_t name =
                text(nameX, y, room - notation, end - notation - 2 * blank, e.name, false, kBlack);
            PageText& n = texts_[name];
            const double notationX =
                n.text.isEmpty() ? nameX : nameX + drawnWidth(n, m_) + 2 * blank;
            n.box.setRight(notationX);
            text(notationX, y, end - notationX, end, e.notation, true, kBlack);
        }
    }

    std::vector<PageText> take() { return std::move(texts_); }

private:
    size_t add(PageText t) {
        fit(t, m_);
        texts_.push_back(std::move(t));
        return texts_.size() - 1;
    }

    const RepeatMarks* marks_;
    Measure m_;
    std::vector<PageText> texts_;
};

int generationOf(int slot) {
    int g = 1;
    while (slot > lastSlot(g))
        ++g;
    return g;
}

// Draws the laid-out texts, each font made once.
class TextPainter {
public:
    explicit TextPainter(QPainter& p) : p_(p), base_(p.transform()) {}
    ~TextPainter() { p_.setTransform(base_); }
    TextPainter(const TextPainter&) = delete;
    TextPainter& operator=(const TextPainter&) = delete;

    // One transform per text, and the font and pen only when they change: a page image
    // records every state change.
    void draw(const PageText& t) {
        if (t.text.isEmpty()) return;
        p_.setTransform(QTransform(t.scaleX / kUnitsPerMm, 0, 0, t.scaleY / kUnitsPerMm,
                                   t.box.left(), t.baseline) *
                        base_);
        const QFont& f = font(t.points, t.bold);
        if (&f != current_) {
            p_.setFont(f);
            current_ = &f;
        }
        if (!colour_ || *colour_ != t.colour) {
            p_.setPen(QColor(t.colour));
            colour_ = t.colour;
        }
        p_.drawText(QPointF(0, 0), t.text);
    }

private:
    const QFont& font(double points, bool bold) {
        for (const Font& f : fonts_)
            if (f.points == points && f.bold == bold) return f.font;
        fonts_.push_back({points, bold, reportFont(points, bold)});
        return fonts_.back().font;
    }
    struct Font {
        double points;
        bool bold;
        QFont font;
    };
    QPainter& p_;
    QTransform base_;
    std::deque<Font> fonts_; // stable addresses
    const QFont* current_ = nullptr;
    std::optional<QRgb> colour_;
};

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

std::vector<PageText> layOutPedigreePage(const Pedigree& d, const RepeatMarks* marks) {
    ensureReportFonts();
    Layout layout(marks);
    layout.block(kHeaderBlock, 0, Sources{d, d.dog, d.okras, d.ocenka, nullptr, false}, 0);
    for (int s = 1; s <= kSlots; ++s) {
        layout.block(kGenerationBlocks[generationOf(s) - 1], kTops[s - 1],
                     Sources{d, d.db(s), d.ok(s), d.ek(s), &d.kl(s), s % 2 == 0}, s);
    }
    if (marks) layout.legend(*marks);
    return layout.take();
}

const std::vector<PageLine>& pedigreePageLines() {
    return kLines;
}

void drawPageText(QPainter& p, const PageText& t) {
    TextPainter(p).draw(t);
}

namespace {

QSizeF drawPage(QPainter& p, const Pedigree& d, const RepeatMarks* marks) {
    const std::vector<PageText> texts = layOutPedigreePage(d, marks);
    p.save();
    QPen pen{QColor(kRed)};
    pen.setWidth(0); // cosmetic: the thinnest line the device draws
    p.setPen(pen);
    double right = 0, bottom = 0;
    for (const PageLine& l : kLines) {
        p.drawLine(QPointF(l.x1, l.y1), QPointF(l.x2, l.y2));
        right = std::max({right, l.x1, l.x2});
        bottom = std::max({bottom, l.y1, l.y2});
    }
    {
        TextPainter painter(p);
        for (const PageText& t : texts) {
            painter.draw(t);
            if (t.text.isEmpty()) continue;
            right = std::max(right, t.limit);
            bottom = std::max(bottom, t.box.bottom());
        }
    }
    p.restore();
    return {right, bottom};
}

} // namespace

void drawPedigreePage(QPainter& p, const Pedigree& d, const RepeatMarks* marks) {
    drawPage(p, d, marks);
}

RenderedPage renderPedigreePage(const Pedigree& d, const RepeatMarks* marks) {
    RenderedPage page;
    {
        QPainter p(&page.picture);
        page.extentMm = drawPage(p, d, marks);
    }
    page.picture.setBoundingRect(QRect(0, 0, int(kReportAreaWidthMm), int(kReportAreaHeightMm)));
    return page;
}

const char* printFailureText(PrintFailure f) {
    switch (f) {
    case PrintFailure::None:
        return "printed";
    case PrintFailure::MissingPage:
        return "a queued page is missing";
    case PrintFailure::CannotBegin:
        return "cannot paint on the device";
    case PrintFailure::CannotNewPage:
        return "cannot start a new page";
    case PrintFailure::CannotFinish:
        return "cannot finish the output";
    }
    return "unknown failure";
}

PagePlacement placePage(QSizeF extentMm, QRectF printableMm) {
    const QPointF wanted(kReportAreaOffsetMm, kReportAreaOffsetMm);
    if (extentMm.width() <= printableMm.width() && extentMm.height() <= printableMm.height()) {
        // Full size, as near 1 mm from the edges as the printable area allows.
        auto clampTo = [](double want, double lo, double hi) {
            return std::max(lo, std::min(want, hi));
        };
        return {
            QPointF(
                clampTo(wanted.x(), printableMm.left(), printableMm.right() - extentMm.width()),
                clampTo(wanted.y(), printableMm.top(), printableMm.bottom() - extentMm.height())),
            1.0};
    }
    const double scale =
        std::min(printableMm.width() / extentMm.width(), printableMm.height() / extentMm.height());
    return {printableMm.topLeft(), scale};
}

namespace {

// Sheets of a paged device, one page image placed on each by placePage.
class SheetPainter {
public:
    explicit SheetPainter(QPagedPaintDevice& device) : device_(device) {}
    ~SheetPainter() {
        if (p_.isActive()) p_.end();
    }

    PrintFailure add(const QPicture& page, QSizeF extentMm) {
        if (!started_) {
            device_.setPageOrientation(QPageLayout::Landscape);
            if (!p_.begin(&device_)) return PrintFailure::CannotBegin;
            started_ = true;
            printable_ = device_.pageLayout().paintRect(QPageLayout::Millimeter);
        } else if (!device_.newPage()) {
            return PrintFailure::CannotNewPage;
        }
        if (extentMm.isEmpty()) extentMm = reportAreaSizeMm();
        const PagePlacement at = placePage(extentMm, printable_);
        // The painter's origin is the printable area's corner, in device pixels.
        p_.save();
        p_.scale(device_.logicalDpiX() / 25.4, device_.logicalDpiY() / 25.4);
        p_.translate(at.cornerMm - printable_.topLeft());
        p_.scale(at.scale, at.scale);
        playPage(p_, page);
        p_.restore();
        return PrintFailure::None;
    }

    PrintFailure finish() {
        if (!started_) return PrintFailure::None;
        return p_.end() ? PrintFailure::None : PrintFailure::CannotFinish;
    }

private:
    QPagedPaintDevice& device_;
    QPainter p_;
    bool started_ = false;
    QRectF printable_;
};

} // namespace

PrintFailure printPages(const PageQueue& queue, const PageStore& store, QPagedPaintDevice& device) {
    for (const std::string& name : queue.entries)
        if (!store.picture(name)) return PrintFailure::MissingPage;
    SheetPainter sheets(device);
    for (const std::string& name : queue.entries)
        if (const PrintFailure f = sheets.add(*store.picture(name), store.extentMm(name));
            f != PrintFailure::None)
            return f;
    return sheets.finish();
}

struct PdfPageWriter::Impl {
    explicit Impl(QIODevice& out) : writer(&out), sheets(writer) {}
    QPdfWriter writer;
    SheetPainter sheets;
};

PdfPageWriter::PdfPageWriter(QIODevice& out) : impl_(std::make_unique<Impl>(out)) {
    impl_->writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                            QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    impl_->writer.setTitle(QStringLiteral("Родословная"));
    impl_->writer.setCreator(QStringLiteral("ТАРВЕЛЬ"));
}

PdfPageWriter::~PdfPageWriter() = default;

PrintFailure PdfPageWriter::add(const RenderedPage& page) {
    return impl_->sheets.add(page.picture, page.extentMm);
}

PrintFailure PdfPageWriter::finish() {
    return impl_->sheets.finish();
}

std::optional<QByteArray> pedigreePdf(const std::vector<RenderedPage>& pages, QString* error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    PrintFailure f = PrintFailure::None;
    {
        PdfPageWriter pdf(buffer);
        for (const RenderedPage& page : pages)
            if (f == PrintFailure::None) f = pdf.add(page);
        if (f == PrintFailure::None) f = pdf.finish();
    }
    if (f != PrintFailure::None) {
        if (error) *error = QString::fromLatin1(printFailureText(f));
        return std::nullopt;
    }
    return bytes;
}

bool writePedigreePdf(const Pedigree& d, const QString& path, QString* error) {
    const std::optional<QByteArray> pdf = pedigreePdf({renderPedigreePage(d)}, error);
    if (!pdf) return false;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(*pdf) != pdf->size() || !f.flush()) {
        if (error) *error = f.errorString();
        return false;
    }
    f.close();
    if (f.error() != QFileDevice::NoError) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

} // namespace tarvel
