/*
 * Draws texts and thin rules on report pages whose painter works in millimetres, going over to
 * hundredths of a millimetre for the text alone.
 */
#include "print/page/reporttext.h"

#include <QFontMetricsF>
#include <QPainter>

#include "print/page/pedigree_page.h"

namespace tarvel::reportpage {

QFont pageFont(double heightMm, bool bold) {
    QFont f(QString::fromLatin1(kReportFamily));
    // Pixel sizes are whole numbers, so the finer unit keeps fractions of a millimetre: 3.5 mm
    // gives 350.
    f.setPixelSize(int(heightMm * kUnits));
    f.setBold(bold);
    return f;
}

void text(QPainter& p, double x, double y, const QString& s, double heightMm, bool bold,
          double width, Qt::Alignment align) {
    p.save();
    p.translate(x, y);
    p.scale(1 / kUnits, 1 / kUnits);
    const QFont f = pageFont(heightMm, bold);
    p.setFont(f);
    p.setPen(Qt::black);
    const QFontMetricsF fm(f, p.device());
    const QString t = width > 0 ? fm.elidedText(s, Qt::ElideRight, width * kUnits) : s;
    // Without a width the box is just as wide as the text, so `align` then has no visible effect.
    const double w = width > 0 ? width * kUnits : fm.horizontalAdvance(t);
    p.drawText(QRectF(0, 0, w, fm.height()), int(align | Qt::AlignTop), t);
    p.restore();
}

void line(QPainter& p, double x1, double y1, double x2, double y2) {
    p.setPen(QPen(QColor(140, 140, 140), 0.2));
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

} // namespace tarvel::reportpage
