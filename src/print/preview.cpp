/*
 * Shows a queue of drawn report pages in a window, as a grid of thumbnails or as one enlarged
 * page, and tells a callback on closing whether the user chose to print. Menus, toolbar fields,
 * small dialogs and clicks change the shared state (currentPage_, across_, down_, zoom_) and then
 * call display(), which rebuilds the view and brings the menus, fields and status bar into line
 * with it. Sizes are reckoned in dialog units and turned into pixels when widgets are placed.
 * Nothing is printed here: choosing Print just sets the answer and closes the window.
 */
#include "print/preview.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "print/preview_dialogs.h"
#include "print/preview_widgets.h"
#include "shell/dialogunits.h"

namespace tarvel {

namespace {

constexpr int kMinimumWidth = 315; // dialog units
constexpr int kButtonSide = 14;    // toolbar buttons, dialog units
constexpr int kGap = 3;            // between thumbnails, dialog units
// Dialog units taken off the window's height before the rest is divided among the rows.
constexpr int kGridHeightReserve = 18;
// Limits the rows as well as the columns, so the toolbar fields allow at most 10 x 10 = 100
// thumbnails.
constexpr int kMaxPagesAcross = 10;

struct ZoomEntry {
    PreviewZoom zoom;
    double factor; // 0 for the grid and for the page width, which depends on the window
    const char* menuText;
    const char* popupText;
    const char* statusText;
};

// The rows must stand in the order of PreviewZoom's values: zoomEntry() uses the value as an index
// here, and the menu items built from this table are looked up in zoomItems_ the same way.
constexpr ZoomEntry kZooms[] = {
    {PreviewZoom::NoZoom, 0, "No &Zoom", "No Zoom", "No Zoom"},
    {PreviewZoom::PageWidth, 0, "Page &Width", "Page Width", "Zoom (Page Width)"},
    {PreviewZoom::Percent50, 0.5, "&50 Percent", "50%", "Zoom (50%)"},
    {PreviewZoom::Percent75, 0.75, "&75 Percent", "75%", "Zoom (75%)"},
    {PreviewZoom::Percent100, 1.0, "&100 Percent", "100%", "Zoom (100%)"},
    {PreviewZoom::Percent200, 2.0, "&200 Percent", "200%", "Zoom (200%)"},
    {PreviewZoom::Percent300, 3.0, "&300 Percent", "300%", "Zoom (300%)"},
};

const ZoomEntry& zoomEntry(PreviewZoom zoom) {
    return kZooms[int(zoom)];
}

QAction* newAction(QObject* parent, const QString& text, const QString& hint) {
    auto* action = new QAction(text, parent);
    action->setStatusTip(hint);
    return action;
}

void setHint(QWidget* widget, const QString& hint) {
    widget->setToolTip(hint);
    widget->setStatusTip(hint);
}

} // namespace

// Finds the largest cell of the page's proportions (`aspect` is height / width) that fits the
// grid, in dialog units. For a 300 x 218 window, 2 across, 1 down and aspect 1.414, the room per
// cell is (300 - 5) / 2 = 147 by 218 - 18 - 2 = 198. As 1.414 is above 198 / 147 = 1.35, the
// height decides and the cell becomes 140 x 198.
QSize thumbnailCellSize(QSize window, int across, int down, double aspect) {
    // The gaps come to kGap * across - 1: one unit at either edge and kGap between neighbours,
    // which matches the positions thumbnailCellOrigin() gives.
    int width = (window.width() - (kGap * across - 1)) / across;
    int height = (window.height() - kGridHeightReserve - (kGap * down - 1)) / down;
    if (aspect > double(height) / width)
        width = int(height / aspect);
    else
        height = int(width * aspect);
    // In a very small window the subtractions above can go below zero, and a widget must not be
    // given a negative size.
    return {std::max(0, width), std::max(0, height)};
}

// Cells are numbered from 0, row by row. With 140 x 198 cells and 2 across, index 3 is row 1,
// column 1, and starts at (1 + 143, 1 + 201) = (144, 202).
QPoint thumbnailCellOrigin(QSize cell, int across, int index) {
    int row = index / across;
    int column = index % across;
    return {1 + column * (cell.width() + kGap), 1 + row * (cell.height() + kGap)};
}

// Builds the widgets first, then measures the pages and sets the state, and calls display() last
// because it needs them all. The page store is kept by address, so it must outlive the window. The
// first layout uses area_'s size before the window is shown; the resize event that comes with
// showing lays the pages out again.
ReportPreview::ReportPreview(const PageQueue& queue, const PageStore& pages, QWidget* parent,
                             std::function<void(int)> finished)
    : QMainWindow(parent), queue_(queue), pages_(&pages), finished_(std::move(finished)),
      cursor_(pageCursor()) {
    setWindowTitle(QStringLiteral("Report Preview"));
    setContextMenuPolicy(Qt::NoContextMenu); // no toolbar on/off menu

    area_ = new QWidget;
    QPalette grey = area_->palette();
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    area_->setPalette(grey);
    // A plain child widget does not paint its palette's window colour unless this is set, and the
    // grey would not be seen.
    area_->setAutoFillBackground(true);
    area_->installEventFilter(this);
    setCentralWidget(area_);

    buildMenus();
    buildToolbar();
    buildStatusBar();

    DialogUnits units(font());
    setMinimumWidth(units.toPixelsX(kMinimumWidth));
    if (QScreen* screen = this->screen()) {
        QRect available = screen->availableGeometry();
        // Three quarters of the free screen: 1920 x 1040 gives 1440 x 780. On a narrow screen the
        // minimum width wins.
        resize(std::max(minimumWidth(), available.width() * 3 / 4), available.height() * 3 / 4);
    }

    measureFirstPage();
    pageCount_ = int(queue_.entries.size());
    currentPage_ = 1;
    across_ = 1;
    down_ = 1;
    builtAcross_ = builtDown_ = 0;
    zoom_ = PreviewZoom::NoZoom;

    // currentPage_ is already 1 here. If the new lower bound moves the field to 1, its handler
    // finds the page unchanged and returns before calling display(). An empty queue still gets the
    // valid range 1 to 1.
    pageField_->setRange(1, std::max(1, pageCount_));
    if (pageCount_ <= 1) {
        pageField_->setEnabled(false);
        acrossField_->setEnabled(false);
        downField_->setEnabled(false);
        viewMenu_->menuAction()->setEnabled(false);
        // PgUp and PgDn belong to the same commands.
        for (QAction* a : viewMenu_->actions())
            a->setEnabled(false);
    } else {
        setHint(pageField_, QStringLiteral("Enter a page number from 1 to %1").arg(pageCount_));
    }
    display();
}

ReportPreview::~ReportPreview() {
    // A jump or display window still open must not report back into a window half gone.
    if (local_) {
        // The handlers connected to `finished` call display() and write to members, so they are
        // cut off before the dialog is deleted.
        local_->disconnect(this);
        delete local_.data();
    }
}

void ReportPreview::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    print_ = newAction(this, QStringLiteral("&Print"), QStringLiteral("Print the report"));
    exit_ = newAction(this, QStringLiteral("E&xit"),
                      QStringLiteral("Exit without printing the report"));
    // Ctrl+P: the standard print key, which the window gives no other meaning.
    print_->setShortcut(QKeySequence::Print);
    file->addAction(print_);
    file->addAction(exit_);
    // Adding the action to the window as well lets its shortcut work apart from the menu.
    addAction(print_);
    connect(print_, &QAction::triggered, this, &ReportPreview::print);
    connect(exit_, &QAction::triggered, this, &ReportPreview::close);

