#include "browse/windows/listbox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QStatusBar>
#include <QWheelEvent>

#include <algorithm>

#include "records/codec.h"
#include "shell/dialogunits.h"

namespace tarvel {

namespace {
constexpr int kPadding = 3; // pixels of room around a cell's text
}

ListBox::ListBox(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setMouseTracking(true);
    vbar_ = new QScrollBar(Qt::Vertical, this);
    vbar_->setRange(0, 100);
    vbar_->setPageStep(10);
    vbar_->setSingleStep(1);
    vbar_->setFocusPolicy(Qt::NoFocus);
    vbar_->hide();
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    hbar_->setFocusPolicy(Qt::NoFocus);
    hbar_->hide();
    // The bar never scrolls by itself: every action becomes a request to the engine, and the
    // thumb shows what the engine says.
    connect(vbar_, &QScrollBar::actionTriggered, this, [this](int action) {
        auto request = [&](ScrollRequest r) {
            vbar_->setSliderPosition(thumb_);
            if (onScroll) onScroll(r);
        };
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            request(ScrollRequest::LineDown);
            break;
        case QAbstractSlider::SliderSingleStepSub:
            request(ScrollRequest::LineUp);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            request(ScrollRequest::PageDown);
            break;
        case QAbstractSlider::SliderPageStepSub:
            request(ScrollRequest::PageUp);
            break;
        case QAbstractSlider::SliderToMinimum:
            request(ScrollRequest::Top);
            break;
        case QAbstractSlider::SliderToMaximum:
            request(ScrollRequest::Bottom);
            break;
        default:
            break;
        }
    });
    connect(vbar_, &QScrollBar::sliderReleased, this, [this] {
        const int p = vbar_->sliderPosition();
        if (onThumbDrag) onThumbDrag(p);
    });
    connect(hbar_, &QScrollBar::valueChanged, this, [this] { update(); });
}

void ListBox::setColumns(std::vector<ListColumn> columns) {
    columns_ = std::move(columns);
    DialogUnits du(font());
    widthPx_.clear();
    for (const auto& c : columns_)
        widthPx_.push_back(du.toPixelsX(c.width));
    layoutBars();
    update();
}

int ListBox::columnWidthPixels(int i) const {
    return widthPx_[size_t(i)];
}

int ListBox::lines() const {
    int n = 1;
    for (const auto& c : columns_)
        n = std::max(n, c.line);
    return n;
}

int ListBox::rowHeight() const {
    return lines() * fontMetrics().height() + 2 * kPadding;
}

int ListBox::headerHeight() const {
    bool groups = false;
    for (const auto& c : columns_)
        if (!c.group.isEmpty()) groups = true;
    // A group row when there are groups, then one row of headings per line of a record.
    return ((groups ? 1 : 0) + lines()) * (fontMetrics().height() + 2 * kPadding);
}

QRect ListBox::viewportRect() const {
    const int right = width() - (vbar_->isVisible() ? vbar_->sizeHint().width() : 0);
    const int bottom = height() - (hbar_->isVisible() ? hbar_->sizeHint().height() : 0);
    return QRect(0, headerHeight(), std::max(0, right), std::max(0, bottom - headerHeight()));
}

int ListBox::contentWidth() const {
    int w1 = 0, w2 = 0;
    for (size_t i = 0; i < columns_.size(); ++i)
        (columns_[i].line == 1 ? w1 : w2) += widthPx_[i];
    return std::max(w1, w2);
}

void ListBox::layoutBars() {
    const int vw = vbar_->sizeHint().width();
    const int hh = hbar_->sizeHint().height();
    const bool needH = contentWidth() > width() - (vbarWanted_ ? vw : 0);
    hbar_->setVisible(needH);
    vbar_->setVisible(vbarWanted_);
    const int bottom = height() - (needH ? hh : 0);
    vbar_->setGeometry(width() - vw, 0, vw, bottom);
    hbar_->setGeometry(0, height() - hh, width() - (vbarWanted_ ? vw : 0), hh);
    if (needH) {
        hbar_->setRange(0, contentWidth() - (width() - (vbarWanted_ ? vw : 0)));
        hbar_->setPageStep(width() / 2);
    }
}

