// Drawing kit of the picture generator: shapes built from ellipses and tapered limbs, animal
// figures painted flat with a few clipped shades, and pieces of landscape.
#pragma once

#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QTransform>

#include <random>
#include <utility>
#include <vector>

namespace pictures {

using Path = QPainterPath;

// ---- shapes ----------------------------------------------------------------------------
Path ellipse(QPointF centre, qreal rx, qreal ry, qreal degrees = 0);
// The outline around two circles: a limb segment that tapers from ra to rb.
Path capsule(QPointF a, qreal ra, QPointF b, qreal rb);
// Capsules along a polyline with a radius per point.
Path chain(const std::vector<QPointF>& points, const std::vector<qreal>& radii);
// A tapering stroke along a cubic curve.
Path curveLimb(QPointF p0, QPointF c1, QPointF c2, QPointF p3, qreal r0, qreal r1);
Path polygon(const std::vector<QPointF>& points);
// A closed smooth outline through the points (Catmull-Rom converted to cubic curves).
Path smoothClosed(const std::vector<QPointF>& points);
QPointF bezierPoint(QPointF p0, QPointF c1, QPointF c2, QPointF p3, qreal t);

// ---- figures ---------------------------------------------------------------------------
// A figure in its own units, facing right, feet on y = 0. `back` is painted first in a darker
// tone (the far legs), then `body`; `shades` are painted clipped to back ∪ body; `details`
// (eye, nose, ears, anything carried) are painted last, unclipped.
struct Figure {
    Path back;
    Path body;
    QColor backColour;
    QColor bodyColour;
    std::vector<std::pair<Path, QBrush>> shades;
    std::vector<std::pair<Path, QBrush>> details;
};

// Paints `f` with its origin at `foot` (ground contact, centre of the figure), `scale` pixels
// per unit, mirrored when `faceLeft`. A soft shadow is laid on the ground first.
void paintFigure(QPainter& p, const Figure& f, QPointF foot, qreal scale, bool faceLeft = false,
                 qreal shadowWidth = 60);

enum class Gait { Stand, Gallop, Trot, Sit };

struct DogCoat {
    QColor coat;
    QColor far;
    QColor saddle; // transparent: none
    QColor light;  // chest, belly and legs; transparent: none
    QColor ear;
    QColor nose = QColor(0x1e, 0x16, 0x12);
};

Figure hound(Gait gait, const DogCoat& coat);
Figure retriever(const DogCoat& coat, bool carryingDuck);
Figure puppy(Gait gait, const DogCoat& coat, qreal headTurn = 0);
Figure hare();
Figure fox();

// ---- landscape -------------------------------------------------------------------------
using Random = std::mt19937;

void sky(QPainter& p, const QRectF& r, const std::vector<std::pair<qreal, QColor>>& stops);
void sun(QPainter& p, QPointF centre, qreal radius, QColor core, QColor glow);
// A band of hills between `top` (the highest crests) and the bottom of `r`.
void hills(QPainter& p, const QRectF& r, qreal top, qreal amplitude, qreal waves, qreal phase,
           QColor colour);
void cloud(QPainter& p, QPointF centre, qreal size, QColor colour);
void spruce(QPainter& p, QPointF base, qreal height, QColor colour);
void birch(QPainter& p, Random& rnd, QPointF base, qreal height, QColor leaves);
void leafyTree(QPainter& p, Random& rnd, QPointF base, qreal height, QColor leaves, QColor trunk);
void grass(QPainter& p, Random& rnd, const QRectF& area, int blades, QColor dark, QColor light);
void reeds(QPainter& p, Random& rnd, qreal left, qreal right, qreal baseline, qreal height,
           int count);

} // namespace pictures