    viewMenu_ = menuBar()->addMenu(QStringLiteral("&View"));
    next_ = newAction(this, QStringLiteral("&Next Page(s)"),
                      QStringLiteral("View the next page or pages of the report"));
    previous_ = newAction(this, QStringLiteral("&Previous Page(s)"),
                          QStringLiteral("View the next page or pages of the report"));
    jump_ = newAction(this, QStringLiteral("&Jump to a page"),
                      QStringLiteral("Jump to a specific page of the report"));
    changeDisplay_ = newAction(this, QStringLiteral("&Change Display"),
                               QStringLiteral("Change the number of pages displayed"));
    next_->setShortcut(QKeySequence(Qt::Key_PageDown));
    previous_->setShortcut(QKeySequence(Qt::Key_PageUp));
    for (QAction* a : {next_, previous_, jump_, changeDisplay_})
        viewMenu_->addAction(a);
    // The keys work wherever the focus is in the window, the toolbar fields included.
    addAction(next_);
    addAction(previous_);
    connect(next_, &QAction::triggered, this, &ReportPreview::nextPages);
    connect(previous_, &QAction::triggered, this, &ReportPreview::previousPages);
    connect(jump_, &QAction::triggered, this, &ReportPreview::openJumpWindow);
    connect(changeDisplay_, &QAction::triggered, this, &ReportPreview::openDisplayWindow);

