// The pedigree tree of the window "Анализ родословной": the dog and 4 to 6 generations of its
// ancestors, every ancestor that stands in the tree more than once drawn in a colour of its
// own wherever it stands. One painter draws it on the screen and on the printed page.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace tarvel::analysis {
class Registry;
}

class QPainter;

namespace tarvel {

// One place of the tree. Place 0 is the dog; the sire of place k is place 2k + 1, its dam
// 2k + 2, as on the pedigree page.
struct TreePlace {
    int32_t node = -1; // the graph's node, -1 for an unknown ancestor
    QString name;      // DOG:NAME
    int64_t id = 0;    // DOG:ID
    int colour = -1;   // treeColour(colour) for a repeated ancestor, else -1
};

struct PedigreeTree {
    int generations = 0;
    std::vector<TreePlace> places; // 2^(generations + 1) - 1
    int repeated = 0;              // ancestors standing in the tree more than once
};

// The tree of `generations` (1..6) above `node`. Repeated ancestors get colours in the order
// in which they first stand in the tree (generation by generation, sire's side first).
PedigreeTree pedigreeTree(const analysis::Registry& reg, int32_t node, int generations);
// The tree of puppies that `sire` and `dam` would have (place 0 is the litter, `litter` its
// text).
PedigreeTree matingTree(const analysis::Registry& reg, int32_t sire, int32_t dam, int generations,
                        const QString& litter);

// The colours of repeated ancestors, light enough to read black text on: twelve chosen ones;
// treeColour gives them, then as many more as a six-generation tree needs, each clearly unlike
// every other.
const std::vector<QColor>& treeColours();
QColor treeColour(int index);

// Draws the tree into `area` (the painter's units), the dog at the left, each generation a
// column to the right, every place as a box with its name and number.
void drawPedigreeTree(QPainter& p, const QRectF& area, const PedigreeTree& tree, const QFont& font);

// The tree on the screen; grows tall enough that the last generation's names stay legible.
class PedigreeTreeView : public QWidget {
    Q_OBJECT
public:
    explicit PedigreeTreeView(QWidget* parent = nullptr);
    void setTree(PedigreeTree tree);
    const PedigreeTree& tree() const { return tree_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    PedigreeTree tree_;
};

} // namespace tarvel
