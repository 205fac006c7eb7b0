#pragma once
// Texts and rules of the analysis and progeny report pages. The painter's units are
// millimetres from the report area's corner; texts are drawn in hundredths of a millimetre, as
// on the pedigree page, so that their sizes need not be whole millimetres.
#include <QFont>
#include <QString>
#include <Qt>

class QPainter;

namespace tarvel::reportpage {

constexpr double kUnits = 100;
// The printable part of the 296 x 212 mm report area these pages use.
constexpr double kLeft = 10, kRight = 286, kBottom = 206;

// The report family at `heightMm` (in the painter's hundredths of a millimetre).
QFont pageFont(double heightMm, bool bold = false);
// `s` with its top at (x, y) mm, cut with an ellipsis to `width` mm (0: whole).
void text(QPainter& p, double x, double y, const QString& s, double heightMm, bool bold = false,
          double width = 0, Qt::Alignment align = Qt::AlignLeft);
// A thin grey rule from (x1, y1) to (x2, y2) mm.
void line(QPainter& p, double x1, double y1, double x2, double y2);

} // namespace tarvel::reportpage
