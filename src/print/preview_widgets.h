// The pieces the report preview is built from: the page image control (one report page drawn
// scaled into its rectangle), the scrolling control of the enlarged page, a spin box that
// corrects typed values into its range, and the toolbar pictures and page cursor drawn in code.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QPicture>
#include <QScrollArea>
#include <QSizeF>
#include <QSpinBox>
#include <QWidget>

namespace tarvel {

// One report page, drawn scaled from its sheet (in millimetres) into the whole widget, on
// white; a thumbnail also carries a black outline. Without a page it shows the white box only.
class PageView : public QWidget {
    Q_OBJECT
public:
    explicit PageView(QWidget* parent = nullptr);

    void setPage(const QPicture& picture, QSizeF sheetMm);
    void clearPage();
    bool hasPage() const { return hasPage_; }
    void setOutlined(bool outlined) { outlined_ = outlined; }
    // Times the page image was drawn (paint events that found a page to draw).
    int drawCount() const { return drawCount_; }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPicture picture_;
    QSizeF sheetMm_;
    bool hasPage_ = false;
    bool outlined_ = false;
    int drawCount_ = 0;
};

// The enlarged page: a scrolling control on white whose page reacts to a left click anywhere
// on it, as does the white area around the page.
class EnlargedPage : public QScrollArea {
    Q_OBJECT
public:
    explicit EnlargedPage(QWidget* parent = nullptr);
    PageView* page() const { return page_; }
    // The room for the page with the scroll bars as they are set.
    QSize pageRoom() const { return maximumViewportSize(); }

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PageView* page_;
};

// A spin box that lets the user type a number outside its range (up to `digits` digits) and,
// when the entry is accepted or left, replaces it by the nearest end of the range.
class RangeSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit RangeSpinBox(int digits, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

private:
    int widthFor(QSize hint) const;
    int digits_;
};

// Toolbar pictures at `size` pixels, and the cursor over page images (make it once per
// window: it draws a pixmap).
QIcon printPicture(QSize size);
QIcon exitPicture(QSize size);
QIcon zoomPicture(QSize size);
QCursor pageCursor();

} // namespace tarvel
