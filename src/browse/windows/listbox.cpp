/*
 * Draws one page of records as a table and turns mouse, wheel, scroll bar and key input into
 * callbacks; it does not page through data itself. The owner sets the columns, the rows, the
 * highlight and the thumb. Texts are laid out when they arrive or the font changes and are stored
 * beside the cells, so painting only places and clips them. Painting, cell lookup and tooltips all
 * take column places from paintGeometry, which keeps them in agreement. Rows and the highlight
 * count from 1, with 0 for none, while columns count from 0.
 */
#include "browse/windows/listbox.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QStatusBar>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "browse/windows/listbox_accessible.h"
#include "records/codec.h"
#include "shell/dialogunits.h"

namespace tarvel {

namespace {
// Used by both the painting and the hit tests, so changing it moves texts, row heights and mouse
// positions together.
constexpr int kPadding = 3; // pixels of room around a cell's text
}

ListBox::ListBox(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Mouse moves must arrive with no button pressed too, so that the cursor can change over a
    // heading border that can be dragged.
    setMouseTracking(true);
    // The painter fills every pixel itself: nothing needs to be painted under it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    installListBoxAccessibility();
    vbar_ = new QScrollBar(Qt::Vertical, this);
    // The thumb is a position from 0 to 100, not a row number: the list holds one page and does
    // not know how many records there are.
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
        // Qt has already moved the slider when it reports an action, but has not yet taken the
        // move over as the value. Putting the slider back to thumb_ here cancels the move, and the
        // callback afterwards may set a new position through setThumb.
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
        // Dragging the thumb also arrives here, as a slider move, and asks for nothing: the drag
        // is reported once, when the thumb is released.
        default:
            break;
        }
    });
    connect(vbar_, &QScrollBar::sliderReleased, this, [this] {
        // The drop position is read before the callback, which may itself move the thumb through
        // setThumb.
        const int p = vbar_->sliderPosition();
        if (onThumbDrag) onThumbDrag(p);
        // The thumb shows the engine's position, not where it was dropped: a list without a
        // key distribution keeps it at 0, the others set it when the page is rebuilt.
        const QSignalBlocker block(vbar_);
        vbar_->setSliderPosition(thumb_);
    });
    // Sideways scrolling moves no widgets: paintGeometry reads the bar's value as its offset, so a
    // repaint is enough.
    connect(hbar_, &QScrollBar::valueChanged, this, [this] { update(); });
}

// Pixel widths come first because layoutBars sums them to decide on the horizontal bar. Widths the
// user has dragged are replaced. Rows already shown are kept and shaped again, here for the first
// time with a valid raw font if none was set before.
void ListBox::setColumns(std::vector<ListColumn> columns) {
    columns_ = std::move(columns);
    DialogUnits du(font());
    widthPx_.clear();
    for (const auto& c : columns_)
        widthPx_.push_back(du.toPixelsX(c.width));
    reshapeAll();
    layoutBars();
    update();
}

int ListBox::columnWidthPixels(int i) const {
    return widthPx_[size_t(i)];
}

// A record takes as many text lines as the highest line number among its columns, and at least
// one, even without columns.
int ListBox::lines() const {
    int n = 1;
    for (const auto& c : columns_)
        n = std::max(n, c.line);
    return n;
}

// The padding is added once per record, not per line: with a font 16 pixels high, a record of one
// line takes 16 + 6 = 22 pixels and one of two lines takes 38.
int ListBox::rowHeight() const {
    return lines() * fontMetrics().height() + 2 * kPadding;
}

// paintGeometry works out the same height by the same formula. The two must stay equal, because
// the hit tests use this one and the painting uses the other.
int ListBox::headerHeight() const {
    bool groups = false;
    for (const auto& c : columns_)
        if (!c.group.isEmpty()) groups = true;
    // A group row when there are groups, then one row of headings per line of a record.
    return ((groups ? 1 : 0) + lines()) * (fontMetrics().height() + 2 * kPadding);
}

