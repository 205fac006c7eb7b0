/*
 * Lays out and draws the progeny report of one dog and the ranking tables over several dogs, each
 * page recorded as a QPicture in millimetres. Ready-made figures come in, small formatters turn
 * them into Russian text with decimal commas and dashes for missing values, and the two page
 * renderers place that text by a running y coordinate. Tables share one scheme: a list of columns
 * fixes the positions, and headings and cells are drawn against the same list. A renderer calls
 * ensureReportFonts before it measures or draws, and finish closes each picture. Both renderers
 * need a running QGuiApplication, because they use fonts.
 */
#include "print/page/progeny_page.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

#include "print/page/reporttext.h"
#include "records/codec.h"

namespace tarvel {

using namespace tarvel::analysis;

namespace {

using namespace reportpage;

// A column heading in up to two lines of `width` mm, its top at (x, y), aligned as its column.
void heading(QPainter& p, double x, double y, const QString& s, double heightMm, double width,
             Qt::Alignment align) {
    p.save();
    p.translate(x, y);
    // From here one unit is 1/kUnits mm, so widths in millimetres are multiplied by kUnits before
    // they are compared with font metrics or used in a rectangle. The restore at the end brings
    // millimetres back for the caller.
    p.scale(1 / kUnits, 1 / kUnits);
    // A word wider than the column makes the heading smaller, so that no word is cut.
    double widest = 0;
    for (const QString& word : s.split(QLatin1Char(' ')))
        widest = std::max(
            widest, QFontMetricsF(pageFont(heightMm, true), p.device()).horizontalAdvance(word));
    // The size shrinks in proportion to the excess: a 3.2 mm heading whose widest word takes 12.5
    // mm in a 10 mm column becomes 3.2 * 10 / 12.5 = 2.56 mm. Wrapping happens only at word
    // boundaries, so the widest word alone decides this.
    if (widest > width * kUnits) heightMm *= width * kUnits / widest;
    const QFont f = pageFont(heightMm, true);
    p.setFont(f);
    p.setPen(Qt::black);
    const QFontMetricsF fm(f, p.device());
    // The box is always two lines high and the text sits at its bottom, so one-line and two-line
    // headings of the same size end on the same level just above the rule.
    p.drawText(QRectF(0, 0, width * kUnits, 2 * fm.height()),
               int(align | Qt::AlignBottom | Qt::TextWordWrap), s);
    p.restore();
}

void rule(QPainter& p, double x1, double y, double x2) {
    // The pen width is in the painter's units, here 0.2 mm. The pen stays set on the painter after
    // the call.
    p.setPen(QPen(QColor(140, 140, 140), 0.2));
    p.drawLine(QPointF(x1, y), QPointF(x2, y));
}

// Ends the recording and packs the page. The extent is the whole report area and is not measured
// from the drawing, so a renderer must keep everything it draws inside that area for placePage to
// position the sheet correctly.
RenderedPage finish(std::unique_ptr<QPainter>& p, QPicture& picture) {
    // The picture is complete only after the painter has ended. Resetting the caller's pointer as
    // well leaves it null, so nothing can be drawn into the picture after it has been returned.
    p->end();
    p.reset();
    // Replaces the rectangle Qt derived from the drawing, which would differ from page to page
    // with the amount of text.
    picture.setBoundingRect(QRect(0, 0, int(kReportAreaWidthMm), int(kReportAreaHeightMm)));
    return {picture, QSizeF(kReportAreaWidthMm, kReportAreaHeightMm)};
}

QString decimal(double v, int decimals) {
    // QString::number writes a point whatever the locale, so replacing it gives a comma
    // everywhere: 12.34 with one decimal becomes "12,3".
    return QString::number(v, 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString count(uint64_t n) {
    return QString::number(qulonglong(n));
}

// Differs from the two-argument dateText in always zero-filling the day, as in "05.03.1998". An
// invalid day number gives an empty string, which leaves the table cell blank.
QString dateText(int32_t day) {
    if (!codec::isValidDay(day)) return {};
    const codec::Date d = codec::dayToDate(day);
    return QStringLiteral("%1.%2.%3")
        .arg(d.day, 2, 10, QLatin1Char('0'))
        .arg(d.month, 2, 10, QLatin1Char('0'))
        .arg(d.year, 4, 10, QLatin1Char('0'));
}

QString sexText(Sex s) {
    switch (s) {
    case Sex::Male:
        return QStringLiteral("кобель");
    case Sex::Female:
        return QStringLiteral("сука");
    case Sex::Unknown:
        break;
    }
    return QStringLiteral("?");
}

// A table drawn row by row: each column its heading, its left edge, its width, its alignment.
struct Column {
    QString heading;
    double x, width;
    // Applies to the heading and the values alike, so numbers stay under their heading.
    Qt::Alignment align;
};

void headings(QPainter& p, const std::vector<Column>& cols, double y, double size) {
    for (const Column& c : cols)
        text(p, c.x, y, c.heading, size, true, c.width, c.align);
}

void cells(QPainter& p, const std::vector<Column>& cols, double y, const QStringList& values,
           double size) {
    // Stops at the shorter of the two lists, so a missing value leaves its column empty and a
    // surplus value is not drawn. Values are matched to columns by position alone, so both lists
    // must keep the same order.
    for (size_t c = 0; c < cols.size() && int(c) < values.size(); ++c)
        text(p, cols[c].x, y, values[int(c)], size, false, cols[c].width, cols[c].align);
}

// Columns laid out left to right from `x`, each `gap` mm apart.
std::vector<Column> across(double x, std::initializer_list<std::tuple<QString, double, bool>> spec,
                           double gap = 1.5) {
    std::vector<Column> out;
    for (const auto& [heading, width, right] : spec) {
        out.push_back({heading, x, width, right ? Qt::AlignRight : Qt::AlignLeft});
        // The next column starts after this width and the gap: from x = 20, a column 10 mm wide
        // puts the next one at 31.5 with the default gap.
        x += width + gap;
    }
    return out;
}

} // namespace

// Takes a fraction, not a percentage: 0.255 gives "25,5 %".
QString progenyShare(double share) {
    return decimal(100.0 * share, 1) + QStringLiteral(" %");
}

QString progenyMean(const Mean& m) {
    // An empty mean is a dash, which keeps "no data" apart from a real mean of 0,00.
    return m.empty() ? QStringLiteral("—") : decimal(m.value(), 2);
}

QString degreeText(Degree d) {
    switch (d) {
    case Degree::I:
        return QStringLiteral("I");
    case Degree::II:
        return QStringLiteral("II");
    case Degree::III:
        return QStringLiteral("III");
    case Degree::Unknown:
        return QStringLiteral("неизв.");
    case Degree::None:
        break;
    }
    // Reached for None and for a value outside the enumeration.
    return QStringLiteral("нет");
}

QString roleText(Role r) {
    return r == Role::Sire ? QStringLiteral("Производитель") : QStringLiteral("Матка");
}

namespace {

// A grade's or class's name; its number when its record's text is blank.
QString lookupName(const std::string& text, int64_t number, bool grade) {
    const QString name = QString::fromStdString(text).trimmed();
    // Text made only of blanks counts as missing, so the entry can still be told apart by its
    // number.
    if (!name.isEmpty()) return name;
    return (grade ? QStringLiteral("оценка № %1") : QStringLiteral("класс № %1")).arg(number);
}

} // namespace

// The flag selects the grammatical gender of the fallback words, feminine for grades and masculine
// for classes, besides the noun used for a nameless record. Entries keep the order of the input,
// and an empty list gives a dash.
QString talliesText(const std::vector<Tally>& tallies, bool grades) {
    QStringList parts;
    for (const Tally& t : tallies) {
        QString name;
        switch (t.kind) {
        case Tally::Named:
            name = lookupName(t.name, t.number, grades);
            break;
        case Tally::None:
            name = grades ? QStringLiteral("не указана") : QStringLiteral("не указан");
            break;
        case Tally::Unknown:
            name = grades ? QStringLiteral("неизвестна") : QStringLiteral("неизвестен");
            break;
        }
        parts << name + QStringLiteral(" ") + count(t.count);
    }
    return parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral(", "));
}

ProgenySubject progenySubject(const ProgenyFigures& f, const QString& breedName,
                              const QString& mateName) {
    ProgenySubject s;
    s.dog = QStringLiteral("%1: %2, № %3")
                .arg(roleText(f.role), QString::fromStdString(f.name))
                .arg(f.id);
    s.breed = QStringLiteral("Порода: ") + breedName;
    // Grandchildren take precedence over a mate when both are set. With neither, the scope stays
    // empty and renderProgenyPage leaves its line out.
    if (f.grandchildren)
        s.scope = QStringLiteral("Внуки (потомство потомков)");
    else if (f.mate)
        s.scope = QStringLiteral("Потомство от вязки с: %1, № %2").arg(mateName).arg(*f.mate);
    return s;
}

// Builds the summary as logical lines, without regard to their width. The separators "; " and ", "
// matter beyond punctuation: renderProgenyPage breaks long lines only there, so a new list joined
// in another way cannot be continued on a second line.
QStringList progenySummary(const ProgenyFigures& f) {
    QStringList l;
    const QString who = f.grandchildren ? QStringLiteral("Внуков") : QStringLiteral("Потомков");
    l << QStringLiteral("%1: %2 (кобелей %3, сук %4, пол не указан %5); зарегистрировано %6; "
                        "помётов %7")
             .arg(who, count(f.offspring), count(f.males), count(f.females), count(f.sexUnknown),
                  count(f.registered), count(f.litters));
    QStringList years;
    for (const auto& [year, n] : f.birthYears)
        years << (year ? QString::number(year) : QStringLiteral("неизвестен")) +
                     QStringLiteral(" — ") + count(n);
    l << QStringLiteral("Годы рождения: ") +
             (years.isEmpty() ? QStringLiteral("—") : years.join(QStringLiteral(", ")));
    l << QStringLiteral("Испытано: %1 из %2 (%3); испытаний %4")
             .arg(count(f.tried), count(f.offspring), progenyShare(f.triedShare()),
                  count(f.trials));
    QStringList best, awarded;
    // The loop number serves both as the Degree value and as the index into bestDegree and
    // awarded, so the enumeration and the arrays must keep the same order. No diploma and an
    // unreadable one get fuller words here than the short forms of degreeText, which are meant for
    // a table cell.
    for (int d = 0; d < kDegrees; ++d) {
        const QString name = Degree(d) == Degree::None ? QStringLiteral("без диплома")
                             : Degree(d) == Degree::Unknown ? QStringLiteral("неизвестно")
                                                            : degreeText(Degree(d));
        best << QStringLiteral("%1 — %2 (%3)")
                    .arg(name, count(f.bestDegree[size_t(d)]),
                         progenyShare(f.degreeShare(Degree(d))));
        awarded << QStringLiteral("%1 — %2").arg(name, count(f.awarded[size_t(d)]));
    }
    l << QStringLiteral("Дипломы (лучший у испытанного): ") + best.join(QStringLiteral(", "));
    l << QStringLiteral("Дипломы по испытаниям: ") + awarded.join(QStringLiteral(", "));
    // A negative best total means that there is none, so 0 is still printed as a real result.
    QString totals = QStringLiteral("Сумма баллов: средняя %1, лучшая %2")
                         .arg(progenyMean(f.total),
                              f.bestTotal < 0 ? QStringLiteral("—") : QString::number(f.bestTotal));
    if (f.totalsUnknown) totals += QStringLiteral("; нечитаемых %1").arg(count(f.totalsUnknown));
    l << totals;
    QStringList elements;
    // Elements are stored from 0 and printed from 1.
    for (int e = 0; e < kElements; ++e)
        elements << QStringLiteral("%1: %2").arg(e + 1).arg(progenyMean(f.elements[size_t(e)]));
    l << QStringLiteral("Средние по элементам работы: ") + elements.join(QStringLiteral("  "));
    QStringList trialYears;
    for (const YearTrials& y : f.trialYears)
        trialYears << QStringLiteral("%1 — %2 исп., ср. %3")
                          .arg(y.year ? QString::number(y.year) : QStringLiteral("неизвестен"),
                               count(y.trials), progenyMean(y.total));
    l << QStringLiteral("По годам испытаний: ") +
             (trialYears.isEmpty() ? QStringLiteral("—") : trialYears.join(QStringLiteral("; ")));
    l << QStringLiteral("Выставки: показано %1 из %2 (%3); выставок %4; средний балл %5")
             .arg(count(f.shown), count(f.offspring), progenyShare(f.shownShare()), count(f.shows),
                  progenyMean(f.points));
    l << QStringLiteral("Оценки: ") + talliesText(f.grades, true);
    l << QStringLiteral("Классы: ") + talliesText(f.classes, false);
    return l;
}

QString progenyBrief(const ProgenyFigures& f) {
    // The nine values go in through one arg call, so the percent sign that progenyShare puts into
    // the text is never taken for a place marker.
    return QStringLiteral("потомков %1, помётов %2, испытано %3 (%4), дипломы I/II/III "
                          "%5/%6/%7, ср. сумма %8, на выставках %9")
        .arg(count(f.offspring), count(f.litters), count(f.tried), progenyShare(f.triedShare()),
             count(f.bestDegree[0]), count(f.bestDegree[1]), count(f.bestDegree[2]),
             progenyMean(f.total), count(f.shown));
}

RenderedPage renderProgenyPage(const ProgenyFigures& f, const ProgenySubject& subject) {
    ensureReportFonts();
    QPicture picture;
    // Declared after the picture, so that if drawing throws, the painter is destroyed before the
    // device it paints on.
    auto p = std::make_unique<QPainter>(&picture);
    p->setRenderHint(QPainter::Antialiasing);
    double y = 6;
    text(*p, kLeft, y, QStringLiteral("Оценка по потомству"), 6, true);
    y += 9;
    for (const QString& h : {subject.dog, subject.breed, subject.scope}) {
        if (h.isEmpty()) continue;
        text(*p, kLeft, y, h, 4, h == subject.dog);
        y += 5.5;
    }
    y += 1;
    // A line too long for the page goes on after a "; " or ", " on the next one.
    const QFontMetricsF fm(pageFont(3.4), p->device());
    // The metrics count in font units, kUnits to the millimetre, so the room is converted to
    // match.
    const double room = (kRight - kLeft) * kUnits;
    for (const QString& line : progenySummary(f)) {
        QString rest = line;
        while (!rest.isEmpty()) {
            qsizetype cut = rest.size();
            while (fm.horizontalAdvance(rest.left(cut)) > room) {
                // A break before `cut`: the "; " or ", " that leaves this line ending at it.
                const qsizetype semi = rest.lastIndexOf(QStringLiteral("; "), cut - 2);
                const qsizetype comma = rest.lastIndexOf(QStringLiteral(", "), cut - 2);
                const qsizetype at = std::max(semi, comma);
                // With no earlier separator the piece is drawn at its present length. Stopping at
                // 0 also keeps the cut at 2 or more, so the search position never turns negative,
                // which Qt would count from the end.
                if (at <= 0) break;
                cut = at + 1;
            }
            text(*p, kLeft + (rest.size() == line.size() ? 0 : 4), y, rest.left(cut).trimmed(), 3.4,
                 false, kRight - kLeft);
            rest = rest.mid(cut).trimmed();
            y += 4.6;
        }
    }
    y += 2;
    rule(*p, kLeft, y, kRight);
    y += 2;

    // Left: the offspring by mate (or by the offspring through whom); right: the offspring.
    const double top = y;
    const double size = 3.1, row = 3.9;
    const QString groupTitle = f.grandchildren        ? QStringLiteral("Через потомка")
                               : f.role == Role::Sire ? QStringLiteral("Мать")
                                                      : QStringLiteral("Отец");
    const auto groupCols = across(kLeft, {{QStringLiteral("№"), 10, true},
                                          {groupTitle, 34, false},
                                          {QStringLiteral("Помёт."), 11, true},
                                          {QStringLiteral("Потом."), 11, true},
                                          {QStringLiteral("Исп."), 9, true},
                                          {QStringLiteral("I"), 6, true},
                                          {QStringLiteral("II"), 6, true},
                                          {QStringLiteral("III"), 6, true},
                                          {QStringLiteral("Ср. сум."), 14, true}});
    // Both tables start at the same top and share this limit. One row is set aside for the
    // headings and 4 mm for the note on what was left out: with 100 mm remaining, (100 - 3.9 - 4)
    // / 3.9 gives 23 rows. At zero or below, no row is drawn and the note counts them all.
    const double rows = std::floor((kBottom - top - row - 4) / row);
    headings(*p, groupCols, y, size);
    y += row + 0.5;
    int shown = 0;
    for (const GroupFigures& g : f.groups) {
        if (shown >= int(rows)) break;
        // An id of 0 means the parent is not recorded, and its number cell stays blank; an id
        // without a known record still shows its number.
        const QString name = g.id == 0  ? QStringLiteral("(неизвестна)")
                             : !g.known ? QStringLiteral("(нет в картотеке)")
                                        : QString::fromStdString(g.name);
        cells(*p, groupCols, y,
              {g.id ? QString::number(g.id) : QString(), name, count(g.litters), count(g.offspring),
               count(g.tried), count(g.bestDegree[0]), count(g.bestDegree[1]),
               count(g.bestDegree[2]), progenyMean(g.total)},
              size);
        y += row;
        ++shown;
    }
    if (size_t(shown) < f.groups.size())
        text(*p, kLeft, y, QStringLiteral("… и ещё %1").arg(f.groups.size() - size_t(shown)), size);

    // The left table is 119 mm wide, 107 of columns and 8 gaps of 1.5, so the right one starts 125
    // mm from kLeft. Its own 143.5 mm end at kLeft + 268.5, so widening a column in either table
    // moves that edge.
    const double x0 = groupCols.back().x + groupCols.back().width + 6;
    y = top;
    const QString mateTitle = f.grandchildren        ? QStringLiteral("Через")
                              : f.role == Role::Sire ? QStringLiteral("Мать")
                                                     : QStringLiteral("Отец");
    const auto lineCols = across(x0, {{QStringLiteral("№"), 10, true},
                                      {QStringLiteral("Кличка"), 34, false},
                                      {QStringLiteral("Пол"), 11, false},
                                      {QStringLiteral("Рожд."), 17, false},
                                      {mateTitle, 10, true},
                                      {QStringLiteral("Исп."), 8, true},
                                      {QStringLiteral("Диплом"), 12, false},
                                      {QStringLiteral("Сумма"), 10, true},
                                      {QStringLiteral("Выст."), 9, true},
                                      {QStringLiteral("Балл"), 9, true}});
    headings(*p, lineCols, y, size);
    y += row + 0.5;
    shown = 0;
    for (const OffspringLine& o : f.lines) {
        if (shown >= int(rows)) break;
        // Blanks mark what does not apply: no degree without trials, and no total or points when
        // the stored best is negative. A dog with trials but no diploma still shows the word for
        // none.
        cells(*p, lineCols, y,
              {QString::number(o.id), QString::fromStdString(o.name), sexText(o.sex),
               dateText(o.born), o.groupId ? QString::number(o.groupId) : QString(),
               QString::number(o.trials), o.trials ? degreeText(o.best) : QString(),
               o.bestTotal < 0 ? QString() : QString::number(o.bestTotal), QString::number(o.shows),
               o.bestPoints < 0 ? QString() : QString::number(o.bestPoints)},
              size);
        y += row;
        ++shown;
    }
    if (size_t(shown) < f.lines.size())
        text(*p, x0, y, QStringLiteral("… и ещё %1").arg(f.lines.size() - size_t(shown)), size);
    return finish(p, picture);
}

std::vector<RankingColumn> rankingColumns(const std::vector<std::pair<int64_t, QString>>& grades) {
    std::vector<RankingColumn> cols;
    for (const char* key : {"offspring", "litters", "tried_share", "dip1", "dip2", "dip3", "nodip",
                            "mean_total", "best_total", "shown"}) {
        // The result is dereferenced unchecked, so each key in the list above must be one that
        // figureField knows. The grade keys below depend on the caller's numbers and are therefore
        // checked, and a grade without a field gets no column.
        const auto f = figureField(key);
        cols.push_back({QString::fromUtf8(f->title.data(), int(f->title.size())), *f});
    }
    for (const auto& [number, name] : grades)
        if (const auto f = figureField("grade:" + std::to_string(number)))
            cols.push_back({lookupName(name.toStdString(), number, true), *f});
    return cols;
}

QString rankingCell(const FigureField& field, const ProgenyFigures& f) {
    const std::optional<double> v = field.value(f);
    if (!v) return QStringLiteral("—");
    if (field.share) return progenyShare(*v);
    if (field.mean) return decimal(*v, 2);
    return QString::number(qlonglong(*v));
}

std::vector<RenderedPage> renderRankingPages(const std::vector<ProgenyFigures>& ranking,
                                             const std::vector<RankingColumn>& columns,
                                             const QString& title) {
    ensureReportFonts();
    std::vector<RenderedPage> pages;
    const double top = 26, row = 5, size = 3.4;
    // Whole rows only. The result must be at least 1, because it divides the page count and moves
    // the loop on.
    const size_t perPage = size_t((kBottom - top) / row);
    // The number and the name, then the figures in equal widths over what is left.
    std::vector<Column> cols = {{QStringLiteral("№"), kLeft, 12, Qt::AlignRight},
                                {QStringLiteral("Кличка"), kLeft + 14, 46, Qt::AlignLeft}};
    // Leaves 2 mm after the name column, which ends at kLeft + 60.
    const double x0 = kLeft + 62;
    // Ten columns over 220 mm would get 22 mm each, of which 20.5 hold text and 1.5 separate
    // neighbours.
    const double width = columns.empty() ? 0 : (kRight - x0) / double(columns.size());
    for (size_t c = 0; c < columns.size(); ++c)
        cols.push_back({columns[c].title, x0 + width * double(c), width - 1.5, Qt::AlignRight});
    size_t first = 0;
    // Runs at least once, so an empty ranking still yields a page with the title, the headings and
    // a line saying there are no dogs.
    do {
        QPicture picture;
        auto p = std::make_unique<QPainter>(&picture);
        text(*p, kLeft, 6, title, 5, true, kRight - kLeft);
        // Rounds up: 61 dogs at 30 a page give (61 + 29) / 30 = 3 sheets. An empty ranking gives
        // 0, so its only page carries no sheet number.
        const int pageCount = int((ranking.size() + perPage - 1) / perPage);
        if (pageCount > 1)
            text(*p, kLeft, 13,
                 QStringLiteral("Лист %1 из %2").arg(int(first / perPage) + 1).arg(pageCount), 3.4);
        for (const Column& c : cols)
            heading(*p, c.x, top - 10, c.heading, 3.2, c.width, c.align);
        rule(*p, kLeft, top - 1.5, kRight);
        double y = top;
        for (size_t k = first; k < ranking.size() && k < first + perPage; ++k) {
            const ProgenyFigures& f = ranking[k];
            // The number and the name come first, matching the two fixed entries of cols; the
            // figures follow in the order of columns, from which the remaining entries were built.
            QStringList values = {QString::number(f.id), QString::fromStdString(f.name)};
            for (const RankingColumn& c : columns)
                values << rankingCell(c.field, f);
            cells(*p, cols, y, values, size);
            y += row;
        }
        if (ranking.empty()) text(*p, kLeft, top, QStringLiteral("Нет собак."), size);
        pages.push_back(finish(p, picture));
        first += perPage;
    } while (first < ranking.size());
    return pages;
}

} // namespace tarvel
