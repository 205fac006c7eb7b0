/*
 * Turns the pedigree registry into the figures and Russian texts that the analysis windows and
 * printed pages show. sharedRegistry supplies the registry, and dogSummary or matingSummary then
 * runs the Analyst at several depths, builds the tree and takes the ancestor table's colours from
 * it. The remaining functions format shares, completeness and pedigree loops. The kept registry is
 * a plain static without a lock, so calls to sharedRegistry must not overlap between threads.
 */
#include "browse/windows/analysisdata.h"

#include <sys/stat.h>

#include <map>

#include "analysis/notation.h"
#include "records/codec.h"
#include "records/store.h"

namespace tarvel {

using namespace tarvel::analysis;

std::shared_ptr<const Registry> sharedRegistry(StoreFile& dogs) {
    struct Kept {
        std::string path;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -1;
        struct timespec changed {};
        std::shared_ptr<const Registry> registry;
    };
    static Kept kept;
    struct stat st {};
    const std::string path = dogs.path();
    // The file is examined before it is read. If it changes during the reading, the older stamp is
    // the one kept, so the next call sees a difference and reads again.
    const bool known = ::stat(path.c_str(), &st) == 0;
    if (known && kept.registry && kept.path == path && kept.dev == st.st_dev &&
        kept.ino == st.st_ino && kept.size == st.st_size &&
        kept.changed.tv_sec == st.st_mtim.tv_sec && kept.changed.tv_nsec == st.st_mtim.tv_nsec)
        return kept.registry;
    auto reg = std::make_shared<Registry>();
    // A failed read returns before `kept` is touched, so a partly filled registry is never handed
    // out later.
    if (loadRegistry(dogs, *reg) != kOk) return nullptr;
    // Without a stamp to compare, the registry is returned but not kept. Replacing the kept one
    // does not disturb callers that still hold the earlier registry, since each shares ownership
    // of it.
    if (known) kept = {path, st.st_dev, st.st_ino, st.st_size, st.st_mtim, reg};
    return reg;
}

QString percentText(double share, int decimals) {
    // QString::number writes a point whatever the locale, so the comma is put in by hand: 0.3257
    // gives "32,57 %".
    return QString::number(100.0 * share, 'f', decimals)
               .replace(QLatin1Char('.'), QLatin1Char(',')) +
           QStringLiteral(" %");
}

QString completenessText(const Completeness& c) {
    QStringList parts;
    for (int g = 1; g <= c.deepest; ++g) {
        const double s = 100.0 * c.share(g);
        QString n = QString::number(s, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
        // A whole percentage loses its decimal: 0.75 becomes "75,0" and then "75", while 0.125
        // stays "12,5". The test comes after the point has become a comma.
        if (n.endsWith(QStringLiteral(",0"))) n.chop(2);
        parts << QString::fromStdString(generationNumeral(g)) + QStringLiteral(" ") + n +
                     QStringLiteral(" %");
    }
    return parts.isEmpty() ? QStringLiteral("предки неизвестны") : parts.join(QStringLiteral("  "));
}

namespace {

QString numbered(const Registry& reg, int32_t node) {
    // The name goes in last, so a percent sign within it is not taken for a place to fill.
    return QStringLiteral("%1 «%2»")
        .arg(reg.dog(node).id)
        .arg(QString::fromStdString(reg.name(node)));
}

std::vector<AncestorLine> ancestorLines(const Registry& reg, const KinshipResult& r,
                                        const PedigreeTree& tree) {
    // Only places with a colour count, so an ancestor missing from this map keeps the -1 of its
    // line. The tree may show fewer generations than the table covers.
    std::map<int32_t, int> colour;
    for (const TreePlace& p : tree.places)
        if (p.colour >= 0) colour[p.node] = p.colour;
    std::vector<AncestorLine> lines;
    for (const CommonAncestor& c : r.common) {
        AncestorLine l;
        l.id = reg.dog(c.node).id;
        l.name = QString::fromStdString(reg.name(c.node));
        l.generations = QString::fromStdString(occurrenceText(c));
        l.ownF = c.ownF;
        l.contribution = c.contribution;
        if (auto it = colour.find(c.node); it != colour.end()) l.colour = it->second;
        lines.push_back(std::move(l));
    }
    return lines;
}

} // namespace

QString loopText(const Registry& reg, int32_t node) {
    const Loop l = reg.graph().loopOf(node);
    QStringList ids;
    for (int32_t v : l.chain)
        ids << QString::number(reg.dog(v).id);
    // A chain that returns to its first dog means the dog lies on the loop itself: 20 → 21 → 20.
    // With 23 → 20 → 21 → 20 the ends differ, so dog 23 only descends from one. The chain must not
    // be empty, so call this only for a dog that has a loop.
    const bool in = l.chain.front() == l.chain.back();
    return QStringLiteral("Собака %1 %2: %3.\n\nКаждый номер в этой цепочке — отец или мать "
                          "предыдущего. Пока петля в записях о родителях не исправлена, "
                          "коэффициент инбридинга этой собаки не вычисляется.")
        .arg(numbered(reg, node),
             in ? QStringLiteral("оказывается собственным предком")
                : QStringLiteral("происходит от петли в родословной"),
             ids.join(QStringLiteral(" → ")));
}

AnalysisSummary dogSummary(const Registry& reg, Analyst& an, int32_t node, int tableDepth,
                           int treeGenerations) {
    AnalysisSummary s;
    s.title = QStringLiteral("Анализ родословной");
    s.fullF = an.dog(node, kFullDepth, false).f;
    s.f4 = an.dog(node, 4, false).f;
    s.f6 = an.dog(node, 6, false).f;
    s.f8 = an.dog(node, 8, false).f;
    // The table has its own depth, separate from the fixed ones above, and this is the result
    // whose common ancestors are listed.
    const KinshipResult table = an.dog(node, tableDepth, true);
    s.completeness = an.completeness(node);
    s.tableDepth = tableDepth;
    s.tree = pedigreeTree(reg, node, treeGenerations);
    // The tree must be built before this call, which reads the ancestors' colours from it.
    s.ancestors = ancestorLines(reg, table, s.tree);
    return s;
}

AnalysisSummary matingSummary(const Registry& reg, Analyst& an, int32_t sire, int32_t dam,
                              int tableDepth, int treeGenerations) {
    AnalysisSummary s;
    s.title = QStringLiteral("Пробная вязка");
    s.mating = an.mating(sire, dam, kFullDepth);
    s.fullF = s.mating->puppies.f;
    s.completeness = s.mating->puppies.completeness;
    s.f4 = an.puppies(sire, dam, 4, false).f;
    s.f6 = an.puppies(sire, dam, 6, false).f;
    s.f8 = an.puppies(sire, dam, 8, false).f;
    const KinshipResult table =
        tableDepth == kFullDepth ? s.mating->puppies : an.puppies(sire, dam, tableDepth, true);
    s.tableDepth = tableDepth;
    s.tree = matingTree(reg, sire, dam, treeGenerations, QStringLiteral("Щенки"));
    s.ancestors = ancestorLines(reg, table, s.tree);
    s.header = {QStringLiteral("Отец: ") + numbered(reg, sire),
                QStringLiteral("Мать: ") + numbered(reg, dam)};
    // The mating is worked out whatever the records say of the sexes, but says so.
    auto sex = [&](int32_t v) {
        return QString::fromStdString(codec::cp1251ToUtf8(reg.polBytes(v)));
    };
    // The two checks are not mirror images: the sire gets a warning unless isMaleWord accepts his
    // record, the dam only when isMale says she is male.
    if (!reg.isMaleWord(sire))
        s.header.push_back(QStringLiteral("Внимание: пол отца записан как «%1».").arg(sex(sire)));
    if (reg.isMale(dam))
        s.header.push_back(QStringLiteral("Внимание: пол матери записан как «%1».").arg(sex(dam)));
    return s;
}

} // namespace tarvel
