// What the breeding-analysis windows share: the registry's pedigree read once from the
// session's DOGS file (and kept while the file stays the same), the figures of one dog or one
// test mating in the form the windows and the printed page show, and their Russian texts.
#pragma once

#include <QColor>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "analysis/kinship.h"
#include "analysis/registry.h"
#include "browse/windows/analysistree.h"

namespace tarvel {

class Session;
class StoreFile;

// The standard warning for a read that failed ("Record Retrieval Error", naming the file).
constexpr int kRecordRetrievalWarning = 35;

// The pedigree of the registry in the open DOGS file `dogs`: read once, then given again while
// the file on disk is the same one, unchanged (same file, size and time of change). Null when
// the file cannot be read to its end.
std::shared_ptr<const analysis::Registry> sharedRegistry(StoreFile& dogs);

// "32,57 %": a share as a percentage with two decimals, the Russian way.
QString percentText(double share, int decimals = 2);
// "I 100 %  II 75 %  III 12,5 %": the share known of each generation.
QString completenessText(const analysis::Completeness& c);
// Why a dog has no F: the chain of its loop, in Russian ("Собака 23 «Внучка» происходит от
// петли в родословной: 23 → 20 → 21 → 20 ...").
QString loopText(const analysis::Registry& reg, int32_t node);

// One line of the common-ancestor table.
struct AncestorLine {
    int64_t id = 0;
    QString name;
    QString generations; // "III,IV–IV"
    double ownF = 0;
    double contribution = 0;
    int colour = -1; // its colour in the tree, -1 when it is not repeated there
};

// What the window "Анализ родословной" and its printed page show for one dog, or for the
// puppies of a test mating.
struct AnalysisSummary {
    QString title; // "Анализ родословной" / "Пробная вязка"
    std::vector<QString> header; // lines about the dog or the two parents
    double fullF = 0;
    // F over 4, 6 and 8 generations.
    double f4 = 0, f6 = 0, f8 = 0;
    analysis::Completeness completeness; // at full depth
    int tableDepth = analysis::kFullDepth;
    std::vector<AncestorLine> ancestors;
    PedigreeTree tree;
    // A test mating also shows the parents' own F and their relationship coefficient.
    std::optional<analysis::MatingResult> mating;
    // A test mating also shows the parents' progeny figures (and those of the pair).
    std::vector<QString> progeny;
};

// The figures of dog `node` (an ordered node), its common ancestors over `tableDepth`
// generations and its tree of `treeGenerations`.
AnalysisSummary dogSummary(const analysis::Registry& reg, analysis::Analyst& an, int32_t node,
                           int tableDepth, int treeGenerations);
// The same for the puppies of `sire` and `dam` (ordered nodes); the tree has the puppies'
// parents in generation 1.
AnalysisSummary matingSummary(const analysis::Registry& reg, analysis::Analyst& an, int32_t sire,
                              int32_t dam, int tableDepth, int treeGenerations);

} // namespace tarvel