// The room for rows: below the headings and clear of whichever bars are visible. Its size never
// goes negative, even when the widget is smaller than its headings.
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
    // The vertical bar's width counts against the room: contents of 410 pixels fit a list 420
    // wide, but not once a bar of 16 leaves 404. The horizontal bar then gets the range 0 to 6,
    // just the part that does not fit.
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
    noteVisibleRows();
}

// Showing or hiding a bar can change how many rows fit. The news is queued, because layoutBars may
// run inside a call from the owner, and visibleRowsNoted_ keeps it to one queued call at a time.
// The count is taken again on delivery: if resizeEvent has reported it by then, or it has changed
// back, nothing is sent.
void ListBox::noteVisibleRows() {
    if (visibleItemCount() == lastVisible_ || visibleRowsNoted_) return;
    visibleRowsNoted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            visibleRowsNoted_ = false;
            const int visible = visibleItemCount();
            if (visible == lastVisible_) return;
            lastVisible_ = visible;
            if (onPageSizeChanged) onPageSizeChanged();
        },
        Qt::QueuedConnection);
}

// Works out where everything stands for the current size, font, widths and sideways offset. It is
// computed afresh at each call and nothing is cached, so no change has to invalidate it.
ListBox::Geometry ListBox::paintGeometry() const {
    Geometry g;
    const QFontMetrics fm = fontMetrics();
    g.viewport = viewportRect();
    g.lineHeight = fm.height();
    g.ascent = fm.ascent();
    g.headingRow = g.lineHeight + 2 * kPadding;
    g.rowHeight = lines() * g.lineHeight + 2 * kPadding;
    for (const auto& c : columns_)
        if (!c.group.isEmpty()) g.groups = true;
    g.headerHeight = ((g.groups ? 1 : 0) + lines()) * g.headingRow;
    const DialogUnits du(font());
    // A hidden bar may still hold an old value, so it counts as no offset.
    const int offset = hbar_->isVisible() ? hbar_->value() : 0;
    g.columns.resize(columns_.size());
    // Per line: where the next column starts, and the right edge of its fixed columns so far.
    int next[3] = {0, 0, 0}, fixedRight[3] = {0, 0, 0};
    int lastOfLine[3] = {-1, -1, -1};
    for (size_t i = 0; i < columns_.size(); ++i) {
        const ListColumn& c = columns_[i];
        const int line = std::clamp(c.line, 1, 2);
        ColumnPlace& place = g.columns[i];
        const int x = next[line];
        next[line] += widthPx_[i];
        place.w = widthPx_[i];
        // Fixed columns ignore the offset; the others slide left and are cut where the fixed ones
        // before them end. With fixed columns of 40 and 70 pixels and an offset of 30, the next
        // column starts at 110 - 30 = 80 but is drawn only from clipLeft = 110. This relies on the
        // fixed columns standing first on their line.
        place.x = x - (c.fixed ? 0 : offset);
        place.clipLeft = c.fixed || offset == 0 ? 0 : fixedRight[line];
        if (c.fixed) fixedRight[line] = std::max(fixedRight[line], place.x + place.w);
        lastOfLine[line] = int(i);
    }
    // The last column of a line takes the room left over, as list boxes do.
    for (int line = 1; line <= 2; ++line) {
        if (lastOfLine[line] < 0) continue;
        ColumnPlace& place = g.columns[size_t(lastOfLine[line])];
        // The spare room is measured from the unscrolled start. Columns of 50 and 60 pixels in a
        // viewport of 200 make the last one 200 - 50 = 150 wide. When there is no spare room the
        // column keeps its own width.
        const int x = next[line] - widthPx_[size_t(lastOfLine[line])];
        place.w = std::max(place.w, g.viewport.width() - x);
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
        ColumnPlace& place = g.columns[i];
        const int indent = du.toPixelsX(columns_[i].indent);
        place.textLeft = place.x + kPadding + indent;
        place.textWidth = place.w - 2 * kPadding - indent;
    }
    return g;
}

// A text wider than its room starts at the left whatever its alignment, so that its beginning
// stays readable. In a room of 50 pixels, a text 20.5 wide starts 50 - 21 = 29 pixels in when
// aligned right and 14 in when centred.
int ListBox::alignedLeft(const ColumnPlace& c, Qt::Alignment align, qreal textWidth) {
    const int room = c.textWidth;
    if (textWidth > room) return c.textLeft;
    if (align & Qt::AlignRight) return c.textLeft + room - int(std::ceil(textWidth));
    if (align & Qt::AlignHCenter) return c.textLeft + int((room - textWidth) / 2);
    return c.textLeft;
}