int ListBox::xOffsetFor(int column) const {
    return columns_[size_t(column)].fixed ? 0 : (hbar_->isVisible() ? hbar_->value() : 0);
}

ListBox::Placed ListBox::cellRect(int column, int row) const {
    const ListColumn& c = columns_[size_t(column)];
    int x = 0;
    bool last = true;
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].line != c.line) continue;
        if (int(i) < column) x += widthPx_[i];
        if (int(i) > column) last = false;
    }
    int w = widthPx_[size_t(column)];
    // The last column of a line takes the room left over, as list boxes do.
    if (last) w = std::max(w, viewportRect().width() - x);
    const int lineH = fontMetrics().height();
    const int y = headerHeight() + row * rowHeight() + kPadding + (c.line - 1) * lineH;
    return Placed{x, y, w, lineH};
}

int ListBox::visibleItemCount() const {
    const int h = viewportRect().height();
    return std::max(1, h / std::max(1, rowHeight()));
}

void ListBox::setHighlighted(int row) {
    highlighted_ = row;
    update();
}

bool ListBox::scrollBarShown() const {
    return vbarWanted_;
}

void ListBox::showScrollBar(bool shown) {
    if (shown == vbarWanted_) return;
    vbarWanted_ = shown;
    layoutBars();
    update();
}

void ListBox::setThumb(int position) {
    thumb_ = std::clamp(position, 0, 100);
    const QSignalBlocker block(vbar_);
    vbar_->setSliderPosition(thumb_);
}

void ListBox::showRows(const std::vector<Row>& rows) {
    cells_.clear();
    for (const Row& r : rows) {
        std::vector<QString> line;
        for (size_t i = 0; i < r.cells.size(); ++i) {
            QString s = QString::fromStdString(r.cells[i]);
            if (i < columns_.size() && columns_[i].maxChars > 0 && s.size() > columns_[i].maxChars)
                s.truncate(columns_[i].maxChars);
            line.push_back(s);
        }
        cells_.push_back(std::move(line));
    }
    update();
}

void ListBox::setWaitCursor(bool wait) {
    if (wait) {
        if (waitDepth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (waitDepth_ > 0) {
        if (--waitDepth_ == 0) QApplication::restoreOverrideCursor();
    }
}

int ListBox::popup(const std::string& menuText) {
    lastPopup_ = menuText;
    if (popupAnswer_ >= 0) return popupAnswer_;
    // Entries separated by "|"; "~" before an entry greys it; "-" alone is a separator.
    QMenu menu(this);
    std::vector<QAction*> entries;
    const QString text = QString::fromStdString(menuText);
    const QStringList parts = text.split('|');
    for (const QString& part : parts) {
        if (part == "-") {
            menu.addSeparator();
            continue;
        }
        QString label = part;
        bool enabled = true;
        if (label.startsWith('~')) {
            enabled = false;
            label.remove(0, 1);
        }
        QAction* a = menu.addAction(label);
        a->setEnabled(enabled);
        entries.push_back(a);
    }
    QAction* chosen = menu.exec(QCursor::pos());
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i] == chosen) return int(i) + 1;
    return 0;
}

void ListBox::focus() {
    setFocus(Qt::OtherFocusReason);
}

void ListBox::post(PostedEvent e) {
    QMetaObject::invokeMethod(
        this,
        [this, e] {
            if (onPosted) onPosted(e);
        },
        Qt::QueuedConnection);
}

QSize ListBox::sizeHint() const {
    return QSize(contentWidth() + 20, headerHeight() + 8 * rowHeight());
}

void ListBox::resizeEvent(QResizeEvent*) {
    layoutBars();
    const int visible = visibleItemCount();
    if (visible != lastVisible_) {
        lastVisible_ = visible;
        if (onPageSizeChanged) onPageSizeChanged();
    }
}

void ListBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.base());
    const QRect vp = viewportRect();
    const int headH = headerHeight();
    const int lineH = fontMetrics().height() + 2 * kPadding;
    bool groups = false;
    for (const auto& c : columns_)
        if (!c.group.isEmpty()) groups = true;

    // A column that scrolls sideways passes under the fixed columns left of it, never over
    // them: the part of `area` it may draw in.
    auto scrollingArea = [&](size_t i, const QRect& area) {
        int left = area.left();
        if (!columns_[i].fixed && hbar_->isVisible())
            for (size_t j = 0; j < i; ++j)
                if (columns_[j].fixed && columns_[j].line == columns_[i].line) {
                    const Placed f = cellRect(int(j), 0);
                    left = std::max(left, f.x + f.w);
                }
        return QRect(QPoint(left, area.top()), area.bottomRight());
    };

    // Headings.
    p.fillRect(QRect(0, 0, vp.width(), headH), pal.button());
    p.setPen(pal.buttonText().color());
    for (size_t i = 0; i < columns_.size(); ++i) {
        const ListColumn& c = columns_[i];
        const Placed r = cellRect(int(i), 0);
        const int x = r.x - xOffsetFor(int(i));
        const int top = ((groups ? 1 : 0) + c.line - 1) * lineH;
        const QRect box(x, top, r.w, lineH);
        p.save();
        p.setClipRect(scrollingArea(i, rect()));
        p.drawText(box.adjusted(kPadding, 0, -kPadding, 0), int(c.titleAlign | Qt::AlignVCenter),
                   c.title);
        p.drawLine(box.topRight(), box.bottomRight());
        p.restore();
    }
    if (groups) {
        // A group heading spans the consecutive columns that name it.
        size_t i = 0;
        while (i < columns_.size()) {
            if (columns_[i].line != 1 || columns_[i].group.isEmpty()) {
                const Placed r = cellRect(int(i), 0);
                if (columns_[i].line == 1) {
                    const int x = r.x - xOffsetFor(int(i));
                    p.save();
                    p.setClipRect(scrollingArea(i, rect()));
                    p.drawLine(x + r.w - 1, 0, x + r.w - 1, lineH);
                    p.restore();
                }
                ++i;
                continue;
            }
            const QString g = columns_[i].group;
            const Placed first = cellRect(int(i), 0);
            int w = 0;
            size_t j = i;
            while (j < columns_.size() && columns_[j].line == 1 && columns_[j].group == g)
                w += widthPx_[j++];
            const int x = first.x - xOffsetFor(int(i));
            const QRect box(x, 0, w, lineH);
            p.save();
            p.setClipRect(scrollingArea(i, rect()));
            p.drawText(box, Qt::AlignCenter, g);
            p.drawLine(box.bottomLeft(), box.bottomRight());
            p.drawLine(box.topRight(), box.bottomRight());
            p.restore();
            i = j;
        }
    }
    p.drawLine(0, headH - 1, vp.width(), headH - 1);

    // Rows.
    p.setClipRect(vp);
    const int rh = rowHeight();
    const DialogUnits du(font());
    for (size_t r = 0; r < cells_.size(); ++r) {
        const int top = vp.top() + int(r) * rh;
        const bool hl = int(r) + 1 == highlighted_;
        const QRect rowRect(0, top, vp.width(), rh);
        if (hl) p.fillRect(rowRect, hasFocus() ? pal.highlight() : pal.mid());
        p.setPen(hl ? pal.highlightedText().color() : pal.text().color());
        for (size_t i = 0; i < columns_.size() && i < cells_[r].size(); ++i) {
            const ListColumn& c = columns_[i];
            const Placed cr = cellRect(int(i), int(r));
            const int x = cr.x - xOffsetFor(int(i));
            QRect box(x + kPadding + du.toPixelsX(c.indent), cr.y,
                      cr.w - 2 * kPadding - du.toPixelsX(c.indent), cr.h);
            int flags = int(c.align | Qt::AlignVCenter) | Qt::TextSingleLine;
            QString text = cells_[r][i];
            if (c.overflowPadding && fontMetrics().horizontalAdvance(text) > box.width()) {
                box = QRect(x, cr.y, cr.w, cr.h);
                flags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip;
                if (fontMetrics().horizontalAdvance(text) > cr.w + 2 * kPadding)
                    text = fontMetrics().elidedText(text, Qt::ElideRight, cr.w);
            }
            p.save();
            p.setClipRect(scrollingArea(i, vp));
            p.drawText(box, flags, text);
            p.restore();
        }
        p.setPen(pal.mid().color());
        for (size_t i = 0; i < columns_.size(); ++i) {
            if (!columns_[i].rightBorder) continue;
            const Placed cr = cellRect(int(i), int(r));
            const int x = cr.x - xOffsetFor(int(i)) + cr.w - 1;
            p.save();
            p.setClipRect(scrollingArea(i, vp));
            p.drawLine(x, cr.y - kPadding / 2, x, cr.y + cr.h + kPadding / 2);
            p.restore();
        }
        p.drawLine(0, top + rh - 1, vp.width(), top + rh - 1);
    }
    p.setClipping(false);
    if (hasFocus() && highlighted_ == 0) {
        p.setPen(QPen(pal.highlight().color(), 1, Qt::DotLine));
        p.drawRect(vp.adjusted(0, 0, -1, -1));
    }
}

