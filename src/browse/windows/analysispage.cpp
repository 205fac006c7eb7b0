/*
 * Draws an analysis summary as report pages and sends them to the printer. The first page holds
 * the figures and the pedigree tree, and the common ancestors follow on as many table pages as
 * they need. Each page is recorded into a QPicture in millimetres and closed by finish, which
 * fixes its size to the report area. printAnalysis renders everything first and then hands the
 * pages, the failure messages and the completion callback to printReport.
 */
#include "browse/windows/analysispage.h"

#include <QFontMetricsF>
#include <QPainter>

#include <memory>

#include "browse/windows/analysisdata.h"
#include "print/page/pagequeue.h"
#include "print/page/reporttext.h"

namespace tarvel {

// One object serves the whole program, so a change made through this reference affects every later
// analysis print.
AnalysisPrintHooks& analysisPrintHooks() {
    static AnalysisPrintHooks h;
    return h;
}

namespace {

using namespace reportpage;

QString figuresLine(const AnalysisSummary& s) {
    return QStringLiteral("F по всем поколениям: %1;   по 4 поколениям: %2;   по 6: %3;   по 8: %4")
        .arg(percentText(s.fullF), percentText(s.f4), percentText(s.f6), percentText(s.f8));
}

RenderedPage finish(std::unique_ptr<QPainter>& p, QPicture& picture) {
    // The painter must end before the picture is used, since recording is complete only then; the
    // pointer is released here so that nothing draws on it afterwards.
    p->end();
    p.reset();
    picture.setBoundingRect(QRect(0, 0, int(kReportAreaWidthMm), int(kReportAreaHeightMm)));
    return {picture, QSizeF(kReportAreaWidthMm, kReportAreaHeightMm)};
}

} // namespace

std::vector<RenderedPage> renderAnalysisPages(const AnalysisSummary& s) {
    std::vector<RenderedPage> pages;
    {
        QPicture picture;
        auto p = std::make_unique<QPainter>(&picture);
        p->setRenderHint(QPainter::Antialiasing);
        // y runs down the page as lines are added, and the tree gets what is left. A dog without
        // header or progeny lines has its figures at 15, completeness at 20.5 and the rule at
        // 27.5; a mating with two header lines has them at 26, 37 and 44.
        double y = 6;
        text(*p, kLeft, y, s.title, 6, true);
        y += 9;
        for (const QString& h : s.header) {
            text(*p, kLeft, y, h, 4);
            y += 5.5;
        }
        text(*p, kLeft, y, figuresLine(s), 4, true);
        y += 5.5;
        if (s.mating) {
            text(*p, kLeft, y,
                 QStringLiteral("Коэффициент родства отца и матери R: %1;   F отца: %2;   F "
                                "матери: %3")
                     .arg(percentText(s.mating->relationship), percentText(s.mating->sireF),
                          percentText(s.mating->damF)),
                 4);
            y += 5.5;
        }
        for (const QString& line : s.progeny) {
            // The last argument limits the line to the printable width, which the short lines
            // above do without.
            text(*p, kLeft, y, line, 3.6, false, kRight - kLeft);
            y += 5;
        }
        text(*p, kLeft, y,
             QStringLiteral("Полных поколений: %1, глубина родословной: %2.   Полнота: %3")
                 .arg(s.completeness.complete)
                 .arg(s.completeness.deepest)
                 .arg(completenessText(s.completeness)),
             4, false, kRight - kLeft);
        y += 7;
        line(*p, kLeft, y, kRight, y);
        // The tree below, in hundredths of a millimetre.
        p->save();
        p->scale(1 / kUnits, 1 / kUnits);
        // The rectangle is multiplied by kUnits to cancel the scale just set, so the tree starts 2
        // mm below the rule and ends at kBottom. The font is passed in because the tree is drawn
        // in these units.
        drawPedigreeTree(*p,
                         QRectF(kLeft * kUnits, (y + 2) * kUnits, (kRight - kLeft) * kUnits,
                                (kBottom - y - 2) * kUnits),
                         s.tree, pageFont(3.2));
        p->restore();
        pages.push_back(finish(p, picture));
    }

    // The common ancestors, as many pages as they need.
    const double rowHeight = 5, top = 22;
    // The cast drops a part row: a height of 168 would give 33 rows, not 33.6. At least one row
    // must fit, otherwise `first` would never advance.
    const size_t perPage = size_t((kBottom - top) / rowHeight);
    const QString depth = s.tableDepth == analysis::kFullDepth
                              ? QStringLiteral("по всем поколениям")
                              : QStringLiteral("по %1 поколениям").arg(s.tableDepth);
    // With 33 rows a page, 40 ancestors take two pages, of 33 and 7 rows. With no common ancestors
    // the loop does not run and the report is the tree page alone.
    for (size_t first = 0; first < s.ancestors.size(); first += perPage) {
        QPicture picture;
        auto p = std::make_unique<QPainter>(&picture);
        text(*p, kLeft, 6,
             QStringLiteral("%1: общие предки отца и матери (%2), %3")
                 .arg(s.title)
                 .arg(s.ancestors.size())
                 .arg(depth),
             5, true);
        const struct {
            const char* heading;
            double x, width;
            Qt::Alignment align;
        } cols[] = {{"№", kLeft + 6, 16, Qt::AlignRight},
                    {"Кличка", kLeft + 26, 70, Qt::AlignLeft},
                    {"Поколения (отец – мать)", kLeft + 100, 100, Qt::AlignLeft},
                    {"Собств. F", kLeft + 204, 28, Qt::AlignRight},
                    {"Вклад в F", kLeft + 240, 30, Qt::AlignRight}};
        for (const auto& c : cols)
            text(*p, c.x, top - 7, QString::fromUtf8(c.heading), 3.6, true, c.width, c.align);
        line(*p, kLeft, top - 1.5, kRight, top - 1.5);
        double y = top;
        for (size_t k = first; k < s.ancestors.size() && k < first + perPage; ++k) {
            const AncestorLine& a = s.ancestors[k];
            // The swatch repeats the ancestor's colour in the tree, so the two pages can be
            // matched by eye; an ancestor with -1 gets none.
            if (a.colour >= 0) {
                p->setPen(QPen(treeColour(a.colour).darker(170), 0.3));
                p->setBrush(treeColour(a.colour));
                p->drawRect(QRectF(kLeft, y + 0.6, 4, 3.4));
            }
            // These must stay in the order and number of cols, since both are read with the same
            // index. Three decimals keep small contributions visible: 1/32768 prints as "0,003 %",
            // where two decimals would give "0,00 %".
            const QString cells[] = {QString::number(a.id), a.name, a.generations,
                                     percentText(a.ownF, 3), percentText(a.contribution, 3)};
            for (size_t c = 0; c < std::size(cols); ++c)
                text(*p, cols[c].x, y, cells[c], 3.6, false, cols[c].width, cols[c].align);
            y += rowHeight;
        }
        pages.push_back(finish(p, picture));
    }
    return pages;
}

void printAnalysis(const AnalysisSummary& s, QWidget* over, WarningSink& warnings,
                   std::function<void()> done) {
    printReport(renderAnalysisPages(s), over, warnings, analysisPrintHooks(),
                {"Анализ не напечатан: принтер недоступен.\n\nВыберите принтер в меню "
                 "\"Файл\", \"Настройка принтера ...\".",
                 "Анализ не напечатан: печать прервана.",
                 {s.title.toStdString(), "Анализ не напечатан в файл", "Анализ не записан в файл"}},
                std::move(done));
}

} // namespace tarvel