// Lays a text out once for many paintings. The result always carries the text and its width;
// hasRun tells whether there is also a glyph run, and drawShaped draws the plain text when there
// is none.
ListBox::ShapedText ListBox::shaped(const QString& text) const {
    ShapedText t;
    t.text = text;
    if (text.isEmpty()) return t;
    // The list's texts are in the code page's letters, one glyph per character, laid out
    // left to right with the font's kerning: looking the glyphs up is all the shaping they
    // need, and far cheaper than a full text layout.
    const QList<quint32> glyphs =
        rawFont_.isValid() ? rawFont_.glyphIndexesForString(text) : QList<quint32>();
    // The shortcut holds only if there is one glyph for each character and none has index 0, the
    // font's sign for a missing character. Otherwise the text is measured and drawn by Qt's normal
    // text path, which can take glyphs from other fonts.
    bool whole = glyphs.size() == text.size();
    for (quint32 g : glyphs)
        if (g == 0) whole = false;
    if (!whole) {
        t.width = fontMetrics().horizontalAdvance(text);
        return t;
    }
    const QList<QPointF> advances =
        rawFont_.advancesForGlyphIndexes(glyphs, QRawFont::KernedAdvances);
    QList<QPointF> positions;
    positions.reserve(glyphs.size());
    qreal x = 0;
    for (const QPointF& a : advances) {
        positions.append(QPointF(x, 0));
        x += a.x();
    }
    t.run.setRawFont(rawFont_);
    t.run.setGlyphIndexes(glyphs);
    t.run.setPositions(positions);
    t.width = x;
    t.hasRun = true;
    return t;
}

// The baseline is where the letters stand, not the top of the text, so callers add the font's
// ascent to the top of the line. With `glyphs` false even a text that has a run is drawn as plain
// text.
void ListBox::drawShaped(QPainter& p, const ShapedText& t, qreal x, qreal baseline, bool glyphs) {
    if (glyphs && t.hasRun)
        p.drawGlyphRun(QPointF(x, baseline), t.run);
    else
        p.drawText(QPointF(x, baseline), t.text);
}

// Keeps shaped_ parallel to cells_, and the shaped titles and groups parallel to columns_: the
// painting and cellCut use the same indexes for both. It must run after any change of font or
// columns, since a glyph run is tied to the font it was made with.
void ListBox::reshapeAll() {
    rawFont_ = QRawFont::fromFont(font());
    shapedTitles_.clear();
    shapedGroups_.clear();
    for (const auto& c : columns_) {
        shapedTitles_.push_back(shaped(c.title));
        shapedGroups_.push_back(shaped(c.group));
    }
    shaped_.clear();
    for (const auto& row : cells_) {
        std::vector<ShapedText> line;
        line.reserve(row.size());
        for (const QString& s : row)
            line.push_back(shaped(s));
        shaped_.push_back(std::move(line));
    }
}

QRect ListBox::cellRectangle(int row, int column) const {
    if (column < 0 || column >= int(columns_.size())) return {};
    const Geometry g = paintGeometry();
    const ColumnPlace& c = g.columns[size_t(column)];
    const int line = columns_[size_t(column)].line;
    if (row <= 0) {
        const int top = ((g.groups ? 1 : 0) + line - 1) * g.headingRow;
        return QRect(c.x, top, c.w, g.headingRow);
    }
    const int top =
        g.viewport.top() + (row - 1) * g.rowHeight + kPadding + (line - 1) * g.lineHeight;
    return QRect(c.x, top, c.w, g.lineHeight);
}

