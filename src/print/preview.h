// The report preview: the pages of a finished report shown on screen, as a grid of thumbnails
// or one page enlarged, before anything is printed. The window answers whether the user chose
// to print.
#pragma once

#include <QCursor>
#include <QDialog>
#include <QList>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>

#include <functional>

#include "print/page/pagequeue.h"

class QAction;
class QActionGroup;
class QLabel;
class QToolBar;

namespace tarvel {

class EnlargedPage;
class PageView;
class RangeSpinBox;

enum class PreviewZoom {
    NoZoom,
    PageWidth,
    Percent50,
    Percent75,
    Percent100,
    Percent200,
    Percent300
};

enum class PreviewCommand {
    Print,         // "&Print"
    Exit,          // "E&xit"
    Next,          // "&Next Page(s)", also PgDn
    Previous,      // "&Previous Page(s)", also PgUp
    Jump,          // "&Jump to a page"
    ChangeDisplay, // "&Change Display"
    PrintButton,   // the toolbar's buttons
    ExitButton,
    ZoomButton,
};

// Grid arithmetic in dialog units. The cell of a grid of `across` x `down` thumbnails in a
// window of `window` units, shaped to the page aspect (height / width).
QSize thumbnailCellSize(QSize window, int across, int down, double aspect);
// The top-left corner of cell `index` (0 = first, row by row): cells start at (1, 1) with
// gaps of 3.
QPoint thumbnailCellOrigin(QSize cell, int across, int index);

class ReportPreview : public QMainWindow {
    Q_OBJECT
public:
    // `pages` must outlive the window; the queue is copied.
    ReportPreview(const PageQueue& queue, const PageStore& pages, QWidget* parent,
                  std::function<void(int response)> finished);
    ~ReportPreview() override;

    // The state on show.
    int pageCount() const { return pageCount_; }
    int currentPage() const { return currentPage_; }
    int across() const { return across_; }
    int down() const { return down_; }
    PreviewZoom zoom() const { return zoom_; }
    double zoomFactor() const { return zoomFactor_; }
    QSize pageSizeUnits() const { return {pageWidth_, pageHeight_}; }
    QString pageText() const; // the status bar's second zone
    QString zoomText() const; // its third zone

    // The page numbers in the visible thumbnails, in grid order; empty with an enlarged page.
    QList<int> shownPages() const;
    int thumbnailCount() const { return int(thumbnails_.size()); }
    PageView* thumbnail(int index) const; // 0 = first cell
    EnlargedPage* enlargedPage() const { return enlarged_; }

    QAction* action(PreviewCommand command) const;
    QAction* zoomAction(PreviewZoom zoom) const;
    QMenu* viewMenu() const { return viewMenu_; }
    QMenu* zoomPopup() const { return zoomPopup_; } // while the zoom button's menu is open
    QDialog* localWindow() const { return local_; } // the jump or display window, while open
    RangeSpinBox* pageField() const { return pageField_; }
    RangeSpinBox* acrossField() const { return acrossField_; }
    RangeSpinBox* downField() const { return downField_; }

    // The commands.
    void print();
    void nextPages();
    void previousPages();
    void openJumpWindow();
    void openDisplayWindow();
    void takeKeyboardBack();
    void openZoomPopup();
    void setZoom(PreviewZoom zoom);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    void measureFirstPage();
    void display();
    void displayGrid();
    void displayEnlarged();
    void destroyGrid();
    void destroyEnlarged();
    void updateNavigation();
    void redisplayFields();
    void thumbnailClicked(int index);
    bool showPage(PageView* view, int page) const;
    QSize windowUnits() const;

    PageQueue queue_;
    const PageStore* pages_;
    std::function<void(int)> finished_;

    int pageCount_ = 0;
    int currentPage_ = 1;
    int across_ = 1;
    int down_ = 1;
    int pagesPerScreen_ = 0;
    int builtAcross_ = 0;
    int builtDown_ = 0;
    PreviewZoom zoom_ = PreviewZoom::NoZoom;
    int pageWidth_ = 0; // dialog units
    int pageHeight_ = 0;
    double pageAspect_ = 1.0;
    QSizeF firstSheetMm_;
    double zoomFactor_ = 0.0;
    bool printChosen_ = false;

    QCursor cursor_;
    QWidget* area_ = nullptr; // where the grid or the enlarged page lives
    QList<PageView*> thumbnails_;
    EnlargedPage* enlarged_ = nullptr;

    QAction* print_ = nullptr;
    QAction* exit_ = nullptr;
    QAction* next_ = nullptr;
    QAction* previous_ = nullptr;
    QAction* jump_ = nullptr;
    QAction* changeDisplay_ = nullptr;
    QAction* printButton_ = nullptr;
    QAction* exitButton_ = nullptr;
    QAction* zoomButton_ = nullptr;
    QList<QAction*> zoomItems_; // in PreviewZoom order
    QMenu* viewMenu_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    RangeSpinBox* pageField_ = nullptr;
    RangeSpinBox* acrossField_ = nullptr;
    RangeSpinBox* downField_ = nullptr;
    QLabel* pageZone_ = nullptr;
    QLabel* zoomZone_ = nullptr;
    QPointer<QMenu> zoomPopup_;
    QPointer<QDialog> local_;
};

// Opens the preview of `queue` window-modal to `parent` and returns at once. When the window
// closes, `finished` is called once: 1 (completed) when the user chose "&Print", 2 (cancelled)
// for every other way out. The window deletes itself after that.
ReportPreview* reportPreview(const PageQueue& queue, const PageStore& pages, QWidget* parent,
                             std::function<void(int response)> finished);

} // namespace tarvel
