/*
 * Builds outlines for figures and paints them, together with the scenery around them, through
 * QPainter. Curved limbs go from curveLimb, which samples a curve, to chain, which unites one
 * capsule per pair of neighbouring samples, and each capsule ends in polygon or ellipse. The
 * scenery functions draw straight onto the painter, and later calls cover earlier ones, so the
 * caller's order decides what lies in front. They measure height by subtracting from y, since y
 * grows downward. Those that take a Random advance the caller's generator, so adding or removing
 * one draw changes everything painted later from it. Except for sky, they leave their own pen and
 * brush set.
 */
#include "draw.h"

#include <QLinearGradient>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pictures {

// QTransform applies the last call first: the ellipse turns about its own centre at the origin and
// only then moves. Swapping translate and rotate would swing it around the origin instead.
Path ellipse(QPointF centre, qreal rx, qreal ry, qreal degrees) {
    Path e;
    e.addEllipse(QPointF(0, 0), rx, ry);
    QTransform t;
    t.translate(centre.x(), centre.y());
    t.rotate(degrees);
    return t.map(e);
}

// Outlines two circles and the straight tangents between them, as one closed polygon.
Path capsule(QPointF a, qreal ra, QPointF b, qreal rb) {
    const QPointF d = b - a;
    const qreal length = std::hypot(d.x(), d.y());
    // Here one circle lies inside the other, so the larger one is the whole shape. The test also
    // keeps the division below away from zero and the acos argument within -1 to 1.
    if (length <= std::abs(ra - rb) + 1e-6)
        return ellipse(ra >= rb ? a : b, std::max(ra, rb), std::max(ra, rb));
    // The outer tangents touch both circles at the angles theta +- alpha.
    const qreal theta = std::atan2(d.y(), d.x());
    // With ra 3, rb 1 and length 4 this is acos(0.5), or 60 degrees: the arc on a then covers 240
    // degrees and the arc on b 120. Equal radii give two half circles.
    const qreal alpha = std::acos((ra - rb) / length);
    constexpr int kSteps = 24;
    std::vector<QPointF> outline;
    // Runs round the far side of a, from one tangent point to the other. The arc on b continues in
    // the same direction, so the jumps between the arcs become the tangent edges.
    for (int i = 0; i <= kSteps; ++i) {
        const qreal t = theta + alpha + (2 * std::numbers::pi - 2 * alpha) * i / kSteps;
        outline.push_back(a + QPointF(std::cos(t), std::sin(t)) * ra);
    }
    for (int i = 0; i <= kSteps; ++i) {
        const qreal t = theta - alpha + 2 * alpha * i / kSteps;
        outline.push_back(b + QPointF(std::cos(t), std::sin(t)) * rb);
    }
    return polygon(outline);
}

// Neighbouring capsules share the circle at their common point, which keeps the joints round and
// closed. radii needs an entry for each point; fewer than two points give an empty path.
Path chain(const std::vector<QPointF>& points, const std::vector<qreal>& radii) {
    Path all;
    for (size_t i = 0; i + 1 < points.size(); ++i)
        all = all.united(capsule(points[i], radii[i], points[i + 1], radii[i + 1]));
    return all;
}

// The four weights add up to 1, so t = 0 gives exactly p0 and t = 1 exactly p3.
QPointF bezierPoint(QPointF p0, QPointF c1, QPointF c2, QPointF p3, qreal t) {
    const qreal u = 1 - t;
    return p0 * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + p3 * (t * t * t);
}

// Thirteen samples make twelve capsules. The radius changes linearly with t, not with distance
// along the curve: from 10 to 4 it is 7 at t = 0.5.
Path curveLimb(QPointF p0, QPointF c1, QPointF c2, QPointF p3, qreal r0, qreal r1) {
    std::vector<QPointF> points;
    std::vector<qreal> radii;
    constexpr int kSteps = 12;
    for (int i = 0; i <= kSteps; ++i) {
        const qreal t = qreal(i) / kSteps;
        points.push_back(bezierPoint(p0, c1, c2, p3, t));
        radii.push_back(r0 + (r1 - r0) * t);
    }
    return chain(points, radii);
}