// Applies the same limits as paintRows, so a tooltip appears just for texts that were not drawn
// whole. A column with overflowPadding may run 3 pixels past the cell on either side: in a cell of
// 30, a text of 34 is whole and one of 37 is cut.
bool ListBox::cellCut(int row, int column) const {
    if (row < 1 || row > int(cells_.size()) || column < 0 ||
        column >= int(cells_[size_t(row - 1)].size()) || column >= int(columns_.size()))
        return false;
    const Geometry g = paintGeometry();
    const ColumnPlace& c = g.columns[size_t(column)];
    const qreal w = shaped_[size_t(row - 1)][size_t(column)].width;
    if (columns_[size_t(column)].overflowPadding) return w > c.w + 2 * kPadding;
    return w > c.textWidth;
}

// Only whole rows count: 100 pixels with rows of 22 give 4. The result is at least 1, however
// small the list, so a page is never asked to hold no rows.
int ListBox::visibleItemCount() const {
    const int h = viewportRect().height();
    return std::max(1, h / std::max(1, rowHeight()));
}

// The row is stored as given, without a range check; paintRows marks nothing when it lies outside
// the page.
void ListBox::setHighlighted(int row) {
    highlighted_ = row;
    updateRows();
    tellReaderOfTheHighlight();
}

// Answers from the wish, not from the bar: a child widget counts as invisible while its window is
// hidden, although it will appear along with it.
bool ListBox::scrollBarShown() const {
    return vbarWanted_;
}

void ListBox::showScrollBar(bool shown) {
    if (shown == vbarWanted_) return;
    vbarWanted_ = shown;
    layoutBars();
    update();
}

// The signals are blocked because moving the slider would otherwise look like an action by the
// user.
void ListBox::setThumb(int position) {
    thumb_ = std::clamp(position, 0, 100);
    const QSignalBlocker block(vbar_);
    vbar_->setSliderPosition(thumb_);
}

// Replaces the whole page but leaves the highlight number alone, so the same position stays lit
// until setHighlighted is called.
void ListBox::showRows(const std::vector<Row>& rows) {
    // A row that stays on the page (a page down by one row keeps all but one) keeps its laid
    // out texts: only the texts new to the page are shaped.
    std::vector<QHash<QString, ShapedText>> kept(columns_.size());
    // This has to come before the clearing below. Texts are kept per column, so a text that moves
    // to another row is found again, while one that moves to another column is shaped anew.
    for (size_t r = 0; r < cells_.size(); ++r)
        for (size_t i = 0; i < cells_[r].size() && i < kept.size(); ++i)
            kept[i].insert(cells_[r][i], shaped_[r][i]);
    cells_.clear();
    shaped_.clear();
    for (const Row& r : rows) {
        std::vector<QString> line;
        std::vector<ShapedText> shapedLine;
        line.reserve(r.cells.size());
        shapedLine.reserve(r.cells.size());
        for (size_t i = 0; i < r.cells.size(); ++i) {
            QString s = QString::fromStdString(r.cells[i]);
            // Cut before the lookup, because the kept texts were stored in their cut form. A
            // maxChars of 0 sets no limit.
            if (i < columns_.size() && columns_[i].maxChars > 0 && s.size() > columns_[i].maxChars)
                s.truncate(columns_[i].maxChars);
            const auto found = i < kept.size() ? kept[i].constFind(s)
                                               : QHash<QString, ShapedText>::const_iterator();
            shapedLine.push_back(i < kept.size() && found != kept[i].cend() ? *found : shaped(s));
            line.push_back(std::move(s));
        }
        cells_.push_back(std::move(line));
        shaped_.push_back(std::move(shapedLine));
    }
    updateRows();
    if (QAccessible::isActive()) {
        // A new page: every cell may hold another text.
        QAccessibleTableModelChangeEvent changed(this,
                                                 QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&changed);
    }
}

