// tarvel-pictures OUTDIR: draws the seven pictures the windows show and writes them to OUTDIR
// as JPEG files. The output is deterministic (fixed random seeds), so running it again gives
// the same pictures.
#include "draw.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>

#include <jpeglib.h>

using namespace pictures;

namespace {

// Everything is drawn at twice the size and scaled down, which smooths the edges further.
constexpr int kOversample = 2;

// The scene draws in final-picture units, because the painter is already scaled by kOversample. A
// 320 by 240 picture is painted on a 640 by 480 canvas, yet the scene still receives 320 and 240
// as w and h.
QImage render(int width, int height, const std::function<void(QPainter&, qreal, qreal)>& scene) {
    QImage big(width * kOversample, height * kOversample, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the canvas is filled before the scene paints.
    // The format carries no alpha, so translucent colours blend into an opaque result.
    big.fill(Qt::white);
    QPainter p(&big);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kOversample, kOversample);
    scene(p, width, height);
    // The painter has to let go of the image before the image is read for scaling.
    p.end();
    // Ignoring the aspect ratio distorts nothing here, since both sides shrink by the same factor.
    // The smooth mode blends neighbouring pixels, which is what turns the extra resolution into
    // softer edges.
    return big.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Baseline JPEG, quality 92, no chroma subsampling (the red coats keep clean edges). The
// library's standard error handler is kept: for this tool a failure may end the process.
bool writeJpeg(const QImage& image, const QString& path) {
    // RGB888 stores three bytes per pixel in the order red, green, blue, which is the layout
    // announced below by input_components and JCS_RGB. These three settings must change together.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct c;
    jpeg_error_mgr errors;
    // The error handler must be in place before jpeg_create_compress, which may already report
    // errors through it.
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    // A null buffer with size zero makes jpeg_mem_dest allocate the output itself and enlarge it
    // as needed. The caller then owns the memory and releases it with free.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(rgb.width());
    c.image_height = static_cast<JDIMENSION>(rgb.height());
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. This call also resets quality,
    // coding and sampling factors, so the adjustments below have to follow it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 92, TRUE);
    // Huffman tables are fitted to the picture itself, which costs an extra pass but makes the
    // file smaller without changing a pixel.
    c.optimize_coding = TRUE;
    // The defaults sample the colour components at half the resolution of the brightness. Equal
    // factors of 1 store them at full resolution.
    for (int i = 0; i < c.num_components; ++i)
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    // The library advances next_scanline as it accepts rows, so the loop needs no counter of its
    // own.
    while (c.next_scanline < c.image_height) {
        // The cast is needed because JSAMPROW points to non-const samples, although the compressor
        // merely reads them.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Finishing flushes the remaining data and sets the final buffer and size, so neither may be
    // used before this call.
    jpeg_finish_compress(&c);
    // This releases the compressor's own memory but not the output buffer, which is still needed
    // for writing and is freed separately below.
    jpeg_destroy_compress(&c);
    QFile file(path);
    // A short write counts as a failure, as does a file that cannot be opened. The result is kept
    // in a variable so that the buffer is freed on both outcomes.
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                    file.write(reinterpret_cast<const char*>(buffer), qint64(size)) == qint64(size);
    std::free(buffer);
    return ok;
}

// Takes a colour as 0xRRGGBB. fromRgb ignores the top byte and yields an opaque colour, so
// translucent colours in the scenes are built with the four-argument QColor instead.
QColor rgb(unsigned v) {
    return QColor::fromRgb(v);
}

// The values follow the field order of DogCoat: coat, far, saddle, light, ear. The nose keeps its
// default. Several scenes share this coat, so a change here alters more than one picture.
const DogCoat kRussianHound{rgb(0xb8642c), rgb(0x8e4a1f), rgb(0x2e2119), rgb(0xdca266),
                            rgb(0x7e3e18)};

// ---- the pictures ----------------------------------------------------------------------

// The emblem: a hound standing on a rise at sunrise, in a framed panel.
void kirov(QPainter& p, qreal w, qreal h) {
    // Each scene owns a generator with its own seed, so editing one picture leaves the others
    // unchanged. Within a scene the helpers share it by reference, so an added or removed random
    // draw shifts what is drawn after it.
    Random rnd(4);
    p.fillRect(QRectF(0, 0, w, h), rgb(0xefe3c6));
    const QRectF panel(10, 10, w - 20, h - 20);
    Path frame;
    frame.addRoundedRect(panel, 18, 18);
    // The landscape is clipped to the rounded panel. The matching restore removes the clip before
    // the frame is stroked, otherwise the outer half of the 5-unit border would be cut off.
    p.save();
    p.setClipPath(frame);
    sky(p, panel, {{0, rgb(0xe59a58)}, {0.45, rgb(0xf4c987)}, {0.62, rgb(0xf8e3b0)}});
    sun(p, QPointF(300, 168), 20, rgb(0xfff2c8), QColor(255, 236, 180, 150));
    cloud(p, QPointF(90, 70), 20, QColor(255, 240, 215, 170));
    cloud(p, QPointF(250, 52), 14, QColor(255, 240, 215, 140));
    hills(p, panel, 150, 26, 1.3, 0.5, rgb(0xb98a7a));
    hills(p, panel, 170, 14, 2.1, 2.0, rgb(0x8c7c62));
    // Spacing and height vary by arithmetic instead of the generator, so these trees use up no
    // random numbers. The first x positions are 10, 31, 52 and 61, with heights 26, 33, 40 and 32.
    // The last tree stands at 409, beyond the panel, and is trimmed by the clip.
    for (int i = 0; i < 24; ++i) {
        const qreal x = 10 + i * 17 + (i % 3) * 4;
        spruce(p, QPointF(x, 196), 26 + (i * 7) % 15, rgb(0x4f5b3a));
    }
    hills(p, panel, 188, 10, 1.1, 4.0, rgb(0xc29a4e));
    // The gradient starts well above the ground it fills. The crest of the rise is near y = 242,
    // so with h = 300 its colour there is already about 42 percent of the way to the darker tone.
    QLinearGradient meadow(0, 200, 0, h);
    meadow.setColorAt(0, rgb(0xc9a450));
    meadow.setColorAt(1, rgb(0x9c7a34));
    Path rise;
    rise.moveTo(panel.left(), 262);
    rise.cubicTo(90, 236, 300, 236, panel.right(), 258);
    rise.lineTo(panel.right(), panel.bottom());
    rise.lineTo(panel.left(), panel.bottom());
    p.setBrush(meadow);
    p.drawPath(rise);
    birch(p, rnd, QPointF(48, 262), 150, rgb(0xd9a13a));
    birch(p, rnd, QPointF(76, 256), 118, rgb(0xc98a2e));
    grass(p, rnd, QRectF(10, 244, w - 20, 40), 260, rgb(0x7d6228), rgb(0xd8b866));
    paintFigure(p, hound(Gait::Stand, kRussianHound), QPointF(212, 264), 2.05, false, 100);
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(rgb(0x7b2a1c), 5));
    p.drawPath(frame);
    // The thin line is inset by 5 units, while the thick border reaches 2.5 units inwards.
    // Allowing for half of the thin pen, a gap of about 1.8 units stays between them.
    p.setPen(QPen(rgb(0xc9a04a), 1.4));
    Path inner;
    inner.addRoundedRect(panel.adjusted(5, 5, -5, -5), 14, 14);
    p.drawPath(inner);
}

// Breed selection: a retriever bringing a duck back from the lake.
void aport(QPainter& p, qreal w, qreal h) {
    Random rnd(7);
    const QRectF all(0, 0, w, h);
    sky(p, all, {{0, rgb(0xa9cfe0)}, {0.45, rgb(0xe4eedd)}, {0.55, rgb(0xf3ead0)}});
    cloud(p, QPointF(70, 40), 16, QColor(255, 255, 255, 200));
    cloud(p, QPointF(230, 28), 12, QColor(255, 255, 255, 170));
    hills(p, all, 92, 16, 1.2, 1.2, rgb(0x8fa3a6));
    // The tree feet are at y = 122 but the water painted next begins at 118, so it covers the
    // lowest four units of the trunks and gives a clean far shore.
    for (int i = 0; i < 22; ++i)
        leafyTree(p, rnd, QPointF(i * 15.5 + (i % 2) * 5, 122), 26 + (i * 5) % 11, rgb(0x5d7a44),
                  rgb(0x4a3a2a));
    QLinearGradient water(0, 118, 0, 160);
    water.setColorAt(0, rgb(0x8fb6c4));
    water.setColorAt(1, rgb(0x5f8ea3));
    p.fillRect(QRectF(0, 118, w, 44), water);
    p.setPen(QPen(QColor(255, 255, 255, 120), 1));
    std::uniform_real_distribution<qreal> u(0, 1);
    // Ripples lie between y = 124 and 158 and are 8 to 26 units long. Each takes three random
    // numbers in a fixed order: y, x, then length.
    for (int i = 0; i < 26; ++i) {
        const qreal y = 124 + u(rnd) * 34, x = u(rnd) * w;
        p.drawLine(QPointF(x, y), QPointF(x + 8 + u(rnd) * 18, y));
    }
    // The pen stays in force until changed, so without this the shore would get the white outline
    // of the ripples.
    p.setPen(Qt::NoPen);
    Path shore;
    shore.moveTo(0, 166);
    shore.cubicTo(90, 150, 220, 158, w, 150);
    shore.lineTo(w, h);
    shore.lineTo(0, h);
    QLinearGradient meadow(0, 150, 0, h);
    meadow.setColorAt(0, rgb(0x8db04e));
    meadow.setColorAt(1, rgb(0x5f8632));
    p.setBrush(meadow);
    p.drawPath(shore);
    // The two clumps stand at the picture's sides, on baselines that follow the sloping shore, and
    // leave the middle free for the dog at x = 170.
    reeds(p, rnd, 4, 70, 166, 52, 26);
    reeds(p, rnd, 262, 318, 154, 46, 20);
    grass(p, rnd, QRectF(0, 168, w, 72), 320, rgb(0x587a2c), rgb(0xb9cf70));
    // The saddle has alpha 0, which DogCoat defines as no saddle.
    const DogCoat golden{rgb(0xb9772f), rgb(0x8d5822), QColor(0, 0, 0, 0), rgb(0xd9a35e),
                         rgb(0x9a6024)};
    paintFigure(p, retriever(golden, true), QPointF(170, 222), 1.6, false, 100);
}

// Dog list: a hound in full cry across an autumn field.
void malyagurt(QPainter& p, qreal w, qreal h) {
    Random rnd(11);
    const QRectF all(0, 0, w, h);
    sky(p, all, {{0, rgb(0x9fc3d8)}, {0.5, rgb(0xe9e4cf)}});
    cloud(p, QPointF(250, 38), 15, QColor(255, 255, 255, 190));
    hills(p, all, 96, 18, 1.0, 3.0, rgb(0xa7a7a0));
    const QColor autumn[] = {rgb(0xd7962c), rgb(0xc4702a), rgb(0xb9a134), rgb(0xa4552a)};
    // Since i * 7 modulo 14 is either 0 or 7, heights alternate between 30 and 37. The palette has
    // four entries, so the first and third colours go to the short trees and the other two to the
    // tall ones.
    for (int i = 0; i < 20; ++i)
        leafyTree(p, rnd, QPointF(i * 17 + (i % 3) * 3, 132), 30 + (i * 7) % 14, autumn[i % 4],
                  rgb(0x4a3a2a));
    // The birches are painted before the ground, whose edge near them is around y = 136, so the
    // field hides the feet of the trunks at 150 and 148.
    birch(p, rnd, QPointF(286, 150), 100, rgb(0xe0b236));
    birch(p, rnd, QPointF(304, 148), 80, rgb(0xd39a2c));
    QLinearGradient field(0, 130, 0, h);
    field.setColorAt(0, rgb(0xc8ac63));
    field.setColorAt(1, rgb(0xa4823e));
    Path ground;
    ground.moveTo(0, 140);
    ground.cubicTo(120, 130, 220, 138, w, 136);
    ground.lineTo(w, h);
    ground.lineTo(0, h);
    p.setBrush(field);
    p.drawPath(ground);
    grass(p, rnd, QRectF(0, 138, w, 102), 380, rgb(0x7d6428), rgb(0xe1c77c));
    paintFigure(p, hound(Gait::Gallop, kRussianHound), QPointF(150, 214), 2.0, false, 95);
}

// Dog list: a hare sitting up in a stubble field at dusk.
void zayats(QPainter& p, qreal w, qreal h) {
    Random rnd(5);
    const QRectF all(0, 0, w, h);
    sky(p, all, {{0, rgb(0x8fa6c4)}, {0.35, rgb(0xe7c3a4)}, {0.55, rgb(0xf6dfb0)}});
    sun(p, QPointF(62, 122), 13, rgb(0xfff0c4), QColor(255, 224, 170, 140));
    hills(p, all, 110, 14, 1.4, 0.3, rgb(0x7f7a86));
    // Heights alternate between 18 and 23, because i * 5 modulo 10 is 0 or 5. The field drawn next
    // starts two units above the tree feet and covers them.
    for (int i = 0; i < 30; ++i)
        spruce(p, QPointF(i * 11 + (i % 4) * 2, 136), 18 + (i * 5) % 10, rgb(0x3f4a3c));
    QLinearGradient field(0, 132, 0, h);
    field.setColorAt(0, rgb(0xc1a268));
    field.setColorAt(1, rgb(0x8d6e3c));
    p.fillRect(QRectF(0, 134, w, h - 134), field);
    // stubble rows running to the horizon
    p.setPen(QPen(QColor(0x6e, 0x55, 0x2c, 90), 1));
    // Rows are 6 units apart at the horizon and 60 at the bottom edge, which gives the
    // perspective. Extended upwards they would meet at x = 160, near y = 122, a little above the
    // field's edge. The outer ones run off the picture at the sides.
    for (int i = -8; i <= 16; ++i)
        p.drawLine(QPointF(160 + i * 6, 134), QPointF(160 + i * 60, h));
    p.setPen(Qt::NoPen);
    grass(p, rnd, QRectF(0, 136, w, 104), 420, rgb(0x6d5426), rgb(0xe3c98a));
    paintFigure(p, hare(), QPointF(172, 218), 2.55, false, 64);
    // This second, small patch is painted after the hare, around its foot point at y = 218, so
    // that the animal sits in the stubble and not on top of it.
    grass(p, rnd, QRectF(120, 214, 110, 14), 60, rgb(0x6d5426), rgb(0xe3c98a));
}

// Field trials: a fox trotting over snow at the forest's edge.
void lisitsa(QPainter& p, qreal w, qreal h) {
    Random rnd(9);
    const QRectF all(0, 0, w, h);
    sky(p, all, {{0, rgb(0x9fb6d4)}, {0.4, rgb(0xdfe2ec)}, {0.55, rgb(0xf3dccf)}});
    hills(p, all, 98, 20, 0.9, 2.2, rgb(0xc9d3e2));
    // Odd trees stand three units lower and are 45 high, even ones 34. The tops therefore
    // alternate between y = 90 and 98, which gives a jagged tree line.
    for (int i = 0; i < 26; ++i) {
        const QPointF base(i * 13 + (i % 3) * 4, 132 + (i % 2) * 3);
        spruce(p, base, 34 + (i * 11) % 22, rgb(0x2f4a3a));
    }
    // snow on the nearest slope
    QLinearGradient snow(0, 128, 0, h);
    snow.setColorAt(0, rgb(0xeef2f7));
    snow.setColorAt(1, rgb(0xdfe6f0));
    Path slope;
    slope.moveTo(0, 150);
    slope.cubicTo(80, 128, 200, 140, w, 132);
    slope.lineTo(w, h);
    slope.lineTo(0, h);
    p.setBrush(snow);
    p.drawPath(slope);
    // The partly transparent blue tints the snow beneath it, so the slope's gradient still shows
    // through the shaded band. Its points run along the upper edge to the right and back along the
    // lower edge, since the outline follows them in list order.
    p.setBrush(QColor(0xb9, 0xc7, 0xdb, 120));
    p.drawPath(
        smoothClosed({{0, 196}, {120, 186}, {260, 200}, {w, 192}, {w, 206}, {140, 204}, {0, 210}}));
    // tracks in the snow behind the fox
    p.setBrush(QColor(0x9a, 0xac, 0xc6, 170));
    // The prints lead from (52, 206) up and left to about (0, 168). Odd ones move two units right
    // and down, which splits the trail into two rows; for i = 1 the centre is (47.5, 203.2).
    for (int i = 0; i < 9; ++i)
        p.drawEllipse(QPointF(52 - i * 6.5 + (i % 2) * 2, 206 - i * 4.8 + (i % 2) * 2), 1.6, 1);
    paintFigure(p, fox(), QPointF(182, 210), 2.2, false, 80);
    std::uniform_real_distribution<qreal> u(0, 1);
    // The flakes are painted after the fox, so some can fall in front of it.
    p.setBrush(QColor(255, 255, 255, 200));
    for (int i = 0; i < 60; ++i)
        p.drawEllipse(QPointF(u(rnd) * w, u(rnd) * h), 0.9, 0.9);
}

// Descendants: a hound bitch with her litter by the fence.
void potomki(QPainter& p, qreal w, qreal h) {
    Random rnd(3);
    const QRectF all(0, 0, w, h);
    sky(p, all, {{0, rgb(0xa8d0e6)}, {0.5, rgb(0xe8f1e6)}});
    cloud(p, QPointF(210, 32), 16, QColor(255, 255, 255, 210));
    for (int i = 0; i < 8; ++i)
        leafyTree(p, rnd, QPointF(i * 46 + 10, 110), 70 + (i * 13) % 20, rgb(0x5f8a45),
                  rgb(0x5a4430));
    // the fence
    const QColor plank(0xc4, 0x95, 0x5e);
    // The rails are painted before the planks, which then cross in front of them. The darker tone
    // sets them back.
    p.setBrush(plank.darker(115));
    p.drawRect(QRectF(0, 96, w, 5));
    p.drawRect(QRectF(0, 120, w, 5));
    p.setBrush(plank);
    // Planks are 12 wide at a pitch of 18, so the rails and trees show through gaps of 6. Their
    // feet at y = 142 end up hidden by the lawn, whose edge stays between 136 and 140.
    for (qreal x = 4; x < w; x += 18)
        p.drawPath(polygon({{x, 142}, {x, 84}, {x + 6, 78}, {x + 12, 84}, {x + 12, 142}}));
    QLinearGradient lawn(0, 134, 0, h);
    lawn.setColorAt(0, rgb(0x94b752));
    lawn.setColorAt(1, rgb(0x6c9238));
    Path ground;
    ground.moveTo(0, 140);
    ground.cubicTo(100, 134, 220, 142, w, 136);
    ground.lineTo(w, h);
    ground.lineTo(0, h);
    p.setBrush(lawn);
    p.drawPath(ground);
    grass(p, rnd, QRectF(0, 140, w, 100), 300, rgb(0x4f7426), rgb(0xbad46e));
    std::uniform_real_distribution<qreal> u(0, 1);
    const QColor petals[] = {rgb(0xf4f1e4), rgb(0xf0c93c), rgb(0xe07a5f)};
    for (int i = 0; i < 30; ++i) {
        p.setBrush(petals[i % 3]);
        p.drawEllipse(QPointF(u(rnd) * w, 146 + u(rnd) * 90), 1.6, 1.6);
    }
    paintFigure(p, hound(Gait::Stand, kRussianHound), QPointF(100, 200), 1.5, false, 95);
    const DogCoat redPup{rgb(0xc0703a), rgb(0x98562a), QColor(0, 0, 0, 0), rgb(0xe2b27a),
                         rgb(0x8a4a22)};
    const DogCoat paleRed{rgb(0xd08a4c), rgb(0xaa6c35), QColor(0, 0, 0, 0), rgb(0xecc494),
                          rgb(0x9a5a2a)};
    // These two puppies are mirrored to face the hound at x = 100. The last one has the lowest
    // foot point and is painted last, so it appears nearest and may overlap the hound.
    paintFigure(p, puppy(Gait::Sit, redPup, -12), QPointF(232, 216), 1.65, true, 40);
    paintFigure(p, puppy(Gait::Stand, kRussianHound, 6), QPointF(284, 204), 1.65, true, 46);
    paintFigure(p, puppy(Gait::Stand, paleRed, 14), QPointF(142, 230), 1.6, false, 44);
}

// Draws a block shaded from light on the left to dark on the right, with a bright 3-unit strip as
// its top edge. The pen is switched off again at the end, because the shapes drawn afterwards
// expect no outline.
void podiumStep(QPainter& p, const QRectF& r, QColor colour, const QString& place) {
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, colour.lighter(112));
    g.setColorAt(1, colour.darker(112));
    p.setBrush(g);
    p.drawRect(r);
    p.setBrush(colour.lighter(125));
    p.drawRect(QRectF(r.left(), r.top(), r.width(), 3));
    QFont font(QStringLiteral("Liberation Serif"));
    font.setBold(true);
    // The digit takes 55 percent of the step's height, capped at 24 pixels: a step of 38 gives 20,
    // one of 26 gives 14. A pixel size keeps it independent of the screen's dots per inch.
    font.setPixelSize(int(std::min<qreal>(r.height() * 0.55, 24)));
    p.setFont(font);
    p.setPen(colour.darker(170));
    p.drawText(r.adjusted(0, 3, 0, 0), Qt::AlignCenter, place);
    p.setPen(Qt::NoPen);
}

// Layers are painted from back to front: two ribbon tails reaching 2.4 r below the centre, a ring
// of petals over their upper ends, then the gold button. It sets no pen, so the caller must have
// switched outlines off.
void rosette(QPainter& p, QPointF c, qreal r, QColor colour) {
    p.setBrush(colour.darker(120));
    p.drawPath(polygon({c, c + QPointF(-r * 0.7, r * 2.4), c + QPointF(-r * 0.2, r * 2.1)}));
    p.drawPath(polygon({c, c + QPointF(r * 0.7, r * 2.4), c + QPointF(r * 0.2, r * 2.1)}));
    for (int i = 0; i < 12; ++i) {
        // Twelve petals at 30-degree steps close the circle. Their centres are about 0.34 r apart
        // while each is 0.84 r wide, so neighbours overlap and leave no gaps; the even count keeps
        // the two tones alternating all the way round.
        const qreal a = i * std::numbers::pi / 6;
        p.setBrush(i % 2 ? colour : colour.lighter(130));
        p.drawEllipse(c + QPointF(std::cos(a), std::sin(a)) * r * 0.65, r * 0.42, r * 0.42);
    }
    p.setBrush(rgb(0xf2d36b));
    p.drawEllipse(c, r * 0.45, r * 0.45);
}

// The base point is the middle of the foot, and s scales all proportions. The cup's rim is 1.55 s
// above it, so s = 20 gives a trophy 31 units high.
void trophy(QPainter& p, QPointF base, qreal s) {
    const QColor gold(0xd8, 0xaa, 0x3c);
    p.setBrush(gold.darker(130));
    p.drawRect(QRectF(base.x() - s * 0.45, base.y() - s * 0.25, s * 0.9, s * 0.25));
    p.setBrush(gold);
    p.drawRect(QRectF(base.x() - s * 0.1, base.y() - s * 0.7, s * 0.2, s * 0.45));
    Path cup;
    cup.moveTo(base.x() - s * 0.55, base.y() - s * 1.55);
    cup.lineTo(base.x() + s * 0.55, base.y() - s * 1.55);
    cup.cubicTo(base.x() + s * 0.55, base.y() - s * 0.95, base.x() + s * 0.2, base.y() - s * 0.7,
                base.x(), base.y() - s * 0.7);
    cup.cubicTo(base.x() - s * 0.2, base.y() - s * 0.7, base.x() - s * 0.55, base.y() - s * 0.95,
                base.x() - s * 0.55, base.y() - s * 1.55);
    p.drawPath(cup);
    // The handles are stroked rings in the cup's own gold, so the parts that overlap the cup merge
    // into it.
    p.setPen(QPen(gold, s * 0.1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(base.x() - s * 0.6, base.y() - s * 1.3), s * 0.2, s * 0.22);
    p.drawEllipse(QPointF(base.x() + s * 0.6, base.y() - s * 1.3), s * 0.2, s * 0.22);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 110));
    p.drawRect(QRectF(base.x() - s * 0.35, base.y() - s * 1.5, s * 0.1, s * 0.5));
}

