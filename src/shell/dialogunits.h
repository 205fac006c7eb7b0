// Window layouts are given in dialog units, which follow the window's font: one horizontal
// unit is a quarter of the font's average character width, one vertical unit an eighth of
// its height. DialogUnits converts between them and pixels for one font.
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace tarvel {

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    // Pixels of `units` dialog units, rounded to the nearest pixel.
    int toPixelsX(int units) const;
    int toPixelsY(int units) const;
    int toPixelsX(double units) const;
    int toPixelsY(double units) const;
    QPoint toPixels(QPoint units) const;
    QSize toPixels(QSize units) const;
    QRect toPixels(QRect units) const;

    // Whole dialog units that fit into `pixels` (rounded down).
    int fromPixelsX(int pixels) const;
    int fromPixelsY(int pixels) const;
    QSize fromPixels(QSize pixels) const;

    // The font metrics the units are based on.
    int averageCharWidth() const { return charWidth_; }
    int charHeight() const { return charHeight_; }

private:
    int charWidth_;
    int charHeight_;
};

inline QPoint dialogUnitsToPixels(QPoint units, const QFont& font) {
    return DialogUnits(font).toPixels(units);
}
inline QSize dialogUnitsToPixels(QSize units, const QFont& font) {
    return DialogUnits(font).toPixels(units);
}
inline QRect dialogUnitsToPixels(QRect units, const QFont& font) {
    return DialogUnits(font).toPixels(units);
}

} // namespace tarvel