// Calls may be nested: only the outermost pair touches the application's cursor stack, so one
// override is set and one is removed. A surplus call with false is ignored, as restoring there
// could remove an override set elsewhere.
void ListBox::setWaitCursor(bool wait) {
    if (wait) {
        if (waitDepth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (waitDepth_ > 0) {
        if (--waitDepth_ == 0) QApplication::restoreOverrideCursor();
    }
}

// Returns the number of the chosen entry, counted from 1, or 0 when the menu is dismissed. Greyed
// entries count and separators do not: in "A|-|~B|C", C is 3. A popupAnswer_ of 0 or more is
// returned at once and no menu opens.
int ListBox::popup(const std::string& menuText) {
    lastPopup_ = menuText;
    if (popupAnswer_ >= 0) return popupAnswer_;
    // An empty menu text is a menu without entries: nothing to show, nothing to choose.
    if (menuText.empty()) return 0;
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

// The event is delivered from the event loop, after the code that posted it has returned, and in
// the order of posting. onPosted is looked up only at delivery, and an event still waiting when
// the list is destroyed is dropped.
void ListBox::post(PostedEvent e) {
    QMetaObject::invokeMethod(
        this,
        [this, e] {
            if (onPosted) onPosted(e);
        },
        Qt::QueuedConnection);
}

// Room for the headings and eight rows, with 20 pixels to spare sideways.
QSize ListBox::sizeHint() const {
    return QSize(contentWidth() + 20, headerHeight() + 8 * rowHeight());
}

// The page size is reported directly here. The bars are laid out first because they take room from
// the rows; any call that layoutBars has queued then finds lastVisible_ up to date and stays
// silent.
void ListBox::resizeEvent(QResizeEvent*) {
    layoutBars();
    const int visible = visibleItemCount();
    if (visible != lastVisible_) {
        lastVisible_ = visible;
        if (onPageSizeChanged) onPageSizeChanged();
    }
}

void ListBox::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        reshapeAll();
        update();
    }
}

void ListBox::updateRows() {
    // Only the rows' area: the headings and the bars (children over the list) stay as they
    // were unless they change themselves.
    update(viewportRect());
}

void ListBox::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    // Glyph runs are used only on the raster engine; any other paint device gets plain text
    // through drawShaped.
    glyphs_ = p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster;
    const Geometry g = paintGeometry();
    const QPalette& pal = palette();
    // Every pixel asked for is painted here (the widget is opaque): the headings' band, then
    // the rest.
    const QRect asked = e->rect();
    // A repaint of the rows alone, as updateRows asks for, starts at or below the headings and
    // skips them altogether.
    if (asked.top() < g.headerHeight) {
        p.fillRect(QRect(0, 0, width(), g.headerHeight), pal.button());
        paintHeadings(p, g);
        if (g.groups) paintGroups(p, g);
    }
    p.fillRect(QRect(0, g.headerHeight, width(), height() - g.headerHeight).intersected(asked),
               pal.base());
    paintRows(p, g);
}

void ListBox::paintHeadings(QPainter& p, const Geometry& g) {
    p.setPen(palette().buttonText().color());
    std::vector<QLine> borders;
    for (size_t i = 0; i < columns_.size(); ++i) {
        const ListColumn& c = columns_[i];
        const ColumnPlace& place = g.columns[i];
        const int top = ((g.groups ? 1 : 0) + c.line - 1) * g.headingRow;
        const QRect box(place.x, top, place.w, g.headingRow);
        const int right = box.right();
        // A border that has slid under the fixed columns is left out; otherwise it would be drawn
        // across them.
        if (right >= place.clipLeft) borders.emplace_back(right, box.top(), right, box.bottom());
        const ShapedText& title = shapedTitles_[i];
        if (title.text.isEmpty()) continue;
        // The heading's text room: the cell less its padding, left of no fixed column.
        ColumnPlace room = place;
        room.textLeft = place.x + kPadding;
        room.textWidth = place.w - 2 * kPadding;
        const int left = std::max(room.textLeft, place.clipLeft);
        // The clip starts at the fixed columns' edge, while the title is still placed in its full
        // cell. A heading sliding under them is therefore cut off, not squeezed or moved.
        const QRect clip(left, box.top(), room.textLeft + room.textWidth - left, box.height());
        if (clip.width() <= 0) continue;
        const int x = alignedLeft(room, c.titleAlign, title.width);
        const int baseline = box.top() + (box.height() - g.lineHeight) / 2 + g.ascent;
        p.setClipRect(clip);
        drawShaped(p, title, x, baseline, glyphs_);
    }
    // The lines are drawn after the last title's clip is lifted, or that clip would cut nearly all
    // of them.
    p.setClipping(false);
    borders.emplace_back(0, g.headerHeight - 1, g.viewport.width(), g.headerHeight - 1);
    p.drawLines(borders.data(), int(borders.size()));
}