int ListBox::rowAt(int y) const {
    const QRect vp = viewportRect();
    if (y < vp.top()) return 0;
    const int r = (y - vp.top()) / std::max(1, rowHeight()) + 1;
    return r <= int(cells_.size()) ? r : 0;
}

int ListBox::borderAt(int x, int y) const {
    if (y >= headerHeight()) return -1;
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].line != 1 || !columns_[i].resizable) continue;
        const Placed r = cellRect(int(i), 0);
        const int right = r.x - xOffsetFor(int(i)) + r.w;
        if (std::abs(x - right) <= 3) return int(i);
    }
    return -1;
}

void ListBox::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = e->position().toPoint();
    const int border = borderAt(pos.x(), pos.y());
    if (e->button() == Qt::LeftButton && border >= 0) {
        resizing_ = border;
        resizeStartX_ = pos.x();
        resizeStartW_ = widthPx_[size_t(border)];
        return;
    }
    const int r = rowAt(pos.y());
    if (r > 0 && (e->button() == Qt::LeftButton || e->button() == Qt::RightButton)) {
        setHighlighted(r);
    }
    if (e->button() == Qt::RightButton) {
        if (onNewSelection) onNewSelection(true);
    } else if (e->button() == Qt::LeftButton && r > 0) {
        if (onNewSelection) onNewSelection(false);
    }
}

void ListBox::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (resizing_ >= 0) {
        widthPx_[size_t(resizing_)] = std::max(8, resizeStartW_ + pos.x() - resizeStartX_);
        layoutBars();
        update();
        return;
    }
    setCursor(borderAt(pos.x(), pos.y()) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void ListBox::mouseReleaseEvent(QMouseEvent*) {
    resizing_ = -1;
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rowAt(e->position().toPoint().y()) > 0 && onKey)
        onKey(ListKey::DoubleClick, 0);
}

void ListBox::wheelEvent(QWheelEvent* e) {
    const int dy = e->angleDelta().y();
    if (dy == 0 || !onScroll) return;
    const int steps = std::max(1, std::abs(dy) / 120);
    for (int i = 0; i < steps; ++i)
        onScroll(dy > 0 ? ScrollRequest::LineUp : ScrollRequest::LineDown);
    e->accept();
}

void ListBox::keyPressEvent(QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    auto scroll = [&](ScrollRequest r) {
        if (onScroll) onScroll(r);
    };
    switch (e->key()) {
    case Qt::Key_Up:
        scroll(ScrollRequest::LineUp);
        return;
    case Qt::Key_Down:
        scroll(ScrollRequest::LineDown);
        return;
    case Qt::Key_PageUp:
        scroll(ctrl ? ScrollRequest::Top : ScrollRequest::PageUp);
        return;
    case Qt::Key_PageDown:
        scroll(ctrl ? ScrollRequest::Bottom : ScrollRequest::PageDown);
        return;
    case Qt::Key_Home:
        scroll(ScrollRequest::Top);
        return;
    case Qt::Key_End:
        scroll(ScrollRequest::Bottom);
        return;
    case Qt::Key_Insert:
        if (onKey) onKey(ListKey::Insert, 0);
        return;
    case Qt::Key_Delete:
        if (onKey) onKey(ListKey::Delete, 0);
        return;
    default:
        break;
    }
    const QString text = e->text();
    if (text.size() == 1 && text[0].isPrint() && !ctrl) {
        const auto b = codec::unicodeToCp1251(char32_t(text[0].unicode()));
        if (b && onKey) onKey(ListKey::Character, *b);
        return;
    }
    QWidget::keyPressEvent(e);
}

void ListBox::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    update();
}

void ListBox::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}

} // namespace tarvel
