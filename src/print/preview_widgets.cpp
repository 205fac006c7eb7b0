/*
 * Draws report pages, turns left clicks on them into signals, corrects typed numbers and paints
 * the icons and the cursor. A page is stored by setPage() and replayed at the widget's current
 * size on each paint, so resizing needs no new page data. In the spin box, validate() lets an
 * out-of-range number stand while it is typed and fixup() later clamps it; the two depend on each
 * other. The icons and the cursor share one 16 x 16 coordinate system, and the magnifier serves
 * both.
 */
#include "print/preview_widgets.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <functional>

namespace tarvel {

PageView::PageView(QWidget* parent) : QWidget(parent) {
    // Qt does not clear the background of an opaque widget, so paintEvent() must cover the whole
    // rectangle itself, even without a page.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PageView::setPage(const QPicture& picture, QSizeF sheetMm) {
    picture_ = picture; // implicitly shared: no copy of the drawing
    sheetMm_ = sheetMm;
    hasPage_ = true;
    update();
}

void PageView::clearPage() {
    picture_ = QPicture();
    // The old sheet size stays in sheetMm_; paintEvent() tests this flag before using it.
    hasPage_ = false;
    update();
}

void PageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (hasPage_ && sheetMm_.width() > 0 && sheetMm_.height() > 0) {
        // The page is a vector drawing in millimetres: scaling the painter (not a bitmap)
        // keeps lines and text sharp at every size.
        painter.save();
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                               QPainter::SmoothPixmapTransform);
        painter.setClipRect(rect());
        // Width and height scale separately: a 210 x 297 mm sheet in 420 x 594 pixels gets 2
        // pixels per mm both ways, but a widget of another shape would stretch the page. The clip
        // above is set first because it is in widget pixels; restore() brings those back for the
        // outline.
        painter.scale(width() / sheetMm_.width(), height() / sheetMm_.height());
        painter.drawPicture(0, 0, picture_);
        painter.restore();
        ++drawCount_;
    }
    if (outlined_) {
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen draws the right and bottom edges at x + width and y + height. In a
        // widget 100 wide, the -1 puts the right edge on column 99, the last visible one.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void PageView::mouseReleaseEvent(QMouseEvent* event) {
    // The release decides, so dragging off the page before letting go cancels the click. Other
    // releases go to the base class, which ignores them and so lets the parent see them.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

EnlargedPage::EnlargedPage(QWidget* parent) : QScrollArea(parent), page_(new PageView) {
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    setPalette(white);
    setBackgroundRole(QPalette::Base);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Clicks on the page pass through to the viewport, so the whole control reacts alike.
    page_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The scroll area takes ownership of the page here. As it is not resizable, the page keeps the
    // size given to it and scroll bars cover the rest.
    setWidget(page_);
}

// QAbstractScrollArea forwards the viewport's mouse events here with positions in viewport
// coordinates, hence the test against the viewport's rectangle and not rect().
void EnlargedPage::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton &&
        viewport()->rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
        return;
    }
    QScrollArea::mouseReleaseEvent(event);
}

RangeSpinBox::RangeSpinBox(int digits, QWidget* parent) : QSpinBox(parent), digits_(digits) {
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    lineEdit()->setMaxLength(digits);
}

QValidator::State RangeSpinBox::validate(QString& input, int& pos) const {
    // With the range 1 to 10, the base class rejects 57 and the keystroke would be lost.
    // Intermediate keeps the text in the box without accepting it as a value, which makes Qt call
    // fixup() when the entry is finished.
    QValidator::State state = QSpinBox::validate(input, pos);
    if (state != QValidator::Invalid) return state;
    // A number beyond the range is kept while typing; fixup moves it to the range's end.
    const QString text = input.trimmed();
    if (text.isEmpty() || text.size() > digits_) return state;
    for (QChar c : text)
        if (!c.isDigit()) return state;
    return QValidator::Intermediate;
}

void RangeSpinBox::fixup(QString& input) const {
    bool ok = false;
    qlonglong typed = input.trimmed().toLongLong(&ok);
    if (!ok) {
        QSpinBox::fixup(input);
        return;
    }
    // Clamping happens in 64 bits, before the cast to int, so a long number cannot wrap around. In
    // the range 1 to 10, 57 becomes 10 and 0 becomes 1.
    input = textFromValue(int(std::clamp<qlonglong>(typed, minimum(), maximum())));
}