// Needs at least one point, because front() is undefined on an empty vector. Points are joined in
// the order given.
Path polygon(const std::vector<QPointF>& points) {
    Path p;
    p.moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i)
        p.lineTo(points[i]);
    p.closeSubpath();
    return p;
}

// Draws a closed curve through each point, which must number at least one. The tangent at a point
// is half the step between its two neighbours, and a Bezier handle is a third of that, hence the
// division by 6.
Path smoothClosed(const std::vector<QPointF>& pts) {
    const size_t n = pts.size();
    Path p;
    p.moveTo(pts[0]);
    for (size_t i = 0; i < n; ++i) {
        // Adding n before subtracting 1 keeps the unsigned index from wrapping below zero when i
        // is 0.
        const QPointF& p0 = pts[(i + n - 1) % n];
        const QPointF& p1 = pts[i];
        const QPointF& p2 = pts[(i + 1) % n];
        const QPointF& p3 = pts[(i + 2) % n];
        p.cubicTo(p1 + (p2 - p0) / 6, p2 - (p3 - p1) / 6, p2);
    }
    p.closeSubpath();
    return p;
}

// Paints a figure whose own origin is the point it stands on, and gives the painter back as it
// was.
void paintFigure(QPainter& p, const Figure& f, QPointF foot, qreal scale, bool faceLeft,
                 qreal shadowWidth) {
    p.save();
    QRadialGradient shade(QPointF(0, 0), 1);
    shade.setColorAt(0, QColor(0, 0, 0, 70));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    p.save();
    p.translate(foot);
    // Stretches the unit circle and its gradient together into a shadow seven times as wide as
    // high. At scale 1 and shadowWidth 70 the half axes are 35 and 5.
    p.scale(scale * shadowWidth / 2, scale * shadowWidth / 14);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(QPointF(0, 0), 1, 1);
    p.restore();

    p.translate(foot);
    // A negative x scale mirrors the figure about the vertical line through foot, so it turns
    // round without shifting.
    p.scale(faceLeft ? -scale : scale, scale);
    p.setPen(Qt::NoPen);
    p.setBrush(f.backColour);
    p.drawPath(f.back);
    p.setBrush(f.bodyColour);
    p.drawPath(f.body);
    p.save();
    // Shades may be drawn loosely, as they are cut to the silhouette. The restore after them lifts
    // the clip, so details can reach beyond it.
    p.setClipPath(f.body.united(f.back));
    for (const auto& [path, brush] : f.shades) {
        p.setBrush(brush);
        p.drawPath(path);
    }
    p.restore();
    for (const auto& [path, brush] : f.details) {
        p.setBrush(brush);
        p.drawPath(path);
    }
    p.restore();
}

// ---- landscape -------------------------------------------------------------------------

void sky(QPainter& p, const QRectF& r, const std::vector<std::pair<qreal, QColor>>& stops) {
    // Stop 0 is the top edge and stop 1 the bottom.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    for (const auto& [at, colour] : stops)
        g.setColorAt(at, colour);
    p.fillRect(r, g);
}

void sun(QPainter& p, QPointF centre, qreal radius, QColor core, QColor glow) {
    QRadialGradient g(centre, radius * 4);
    // Keeping the glow's own colour and dropping only its alpha lets the halo fade without
    // drifting to another hue.
    QColor clear = glow;
    clear.setAlpha(0);
    g.setColorAt(0, glow);
    g.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, radius * 4, radius * 4);
    p.setBrush(core);
    p.drawEllipse(centre, radius, radius);
}

void hills(QPainter& p, const QRectF& r, qreal top, qreal amplitude, qreal waves, qreal phase,
           QColor colour) {
    Path h;
    h.moveTo(r.left(), r.bottom());
    constexpr int kSteps = 120;
    for (int i = 0; i <= kSteps; ++i) {
        const qreal x = r.left() + r.width() * i / kSteps;
        const qreal u = qreal(i) / kSteps * waves * 2 * std::numbers::pi + phase;
        const qreal wave = 0.6 * std::sin(u) + 0.4 * std::sin(2.3 * u + 1); // -1 .. 1
        // The crest, wave 1, lands on top, and the deepest trough on top + amplitude. With top 100
        // and amplitude 40, a wave of 0.5 gives y = 110.
        h.lineTo(x, top + amplitude * (1 - wave) / 2);
    }
    h.lineTo(r.right(), r.bottom());
    h.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(h);
}

