// The list box of every list window: draws the page the engine holds (one or two lines per
// record, column headings and group headings, widths in dialog units, borders, resizable
// columns, columns fixed against sideways scrolling) and hands every scroll request, typed
// character and alerted key to the engine instead of scrolling by itself. Its vertical thumb
// runs on a scale of 0 to 100.
#pragma once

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

private:
    struct Placed {
        int x, y, w, h; // in viewport pixels (before sideways scrolling of unfixed columns)
    };
    Placed cellRect(int column, int row) const;
    int lines() const;
    int rowAt(int y) const;
    int borderAt(int x, int y) const;
    QRect viewportRect() const;
    int contentWidth() const;
    void layoutBars();
    int xOffsetFor(int column) const;

    std::vector<ListColumn> columns_;
    std::vector<int> widthPx_;
    std::vector<std::vector<QString>> cells_;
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
};

} // namespace tarvel