int RangeSpinBox::widthFor(QSize hint) const {
    // Room for the declared number of digits, whatever the current range.
    QFontMetrics metrics(font());
    int wanted = metrics.horizontalAdvance(QString(digits_, QLatin1Char('9')));
    int shown = metrics.horizontalAdvance(textFromValue(maximum()));
    // The base hint already fits the range's own numbers, so only the difference is added: five
    // digits with a maximum of 12 add about three digits' width. The result is never narrower than
    // the hint.
    return hint.width() + std::max(0, wanted - shown);
}

QSize RangeSpinBox::sizeHint() const {
    QSize hint = QSpinBox::sizeHint();
    return {widthFor(hint), hint.height()};
}

QSize RangeSpinBox::minimumSizeHint() const {
    QSize hint = QSpinBox::minimumSizeHint();
    return {widthFor(hint), hint.height()};
}

namespace {

// Draws a picture designed on a 16 x 16 grid into an icon of `size`, also at twice the
// resolution for high-density screens.
QIcon drawnIcon(QSize size, const std::function<void(QPainter&)>& draw) {
    QIcon icon;
    for (int ratio : {1, 2}) {
        QPixmap pixmap(size * ratio);
        // Set before the painter starts, this lets both passes draw in the same logical
        // coordinates: a 24 x 24 icon at ratio 2 has 48 x 48 pixels but is still addressed as 24 x
        // 24.
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        double side = std::min(size.width(), size.height());
        // Centres the square drawing in an oblong icon: at 32 x 24 the side is 24, the left margin
        // 4 and the scale 1.5.
        painter.translate((size.width() - side) / 2.0, (size.height() - side) / 2.0);
        painter.scale(side / 16.0, side / 16.0);
        draw(painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void drawMagnifier(QPainter& p) {
    p.setPen(QPen(QColor(60, 60, 60), 2.6, Qt::SolidLine, Qt::RoundCap));
    // The handle comes first so that the lens covers its rounded inner end.
    p.drawLine(QPointF(10.2, 10.2), QPointF(14.6, 14.6));
    p.setPen(QPen(Qt::black, 1.3));
    p.setBrush(QColor(200, 228, 255));
    p.drawEllipse(QPointF(6.5, 6.5), 4.8, 4.8);
    p.setPen(QPen(Qt::black, 1.2));
    p.drawLine(QPointF(4.2, 6.5), QPointF(8.8, 6.5));
    p.drawLine(QPointF(6.5, 4.2), QPointF(6.5, 8.8));
}

} // namespace

QIcon printPicture(QSize size) {
    return drawnIcon(size, [](QPainter& p) {
        p.setPen(QPen(Qt::black, 0.9));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 1, 8, 6)); // paper going in
        p.setBrush(QColor(150, 150, 150));
        p.drawRoundedRect(QRectF(1, 6, 14, 6), 1.2, 1.2); // the printer
        p.setBrush(QColor(0, 170, 0));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12.8, 8), 0.8, 0.8); // its lamp
        p.setPen(QPen(Qt::black, 0.9));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 10, 8, 5)); // the printed sheet
        p.setPen(QPen(QColor(80, 80, 80), 0.7));
        p.drawLine(QPointF(5.5, 12), QPointF(10.5, 12));
        p.drawLine(QPointF(5.5, 13.5), QPointF(9, 13.5));
    });
}

QIcon exitPicture(QSize size) {
    return drawnIcon(size, [](QPainter& p) {
        p.setPen(QPen(Qt::black, 0.9));
        p.setBrush(QColor(181, 130, 72));
        p.drawRect(QRectF(2, 1, 7.5, 14)); // the door
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(7.6, 10.5), 0.6, 0.6); // its knob
        p.setPen(QPen(QColor(200, 0, 0), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(9, 6.5), QPointF(14.5, 6.5)); // the way out
        p.drawLine(QPointF(12.2, 4.2), QPointF(14.5, 6.5));
        p.drawLine(QPointF(12.2, 8.8), QPointF(14.5, 6.5));
    });
}

QIcon zoomPicture(QSize size) {
    return drawnIcon(size, drawMagnifier);
}

QCursor pageCursor() {
    const int side = 32;
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The factor is 32 / 16 * 0.75 = 1.5, which puts the lens centre, 6.5, at 9.75; the hot spot
    // is cut to 9. It repeats this factor, so change both together.
    painter.scale(side / 16.0 * 0.75, side / 16.0 * 0.75);
    drawMagnifier(painter);
    painter.end();
    // The hot spot is the middle of the lens.
    int hot = int(6.5 * side / 16.0 * 0.75);
    return QCursor(pixmap, hot, hot);
}

} // namespace tarvel
