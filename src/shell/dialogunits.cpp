#include "shell/dialogunits.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace tarvel {

DialogUnits::DialogUnits(const QFont& font) {
    QFontMetrics metrics(font);
    // A font without metrics (none installed) must not turn every size into zero.
    charWidth_ = std::max(1, metrics.averageCharWidth());
    charHeight_ = std::max(1, metrics.height());
}

int DialogUnits::toPixelsX(int units) const {
    return toPixelsX(double(units));
}
int DialogUnits::toPixelsY(int units) const {
    return toPixelsY(double(units));
}

int DialogUnits::toPixelsX(double units) const {
    return int(std::lround(units * charWidth_ / 4.0));
}

int DialogUnits::toPixelsY(double units) const {
    return int(std::lround(units * charHeight_ / 8.0));
}

QPoint DialogUnits::toPixels(QPoint units) const {
    return {toPixelsX(units.x()), toPixelsY(units.y())};
}

QSize DialogUnits::toPixels(QSize units) const {
    return {toPixelsX(units.width()), toPixelsY(units.height())};
}

QRect DialogUnits::toPixels(QRect units) const {
    return {toPixels(units.topLeft()), toPixels(units.size())};
}

int DialogUnits::fromPixelsX(int pixels) const {
    return int(std::floor(pixels * 4.0 / charWidth_));
}

int DialogUnits::fromPixelsY(int pixels) const {
    return int(std::floor(pixels * 8.0 / charHeight_));
}

QSize DialogUnits::fromPixels(QSize pixels) const {
    return {fromPixelsX(pixels.width()), fromPixelsY(pixels.height())};
}

} // namespace tarvel
