#include "browse/windows/analysistree.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "analysis/registry.h"

namespace tarvel {

namespace {

// The tree whose place 0 is `root` (a node, or kNone with the given parents).
PedigreeTree tree(const analysis::Registry& reg, int32_t root, int32_t sire, int32_t dam,
                  int generations) {
    PedigreeTree t;
    t.generations = generations;
    t.places.resize((size_t(1) << (generations + 1)) - 1);
    const analysis::PedigreeGraph& g = reg.graph();
    auto fill = [&](size_t k, int32_t v) {
        TreePlace& p = t.places[k];
        p.node = v;
        if (v == analysis::kNone) return;
        p.name = QString::fromStdString(reg.name(v));
        p.id = reg.dog(v).id;
    };
    fill(0, root);
    for (size_t k = 1; k < t.places.size(); ++k) {
        if (k <= 2) {
            fill(k, k == 1 ? sire : dam);
            continue;
        }
        const int32_t child = t.places[(k - 1) / 2].node;
        if (child == analysis::kNone) continue;
        fill(k, k % 2 == 1 ? g.sire(child) : g.dam(child));
    }
    // Places are in generation order, the sire's side first within each: the first place of
    // each repeated ancestor decides the order of the colours.
    std::map<int32_t, int> count, colour;
    for (size_t k = 1; k < t.places.size(); ++k)
        if (t.places[k].node != analysis::kNone) ++count[t.places[k].node];
    for (size_t k = 1; k < t.places.size(); ++k) {
        TreePlace& p = t.places[k];
        if (p.node == analysis::kNone || count[p.node] < 2) continue;
        auto [it, fresh] = colour.emplace(p.node, t.repeated);
        if (fresh) ++t.repeated;
        p.colour = it->second;
    }
    return t;
}

} // namespace

PedigreeTree pedigreeTree(const analysis::Registry& reg, int32_t node, int generations) {
    const analysis::PedigreeGraph& g = reg.graph();
    return tree(reg, node, g.sire(node), g.dam(node), generations);
}

PedigreeTree matingTree(const analysis::Registry& reg, int32_t sire, int32_t dam, int generations,
                        const QString& litter) {
    PedigreeTree t = tree(reg, analysis::kNone, sire, dam, generations);
    t.places[0].node = -2; // the litter: drawn like a dog, with no number
    t.places[0].name = litter;
    return t;
}

const std::vector<QColor>& treeColours() {
    static const std::vector<QColor> colours{
        QColor(255, 214, 153), QColor(173, 216, 255), QColor(190, 240, 170), QColor(255, 182, 193),
        QColor(221, 190, 255), QColor(255, 250, 150), QColor(160, 235, 225), QColor(255, 200, 240),
        QColor(215, 200, 170), QColor(200, 255, 120), QColor(180, 190, 255), QColor(250, 170, 140),
    };
    return colours;
}

namespace {

// CIE L*a*b* of a colour (sRGB, D65), for telling how alike two colours look.
std::array<double, 3> lab(const QColor& c) {
    auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const double r = linear(c.redF()), g = linear(c.greenF()), b = linear(c.blueF());
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double difference(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The chosen colours, then as many more as a six-generation tree can need (62 repeated
// ancestors at most): light ones taken from hues turned by the golden angle, each kept only
// when it looks clearly unlike every colour before it (a smaller difference is asked for only
// when no more such colours are left).
const std::vector<QColor>& palette() {
    static const std::vector<QColor> colours = [] {
        std::vector<QColor> out = treeColours();
        std::vector<std::array<double, 3>> seen;
        for (const QColor& c : out)
            seen.push_back(lab(c));
        constexpr size_t kWanted = 64;
        for (double least = 16; out.size() < kWanted && least > 0; least -= 2)
            for (int k = 0; k < 720 && out.size() < kWanted; ++k) {
                const int hue = int(std::lround(20.0 + k * 137.50776)) % 360;
                const QColor c = QColor::fromHsl(hue,
                                                 k % 3 == 0   ? 230
                                                 : k % 3 == 1 ? 170
                                                              : 110,
                                                 (k / 3) % 2 ? 190 : 215);
                const auto l = lab(c);
                bool apart = true;
                for (const auto& e : seen)
                    if (difference(l, e) < least) apart = false;
                if (!apart) continue;
                out.push_back(c);
                seen.push_back(l);
            }
        return out;
    }();
    return colours;
}

} // namespace

QColor treeColour(int index) {
    const auto& c = palette();
    return c[size_t(std::max(index, 0)) % c.size()];
}

void drawPedigreeTree(QPainter& p, const QRectF& area, const PedigreeTree& tree,
                      const QFont& font) {
    if (tree.places.empty()) return;
    p.save();
    const int columns = tree.generations + 1;
    const double gap = area.width() * 0.02;
    const double colWidth = (area.width() - gap * (columns - 1)) / columns;
    const int lastRows = 1 << tree.generations;
    const double rowHeight = area.height() / lastRows;
    // The font fills most of a box of the last generation, at most the font given.
    QFont f = font;
    const double boxHeight = rowHeight * 0.84;
    QFontMetricsF fm(f, p.device());
    if (fm.height() > boxHeight) {
        const double shrink = boxHeight / fm.height();
        if (f.pixelSize() > 0)
            f.setPixelSize(std::max(1, int(f.pixelSize() * shrink)));
        else
            f.setPointSizeF(std::max(1.0, f.pointSizeF() * shrink));
        fm = QFontMetricsF(f, p.device());
    }
    p.setFont(f);
    const double lineWidth = std::max(area.width() / 2000.0, 0.0);

    auto placeRect = [&](size_t k) {
        int g = 0;
        while ((size_t(2) << g) - 1 <= k)
            ++g;
        const size_t first = (size_t(1) << g) - 1;
        const double slot = area.height() / double(size_t(1) << g);
        const double x = area.left() + g * (colWidth + gap);
        const double yMid = area.top() + slot * (double(k - first) + 0.5);
        const double h = std::min(boxHeight * 1.6, slot * 0.84);
        return QRectF(x, yMid - h / 2, colWidth, h);
    };

    // The lines from each place to its parents' places.
    p.setPen(QPen(QColor(120, 120, 120), lineWidth));
    for (size_t k = 0; 2 * k + 2 < tree.places.size(); ++k) {
        if (tree.places[k].node == analysis::kNone) continue;
        const QRectF c = placeRect(k);
        const double xMid = c.right() + gap / 2;
        for (size_t parent : {2 * k + 1, 2 * k + 2}) {
            const QRectF r = placeRect(parent);
            p.drawLine(QPointF(c.right(), c.center().y()), QPointF(xMid, c.center().y()));
            p.drawLine(QPointF(xMid, c.center().y()), QPointF(xMid, r.center().y()));
            p.drawLine(QPointF(xMid, r.center().y()), QPointF(r.left(), r.center().y()));
        }
    }
    for (size_t k = 0; k < tree.places.size(); ++k) {
        const TreePlace& place = tree.places[k];
        const QRectF r = placeRect(k);
        if (place.node == analysis::kNone) {
            // An unknown parent of a known dog shows as an empty place; the places above it
            // are not drawn.
            if (k == 0 || tree.places[(k - 1) / 2].node == analysis::kNone) continue;
            p.setPen(QPen(QColor(200, 200, 200), lineWidth, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r);
            continue;
        }
        const bool repeated = place.colour >= 0;
        p.setPen(QPen(repeated ? treeColour(place.colour).darker(170) : QColor(90, 90, 90),
                      repeated ? lineWidth * 2.5 : lineWidth));
        p.setBrush(repeated ? QBrush(treeColour(place.colour)) : QBrush(Qt::white));
        p.drawRect(r);
        p.setPen(Qt::black);
        const QString text = place.id != 0
                                 ? place.name + QStringLiteral("  ") + QString::number(place.id)
                                 : place.name;
        const QRectF inner = r.adjusted(fm.averageCharWidth() * 0.4, 0, 0, 0);
        p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(text, Qt::ElideRight, inner.width()));
    }
    p.restore();
}

PedigreeTreeView::PedigreeTreeView(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

void PedigreeTreeView::setTree(PedigreeTree tree) {
    tree_ = std::move(tree);
    // Tall enough that each place of the last generation holds a line of text.
    const int rows = 1 << std::max(tree_.generations, 0);
    setMinimumHeight(rows * (fontMetrics().height() + 2));
    updateGeometry();
    update();
}

QSize PedigreeTreeView::sizeHint() const {
    const int rows = 1 << std::max(tree_.generations, 0);
    return {fontMetrics().averageCharWidth() * 22 * (tree_.generations + 1),
            rows * (fontMetrics().height() + 4)};
}

void PedigreeTreeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawPedigreeTree(p, QRectF(rect()).adjusted(4, 4, -4, -4), tree_, font());
}

} // namespace tarvel