void cloud(QPainter& p, QPointF c, qreal s, QColor colour) {
    Path cl;
    cl.addEllipse(c + QPointF(-s * 0.9, 0), s * 0.7, s * 0.45);
    cl.addEllipse(c + QPointF(-s * 0.2, -s * 0.3), s * 0.75, s * 0.6);
    cl.addEllipse(c + QPointF(s * 0.6, -s * 0.1), s * 0.65, s * 0.5);
    cl.addEllipse(c + QPointF(s * 1.2, s * 0.05), s * 0.5, s * 0.35);
    // Winding fill keeps the overlaps of the ellipses solid; the default odd-even rule would punch
    // holes there.
    cl.setFillRule(Qt::WindingFill);
    Path flat;
    // Cuts the underside flat. For s = 10 the cut is 3 below c, while the lowest ellipse reaches
    // 4.5.
    flat.addRect(QRectF(c.x() - s * 2, c.y() + s * 0.3, s * 4, s));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(cl.simplified().subtracted(flat));
}

void spruce(QPainter& p, QPointF base, qreal h, QColor colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour.darker(140));
    p.drawRect(QRectF(base.x() - h * 0.03, base.y() - h * 0.12, h * 0.06, h * 0.12));
    p.setBrush(colour);
    constexpr int kTiers = 4;
    // Tiers go from bottom to top, each 0.2 h higher and narrower than the last. Only the topmost
    // would pass the full height, at 1.06 h, so its tip is held at h.
    for (int i = 0; i < kTiers; ++i) {
        const qreal bottom = base.y() - h * 0.08 - h * 0.2 * i;
        const qreal width = h * 0.22 * (1 - 0.2 * i);
        const qreal top = bottom - h * 0.38;
        Path tier;
        tier.moveTo(base.x(), std::max(top, base.y() - h));
        tier.quadTo(base.x() + width * 0.4, bottom - h * 0.12, base.x() + width, bottom);
        tier.quadTo(base.x(), bottom - h * 0.05, base.x() - width, bottom);
        tier.quadTo(base.x() - width * 0.4, bottom - h * 0.12, base.x(),
                    std::max(top, base.y() - h));
        p.drawPath(tier);
    }
}

void birch(QPainter& p, Random& rnd, QPointF base, qreal h, QColor leaves) {
    std::uniform_real_distribution<qreal> u(0, 1);
    const qreal w = h * 0.035;
    // crown first, the trunk shows through below it
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 26; ++i) {
        const qreal a = u(rnd) * 2 * std::numbers::pi;
        // The square root spreads leaves evenly over the crown; a plain random radius would crowd
        // them at the centre.
        const qreal d = std::sqrt(u(rnd));
        const QPointF c =
            base + QPointF(std::cos(a) * d * h * 0.22, -h * 0.66 + std::sin(a) * d * h * 0.3);
        QColor leaf = leaves;
        // Factors run from 85 to 119, and lighter() darkens below 100, so leaves vary both ways.
        leaf = leaf.lighter(85 + int(u(rnd) * 35));
        leaf.setAlpha(225);
        p.setBrush(leaf);
        p.drawEllipse(c, h * 0.085, h * 0.07);
    }
    Path trunk =
        polygon({base + QPointF(-w, 0), base + QPointF(w, 0), base + QPointF(w * 0.35, -h * 0.92),
                 base + QPointF(-w * 0.35, -h * 0.92)});
    p.setBrush(QColor(0xf2, 0xee, 0xe4));
    p.drawPath(trunk);
    p.save();
    // Bark marks can stick out past the tapering trunk, so the clip trims them to its edge.
    p.setClipPath(trunk);
    p.setBrush(QColor(0x2a, 0x26, 0x22));
    for (int i = 0; i < 9; ++i) {
        const qreal y = base.y() - h * (0.05 + 0.09 * i + u(rnd) * 0.04);
        const qreal side = u(rnd) < 0.5 ? -1 : 1;
        p.drawRect(QRectF(base.x() + side * w * 0.2 - w * 0.6 * (side < 0), y,
                          w * (0.6 + u(rnd) * 0.5), h * 0.012 + u(rnd) * h * 0.01));
    }
    p.restore();
}