// Shows: the winners on the podium in the ring, under bunting.
void vystavka(QPainter& p, qreal w, qreal h) {
    Random rnd(2);
    const QRectF all(0, 0, w, h);
    sky(p, all, {{0, rgb(0xb6d4e6)}, {0.6, rgb(0xf0ead8)}});
    // the marquee behind the ring
    p.setBrush(rgb(0xf4efe3));
    p.drawPath(polygon({{0, 100}, {0, 62}, {70, 40}, {140, 62}, {140, 100}}));
    p.drawPath(polygon({{380, 100}, {380, 62}, {450, 40}, {520, 62}, {520, 100}}));
    p.setBrush(rgb(0xc8553d));
    for (int i = 0; i < 7; ++i) {
        p.drawRect(QRectF(4 + i * 20, 62, 10, 38));
        p.drawRect(QRectF(384 + i * 20, 62, 10, 38));
    }
    // The hills come after the marquee and, together with the turf, cover its lower edge at y =
    // 100.
    hills(p, all, 88, 10, 1.5, 1.0, rgb(0x88a866));
    QLinearGradient turf(0, 98, 0, h);
    turf.setColorAt(0, rgb(0x7fa54a));
    turf.setColorAt(1, rgb(0x5d8a35));
    p.fillRect(QRectF(0, 100, w, h - 100), turf);
    grass(p, rnd, QRectF(0, 102, w, 58), 420, rgb(0x4a7026), rgb(0xa6c868));
    // the ring's rope on white posts
    p.setPen(QPen(rgb(0xb0392b), 1.6));
    Path rope;
    rope.moveTo(0, 112);
    // Each span runs between posts 44 units apart. With its ends at 112 and the control point at
    // 116, the rope sags to 114 in the middle. Thirteen spans reach x = 572, past the right edge.
    for (int i = 0; i < 13; ++i)
        rope.quadTo(i * 44 + 22, 116, (i + 1) * 44, 112);
    // An open path would still be filled with the current brush, so the brush is turned off for
    // the rope.
    p.setBrush(Qt::NoBrush);
    p.drawPath(rope);
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(0xf6f4ee));
    for (int i = 0; i <= 12; ++i)
        p.drawRect(QRectF(i * 44 - 1.5, 108, 3, 16));
    // bunting
    const QColor flags[] = {rgb(0xc0392b), rgb(0xe6b422), rgb(0x2e6ca4), rgb(0x4f9a45)};
    p.setPen(QPen(rgb(0x6b5a4a), 0.8));
    p.drawLine(QPointF(0, 6), QPointF(w, 6));
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 26; ++i) {
        const qreal x = 4 + i * 20;
        // The offset repeats every 130 units, making four swags across the 520-unit width. A flag
        // at x = 64 starts near y = 12, one at x = 4 near 6.6.
        const qreal sag = 6 + 6 * std::sin(std::numbers::pi * std::fmod(x, 130) / 130);
        p.setBrush(flags[i % 4]);
        p.drawPath(polygon({{x, sag}, {x + 14, sag}, {x + 7, sag + 13}}));
    }
    // podium
    const qreal floor = 142;
    podiumStep(p, QRectF(166, floor - 26, 62, 26), rgb(0xb9bec6), QStringLiteral("2"));
    podiumStep(p, QRectF(228, floor - 38, 64, 38), rgb(0xdcae45), QStringLiteral("1"));
    podiumStep(p, QRectF(292, floor - 18, 62, 18), rgb(0xc07c45), QStringLiteral("3"));
    paintFigure(p, hound(Gait::Stand, kRussianHound), QPointF(258, floor - 38), 0.78, false, 70);
    rosette(p, QPointF(282, floor - 80), 6, rgb(0xc0392b));
    const DogCoat pale{rgb(0xcf8c4c), rgb(0xa86c35), rgb(0x3a2a20), rgb(0xe9c08e), rgb(0x9a5a2a)};
    const DogCoat dark{rgb(0x9a5a34), rgb(0x774326), rgb(0x241a14), rgb(0xcf9c6a), rgb(0x5e3218)};
    paintFigure(p, hound(Gait::Stand, pale), QPointF(196, floor - 26), 0.66, false, 60);
    rosette(p, QPointF(216, floor - 62), 5, rgb(0x2e6ca4));
    paintFigure(p, hound(Gait::Stand, dark), QPointF(324, floor - 18), 0.62, true, 58);
    rosette(p, QPointF(305, floor - 52), 4.6, rgb(0x4f9a45));
    trophy(p, QPointF(110, floor + 4), 20);
    trophy(p, QPointF(410, floor + 4), 16);
}

} // namespace