void ListBox::paintGroups(QPainter& p, const Geometry& g) {
    // A group heading spans the consecutive columns of the first line that name it.
    std::vector<QLine> borders;
    size_t i = 0;
    while (i < columns_.size()) {
        const ColumnPlace& place = g.columns[i];
        if (columns_[i].line != 1 || columns_[i].group.isEmpty()) {
            const int right = place.x + place.w - 1;
            if (columns_[i].line == 1 && right >= place.clipLeft)
                borders.emplace_back(right, 0, right, g.headingRow);
            ++i;
            continue;
        }
        const QString& name = columns_[i].group;
        int w = 0;
        size_t j = i;
        // Collects neighbours with the same name: groups A, A, B give one heading over two columns
        // and one over the third. The same name further on, after another column, starts a heading
        // of its own. At least one column is always taken, so the outer loop moves on.
        while (j < columns_.size() && columns_[j].line == 1 && columns_[j].group == name)
            w += widthPx_[j++];
        const QRect box(place.x, 0, w, g.headingRow);
        const int left = std::max(box.left(), place.clipLeft);
        if (box.right() >= left) {
            borders.emplace_back(left, box.bottom(), box.right(), box.bottom());
            borders.emplace_back(box.right(), box.top(), box.right(), box.bottom());
            const ShapedText& title = shapedGroups_[i];
            ColumnPlace room;
            room.textLeft = box.left();
            room.textWidth = box.width();
            // The name is centred over the whole group even when part of it is scrolled away, and
            // the clip cuts off what lies under fixed columns. The 1 is added because QRect's
            // right edge is its last pixel, not the one after it.
            p.setClipRect(QRect(left, box.top(), box.right() + 1 - left, box.height()));
            drawShaped(p, title, alignedLeft(room, Qt::AlignHCenter, title.width),
                       box.top() + (box.height() - g.lineHeight) / 2 + g.ascent, glyphs_);
        }
        i = j;
    }
    p.setClipping(false);
    p.drawLines(borders.data(), int(borders.size()));
}

