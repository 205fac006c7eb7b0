// The animals, drawn from ellipses and tapered limbs in units of about a centimetre of a
// real dog: a hound stands some 60 units at the withers. Every figure faces right with its
// feet on y = 0 (y grows downwards, as on the screen).
#include "draw.h"

#include <QLinearGradient>

#include <cmath>
#include <numbers>

namespace pictures {
namespace {

// One leg as a row of joints from the body down to the paw, with the leg's radius at each joint.
// Both lists are written with the same length, and limb() reads back() of each, so neither may be
// empty.
struct Limb {
    std::vector<QPointF> points;
    std::vector<qreal> radii;
    qreal pawDegrees = 0; // direction the paw points to; 0 = forward along the ground
};

// The paw is an ellipse pushed 0.6 of the last radius ahead of the last joint, along `pawDegrees`.
// For an end joint at (30, -2.2) with radius 2.4 and 0 degrees, its centre is (31.44, -2.2) and
// its half-height 1.92, so the sole lies at y = -0.28. That is why a standing leg ends a little
// above 0.
Path limb(const Limb& l) {
    Path leg = chain(l.points, l.radii);
    const QPointF end = l.points.back();
    const qreal r = l.radii.back();
    // With y growing downwards, a positive angle points the toes down and a negative one up; 160
    // points them backwards and slightly down, as in a stretched hind leg.
    const qreal a = l.pawDegrees * std::numbers::pi / 180;
    const QPointF centre = end + QPointF(std::cos(a), std::sin(a)) * r * 0.6;
    return leg.united(ellipse(centre, r * 1.45, r * 0.8, l.pawDegrees));
}

// Samples the curve at 17 values of t, both ends included, and asks `radius` for the thickness at
// each: t = 0 is the root at `p0`, t = 1 the tip at `p3`.
Path tailAlong(QPointF p0, QPointF c1, QPointF c2, QPointF p3, qreal (*radius)(qreal)) {
    std::vector<QPointF> points;
    std::vector<qreal> radii;
    constexpr int kSteps = 16;
    for (int i = 0; i <= kSteps; ++i) {
        // The conversion comes before the division; whole-number division would give 0 for every
        // step but the last.
        const qreal t = qreal(i) / kSteps;
        points.push_back(bezierPoint(p0, c1, c2, p3, t));
        radii.push_back(radius(t));
    }
    return chain(points, radii);
}

// A dog in one pose: the primitives that the builders below fill in.
struct DogBuild {
    // The qreal members have no default value, so a builder must set every one of them before it
    // calls assemble().
    QPointF chest;
    qreal chestRx, chestRy, chestRot;
    QPointF hip;
    qreal hipRx, hipRy;
    QPointF neckBase, neckTop;
    qreal neckBaseR, neckTopR;
    QPointF skull;
    qreal skullRx, skullRy, skullRot;
    QPointF muzzleBase, muzzleTip;
    qreal muzzleBaseR, muzzleTipR;
    QPointF ear;
    qreal earRx, earRy, earRot;
    QPointF eye;
    // Near legs are joined into the body outline and take its colour; far legs go into the
    // figure's `back` and take the coat's `far` colour.
    Limb nearFront, farFront, nearHind, farHind;
    Path tail;
};

Path muzzleOf(const DogBuild& b) {
    return capsule(b.muzzleBase, b.muzzleBaseR, b.muzzleTip, b.muzzleTipR);
}

// Joins the near parts into one outline, so that overlapping ellipses and limbs show no seams, and
// puts the ear, nose and eye on top as details. It adds no shades: the builders do that
// afterwards, because shades depend on the pose.
Figure assemble(const DogBuild& b, const DogCoat& coat) {
    Figure f;
    f.backColour = coat.far;
    f.bodyColour = coat.coat;
    f.back = limb(b.farFront).united(limb(b.farHind));
    Path body = ellipse(b.chest, b.chestRx, b.chestRy, b.chestRot);
    body = body.united(ellipse(b.hip, b.hipRx, b.hipRy));
    // The trunk is a little slimmer than the two ellipses it links, so chest and haunch stand out.
    // For the standing hound the radii are 14 * 0.86 = 12.04 and 10.5 * 0.92 = 9.66.
    body = body.united(capsule(b.chest, b.chestRy * 0.86, b.hip, b.hipRy * 0.92));
    body = body.united(capsule(b.neckBase, b.neckBaseR, b.neckTop, b.neckTopR));
    body = body.united(ellipse(b.skull, b.skullRx, b.skullRy, b.skullRot));
    body = body.united(muzzleOf(b));
    body = body.united(limb(b.nearFront)).united(limb(b.nearHind));
    body = body.united(b.tail);
    f.body = body;

    // Slightly ahead of and above the muzzle tip: for a tip at (55, -60) with radius 3.3 the nose
    // is centred near (56.8, -60.8). The offset follows the axes of the picture, not the tilt of
    // the head.
    const QPointF nose = b.muzzleTip + QPointF(b.muzzleTipR * 0.55, -b.muzzleTipR * 0.25);
    f.details.push_back({ellipse(b.ear, b.earRx, b.earRy, b.earRot), coat.ear});
    f.details.push_back({ellipse(nose, b.muzzleTipR * 0.62, b.muzzleTipR * 0.5), coat.nose});
    // The size of the eye is fixed, not scaled from the skull, so a puppy's eye is as large as a
    // hound's.
    f.details.push_back({ellipse(b.eye, 1.25, 1.1), QColor(0x1a, 0x12, 0x0e)});
    f.details.push_back(
        {ellipse(b.eye + QPointF(0.35, -0.35), 0.35, 0.35), QColor(255, 255, 255, 200)});
    return f;
}

// Tail radii by position along the tail, for tailAlong(). This one thins evenly from 3.3 at the
// root to 0.9 at the tip.
qreal houndTail(qreal t) {
    return 3.3 - 2.4 * t;
}
// The square keeps the tail thick for longer: 4.4 at the root, still 3.75 halfway, then down to
// 1.8 at the tip.
qreal retrieverTail(qreal t) {
    return 4.4 - 2.6 * t * t;
}
qreal puppyTail(qreal t) {
    return 1.9 - 1.0 * t;
}
// A brush shape: about 5.4 at the root, widest at 8.2 where the sine peaks (t = 0.4375), and about
// 3.8 at the tip.
qreal foxTail(qreal t) {
    return 3.0 + 5.2 * std::sin(std::numbers::pi * (0.15 + 0.8 * t));
}

// Lower legs shade towards `light`: a soft boundary instead of a painted sock.
QBrush legShade(QColor light, qreal from, qreal to) {
    // Both x values are 0, so the colour changes with height only. The heights are in the figure's
    // own units, which ties the brush to the figure's position; see shift().
    QLinearGradient g(0, from, 0, to);
    // The same colour with no opacity, so that only the opacity grows down the leg. Below `to` the
    // gradient goes on at full `light`, which is how Qt pads a gradient by default.
    QColor clear = light;
    clear.setAlpha(0);
    g.setColorAt(0, clear);
    g.setColorAt(1, light);
    return g;
}

Path lowerBand(qreal top) {
    // Runs from `top` to one unit below the ground: for -22 the height is 23, ending at y = 1.
    // `top` is negative, as heights above the ground are. The band also spans the gaps between the
    // legs; it is not cut to the outline here.
    Path band;
    band.addRect(QRectF(-100, top, 200, -top + 1));
    return band;
}

void shift(Figure& f, QPointF by) {
    const QTransform t = QTransform::fromTranslate(by.x(), by.y());
    f.back = t.map(f.back);
    f.body = t.map(f.body);
    for (auto& [path, brush] : f.shades) {
        path = t.map(path);
        // A gradient has coordinates of its own, which moving the path does not change; without
        // this the fade would stay at the old height. The move is multiplied on the right so that
        // it applies after any transform the brush already has. Plain colours need nothing.
        if (brush.gradient()) brush.setTransform(brush.transform() * t);
    }
    for (auto& [path, brush] : f.details)
        path = t.map(path);
}

} // namespace

// Only Gallop has a pose of its own here; any other gait, Sit included, gives the standing hound.
Figure hound(Gait gait, const DogCoat& coat) {
    DogBuild b;
    const bool gallop = gait == Gait::Gallop;
    if (gallop) {
        b.chest = {10, -47};
        b.chestRx = 19, b.chestRy = 13.5, b.chestRot = 6;
        b.hip = {-23, -50};
        b.hipRx = 11.5, b.hipRy = 9.5;
        b.neckBase = {23, -52}, b.neckTop = {40, -60};
        b.neckBaseR = 9.5, b.neckTopR = 6.5;
        b.skull = {46, -62};
        b.skullRx = 8, b.skullRy = 6.4, b.skullRot = 14;
        b.muzzleBase = {51, -60.5}, b.muzzleTip = {60, -56.5};
        b.muzzleBaseR = 4.6, b.muzzleTipR = 3.2;
        b.ear = {41.5, -61.5};
        b.earRx = 3.1, b.earRy = 6.8, b.earRot = 62;
        b.eye = {50, -64.2};
        // The gallop's feet end at different heights, clear of the ground, so each paw has its own
        // angle. The whole figure is lowered at the end of the function.
        b.nearFront = {{{27, -42}, {37, -33}, {50, -28}, {55, -28}}, {6.2, 3.8, 2.7, 2.4}, -5};
        b.farFront = {{{22, -42}, {29, -30}, {25, -20}, {28, -17}}, {5.8, 3.6, 2.6, 2.3}, 40};
        b.nearHind = {{{-24, -48}, {-33, -36}, {-48, -28}, {-54, -25}}, {9.5, 5.0, 3.0, 2.4}, 160};
        b.farHind = {{{-20, -48}, {-26, -33}, {-39, -23}, {-44, -19}}, {9, 4.8, 2.9, 2.3}, 150};
        b.tail = tailAlong({-34, -54}, {-44, -58}, {-53, -58}, {-62, -55}, houndTail);
    } else {
        b.chest = {14, -44};
        b.chestRx = 21, b.chestRy = 14, b.chestRot = -3;
        b.hip = {-26, -49};
        b.hipRx = 12.5, b.hipRy = 10.5;
        b.neckBase = {26, -50}, b.neckTop = {37, -61};
        b.neckBaseR = 10.5, b.neckTopR = 7.2;
        b.skull = {41, -64};
        b.skullRx = 8, b.skullRy = 6.6, b.skullRot = 10;
        b.muzzleBase = {46, -63}, b.muzzleTip = {55, -60};
        b.muzzleBaseR = 4.8, b.muzzleTipR = 3.3;
        b.ear = {38, -59};
        b.earRx = 3.8, b.earRy = 7.5, b.earRot = 12;
        b.eye = {45, -66};
        // No paw angle is given, so it stays 0 and the paw lies flat on the ground.
        b.nearFront = {{{28, -40}, {29, -27}, {29, -6}, {30, -2.2}}, {6.5, 3.8, 2.7, 2.4}};
        b.farFront = {{{22, -40}, {22, -27}, {21, -6}, {22, -2.2}}, {6, 3.6, 2.6, 2.3}};
        // The second joint lies ahead of the hip and the third behind it, which gives the hind leg
        // its knee and hock.
        b.nearHind = {{{-26, -49}, {-17, -31}, {-32, -13}, {-31, -2.2}}, {10, 5.2, 3.0, 2.4}};
        b.farHind = {{{-20, -49}, {-11, -31}, {-25, -13}, {-24, -2.2}}, {9, 5.0, 2.9, 2.3}};
        b.tail = tailAlong({-36, -55}, {-47, -53}, {-52, -42}, {-50, -28}, houndTail);
    }
    Figure f = assemble(b, coat);
    // A fully transparent colour means that the coat has no such marking, and the shade is left
    // out. `light` is treated the same way.
    if (coat.saddle.alpha() > 0)
        f.shades.push_back(
            {ellipse(QPointF(-5, gallop ? -60 : -62), 32, 10.5, gallop ? 2 : -2), coat.saddle});
    if (coat.light.alpha() > 0) {
        Path light = ellipse(QPointF(17, gallop ? -32 : -31), 12, 4, gallop ? 8 : -3);
        light = light.united(ellipse(b.muzzleTip + QPointF(-3, 2.8), 6, 2.2, b.skullRot));
        f.shades.push_back({light, coat.light});
        // Standing only: in the gallop the near legs end at y = -28 and -25, above the top of this
        // band, so a fade by height would miss them.
        if (!gallop) f.shades.push_back({lowerBand(-22), legShade(coat.light, -22, -8)});
    }
    // Last, so that the shades move with the outline. The lowest paw, the far front one, reaches
    // about y = -13.5 as drawn; 10 units down it is still some 3.5 above the ground, and the hound
    // stays in the air.
    if (gallop) shift(f, QPointF(0, 10));
    return f;
}

// A walking pose. `coat.saddle` is not used here, and the light colour goes on the underside only,
// without a fade on the legs.
Figure retriever(const DogCoat& coat, bool carryingDuck) {
    DogBuild b;
    b.chest = {14, -44};
    b.chestRx = 22, b.chestRy = 14.5, b.chestRot = -2;
    b.hip = {-28, -47};
    b.hipRx = 13.5, b.hipRy = 11.5;
    b.neckBase = {25, -50}, b.neckTop = {40, -64};
    b.neckBaseR = 10.5, b.neckTopR = 7.5;
    b.skull = {45, -68};
    b.skullRx = 8.5, b.skullRy = 7.5, b.skullRot = 5;
    b.muzzleBase = {50, -66}, b.muzzleTip = {58, -64.5};
    b.muzzleBaseR = 5.6, b.muzzleTipR = 4.4;
    b.ear = {41.5, -64};
    b.earRx = 4.6, b.earRy = 6.6, b.earRot = 12;
    b.eye = {49.5, -71.5};
    b.nearFront = {{{29, -40}, {34, -26}, {38, -8}, {39, -2.6}}, {6.8, 4.3, 3.1, 2.8}};
    // The far front and near hind legs, a diagonal pair, end higher and with toes tilted down, as
    // if lifted; the other two stand flat.
    b.farFront = {{{22, -40}, {20, -26}, {15, -9}, {12, -4}}, {6.2, 4.0, 3.0, 2.7}, 20};
    b.nearHind = {{{-28, -47}, {-22, -29}, {-38, -14}, {-42, -4}}, {10.5, 5.6, 3.3, 2.8}, 15};
    b.farHind = {{{-22, -47}, {-12, -30}, {-22, -14}, {-19, -2.6}}, {10, 5.3, 3.1, 2.7}};
    b.tail = tailAlong({-39, -54}, {-48, -55}, {-54, -53}, {-60, -50}, retrieverTail);
    Figure f = assemble(b, coat);
    if (coat.light.alpha() > 0)
        f.shades.push_back({ellipse(QPointF(16, -31), 13, 4.5), coat.light});
    if (carryingDuck) {
        // A mallard drake held across the jaws, its neck hanging down in front of the chest.
        const QColor grey(0xa3, 0x9f, 0x92), breast(0x7a, 0x3e, 0x26), green(0x1f, 0x5e, 0x3a);
        // Details are listed from back to front, so the order of these parts matters: breast over
        // body, neck over breast, ring over neck. The positions are fixed numbers fitted to the
        // muzzle above; if the head moves, the bird must be moved too.
        f.details.push_back({ellipse(QPointF(48, -56), 13, 6, -8), grey});
        f.details.push_back(
            {ellipse(QPointF(35.5, -53.5), 3.8, 2.8, -20), QColor(0x2b, 0x2b, 0x2e)});
        f.details.push_back({ellipse(QPointF(47, -59), 8.5, 2.9, -8), QColor(0x6e, 0x63, 0x54)});
        f.details.push_back(
            {ellipse(QPointF(50.5, -58.4), 3.6, 1.4, -8), QColor(0x2c, 0x4f, 0xa8)});
        f.details.push_back({ellipse(QPointF(59, -54.5), 5.6, 5.2), breast});
        f.details.push_back(
            {curveLimb({61.5, -52}, {65, -47}, {65, -42}, {63, -38}, 2.5, 2.2), green});
        f.details.push_back(
            {ellipse(QPointF(63.8, -48.2), 2.8, 0.8, 10), QColor(0xf4, 0xf1, 0xea)});
        f.details.push_back({ellipse(QPointF(63, -35.5), 3.6, 3.1), green});
        f.details.push_back(
            {ellipse(QPointF(61.6, -31.8), 1.6, 2.6, 15), QColor(0xd9, 0xb2, 0x3a)});
        // the upper jaw over the bird, so that the dog holds it
        f.details.push_back({capsule({51, -65.5}, 4.4, {58, -65.2}, 3.8), coat.coat});
        // Drawn a second time, because the jaw just added reaches to about x = 61.8 and covers
        // most of the nose from assemble().
        f.details.push_back({ellipse(QPointF(60.3, -66.2), 2.6, 2.1), coat.nose});
        f.details.push_back({ellipse(b.eye, 1.25, 1.1), QColor(0x1a, 0x12, 0x0e)});
    }
    return f;
}

// Sit has its own body, legs and tail; any other gait stands. The head is the same for both and is
// placed from the top of the neck.
Figure puppy(Gait gait, const DogCoat& coat, qreal headTurn) {
    DogBuild b;
    if (gait == Gait::Sit) {
        b.chest = {6, -19};
        b.chestRx = 8, b.chestRy = 11.5, b.chestRot = -25;
        b.hip = {-4, -9};
        b.hipRx = 10, b.hipRy = 9;
        b.neckBase = {8, -24}, b.neckTop = {10, -31};
        b.nearFront = {{{9, -16}, {10, -8}, {11, -2}}, {3.6, 2.8, 2.6}};
        b.farFront = {{{5, -16}, {5, -8}, {5.5, -2}}, {3.4, 2.7, 2.5}};
        b.nearHind = {{{-4, -9}, {0, -3}, {3, -2}}, {5.5, 3.2, 2.6}};
        b.farHind = {{{-1, -9}, {3, -4}, {6, -2}}, {4, 2.8, 2.4}};
        b.tail = tailAlong({-12, -5}, {-16, -3}, {-19, -2}, {-22, -1.8}, puppyTail);
    } else {
        b.chest = {5, -17};
        b.chestRx = 11, b.chestRy = 8.5, b.chestRot = 0;
        b.hip = {-10, -17};
        b.hipRx = 8.5, b.hipRy = 7.5;
        b.neckBase = {9, -20}, b.neckTop = {12, -28};
        b.nearFront = {{{10, -13}, {11, -6}, {11.5, -2}}, {3.8, 2.9, 2.6}};
        b.farFront = {{{6, -13}, {5, -6}, {5, -2}}, {3.6, 2.8, 2.5}};
        b.nearHind = {{{-11, -16}, {-7, -8}, {-10, -2}}, {5.5, 3.3, 2.6}};
        b.farHind = {{{-7, -16}, {-3, -8}, {-5, -2}}, {5, 3.1, 2.5}};
        b.tail = tailAlong({-17, -20}, {-20, -24}, {-21, -27}, {-20, -30}, puppyTail);
    }
    b.neckBaseR = 5.5, b.neckTopR = 5;
    // The head: big, round, short muzzle; `headTurn` tilts it (degrees, positive = down).
    const QPointF pivot = b.neckTop;
    // Qt applies these steps to a point in reverse order: the pivot goes to the origin, the turn
    // is made, the pivot goes back. With `headTurn` 90, the muzzle base at (7, -3) from the pivot
    // lands at (3, 7), pointing down.
    QTransform turn;
    turn.translate(pivot.x(), pivot.y());
    turn.rotate(headTurn);
    turn.translate(-pivot.x(), -pivot.y());
    b.skull = turn.map(pivot + QPointF(3, -4));
    // `turn` moves only the centres, so the ellipses of skull and ear must be given the angle as
    // well, or they would keep their upright shape on a tilted head.
    b.skullRx = 7.5, b.skullRy = 6.8, b.skullRot = headTurn;
    b.muzzleBase = turn.map(pivot + QPointF(7, -3));
    b.muzzleTip = turn.map(pivot + QPointF(11.5, -2));
    b.muzzleBaseR = 3.6, b.muzzleTipR = 2.8;
    b.ear = turn.map(pivot + QPointF(0.5, -1));
    b.earRx = 3.2, b.earRy = 5.5, b.earRot = 10 + headTurn;
    b.eye = turn.map(pivot + QPointF(6, -5.5));
    Figure f = assemble(b, coat);
    const bool sitting = gait == Gait::Sit;
    if (coat.saddle.alpha() > 0 && !sitting)
        f.shades.push_back({ellipse(QPointF(-4, -25), 13, 5), coat.saddle});
    if (sitting) {
        // Body and near hind leg are one outline in one colour, so a sitting haunch would not
        // show. Its edge is a crescent: an ellipse less a smaller one set 1 right and 1.5 down,
        // which leaves it thickest above and behind.
        QColor thigh = coat.far;
        thigh.setAlpha(150);
        f.shades.push_back({ellipse(b.hip + QPointF(0.5, -1), 7.5, 7, -20)
                                .subtracted(ellipse(b.hip + QPointF(1.5, 0.5), 6.3, 6, -20)),
                            thigh});
    }
    if (coat.light.alpha() > 0) {
        // Sitting turns the chest to the front, so the light patch is tall and narrow there;
        // standing, it lies flat along the belly.
        Path light =
            sitting ? ellipse(QPointF(12.5, -20), 2.6, 6, -15) : ellipse(QPointF(8, -10), 8, 3);
        light = light.united(ellipse(b.muzzleTip + QPointF(-1, 1.6), 4, 1.8, headTurn));
        f.shades.push_back({light, coat.light});
        f.shades.push_back({lowerBand(-8), legShade(coat.light, -8, -2)});
    }
    return f;
}

// Built directly, without DogBuild or assemble(), so it sets its own colours, shades and face.
Figure hare() {
    Figure f;
    const QColor coat(0x9b, 0x76, 0x50), dark(0x6e, 0x50, 0x34), light(0xea, 0xdc, 0xc2);
    f.bodyColour = coat;
    f.backColour = dark;
    // Crouched, alert: a long back rising to the shoulders, big haunch, head up.
    Path body = smoothClosed({{-24, -6},
                              {-25, -16},
                              {-18, -25},
                              {-4, -29},
                              {9, -30},
                              {16, -25},
                              {17, -14},
                              {12, -5},
                              {0, -2},
                              {-14, -2}});
    body = body.united(ellipse(QPointF(-11, -12), 12.5, 11));
    body = body.united(capsule({12, -26}, 5.5, {19, -33}, 5));
    body = body.united(ellipse(QPointF(21, -35), 8.6, 6.2, 14));
    body = body.united(capsule({24, -34}, 4.4, {29.5, -31}, 2.6));
    body = body.united(capsule({15, -14}, 2.4, {17.5, -1.6}, 1.9));
    body = body.united(ellipse(QPointF(19.5, -1.4), 3, 1.4));
    // The long hind foot, flat under the body from x = -15 to 11.
    body = body.united(ellipse(QPointF(-2, -2.2), 13, 2.7, -2));
    f.body = body;
    f.back = capsule({11, -14}, 2.3, {13, -1.6}, 1.8).united(ellipse(QPointF(15, -1.4), 2.8, 1.3));
    f.shades.push_back(
        {ellipse(QPointF(8, -6), 9, 7).united(ellipse(QPointF(25, -30), 6, 2.8, 25)), light});
    // Reaches up to about y = -37, well above the back, whose points go no higher than -30: a
    // shade may overhang the outline.
    f.shades.push_back({ellipse(QPointF(-6, -31), 20, 6, -8), dark});
    // ears, the far one first; black tips
    const QColor tip(0x22, 0x1a, 0x14);
    // The ears are details, not part of the body, so that the far one can be darker than the near
    // one.
    const Path farEar = ellipse(QPointF(13, -52), 3.2, 13.5, -16);
    const Path nearEar = ellipse(QPointF(17.5, -52), 3.4, 14, -4);
    f.details.push_back({farEar, dark});
    // Cutting the black patch with the ear's own shape keeps it inside the ear's edge. The patch
    // is centred on the ear's top, here about (9.3, -65); if the ear is moved or tilted, its
    // centre must follow.
    f.details.push_back({farEar.intersected(ellipse(QPointF(9.2, -65), 5, 4)), tip});
    f.details.push_back({nearEar, coat});
    f.details.push_back({ellipse(QPointF(18.2, -50), 1.5, 10, -4), QColor(0xc9, 0xa5, 0x86)});
    f.details.push_back({nearEar.intersected(ellipse(QPointF(16.5, -66), 5, 3.8)), tip});
    // tail: white, dark on top
    f.details.push_back({ellipse(QPointF(-25.5, -14), 4.2, 3.6), QColor(0xf6, 0xf2, 0xea)});
    f.details.push_back({ellipse(QPointF(-25, -16.5), 3.2, 1.6, -20), tip});
    // eye with its pale ring, nose
    f.details.push_back({ellipse(QPointF(23, -37), 2.5, 2.2), light});
    // Smaller than the pale ellipse under it, which leaves a ring 0.6 to 1 unit wide.
    f.details.push_back({ellipse(QPointF(23.2, -37), 1.7, 1.6), QColor(0x3a, 0x24, 0x12)});
    f.details.push_back({ellipse(QPointF(23.7, -37.6), 0.5, 0.5), QColor(255, 255, 255, 220)});
    f.details.push_back({ellipse(QPointF(30.2, -32), 1.1, 0.9), QColor(0x5a, 0x3a, 0x30)});
    return f;
}

// Shares the limbs and the tail helper with the dogs, but joins its parts itself, as its markings
// and ears differ from theirs.
Figure fox() {
    Figure f;
    const QColor coat(0xd8, 0x6a, 0x1e), far(0xa8, 0x4c, 0x16), light(0xf6, 0xf0, 0xe6);
    const QColor black(0x2a, 0x1c, 0x14);
    f.bodyColour = coat;
    f.backColour = far;
    Path body = ellipse(QPointF(10, -28), 14, 8.5, -3);
    body = body.united(ellipse(QPointF(-14, -30), 10, 8));
    body = body.united(capsule({10, -28}, 7.5, {-14, -30}, 7.2));
    body = body.united(capsule({18, -32}, 6.2, {27, -41}, 4.6));
    body = body.united(ellipse(QPointF(30, -42), 5.8, 4.9, 10));
    body = body.united(capsule({33, -41.5}, 3.2, {42.5, -38.2}, 0.9));
    const Limb nearFront{{{18, -26}, {21, -14}, {23, -3}}, {3.8, 2.1, 1.7}};
    const Limb farFront{{{13, -26}, {10, -14}, {6, -4}}, {3.6, 2.0, 1.6}, 25};
    const Limb nearHind{{{-14, -30}, {-9, -18}, {-18, -9}, {-20, -3}}, {7, 3.4, 2.0, 1.7}, 10};
    const Limb farHind{{{-10, -30}, {-2, -18}, {-9, -9}, {-6, -2.2}}, {6.5, 3.2, 1.9, 1.6}};
    body = body.united(limb(nearFront)).united(limb(nearHind));
    const Path tail = tailAlong({-22, -33}, {-34, -36}, {-46, -28}, {-58, -24}, foxTail);
    body = body.united(tail);
    f.body = body;
    f.back = limb(farFront).united(limb(farHind));
    // white throat, chest and cheek; black stockings; white tail tip
    Path white =
        ellipse(QPointF(27, -35), 6, 4.5, -30).united(ellipse(QPointF(36, -38.3), 6.5, 1.8, 15));
    // Centred just beyond the end of the tail at (-58, -24), so it covers the rounded tip and
    // about the last 4.5 units.
    white = white.united(ellipse(QPointF(-60, -24), 6.5, 6.5));
    f.shades.push_back({white, light});
    Path stockings;
    // A plain box from y = -13 to the ground is enough, since only the legs come that low: the
    // chest ends at -19.5 and the tail stays above -20. Its top is a hard edge, unlike the fade on
    // the dogs' legs.
    stockings.addRect(QRectF(-30, -13, 60, 13));
    f.shades.push_back({stockings, black});
    f.shades.push_back({ellipse(QPointF(-2, -36.5), 18, 3.5, -3), QColor(0xc0, 0x58, 0x16)});
    // ears: pointed, black backs; eye; nose
    f.details.push_back({polygon({{24.5, -44}, {26.5, -54}, {29.5, -45}}), black});
    f.details.push_back({polygon({{27, -44.5}, {30.5, -55}, {32.8, -44}}), coat});
    // Smaller than the near ear beneath it, so a rim of coat colour remains and sets it off from
    // the black far ear.
    f.details.push_back({polygon({{28.6, -46}, {30.4, -52.5}, {31.6, -45.6}}), black});
    f.details.push_back({ellipse(QPointF(34, -43.6), 1.25, 0.8, 20), black});
    f.details.push_back({ellipse(QPointF(43, -38.5), 1.1, 0.9), black});
    return f;
}

} // namespace pictures