int main(int argc, char** argv) {
    // The platform is chosen when the application object is constructed, so the variable must be
    // set before that. Offscreen lets the tool run without a display, and a value already set by
    // the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The scenes draw text, and Qt's fonts need a running QGuiApplication.
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // mkpath creates missing parent directories and also succeeds when the directory already
    // exists.
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out));
        return 1;
    }
    // Width and height are both the size of the saved image and the coordinate range passed to the
    // drawing function, so the fixed positions inside a scene depend on them.
    struct Picture {
        const char* name;
        int width, height;
        void (*draw)(QPainter&, qreal, qreal);
    };
    const Picture all[] = {
        {"Киров 4.jpg", 400, 300, kirov},      {"Аппорт.jpg", 320, 240, aport},
        {"Малягурт.jpg", 320, 240, malyagurt}, {"Заяц.jpg", 320, 240, zayats},
        {"Лисица.jpg", 320, 240, lisitsa},     {"потомки.jpg", 320, 240, potomki},
        {"Выставка.jpg", 520, 160, vystavka},
    };
    // A failed write is counted and the loop goes on, so one bad file does not prevent the rest.
    // The exit status is then 1, whatever the count.
    int failures = 0;
    for (const Picture& pic : all) {
        // The names are decoded as UTF-8, while the directory argument is decoded in the local
        // encoding in which it arrives.
        const QString path = out + QLatin1Char('/') + QString::fromUtf8(pic.name);
        if (!writeJpeg(render(pic.width, pic.height, pic.draw), path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