void ListBox::paintRows(QPainter& p, const Geometry& g) {
    const QPalette& pal = palette();
    const QRect& vp = g.viewport;
    const int rows = int(cells_.size());
    // The bar of the highlighted row goes down before any text, across the full width. It is grey
    // while the list lacks the focus, which is why both focus events repaint the rows.
    if (highlighted_ >= 1 && highlighted_ <= rows)
        p.fillRect(QRect(0, vp.top() + (highlighted_ - 1) * g.rowHeight, vp.width(), g.rowHeight),
                   hasFocus() ? pal.highlight() : pal.mid());
    const QColor text = pal.text().color(), lit = pal.highlightedText().color();

    // The texts, column by column under one clip each: a text drawn at its place, cut by
    // the clip where it is too wide.
    for (size_t i = 0; i < columns_.size(); ++i) {
        const ListColumn& c = columns_[i];
        const ColumnPlace& place = g.columns[i];
        int left = place.textLeft, right = place.textLeft + place.textWidth;
        if (c.overflowPadding) {
            // Texts too wide for the padded cell are shown whole over the padding.
            left = place.x - kPadding;
            right = place.x + place.w + kPadding;
        }
        left = std::max(left, place.clipLeft);
        const QRect clip = QRect(left, vp.top(), right - left, vp.height()).intersected(vp);
        if (clip.isEmpty()) continue;
        p.setClipRect(clip);
        bool litPen = false;
        p.setPen(text);
        for (int r = 0; r < rows; ++r) {
            // A row may have fewer cells than there are columns; the missing ones stay blank.
            if (i >= cells_[size_t(r)].size()) continue;
            const ShapedText& t = shaped_[size_t(r)][i];
            if (t.text.isEmpty()) continue;
            const bool hl = r + 1 == highlighted_;
            // The pen changes only on entering or leaving the highlighted row, not for every cell.
            if (hl != litPen) {
                p.setPen(hl ? lit : text);
                litPen = hl;
            }
            const int baseline =
                vp.top() + r * g.rowHeight + kPadding + (c.line - 1) * g.lineHeight + g.ascent;
            const qreal w = t.width;
            // Three cases, for a cell of 30 pixels with 24 for its text: a text of 20 is aligned
            // as usual, one of 34 is centred over the cell and starts 2 pixels left of it, and one
            // of 40 exceeds 30 + 6 and is shortened to fit 30.
            if (c.overflowPadding && w > place.textWidth) {
                if (w > place.w + 2 * kPadding) {
                    // Wider than the cell and its padding: cut to the cell and ended by "…".
                    const QFontMetrics fm = fontMetrics();
                    const QString cut = fm.elidedText(t.text, Qt::ElideRight, place.w);
                    const int x = place.x + (place.w - fm.horizontalAdvance(cut)) / 2;
                    p.drawText(x, baseline, cut);
                } else {
                    drawShaped(p, t, place.x + int((place.w - w) / 2), baseline, glyphs_);
                }
                continue;
            }
            drawShaped(p, t, alignedLeft(place, c.align, w), baseline, glyphs_);
        }
    }

    // The borders: each column's right edge on every row, and a line under every row.
    p.setClipRect(vp);
    p.setPen(pal.mid().color());
    std::vector<QLine> borders;
    borders.reserve(size_t(rows) * (columns_.size() + 1));
    for (int r = 0; r < rows; ++r) {
        const int top = vp.top() + r * g.rowHeight;
        for (size_t i = 0; i < columns_.size(); ++i) {
            if (!columns_[i].rightBorder) continue;
            const ColumnPlace& place = g.columns[i];
            const int x = place.x + place.w - 1;
            if (x < place.clipLeft) continue;
            // Borders are drawn per line of the record, so columns on different lines can have
            // their edges at different places.
            const int y = top + kPadding + (columns_[i].line - 1) * g.lineHeight;
            borders.emplace_back(x, y - kPadding / 2, x, y + g.lineHeight + kPadding / 2);
        }
        borders.emplace_back(0, top + g.rowHeight - 1, vp.width(), top + g.rowHeight - 1);
    }
    if (!borders.empty()) p.drawLines(borders.data(), int(borders.size()));
    p.setClipping(false);
    // Without a highlighted row nothing else would show that the list has the focus. The frame is
    // one pixel smaller because drawRect's outline reaches one pixel past the given size.
    if (hasFocus() && highlighted_ == 0) {
        p.setPen(QPen(pal.highlight().color(), 1, Qt::DotLine));
        p.drawRect(vp.adjusted(0, 0, -1, -1));
    }
}

// Gives 0 over the headings and below the last filled row. With the rows starting at 22 and 22
// pixels high, y = 50 gives 28 / 22 + 1 = 2.
int ListBox::rowAt(int y) const {
    const QRect vp = viewportRect();
    if (y < vp.top()) return 0;
    const int r = (y - vp.top()) / std::max(1, rowHeight()) + 1;
    return r <= int(cells_.size()) ? r : 0;
}

// Returns the row from 1 and the column from 0, or {0, -1} when no cell is there. The part of a
// column hidden under the fixed ones does not count as that column.
std::pair<int, int> ListBox::cellAt(QPoint pos) const {
    const int row = rowAt(pos.y());
    if (row <= 0) return {0, -1};
    const Geometry g = paintGeometry();
    const int inRow = pos.y() - g.viewport.top() - (row - 1) * g.rowHeight - kPadding;
    // The padding belongs to the nearest line: 2 pixels above the text gives -2 / 16 + 1 = 1, and
    // the clamp brings the padding below the last line back to that line.
    const int line = std::clamp(inRow / std::max(1, g.lineHeight) + 1, 1, lines());
    for (size_t i = 0; i < columns_.size(); ++i) {
        const ColumnPlace& c = g.columns[i];
        if (columns_[i].line == line && pos.x() >= std::max(c.x, c.clipLeft) && pos.x() < c.x + c.w)
            return {row, int(i)};
    }
    return {0, -1};
}