void leafyTree(QPainter& p, Random& rnd, QPointF base, qreal h, QColor leaves, QColor trunk) {
    std::uniform_real_distribution<qreal> u(0, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(trunk);
    p.drawPath(polygon({base + QPointF(-h * 0.04, 0), base + QPointF(h * 0.04, 0),
                        base + QPointF(h * 0.02, -h * 0.6), base + QPointF(-h * 0.02, -h * 0.6)}));
    // Painted after the trunk, so the crown hides its upper end. The highest blob can just reach
    // h: 0.66 + 0.22 + 0.12.
    for (int i = 0; i < 18; ++i) {
        const qreal a = u(rnd) * 2 * std::numbers::pi;
        const qreal d = std::sqrt(u(rnd));
        const QPointF c =
            base + QPointF(std::cos(a) * d * h * 0.25, -h * 0.66 + std::sin(a) * d * h * 0.22);
        p.setBrush(leaves.lighter(80 + int(u(rnd) * 40)));
        p.drawEllipse(c, h * 0.14, h * 0.12);
    }
}

void grass(QPainter& p, Random& rnd, const QRectF& area, int blades, QColor dark, QColor light) {
    std::uniform_real_distribution<qreal> u(0, 1);
    for (int i = 0; i < blades; ++i) {
        const QPointF root(area.left() + u(rnd) * area.width(),
                           area.top() + u(rnd) * area.height());
        // Runs from 0 at the top edge to 1 at the bottom, making nearer blades longer and thicker.
        // The lower bound of 1 avoids dividing by zero for a flat area.
        const qreal depth = (root.y() - area.top()) / std::max<qreal>(area.height(), 1);
        const qreal h = (3 + u(rnd) * 5) * (0.6 + depth);
        const qreal lean = (u(rnd) - 0.5) * h * 0.8;
        QColor c = u(rnd) < 0.5 ? dark : light;
        p.setPen(QPen(c, 0.6 + depth * 0.6, Qt::SolidLine, Qt::RoundCap));
        Path blade;
        blade.moveTo(root);
        blade.quadTo(root + QPointF(lean * 0.2, -h * 0.6), root + QPointF(lean, -h));
        p.setBrush(Qt::NoBrush);
        p.drawPath(blade);
    }
    p.setPen(Qt::NoPen);
}

void reeds(QPainter& p, Random& rnd, qreal left, qreal right, qreal baseline, qreal h, int count) {
    std::uniform_real_distribution<qreal> u(0, 1);
    for (int i = 0; i < count; ++i) {
        const qreal x = left + (right - left) * u(rnd);
        // Each reed is 0.6 to 1 times h, and its lean, leaf and head scale with that height, while
        // stroke and head widths stay fixed.
        const qreal hh = h * (0.6 + 0.4 * u(rnd));
        const qreal lean = (u(rnd) - 0.5) * hh * 0.15;
        p.setPen(QPen(QColor(0x5d, 0x6b, 0x2e), 1.1, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        Path stem;
        stem.moveTo(x, baseline);
        stem.quadTo(x, baseline - hh * 0.5, x + lean, baseline - hh);
        p.drawPath(stem);
        // a leaf or two
        p.setPen(QPen(QColor(0x6f, 0x80, 0x36), 1.4, Qt::SolidLine, Qt::RoundCap));
        Path leaf;
        const qreal side = u(rnd) < 0.5 ? -1 : 1;
        leaf.moveTo(x, baseline);
        leaf.quadTo(x + side * hh * 0.05, baseline - hh * 0.45, x + side * hh * 0.25,
                    baseline - hh * 0.6);
        p.drawPath(leaf);
        if (u(rnd) < 0.6) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x6b, 0x3f, 0x1f));
            const QPointF top(x + lean * 0.9, baseline - hh * 0.88);
            p.save();
            // Moves the origin to the middle of the head, just below the stem's tip, so that the
            // head turns about itself.
            p.translate(top);
            p.rotate(std::atan2(lean, hh) * -180 / std::numbers::pi * 0.5);
            p.drawRoundedRect(QRectF(-1.6, -hh * 0.1, 3.2, hh * 0.2), 1.6, 1.6);
            p.restore();
        }
    }
    p.setPen(Qt::NoPen);
}

} // namespace pictures