    QMenu* zoomMenu = menuBar()->addMenu(QStringLiteral("&Zoom"));
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    // Items are appended in table order, which redisplayFields() and zoomAction() rely on when
    // they index zoomItems_ by the zoom value.
    for (const ZoomEntry& entry : kZooms) {
        auto* item = new QAction(QString::fromLatin1(entry.menuText), group);
        item->setCheckable(true);
        zoomMenu->addAction(item);
        zoomItems_.append(item);
        PreviewZoom zoom = entry.zoom;
        // Listens to `triggered`, which setChecked() does not emit, so the check mark set by
        // redisplayFields() does not lead back into setZoom().
        connect(item, &QAction::triggered, this, [this, zoom] { setZoom(zoom); });
    }
}

void ReportPreview::buildToolbar() {
    DialogUnits units(font());
    toolbar_ = addToolBar(QStringLiteral("Report Preview"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    const QSize button = units.toPixels(QSize(kButtonSide, kButtonSide));
    // The picture is a square 4 pixels smaller than the button's shorter side, but at least 8: a
    // 28 x 26 button gets a 22 pixel picture.
    const int side = std::max(8, std::min(button.width(), button.height()) - 4);
    toolbar_->setIconSize(QSize(side, side));

    auto addButton = [&](const QIcon& picture, const QString& help) {
        QAction* action = toolbar_->addAction(picture, help);
        action->setToolTip(help);
        action->setStatusTip(help);
        toolbar_->widgetForAction(action)->setFixedSize(button);
        return action;
    };
    printButton_ = addButton(printPicture(QSize(side, side)), QStringLiteral("Print this report"));
    exitButton_ = addButton(exitPicture(QSize(side, side)),
                            QStringLiteral("Exit without printing the report"));
    zoomButton_ = addButton(zoomPicture(QSize(side, side)),
                            QStringLiteral("Zoom in on a page of the report"));
    connect(printButton_, &QAction::triggered, this, &ReportPreview::print);
    connect(exitButton_, &QAction::triggered, this, &ReportPreview::close);
    connect(zoomButton_, &QAction::triggered, this, &ReportPreview::openZoomPopup);
    toolbar_->addSeparator();

    auto addField = [&](const QString& prompt, int digits) {
        auto* label = new QLabel(prompt);
        auto* field = new RangeSpinBox(digits);
        label->setBuddy(field);
        label->setContentsMargins(units.toPixelsX(4), 0, units.toPixelsX(2), 0);
        toolbar_->addWidget(label);
        toolbar_->addWidget(field);
        return field;
    };
    pageField_ = addField(QStringLiteral("&Page:"), 4);
    acrossField_ = addField(QStringLiteral("&Across:"), 2);
    downField_ = addField(QStringLiteral("&Down:"), 2);
    // The ranges are set before the handlers are connected further down. A value change caused by
    // them therefore does not start display() while the constructor has yet to count and measure
    // the pages.
    acrossField_->setRange(1, kMaxPagesAcross);
    downField_->setRange(1, kMaxPagesAcross);
    setHint(acrossField_, QStringLiteral("Select the number of thumbnails in a row"));
    setHint(downField_, QStringLiteral("Select the number of thumbnails in a column"));

    // Ignores a value equal to currentPage_; otherwise moves to that page and keeps the zoom, so
    // the field also turns pages in the enlarged view.
    connect(pageField_, &QSpinBox::valueChanged, this, [this](int page) {
        if (page == currentPage_) return;
        currentPage_ = page;
        display();
    });
    // Shared by both fields, so it reads both. Changing either one also leaves the enlarged view
    // for the grid, starting at the current page.
    auto gridChanged = [this] {
        across_ = acrossField_->value();
        down_ = downField_->value();
        zoom_ = PreviewZoom::NoZoom;
        display();
    };
    connect(acrossField_, &QSpinBox::valueChanged, this, gridChanged);
    connect(downField_, &QSpinBox::valueChanged, this, gridChanged);
}

void ReportPreview::buildStatusBar() {
    DialogUnits units(font());
    pageZone_ = new QLabel;
    zoomZone_ = new QLabel;
    pageZone_->setMinimumWidth(units.toPixelsX(80));
    zoomZone_->setMinimumWidth(units.toPixelsX(70));
    // The first zone is the status bar's own message area, where the menu hints show.
    statusBar()->addPermanentWidget(pageZone_);
    statusBar()->addPermanentWidget(zoomZone_);
}

// Fixes the natural page size that the grid's proportions and the zoom factors are based on. The
// first entry stands for the whole queue: its stored sheet size is tried first, then the bounds of
// its picture.
void ReportPreview::measureFirstPage() {
    QSizeF sheet;
    if (!queue_.entries.empty()) {
        const std::string& name = queue_.entries.front();
        sheet = pages_->sizeMm(name);
        if (sheet.isEmpty())
            if (const QPicture* picture = pages_->picture(name))
                sheet = picture->boundingRect().size(); // drawn in millimetres
    }
    if (sheet.isEmpty()) sheet = QSizeF(210, 297); // nothing to measure: an upright A4 sheet
    firstSheetMm_ = sheet;

    // The natural size is the sheet's real size on this screen.
    DialogUnits units(font());
    // Millimetres to pixels at 25.4 mm to the inch: 210 mm at 96 dpi is 793.7, rounded to 794.
    auto pixels = [](double mm, int dpi) { return int(std::lround(mm * dpi / 25.4)); };
    // At least 1, because pageWidth_ is a divisor both below and in displayEnlarged().
    pageWidth_ = std::max(1, units.fromPixelsX(pixels(sheet.width(), logicalDpiX())));
    pageHeight_ = std::max(1, units.fromPixelsY(pixels(sheet.height(), logicalDpiY())));
    // Taken from dialog units and not from millimetres, since a unit need not be equally long
    // across and down. thumbnailCellSize() compares it with cells measured in the same units.
    pageAspect_ = double(pageHeight_) / pageWidth_;
}

QSize ReportPreview::windowUnits() const {
    return DialogUnits(font()).fromPixels(area_->size());
}

// Loads page `page`, counted from 1, into `view` and says whether there is such a page. A number
// past the end empties the view and returns false, which displayGrid() uses to hide the cell. A
// page with no picture still counts and is set with an empty one, and a page with no size of its
// own takes the first sheet's.
bool ReportPreview::showPage(PageView* view, int page) const {
    if (page < 1 || page > pageCount_) {
        view->clearPage();
        return false;
    }
    const std::string& name = queue_.entries[size_t(page - 1)];
    const QPicture* picture = pages_->picture(name);
    QSizeF sheet = pages_->sizeMm(name);
    view->setPage(picture ? *picture : QPicture(), sheet.isEmpty() ? firstSheetMm_ : sheet);
    return true;
}

// Every change of page, grid or zoom ends here. The view comes first because it sets
// pagesPerScreen_, which updateNavigation() and pageText() then read.
void ReportPreview::display() {
    if (zoom_ == PreviewZoom::NoZoom)
        displayGrid();
    else
        displayEnlarged();
    updateNavigation();
    pageZone_->setText(pageText());
    zoomZone_->setText(zoomText());
    redisplayFields();
}

void ReportPreview::displayGrid() {
    destroyEnlarged();
    // The cells are kept while the grid's shape stays the same, so turning pages just refills
    // them. destroyGrid() zeroes the built counts, which forces a rebuild after the enlarged view.
    if (across_ != builtAcross_ || down_ != builtDown_) {
        destroyGrid();
        for (int i = 0; i < across_ * down_; ++i) {
            auto* cell = new PageView(area_);
            cell->setOutlined(true);
            cell->setCursor(cursor_);
            // The handler holds the cell's place and not a page number, so it stays right when the
            // grid moves to other pages.
            connect(cell, &PageView::clicked, this, [this, i] { thumbnailClicked(i); });
            thumbnails_.append(cell);
        }
        builtAcross_ = across_;
        builtDown_ = down_;
    }
    pagesPerScreen_ = across_ * down_;
    zoomFactor_ = 0.0;

    DialogUnits units(font());
    QSize cell = thumbnailCellSize(windowUnits(), across_, down_, pageAspect_);
    for (int i = 0; i < thumbnails_.size(); ++i) {
        PageView* view = thumbnails_[i];
        view->setGeometry(units.toPixels(QRect(thumbnailCellOrigin(cell, across_, i), cell)));
        // Only the cells on show get a page image.
        view->setVisible(showPage(view, currentPage_ + i));
    }
}

void ReportPreview::displayEnlarged() {
    destroyGrid();
    if (!enlarged_) {
        enlarged_ = new EnlargedPage(area_);
        enlarged_->viewport()->setCursor(cursor_);
        connect(enlarged_, &EnlargedPage::clicked, this, [this] { setZoom(PreviewZoom::NoZoom); });
    }
    enlarged_->setGeometry(area_->rect());
    // Both scroll bar policies are set before pageRoom() is asked, since a bar takes its width
    // from the room for the page.
    enlarged_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DialogUnits units(font());
    if (zoom_ == PreviewZoom::PageWidth) {
        enlarged_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The width beside the vertical scroll bar, so that the whole page width is seen.
        int room = units.fromPixelsX(enlarged_->pageRoom().width());
        // The factor that makes the page just fill the room: 450 units of room for a page 300 wide
        // gives 1.5. It is worked out on each display, so resizing the window refits the page.
        zoomFactor_ = double(room) / pageWidth_;
    } else {
        enlarged_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        zoomFactor_ = zoomEntry(zoom_).factor;
    }
    showPage(enlarged_->page(), currentPage_);
    // One factor scales both sides, so the page keeps its proportions.
    enlarged_->page()->resize(units.toPixelsX(pageWidth_ * zoomFactor_),
                              units.toPixelsY(pageHeight_ * zoomFactor_));
    enlarged_->show();
}

void ReportPreview::destroyGrid() {
    // deleteLater: a thumbnail may be destroyed from its own click.
    for (PageView* cell : thumbnails_) {
        // Hidden at once, because deleteLater() waits for the event loop and the old cells would
        // otherwise stay in sight until then.
        cell->hide();
        cell->deleteLater();
    }
    thumbnails_.clear();
    pagesPerScreen_ = 0;
    builtAcross_ = builtDown_ = 0;
}

// May run from a click on the enlarged page itself, so the widget is deleted later. Clearing the
// pointer makes displayEnlarged() build a new one next time.
void ReportPreview::destroyEnlarged() {
    if (!enlarged_) return;
    enlarged_->hide();
    enlarged_->deleteLater();
    enlarged_ = nullptr;
}

void ReportPreview::updateNavigation() {
    if (pageCount_ <= 1) return; // the whole menu is off
    if (zoom_ == PreviewZoom::NoZoom) {
        previous_->setEnabled(currentPage_ != 1);
        // Next needs at least one page beyond this screen. With 9 pages and 4 to a screen it is on
        // at page 5 (5 + 4 = 9) and off at page 9. nextPages() applies the same test.
        next_->setEnabled(pageCount_ >= currentPage_ + pagesPerScreen_);
    } else {
        // One page at a time: the same rule as the commands themselves.
        previous_->setEnabled(currentPage_ > 1);
        next_->setEnabled(currentPage_ < pageCount_);
    }
}

void ReportPreview::redisplayFields() {
    zoomItems_[int(zoom_)]->setChecked(true);
    for (auto [field, value] : {std::pair{pageField_, currentPage_},
                                std::pair{acrossField_, across_}, std::pair{downField_, down_}}) {
        if (field->value() == value) continue;
        // Without the block, writing the across field would run the grid handler, which drops the
        // zoom and takes down_ from a field not yet brought up to date.
        QSignalBlocker block(field);
        field->setValue(value);
    }
}

// Names the range on show, cut at the last page: with 9 pages and 4 to a screen, page 5 gives
// "Pages 5-8 of 9" and page 9 gives "Page 9 of 9". The enlarged view has pagesPerScreen_ at 0, and
// the zoom test catches it first.
QString ReportPreview::pageText() const {
    int last = std::min(pageCount_, currentPage_ + pagesPerScreen_ - 1);
    if (zoom_ != PreviewZoom::NoZoom || pagesPerScreen_ == 1 || currentPage_ >= last)
        return QStringLiteral("Page %1 of %2").arg(currentPage_).arg(pageCount_);
    return QStringLiteral("Pages %1-%2 of %3").arg(currentPage_).arg(last).arg(pageCount_);
}

QString ReportPreview::zoomText() const {
    return QString::fromLatin1(zoomEntry(zoom_).statusText);
}

// Asks isHidden() and not isVisible(), which would be false for every cell as long as the window
// itself is not shown. In the enlarged view there are no cells and the list is empty.
QList<int> ReportPreview::shownPages() const {
    QList<int> pages;
    for (int i = 0; i < thumbnails_.size(); ++i)
        if (!thumbnails_[i]->isHidden()) pages.append(currentPage_ + i);
    return pages;
}

PageView* ReportPreview::thumbnail(int index) const {
    return index >= 0 && index < thumbnails_.size() ? thumbnails_[index] : nullptr;
}

QAction* ReportPreview::action(PreviewCommand command) const {
    switch (command) {
    case PreviewCommand::Print:
        return print_;
    case PreviewCommand::Exit:
        return exit_;
    case PreviewCommand::Next:
        return next_;
    case PreviewCommand::Previous:
        return previous_;
    case PreviewCommand::Jump:
        return jump_;
    case PreviewCommand::ChangeDisplay:
        return changeDisplay_;
    case PreviewCommand::PrintButton:
        return printButton_;
    case PreviewCommand::ExitButton:
        return exitButton_;
    case PreviewCommand::ZoomButton:
        return zoomButton_;
    }
    return nullptr;
}

QAction* ReportPreview::zoomAction(PreviewZoom zoom) const {
    return zoomItems_[int(zoom)];
}

// Records the answer and closes; closeEvent() passes it to the callback.
void ReportPreview::print() {
    printChosen_ = true;
    close();
}

void ReportPreview::nextPages() {
    if (zoom_ == PreviewZoom::NoZoom) {
        // Moves by a full screen or not at all: with 9 pages and 4 to a screen it goes 1, 5, 9 and
        // stays there.
        if (currentPage_ + pagesPerScreen_ <= pageCount_) currentPage_ += pagesPerScreen_;
    } else if (currentPage_ < pageCount_) {
        ++currentPage_;
    }
    display();
}

void ReportPreview::previousPages() {
    if (zoom_ == PreviewZoom::NoZoom)
        currentPage_ = std::max(1, currentPage_ - pagesPerScreen_);
    else if (currentPage_ > 1)
        --currentPage_;
    display();
}

void ReportPreview::openJumpWindow() {
    // One pointer serves both the jump and the display window, so one of them keeps the other from
    // opening.
    if (local_) return;
    auto* window = new JumpWindow(currentPage_, pageCount_, this);
    connect(window, &QDialog::finished, this, [this, window](int result) {
        // The command is disabled for fewer than two pages, so the upper bound is not below 1, as
        // std::clamp requires.
        if (result == QDialog::Accepted) currentPage_ = std::clamp(window->page(), 1, pageCount_);
        window->deleteLater();
        local_ = nullptr;
        display();
        takeKeyboardBack();
    });
    local_ = window;
    // open() returns at once; the result arrives through `finished`, and so the dialog must live
    // on the heap.
    window->open();
}

void ReportPreview::openDisplayWindow() {
    if (local_) return;
    auto* window = new DisplayWindow(across_, down_, this);
    // The result code is not looked at: the counts are taken from the window however it ends. The
    // zoom is left alone, so in the enlarged view a new grid appears on return to the thumbnails.
    connect(window, &QDialog::finished, this, [this, window](int) {
        across_ = window->across();
        down_ = window->down();
        window->deleteLater();
        local_ = nullptr;
        display();
        takeKeyboardBack();
    });
    local_ = window;
    window->open();
}

// After the jump or display window has gone the preview takes the keyboard again, unless
// another window took it meanwhile: without a window manager nobody else hands it back.
void ReportPreview::takeKeyboardBack() {
    const QPointer<ReportPreview> self = this;
    // A zero timer runs after the current events, when the closing dialog has had its turn and
    // activeWindow() can be relied on more.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->isVisible()) return;
        const QWidget* active = QApplication::activeWindow();
        if (!active || active == self) self->activateWindow();
    });
}

