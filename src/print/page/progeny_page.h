// The progeny evaluation on paper and in Russian: the texts the window "Оценка по потомству"
// and its pages share, the one-page report of a sire or a dam (figures, the offspring by mate,
// the offspring's own results), and the pages of a breed's ranking. Pages are drawn in
// millimetres on the report area of the pedigree page (296 x 212 mm, landscape).
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "analysis/progeny.h"
#include "print/page/pedigree_page.h"

namespace tarvel {

// "55,6 %".
QString progenyShare(double share);
// "62,57"; "—" for a mean of nothing.
QString progenyMean(const analysis::Mean& m);
// "I", "II", "III", "неизв.", "нет".
QString degreeText(analysis::Degree d);
// "Производитель" / "Матка".
QString roleText(analysis::Role r);
// "отлично 2, очень хорошо 1, не указана 1, неизвестна 1" (grades; classes say "не указан",
// "неизвестен"); "—" when there is none.
QString talliesText(const std::vector<analysis::Tally>& t, bool grades);

// Who the figures are of, as the headings say it: "Производитель: Буран, № 1", the breed, and
// for a mating or the grandchildren one more line.
struct ProgenySubject {
    QString dog;   // "Производитель: Буран, № 1"
    QString breed; // "Порода: Русская гончая"
    QString scope; // "Потомство от вязки с: Гроза, № 3", "Внуки (потомство потомков)", or empty
};
ProgenySubject progenySubject(const analysis::ProgenyFigures& f, const QString& breedName,
                              const QString& mateName = {});

// The figures as lines of text, as the window and the page show them.
QStringList progenySummary(const analysis::ProgenyFigures& f);
// The main figures in one line: "потомков 9, помётов 5, испытано 5 (55,6 %), дипломы
// I/II/III 1/1/1, ср. сумма 62,57, на выставках 4".
QString progenyBrief(const analysis::ProgenyFigures& f);

// The one-page report.
RenderedPage renderProgenyPage(const analysis::ProgenyFigures& f, const ProgenySubject& subject);

// One column of a ranking: a figure by its key (analysis::figureField), its heading.
struct RankingColumn {
    QString title;
    analysis::FigureField field;
};
// The columns the window and the ranking's pages show, after the number and the name: the
// offspring, litters, share tried, diplomas I/II/III and none, mean and best total, offspring
// shown, and the count of every grade named in `grades` (OCENKA's numbers and texts).
std::vector<RankingColumn> rankingColumns(const std::vector<std::pair<int64_t, QString>>& grades);
// A figure's value as a cell shows it ("55,6 %", "62,57", "12"; "—" for none).
QString rankingCell(const analysis::FigureField& field, const analysis::ProgenyFigures& f);

// The pages of a ranking, in its order: `title` over each ("Оценка по потомству: производители
// породы Русская гончая (не менее 2 потомков)").
std::vector<RenderedPage> renderRankingPages(const std::vector<analysis::ProgenyFigures>& ranking,
                                             const std::vector<RankingColumn>& columns,
                                             const QString& title);

} // namespace tarvel