bool ListBox::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        // A cut cell shows its whole text.
        auto* help = static_cast<QHelpEvent*>(e);
        const auto [row, column] = cellAt(help->pos());
        if (column >= 0 && cellCut(row, column))
            QToolTip::showText(help->globalPos(), cells_[size_t(row - 1)][size_t(column)], this,
                               cellRectangle(row, column));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

// Finds a resizable column whose right edge is within 3 pixels of x, or -1. Only the heading area
// and columns on the first line count; when two edges are that close, the column listed first
// wins.
int ListBox::borderAt(int x, int y) const {
    if (y >= headerHeight()) return -1;
    const Geometry g = paintGeometry();
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].line != 1 || !columns_[i].resizable) continue;
        const int right = g.columns[i].x + g.columns[i].w;
        if (std::abs(x - right) <= 3) return int(i);
    }
    return -1;
}

void ListBox::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = e->position().toPoint();
    const int border = borderAt(pos.x(), pos.y());
    // A press on a heading border starts a resize and selects nothing.
    if (e->button() == Qt::LeftButton && border >= 0) {
        resizing_ = border;
        resizeStartX_ = pos.x();
        resizeStartW_ = widthPx_[size_t(border)];
        return;
    }
    const int r = rowAt(pos.y());
    // The row is highlighted before the callback, so the owner already finds the clicked row
    // there. A right click outside the rows keeps the old highlight but is still reported; a left
    // click there is not.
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
        // The width is taken from where the drag began, not from the previous move, so it follows
        // the pointer exactly. It stops at 8 pixels: a column of 50 dragged 60 to the left would
        // be -10 and becomes 8, still wide enough to grab again. No text is shaped anew, since a
        // run does not depend on the column's width.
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

// The first press of the pair has already highlighted and reported the row, so the key callback
// needs no row number.
void ListBox::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rowAt(e->position().toPoint().y()) > 0 && onKey)
        onKey(ListKey::DoubleClick, 0);
}

void ListBox::wheelEvent(QWheelEvent* e) {
    const int dy = e->angleDelta().y();
    if (dy == 0 || !onScroll) return;
    // One line for every 120 units, the usual notch of a wheel, and at least one per event: 360
    // scrolls three lines and 40 scrolls one.
    const int steps = std::max(1, std::abs(dy) / 120);
    for (int i = 0; i < steps; ++i)
        onScroll(dy > 0 ? ScrollRequest::LineUp : ScrollRequest::LineDown);
    e->accept();
}

void ListBox::keyPressEvent(QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    // The arrow and page keys do not move the highlight here. They become the same requests as the
    // scroll bar's, and the owner answers by setting the rows or the highlight.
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
    // A printable character is passed on as its Windows-1251 byte. One that the code page lacks is
    // swallowed. Keys such as Enter, Escape and Tab give no printable text and go to QWidget,
    // which leaves them to the parent window.
    if (text.size() == 1 && text[0].isPrint() && !ctrl) {
        const auto b = codec::unicodeToCp1251(char32_t(text[0].unicode()));
        if (b && onKey) onKey(ListKey::Character, *b);
        return;
    }
    QWidget::keyPressEvent(e);
}

// Does nothing without an active reader, the focus or a highlighted row. The accessible table
// counts rows from 0, so highlighted row 1 is its row 0, and the first column stands for the whole
// row.
void ListBox::tellReaderOfTheHighlight() {
    // A reader follows the highlighted row as the focused cell.
    if (!QAccessible::isActive() || !hasFocus() || highlighted_ < 1) return;
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(this);
    if (!table || !table->tableInterface()) return;
    if (QAccessibleInterface* cell = table->tableInterface()->cellAt(highlighted_ - 1, 0)) {
        QAccessibleEvent focused(cell, QAccessible::Focus);
        QAccessible::updateAccessibility(&focused);
        QAccessibleEvent selected(cell, QAccessible::Selection);
        QAccessible::updateAccessibility(&selected);
    }
}

// setHighlighted tells a reader nothing while the list lacks the focus, so the current row is
// announced when the focus arrives.
void ListBox::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    updateRows();
    tellReaderOfTheHighlight();
}

void ListBox::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    updateRows();
}

} // namespace tarvel