void ReportPreview::openZoomPopup() {
    if (zoomPopup_) return;
    auto* menu = new QMenu(this);
    // popup() does not wait for a choice, so the menu is left to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const ZoomEntry& entry : kZooms) {
        QAction* item = menu->addAction(QString::fromLatin1(entry.popupText));
        item->setCheckable(true);
        item->setChecked(entry.zoom == zoom_);
        PreviewZoom zoom = entry.zoom;
        connect(item, &QAction::triggered, this, [this, zoom] { setZoom(zoom); });
        if (zoom == PreviewZoom::NoZoom) menu->addSeparator();
    }
    zoomPopup_ = menu;
    QWidget* button = toolbar_->widgetForAction(zoomButton_);
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

// Changes the zoom but not the page, so leaving the enlarged page 6 gives a grid that starts at
// page 6.
void ReportPreview::setZoom(PreviewZoom zoom) {
    zoom_ = zoom;
    display();
}

void ReportPreview::thumbnailClicked(int index) {
    // The place in the grid is the offset from the first page shown: cell 2 of a grid starting at
    // page 5 opens page 7. Hidden cells get no clicks, so the result stays within the queue.
    currentPage_ += index;
    zoom_ = PreviewZoom::PageWidth;
    display();
}

void ReportPreview::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // A refused close leaves the window open, and the callback is kept for a later one.
    if (!event->isAccepted()) return;
    // The answer first: printing may say in a box that it failed, and the box hands the
    // keyboard back to this window, which is about to go.
    if (finished_) {
        // The callback is moved out and cleared before the call, so a second close event, even one
        // during the call, does not answer twice. The answer is 1 for print and 2 for any other
        // way of closing.
        auto finished = std::move(finished_);
        finished_ = nullptr;
        finished(printChosen_ ? 1 : 2);
    }
    // The window the preview was opened over gets the keyboard back: without a window manager
    // nobody else hands it on, and the keys typed next would reach no window. Once the preview
    // has gone (the window below takes no keys while its window-modal preview is up), and
    // unless another window has taken the keyboard meanwhile.
    if (QWidget* parent = parentWidget()) {
        const QPointer<QWidget> below = parent->window();
        const QPointer<QWidget> self = this;
        // `below` is also the timer's context, so the call is dropped if that window is destroyed
        // first.
        QTimer::singleShot(0, below, [below, self] {
            const QWidget* active = QApplication::activeWindow();
            // The toolkit may have taken the window below for the active one already, while
            // the display still has the keyboard nowhere: it is asked all the same.
            if (below && below->isVisible() && (!active || active == self || active == below))
                below->activateWindow();
        });
    }
}

bool ReportPreview::eventFilter(QObject* watched, QEvent* event) {
    // Lays the pages out again for the new size. The event is then passed on and not swallowed, so
    // area_ still handles its own resize.
    if (watched == area_ && event->type() == QEvent::Resize) display();
    return QMainWindow::eventFilter(watched, event);
}

// Opens the preview and returns at once; the choice comes later through `finished`. The window
// deletes itself on closing, so the returned pointer must not be used after that.
ReportPreview* reportPreview(const PageQueue& queue, const PageStore& pages, QWidget* parent,
                             std::function<void(int response)> finished) {
    auto* preview = new ReportPreview(queue, pages, parent, std::move(finished));
    preview->setAttribute(Qt::WA_DeleteOnClose);
    // Set before show(), because a change of modality has no effect on a window already visible.
    preview->setWindowModality(Qt::WindowModal);
    preview->show();
    return preview;
}

} // namespace tarvel
