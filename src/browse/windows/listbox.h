// The list box of every list window: draws the page the engine holds (one or two lines per
// record, column headings and group headings, widths in dialog units, borders, resizable
// columns, columns fixed against sideways scrolling) and hands every scroll request, typed
// character and alerted key to the engine instead of scrolling by itself. Its vertical thumb
// runs on a scale of 0 to 100.
#pragma once

#include <QGlyphRun>
#include <QRawFont>
#include <QScrollBar>
#include <QWidget>

#include <functional>
#include <vector>

#include "browse/engine/engine.h"

namespace tarvel {

struct ListColumn {
    QString title;
    int width = 40;                              // dialog units
    Qt::Alignment align = Qt::AlignLeft;         // of the data
    Qt::Alignment titleAlign = Qt::AlignHCenter; // of the heading
    int line = 1;                                // 1 or 2 (second line of the record)
    QString group;                               // group heading over consecutive columns
    bool resizable = true;
    bool fixed = false; // stays in place when scrolled sideways
    int indent = 0;     // indent of the data, dialog units
    bool rightBorder = true;
    int maxChars = 0; // cut the text to this many characters
    // A text too wide for the padded cell is shown whole over the cell's padding (centred on
    // the cell) instead of cut; one wider than the cell and its padding ends in "…".
    bool overflowPadding = false;
};

enum class ListKey { DoubleClick, Insert, Delete, Character };

class ListBox : public QWidget, public ListControl {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);

    void setColumns(std::vector<ListColumn> columns);
    const std::vector<ListColumn>& columns() const { return columns_; }
    // Pixel width of column i as it is now (after any resizing by the user).
    int columnWidthPixels(int i) const;
    void setStatusMessage(const QString& m) { statusMessage_ = m; }
    const QString& statusMessage() const { return statusMessage_; }

    // Reactions, set by the window.
    std::function<void(ScrollRequest)> onScroll;
    std::function<void(int)> onThumbDrag;
    std::function<void(bool rightClick)> onNewSelection;
    std::function<void(ListKey, uint8_t ch)> onKey; // ch: Windows-1251 byte of a character
    std::function<void(PostedEvent)> onPosted;
    // The number of visible rows changed (the list was resized).
    std::function<void()> onPageSizeChanged;

    // ListControl
    int visibleItemCount() const override;
    int highlighted() const override { return highlighted_; }
    void setHighlighted(int row) override;
    bool scrollBarShown() const override;
    void showScrollBar(bool shown) override;
    int thumb() const override { return thumb_; }
    void setThumb(int position) override;
    void showRows(const std::vector<Row>& rows) override;
    void setWaitCursor(bool wait) override;
    int popup(const std::string& menuText) override;
    void focus() override;
    void post(PostedEvent e) override;

    const std::vector<std::vector<QString>>& shownCells() const { return cells_; }
    // Whether the text of a cell (row 1-based, column 0-based) is too wide for its cell and
    // shown cut.
    bool cellCut(int row, int column) const;
    // The rectangle of a cell (row 1-based, column 0-based; row 0 is the heading) in widget
    // pixels, as painted now.
    QRect cellRectangle(int row, int column) const;
    int rowHeight() const;
    int headerHeight() const;
    QScrollBar* verticalBar() const { return vbar_; }
    QScrollBar* horizontalBar() const { return hbar_; }
    // The popup menu text last shown (for tests).
    const std::string& lastPopup() const { return lastPopup_; }
    // Tests answer popups without a menu on screen: -1 shows the menu (the default).
    void setPopupAnswerForTesting(int answer) { popupAnswer_ = answer; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void changeEvent(QEvent*) override;
    bool event(QEvent*) override;

private:
    // Where each column is drawn now: worked out once per paint (and per mouse question).
    struct ColumnPlace {
        int x = 0;        // left edge in widget pixels, sideways scrolling applied
        int w = 0;        // width (the last column of a line takes the room left over)
        int clipLeft = 0; // a scrolling column passes under the fixed ones: it draws from here
        int textLeft = 0; // the text's room: the cell less its padding and indent
        int textWidth = 0;
    };
    struct Geometry {
        QRect viewport;       // the rows' area
        int headerHeight = 0; // all rows of headings
        int headingRow = 0;   // one row of headings (a line of text and its padding)
        int lineHeight = 0;   // a line of text
        int ascent = 0;       // from a line's top to its baseline
        int rowHeight = 0;    // a record
        bool groups = false;
        std::vector<ColumnPlace> columns;
    };
    Geometry paintGeometry() const;
    void paintHeadings(QPainter& p, const Geometry& g);
    void paintGroups(QPainter& p, const Geometry& g);
    void paintRows(QPainter& p, const Geometry& g);
    // The point a text of width `textWidth` starts at in a column's text room, kept left
    // when the text is too wide so that a cut text keeps its first characters.
    static int alignedLeft(const ColumnPlace& c, Qt::Alignment align, qreal textWidth);
    // A text laid out once for the list's font: its glyphs and their places along the
    // baseline, and its width. A text with a character the font lacks keeps no glyphs and is
    // drawn as text (the toolkit then finds a font that has it).
    struct ShapedText {
        QString text;
        QGlyphRun run;
        qreal width = 0;
        bool hasRun = false;
    };
    ShapedText shaped(const QString& text) const;
    // Draws `t` with its baseline starting at (x, baseline): as glyphs on the screen, as
    // text on any other device (so that what is drawn can be read back there).
    static void drawShaped(QPainter& p, const ShapedText& t, qreal x, qreal baseline, bool glyphs);
    void reshapeAll();
    // The page size may have changed (bars shown or hidden, a column resized): tell the
    // window once the current event is over, as the engine may be at work now.
    void noteVisibleRows();
    void updateRows();
    void tellReaderOfTheHighlight();
    int lines() const;
    int rowAt(int y) const;
    int borderAt(int x, int y) const;
    QRect viewportRect() const;
    int contentWidth() const;
    void layoutBars();
    // The cell under a point (row 1-based, column 0-based), {0, -1} for none.
    std::pair<int, int> cellAt(QPoint pos) const;

    std::vector<ListColumn> columns_;
    std::vector<int> widthPx_;
    std::vector<std::vector<QString>> cells_;
    // The cells' texts laid out for the list's font, kept while a row stays on the page.
    std::vector<std::vector<ShapedText>> shaped_;
    std::vector<ShapedText> shapedTitles_;
    std::vector<ShapedText> shapedGroups_; // per column: its group's heading (first column)
    QRawFont rawFont_;
    bool glyphs_ = true; // painting on the screen (glyphs) or on another device (texts)
    int highlighted_ = 0;
    int thumb_ = 0;
    bool vbarWanted_ = false;
    QScrollBar* vbar_;
    QScrollBar* hbar_;
    QString statusMessage_;
    int resizing_ = -1;
    int resizeStartX_ = 0;
    int resizeStartW_ = 0;
    int popupAnswer_ = -1;
    std::string lastPopup_;
    int waitDepth_ = 0;
    int lastVisible_ = 0;
    bool visibleRowsNoted_ = false;
};

} // namespace tarvel
