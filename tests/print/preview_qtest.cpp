// The report preview window: grid and enlarged page, paging, jumping, zooming, range
// correction of typed numbers and the answer it gives when it closes.
#include <QAbstractButton>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPicture>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QtTest>

#include "print/preview.h"
#include "print/preview_dialogs.h"
#include "print/preview_widgets.h"

using namespace tarvel;

namespace {

// A page with its number drawn big, in millimetres like the report's pages.
QPicture numberedPage(int number, QSizeF sheet) {
    // QPicture records the drawing commands rather than pixels, so the same page can be replayed
    // at thumbnail size or at 300 % without a second drawing.
    QPicture picture;
    QPainter painter(&picture);
    painter.setPen(QPen(Qt::black, 1.0));
    // The frame stays 5 mm inside each edge: on a 297 x 210 sheet it measures 287 x 200.
    painter.drawRect(QRectF(5, 5, sheet.width() - 10, sheet.height() - 10));
    QFont font(QStringLiteral("Liberation Serif"));
    // The font size is in the painter's own units, here the sheet's millimetres, so the digits
    // take about half the page: 210 / 2 = 105.
    font.setPixelSize(int(sheet.height() / 2));
    painter.setFont(font);
    painter.drawText(QRectF(QPointF(0, 0), sheet), Qt::AlignCenter, QString::number(number));
    // The recording has to be closed before the picture is returned. The painter's own destructor
    // would run only after the return value had been formed.
    painter.end();
    return picture;
}

// Width by height in millimetres. It is also the size given to pages for which a test names no
// sheet.
const QSizeF kLandscape(297, 210);

// One open preview over `pages` numbered pages, recording the answers it gives.
struct Preview {
    // Fills the store and the queue first, then opens the window over them. The callback captures
    // this object's address, so a Preview must stay where it was built and not be copied or moved.
    explicit Preview(int pages, QList<QSizeF> sheets = {}) {
        for (int i = 1; i <= pages; ++i) {
            // Page numbers count from 1 and the list from 0. With two sheets and seven pages,
            // pages 1 and 2 take the given sizes and pages 3 to 7 fall back to landscape.
            QSizeF sheet = i <= sheets.size() ? sheets[i - 1] : kLandscape;
            queue.entries.push_back(store.add(numberedPage(i, sheet), sheet));
        }
        window = reportPreview(queue, store, nullptr, [this](int r) { responses.append(r); });
        // A common starting size gives the pixel checks room; pageWidthFollowsTheWindow needs the
        // page to shrink by more than 100 pixels from here.
        window->resize(700, 500);
        if (!QTest::qWaitForWindowExposed(window)) qWarning("preview not exposed");
    }
    // Deletes the window while the store, the queue and the answer list still exist. If the window
    // has already destroyed itself, the QPointer is null and the delete does nothing.
    ~Preview() { delete window.data(); }

    // Goes through the toolbar fields one after the other, so the window may pass through an
    // in-between grid (new across, old down) before it reaches the one asked for.
    void grid(int across, int down) {
        window->acrossField()->setValue(across);
        window->downField()->setValue(down);
    }
    // The thumbnails on show, as the user sees them.
    int visibleCells() const {
        // A grid keeps its full number of cells on the last screen but hides those without a page:
        // five pages in a 2 x 2 grid, shown from page 5, give four thumbnails and one visible.
        int n = 0;
        for (int i = 0; i < window->thumbnailCount(); ++i)
            if (window->thumbnail(i)->isVisible()) ++n;
        return n;
    }
    QWidget* area() const { return window->centralWidget(); }

    PageStore store;
    PageQueue queue;
    // Turns null when the window is destroyed, which answer() waits for and the destructor relies
    // on.
    QPointer<ReportPreview> window;
    // Each answer is appended, so comparing with a list of one also proves that the window
    // answered only once.
    QList<int> responses;
};

// Replaces a field's text as a user would. Without selecting everything first, the typed digits
// would join the old ones, and a 9 typed into a field holding 3 would not be read as 9. Return
// commits the text.
void typeInto(QSpinBox* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

// QtTest runs each private slot as a test, in the order declared. A slot ending in _data fills a
// table first, and the slot of the same name then runs once for each row, fetching the columns by
// name and type.
class PreviewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cellArithmetic_data();
    void cellArithmetic();
    void onePageReport();
    void gridPagesForwardAndBack();
    void nextDoesNothingWhenTheNextScreenIsIncomplete();
    void jumpCancelledKeepsThePage();
    void thumbnailClickEnlargesItsPage();
    void enlargedPageSteps();
    void pageWidthFollowsTheWindow();
    void fixedZooms_data();
    void fixedZooms();
    void zoomButtonPopup();
    void changeDisplay();
    void gridLayoutInTheWindow();
    void typedValuesCorrected_data();
    void typedValuesCorrected();
    void pageKeys();
    void answer_data();
    void answer();
    void closingGivesTheKeyboardBackToTheWindowBelow_data();
    void closingGivesTheKeyboardBackToTheWindowBelow();
    void theJumpAndDisplayWindowsGiveTheKeyboardBack_data();
    void theJumpAndDisplayWindowsGiveTheKeyboardBack();
};

void PreviewTest::cellArithmetic_data() {
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("across");
    QTest::addColumn<int>("down");
    // Height divided by width: below 1 is a landscape page, above 1 an upright one.
    QTest::addColumn<double>("aspect");
    QTest::addColumn<QSize>("cell");
    // Where the cell of index 3 starts, with a margin of 1 unit and gaps of 3. In the 2x2 row it
    // is the second cell of the second line: x = 1 + 197 + 3 = 201, y = 1 + 137 + 3 = 141. With 1
    // across it lies three lines down, and with 10 across it is still in the first line.
    QTest::addColumn<QPoint>("fourthOrigin");
    // width (400-5)/2 = 197, height (300-18-5)/2 = 138; 0.7 < 138/197: height = int(137.9)
    QTest::newRow("2x2 wide cells")
        << QSize(400, 300) << 2 << 2 << 0.7 << QSize(197, 137) << QPoint(201, 141);
    // width 398, height 280; 1.5 > 280/398: width = int(280/1.5) = 186
    QTest::newRow("1x1 tall page")
        << QSize(400, 300) << 1 << 1 << 1.5 << QSize(186, 280) << QPoint(1, 1 + 3 * 283);
    // width (315-29)/10 = 28, height (200-18-2)/1 = 180; 0.707 < 180/28: height = int(19.796)
    QTest::newRow("10 across") << QSize(315, 200) << 10 << 1 << 0.707 << QSize(28, 19)
                               << QPoint(1 + 3 * 31, 1);
}

void PreviewTest::cellArithmetic() {
    QFETCH(QSize, window);
    QFETCH(int, across);
    QFETCH(int, down);
    QFETCH(double, aspect);
    QFETCH(QSize, cell);
    QFETCH(QPoint, fourthOrigin);
    QCOMPARE(thumbnailCellSize(window, across, down, aspect), cell);
    // The first cell starts at the margin, whatever its size.
    QCOMPARE(thumbnailCellOrigin(cell, across, 0), QPoint(1, 1));
    QCOMPARE(thumbnailCellOrigin(cell, across, 3), fourthOrigin);
}

// With a single page there is nothing to page through or arrange, so the page and grid fields and
// the whole View menu must be disabled.
void PreviewTest::onePageReport() {
    Preview p(1);
    ReportPreview* w = p.window;
    QCOMPARE(w->windowTitle(), QStringLiteral("Report Preview"));
    QCOMPARE(w->pageText(), QStringLiteral("Page 1 of 1"));
    QCOMPARE(w->zoomText(), QStringLiteral("No Zoom"));
    QCOMPARE(w->shownPages(), QList<int>{1});
    QVERIFY(!w->pageField()->isEnabled());
    QVERIFY(!w->acrossField()->isEnabled());
    QVERIFY(!w->downField()->isEnabled());
    QVERIFY(!w->viewMenu()->menuAction()->isEnabled());
    QVERIFY(w->zoomAction(PreviewZoom::NoZoom)->isChecked());

    // The page is fitted into the window: inside it, shaped like the page, and filling it
    // across, or down to the strip of 18 units kept free below the grid.
    QRect cell = w->thumbnail(0)->geometry();
    // A widget's geometry is given in its parent's coordinates, so it can be held against the
    // area's own rectangle, which starts at 0, 0.
    QVERIFY(p.area()->rect().contains(cell));
    QFontMetrics metrics(w->font());
    // Turns pixels into dialog units: a quarter of the average character width across, an eighth
    // of the font height down. With characters 8 wide and 16 high, 80 x 32 pixels are 40 x 16
    // units.
    auto inUnits = [&](QSize px) {
        return QSizeF(px.width() * 4.0 / metrics.averageCharWidth(),
                      px.height() * 8.0 / metrics.height());
    };
    QSize natural = w->pageSizeUnits();
    QSizeF cellUnits = inUnits(cell.size());
    // The shapes are compared in units because a unit is not the same number of pixels across and
    // down. The tolerance covers rounding to whole pixels.
    QVERIFY(std::abs(cellUnits.height() / cellUnits.width() -
                     double(natural.height()) / natural.width()) < 0.05);
    // Only one direction has to be filled, since the page's shape decides which limit is met
    // first; hence the "or" below. The 4 units leave room for margins and rounding.
    QSizeF spare = inUnits(p.area()->size() - cell.size());
    QVERIFY2(
        spare.width() < 4 || spare.height() < 18 + 4,
        qPrintable(QStringLiteral("%1 x %2 units spare").arg(spare.width()).arg(spare.height())));
    // The status bar's second and third zones carry the texts.
    QList<QLabel*> labels = w->statusBar()->findChildren<QLabel*>();
    QStringList texts;
    for (QLabel* l : labels)
        texts << l->text();
    QVERIFY(texts.contains(QStringLiteral("Page 1 of 1")));
    QVERIFY(texts.contains(QStringLiteral("No Zoom")));
}

// Next moves on by a whole screen as long as that screen has a first page. From page 1 with four
// cells it starts at 1 + 4 = 5, which exists; from there 5 + 4 = 9 is past the end, so Next goes
// off.
void PreviewTest::gridPagesForwardAndBack() {
    Preview p(5);
    ReportPreview* w = p.window;
    p.grid(2, 2);
    QCOMPARE(w->thumbnailCount(), 4);
    QCOMPARE(w->shownPages(), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(p.visibleCells(), 4);
    QCOMPARE(w->pageText(), QStringLiteral("Pages 1-4 of 5"));
    QVERIFY(!w->action(PreviewCommand::Previous)->isEnabled());
    QVERIFY(w->action(PreviewCommand::Next)->isEnabled());

    w->action(PreviewCommand::Next)->trigger();
    QCOMPARE(w->currentPage(), 5);
    QCOMPARE(w->shownPages(), QList<int>{5});
    QCOMPARE(p.visibleCells(), 1);
    QCOMPARE(w->pageText(), QStringLiteral("Page 5 of 5"));
    QVERIFY(!w->action(PreviewCommand::Next)->isEnabled());
    QVERIFY(w->action(PreviewCommand::Previous)->isEnabled());
    QCOMPARE(w->pageField()->value(), 5);
    // Cells beyond the last page hold no image and are never drawn.
    QCoreApplication::processEvents();
    // Starts at 1 because cell 0 holds page 5.
    for (int i = 1; i < 4; ++i) {
        QVERIFY(!w->thumbnail(i)->hasPage());
        QCOMPARE(w->thumbnail(i)->drawCount(), 0);
    }
    // Painting arrives later through the event loop, so this waits. It also shows that the draw
    // counter works, which gives the zeros above their meaning.
    QTRY_VERIFY(w->thumbnail(0)->drawCount() > 0);

    w->action(PreviewCommand::Previous)->trigger();
    QCOMPARE(w->currentPage(), 1);
    QCOMPARE(w->pageText(), QStringLiteral("Pages 1-4 of 5"));
    QCOMPARE(p.visibleCells(), 4);
}

// At page 3 of 6 with four cells the next screen would start at 3 + 4 = 7, past the last page, so
// Next must stay put. A screen that is only partly filled is still reached, as
// gridPagesForwardAndBack shows.
void PreviewTest::nextDoesNothingWhenTheNextScreenIsIncomplete() {
    Preview p(6);
    ReportPreview* w = p.window;
    p.grid(2, 2);
    w->action(PreviewCommand::Jump)->trigger();
    // The jump window does not block its caller: trigger() returns with the window open, and the
    // test then works it from outside.
    auto* jump = qobject_cast<JumpWindow*>(w->localWindow());
    QVERIFY(jump);
    QCOMPARE(jump->windowTitle(), QStringLiteral("Jump to a Report Page"));
    QCOMPARE(jump->pageBox()->value(), 1);
    QCOMPARE(jump->pageBox()->maximum(), 6);
    jump->pageBox()->setValue(3);
    jump->okButton()->click();
    QCOMPARE(w->currentPage(), 3);
    QCOMPARE(w->pageText(), QStringLiteral("Pages 3-6 of 6"));
    QCOMPARE(w->shownPages(), (QList<int>{3, 4, 5, 6}));

    QVERIFY(!w->action(PreviewCommand::Next)->isEnabled());
    w->nextPages(); // what PgDn would do if it got through
    QCOMPARE(w->currentPage(), 3);
    QCOMPARE(w->pageText(), QStringLiteral("Pages 3-6 of 6"));
    // Previous goes back a whole screen, but not below the first page.
    w->previousPages();
    // 3 - 4 would be -1, which is corrected to page 1.
    QCOMPARE(w->currentPage(), 1);
}

// The number is changed before each cancel, so the test would fail if the box moved the preview
// before OK is pressed. The display window behaves differently and keeps its numbers when closed.
void PreviewTest::jumpCancelledKeepsThePage() {
    Preview p(6);
    ReportPreview* w = p.window;
    w->pageField()->setValue(4);
    w->action(PreviewCommand::Jump)->trigger();
    auto* jump = qobject_cast<JumpWindow*>(w->localWindow());
    QVERIFY(jump);
    QCOMPARE(jump->pageBox()->value(), 4);
    jump->pageBox()->setValue(2);
    jump->cancelButton()->click();
    QCOMPARE(w->currentPage(), 4);
    // The old window must be gone before Jump is triggered again, or localWindow() could still
    // return it.
    QTRY_VERIFY(!w->localWindow());

    w->action(PreviewCommand::Jump)->trigger();
    jump = qobject_cast<JumpWindow*>(w->localWindow());
    QVERIFY(jump);
    jump->pageBox()->setValue(6);
    jump->close(); // closing the window is a cancel too
    QCOMPARE(w->currentPage(), 4);
}

void PreviewTest::thumbnailClickEnlargesItsPage() {
    Preview p(8);
    ReportPreview* w = p.window;
    p.grid(2, 2);
    w->pageField()->setValue(5);
    // The grid starts at page 5, so the cell of index 2, clicked next, shows page 5 + 2 = 7.
    QCOMPARE(w->shownPages(), (QList<int>{5, 6, 7, 8}));
    QTest::mouseClick(w->thumbnail(2), Qt::LeftButton);
    QCOMPARE(w->currentPage(), 7);
    QCOMPARE(w->zoom(), PreviewZoom::PageWidth);
    QCOMPARE(w->pageText(), QStringLiteral("Page 7 of 8"));
    QCOMPARE(w->zoomText(), QStringLiteral("Zoom (Page Width)"));
    QVERIFY(w->zoomAction(PreviewZoom::PageWidth)->isChecked());
    QCOMPARE(w->thumbnailCount(), 0);
    QVERIFY(w->shownPages().isEmpty());
    EnlargedPage* page = w->enlargedPage();
    QVERIFY(page);
    QCOMPARE(page->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // With the vertical bar shown at all times, the room across does not depend on the page's
    // height, so fitting the width cannot make a bar appear and change the width again.
    QCOMPARE(page->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(page->page()->hasPage());
    // As wide as the room beside the scroll bar (to a dialog unit).
    int room = page->viewport()->width();
    QVERIFY2(page->page()->width() <= room && page->page()->width() > room - 4,
             qPrintable(QStringLiteral("%1 in %2").arg(page->page()->width()).arg(room)));

    // A click on the enlarged page returns to the grid, which is built anew at page 7.
    QTest::mouseClick(page->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(w->zoom(), PreviewZoom::NoZoom);
    QVERIFY(!w->enlargedPage());
    // The 2 x 2 setting outlives the enlarged view, but the grid's old start does not: the new one
    // begins at the enlarged page 7, and two of its four cells stay empty.
    QCOMPARE(w->thumbnailCount(), 4);
    QCOMPARE(w->shownPages(), (QList<int>{7, 8}));
    QCOMPARE(w->pageText(), QStringLiteral("Pages 7-8 of 8"));
}

// An enlarged page steps by one whatever the grid is, so Next and Previous have to be worked out
// afresh when the zoom changes.
void PreviewTest::enlargedPageSteps() {
    Preview p(3);
    ReportPreview* w = p.window;
    p.grid(2, 2); // next is off in this grid: 1 + 4 > 3
    QVERIFY(!w->action(PreviewCommand::Next)->isEnabled());
    w->setZoom(PreviewZoom::Percent100);
    QVERIFY(w->action(PreviewCommand::Next)->isEnabled());
    QVERIFY(!w->action(PreviewCommand::Previous)->isEnabled());
    w->nextPages();
    w->nextPages();
    QCOMPARE(w->currentPage(), 3);
    QCOMPARE(w->pageText(), QStringLiteral("Page 3 of 3"));
    QVERIFY(!w->action(PreviewCommand::Next)->isEnabled());
    // Called directly, because a disabled action would not trigger: the method itself must refuse
    // to pass the last page.
    w->nextPages();
    QCOMPARE(w->currentPage(), 3);
    w->previousPages();
    QCOMPARE(w->currentPage(), 2);
    QVERIFY(w->action(PreviewCommand::Previous)->isEnabled());
}

void PreviewTest::pageWidthFollowsTheWindow() {
    Preview p(2);
    ReportPreview* w = p.window;
    w->zoomAction(PreviewZoom::PageWidth)->trigger();
    QCOMPARE(w->zoom(), PreviewZoom::PageWidth);
    int wide = w->enlargedPage()->page()->width();
    double wideFactor = w->zoomFactor();
    // Stays a little above the minimum width, so the window is not held wider than asked.
    w->resize(w->minimumWidth() + 20, 500);
    // The new size reaches the page through the event loop, so the check is repeated until the
    // page has followed.
    QTRY_VERIFY(w->enlargedPage()->page()->width() < wide - 100);
    QVERIFY(w->zoomFactor() < wideFactor);
    // Read again after the resize, since the room beside the scroll bar has changed with the
    // window.
    int room = w->enlargedPage()->viewport()->width();
    QVERIFY(w->enlargedPage()->page()->width() <= room);
    QVERIFY(w->enlargedPage()->page()->width() > room - 4);
    // Height follows the page's aspect.
    QSize units = w->pageSizeUnits();
    QSize shown = w->enlargedPage()->page()->size();
    // Both ratios are height over width in dialog units. A ratio of plain pixels would differ, as
    // the two units differ in size.
    double unitsAspect = double(units.height()) / units.width();
    double shownAspect = (shown.height() * 8.0 / QFontMetrics(w->font()).height()) /
                         (shown.width() * 4.0 / QFontMetrics(w->font()).averageCharWidth());
    QVERIFY(std::abs(unitsAspect - shownAspect) < 0.02);
}

// The zoom travels as an int and is cast back to the enum in the test.
void PreviewTest::fixedZooms_data() {
    QTest::addColumn<int>("zoom");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("text");
    QTest::newRow("50") << int(PreviewZoom::Percent50) << 0.5 << "Zoom (50%)";
    QTest::newRow("75") << int(PreviewZoom::Percent75) << 0.75 << "Zoom (75%)";
    QTest::newRow("100") << int(PreviewZoom::Percent100) << 1.0 << "Zoom (100%)";
    QTest::newRow("200") << int(PreviewZoom::Percent200) << 2.0 << "Zoom (200%)";
    QTest::newRow("300") << int(PreviewZoom::Percent300) << 3.0 << "Zoom (300%)";
}

void PreviewTest::fixedZooms() {
    QFETCH(int, zoom);
    QFETCH(double, factor);
    QFETCH(QString, text);
    Preview p(2);
    ReportPreview* w = p.window;
    w->zoomAction(PreviewZoom::Percent100)->trigger();
    // Every other zoom is measured against this size. At 96 dots per inch, for example, 297 / 25.4
    // * 96 gives about 1122 pixels across.
    QSize natural = w->enlargedPage()->page()->size();
    // 100 % is the sheet's real size on the screen (297 mm across).
    QVERIFY(std::abs(natural.width() - 297 / 25.4 * w->logicalDpiX()) < 6);

    w->zoomAction(PreviewZoom(zoom))->trigger();
    QCOMPARE(w->zoomText(), text);
    QCOMPARE(w->pageText(), QStringLiteral("Page 1 of 2"));
    int checked = 0;
    // Counts the checked items over all values from 0 to Percent300. This relies on the enum
    // running without gaps and on Percent300 being its last value.
    for (int z = 0; z <= int(PreviewZoom::Percent300); ++z)
        checked += w->zoomAction(PreviewZoom(z))->isChecked();
    QCOMPARE(checked, 1);
    QVERIFY(w->zoomAction(PreviewZoom(zoom))->isChecked());
    QCOMPARE(w->enlargedPage()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QSize shown = w->enlargedPage()->page()->size();
    // The reference size is itself rounded, and the factor enlarges that error: half a pixel
    // becomes 1.5 at 300 %.
    QVERIFY(std::abs(shown.width() - natural.width() * factor) <= 2);
    QVERIFY(std::abs(shown.height() - natural.height() * factor) <= 2);
}

void PreviewTest::zoomButtonPopup() {
    Preview p(3);
    ReportPreview* w = p.window;
    w->action(PreviewCommand::ZoomButton)->trigger();
    QMenu* popup = w->zoomPopup();
    QVERIFY(popup);
    // The menu has to be on screen before an item's position in it can be clicked.
    QTRY_VERIFY(popup->isVisible());
    QStringList texts;
    QAction* twoHundred = nullptr;
    for (QAction* a : popup->actions()) {
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        if (a->text() == QStringLiteral("200%")) twoHundred = a;
    }
    QCOMPARE(texts,
             (QStringList{"No Zoom", "-", "Page Width", "50%", "75%", "100%", "200%", "300%"}));
    QVERIFY(popup->actions().first()->isChecked());
    QVERIFY(twoHundred);
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(twoHundred).center());
    QCOMPARE(w->zoom(), PreviewZoom::Percent200);
    QCOMPARE(w->zoomText(), QStringLiteral("Zoom (200%)"));
    // Waits until the closed menu is forgotten, so that the next zoomPopup() returns the newly
    // opened one.
    QTRY_VERIFY(!w->zoomPopup());

    // Dismissing the menu changes nothing.
    w->action(PreviewCommand::ZoomButton)->trigger();
    popup = w->zoomPopup();
    QVERIFY(popup);
    QList<QAction*> items = popup->actions();
    auto checkedItem =
        std::find_if(items.begin(), items.end(), [](QAction* a) { return a->isChecked(); });
    // Guards the dereference below: with no checked item the iterator would point past the end.
    QVERIFY(checkedItem != items.end());
    QCOMPARE((*checkedItem)->text(), QStringLiteral("200%"));
    popup->close();
    QCOMPARE(w->zoom(), PreviewZoom::Percent200);
}

void PreviewTest::changeDisplay() {
    Preview p(9);
    ReportPreview* w = p.window;
    w->action(PreviewCommand::ChangeDisplay)->trigger();
    auto* display = qobject_cast<DisplayWindow*>(w->localWindow());
    QVERIFY(display);
    QCOMPARE(display->windowTitle(), QStringLiteral("Change the Report Display"));
    // The limit is 10 cells in a direction, not the nine pages of this report.
    QCOMPARE(display->acrossBox()->maximum(), 10);
    display->acrossBox()->setValue(3);
    display->downBox()->setValue(2);
    display->okButton()->click();
    QCOMPARE(w->across(), 3);
    QCOMPARE(w->down(), 2);
    QCOMPARE(w->acrossField()->value(), 3);
    QCOMPARE(w->downField()->value(), 2);
    QCOMPARE(w->shownPages(), (QList<int>{1, 2, 3, 4, 5, 6}));
    QCOMPARE(w->pageText(), QStringLiteral("Pages 1-6 of 9"));

    // With a page enlarged the window only changes the numbers; closing it keeps them too.
    w->setZoom(PreviewZoom::Percent75);
    w->action(PreviewCommand::ChangeDisplay)->trigger();
    display = qobject_cast<DisplayWindow*>(w->localWindow());
    QVERIFY(display);
    display->acrossBox()->setValue(1);
    QVERIFY(display->isVisible());
    display->close();
    QVERIFY(!w->localWindow());
    QCOMPARE(w->across(), 1);
    QCOMPARE(w->zoom(), PreviewZoom::Percent75);
    // The new number is stored, but no thumbnails are built while a page is enlarged.
    QCOMPARE(w->thumbnailCount(), 0);
    // The toolbar field changes the grid and goes back to it.
    w->downField()->setValue(3);
    QCOMPARE(w->zoom(), PreviewZoom::NoZoom);
    // One across, as the closed display window left it, and three down give pages 1 to 3.
    QCOMPARE(w->shownPages(), (QList<int>{1, 2, 3}));
}

void PreviewTest::gridLayoutInTheWindow() {
    // The second page is upright, but the cells keep the first page's shape.
    Preview p(7, {kLandscape, QSizeF(210, 297)});
    ReportPreview* w = p.window;
    p.grid(3, 2);
    QCOMPARE(w->thumbnailCount(), 6);
    QList<QRect> cells;
    for (int i = 0; i < 6; ++i)
        cells << w->thumbnail(i)->geometry();
    for (const QRect& c : cells) {
        QCOMPARE(c.size(), cells[0].size());
        QVERIFY(p.area()->rect().contains(c));
    }
    QVERIFY(cells[0].width() > cells[0].height()); // landscape, from the first page
    // Row order, with the same gap across and down (3 units, so a few pixels).
    QCOMPARE(cells[1].top(), cells[0].top());
    // With three across, index 3 is the first cell of the second row.
    QCOMPARE(cells[3].left(), cells[0].left());
    QVERIFY(cells[1].left() > cells[0].right());
    QVERIFY(cells[3].top() > cells[0].bottom());
    // QRect::right() is the last pixel inside the cell, hence the extra 1. A cell from 2 to 101
    // followed by one at 106 leaves pixels 102 to 105, and 106 - 101 - 1 = 4.
    int gapX = cells[1].left() - cells[0].right() - 1;
    int gapY = cells[3].top() - cells[0].bottom() - 1;
    // How many pixels 3 units make depends on the font: 3 * 8 / 4 = 6 for characters 8 pixels
    // wide. The bounds therefore allow a range.
    QVERIFY(gapX >= 3 && gapX <= 8);
    QVERIFY(gapY >= 3 && gapY <= 8);
    QVERIFY(cells[0].left() > 0 && cells[0].left() < 4);
    QVERIFY(cells[0].top() > 0 && cells[0].top() < 4);
}

void PreviewTest::typedValuesCorrected_data() {
    QTest::addColumn<int>("field"); // 0 page, 1 across, 2 down
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("expected");
    QTest::newRow("page 0") << 0 << "0" << 1;
    QTest::newRow("page beyond the count") << 0 << "9" << 5;
    QTest::newRow("page far beyond") << 0 << "9999" << 5;
    QTest::newRow("page in range") << 0 << "4" << 4;
    QTest::newRow("across 0") << 1 << "0" << 1;
    QTest::newRow("across 11") << 1 << "11" << 10;
    QTest::newRow("down 99") << 2 << "99" << 10;
}

void PreviewTest::typedValuesCorrected() {
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(int, expected);
    Preview p(5);
    ReportPreview* w = p.window;
    // Page 3 is the expected result of no row, so a field that ignored the typing would be
    // noticed.
    w->pageField()->setValue(3);
    QSpinBox* box = field == 0 ? w->pageField() : field == 1 ? w->acrossField() : w->downField();
    typeInto(box, typed);
    QCOMPARE(box->value(), expected);
    if (field == 0) {
        QCOMPARE(w->currentPage(), expected);
        QCOMPARE(w->pageText(), QStringLiteral("Page %1 of 5").arg(expected));
    } else {
        QCOMPARE(field == 1 ? w->across() : w->down(), expected);
        // The grid gets all its cells even when there are fewer pages: 10 across makes ten or more
        // for five pages.
        QCOMPARE(w->thumbnailCount(), w->across() * w->down());
    }
}

void PreviewTest::pageKeys() {
    Preview p(4);
    ReportPreview* w = p.window;
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->pageField()->setFocus(); // the keys work from the toolbar fields too
    // Left to itself, a spin box takes PgUp and PgDn as steps of ten in its own value, PgDn
    // downwards. The preview has to get the key first for the page to go from 1 to 2.
    QTest::keyClick(w->pageField(), Qt::Key_PageDown);
    QCOMPARE(w->currentPage(), 2);
    QTest::keyClick(w->pageField(), Qt::Key_PageDown);
    QTest::keyClick(w->pageField(), Qt::Key_PageUp);
    QCOMPARE(w->currentPage(), 2);
    QCOMPARE(w->pageText(), QStringLiteral("Page 2 of 4"));
}

void PreviewTest::answer_data() {
    // 0 menu Print, 1 print button, 2 menu Exit, 3 exit button, 4 close, 5 Ctrl+P
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("pages");
    // 1 means print, 2 means leave without printing; closing the window counts as leaving.
    QTest::addColumn<int>("response");
    QTest::newRow("menu print") << 0 << 2 << 1;
    QTest::newRow("print button") << 1 << 2 << 1;
    QTest::newRow("menu exit") << 2 << 2 << 2;
    QTest::newRow("exit button") << 3 << 2 << 2;
    QTest::newRow("window closed") << 4 << 2 << 2;
    QTest::newRow("ctrl+p from the page field") << 5 << 2 << 1;
    QTest::newRow("ctrl+p, one page, the fields disabled") << 5 << 1 << 1;
}

void PreviewTest::answer() {
    QFETCH(int, how);
    QFETCH(int, pages);
    QFETCH(int, response);
    Preview p(pages);
    ReportPreview* w = p.window;
    // Indexed by the codes 0 to 3 of the table, so the order here must match them.
    const PreviewCommand commands[] = {PreviewCommand::Print, PreviewCommand::PrintButton,
                                       PreviewCommand::Exit, PreviewCommand::ExitButton};
    if (how == 5) {
        // The standard print key, pressed wherever the keyboard focus is in the window.
        QCOMPARE(w->action(PreviewCommand::Print)->shortcut(), QKeySequence(QKeySequence::Print));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // In a one-page report the field is disabled and cannot take the focus. The key then goes
        // to whatever widget has it, or to the window itself.
        if (w->pageField()->isEnabled()) w->pageField()->setFocus();
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : w;
        QTest::keyClick(focus, Qt::Key_P, Qt::ControlModifier);
    } else if (how < 4) {
        if (how == 1 || how == 3) {
            // Through the button itself, as the user presses it.
            auto* button = qobject_cast<QAbstractButton*>(
                w->findChild<QToolBar*>()->widgetForAction(w->action(commands[how])));
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            w->action(commands[how])->trigger();
        }
    } else {
        w->close();
    }
    // Checked without waiting, so the answer must come before the triggering call returns. The
    // single entry also shows that the closing which follows Print or Exit adds no second answer.
    QCOMPARE(p.responses, QList<int>{response});
    QTRY_VERIFY(p.window.isNull()); // the window is gone
}

void PreviewTest::closingGivesTheKeyboardBackToTheWindowBelow_data() {
    QTest::addColumn<bool>("print");
    QTest::newRow("E&xit") << false;
    QTest::newRow("&Print") << true;
}

// The preview is window-modal over the window it was opened from (the analysis window, the
// dog list, the search). Without a window manager nobody gives that window the keyboard back
// once the preview has gone: the preview does, or the keys typed next reach no window.
void PreviewTest::closingGivesTheKeyboardBackToTheWindowBelow() {
    QFETCH(bool, print);
    QWidget below;
    auto* entry = new QLineEdit(&below);
    below.show();
    below.activateWindow();
    // The window below must hold the keyboard first, otherwise there would be nothing to give
    // back.
    QVERIFY(QTest::qWaitForWindowActive(&below));
    entry->setFocus();
    PageStore store;
    PageQueue queue;
    queue.entries.push_back(store.add(numberedPage(1, kLandscape), kLandscape));
    QList<int> responses;
    QPointer<ReportPreview> w =
        reportPreview(queue, store, &below, [&](int r) { responses.append(r); });
    w->activateWindow();
    // Makes sure the preview has really taken the keyboard; if it had not, the checks at the end
    // would pass without anything being returned.
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->action(print ? PreviewCommand::Print : PreviewCommand::Exit)->trigger();
    QCOMPARE(responses, QList<int>{print ? 1 : 2});
    // The callback refers to the local answer list, so the window should be gone before the test's
    // variables are.
    QTRY_VERIFY(w.isNull());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(entry));
    QVERIFY(below.isActiveWindow());
}

void PreviewTest::theJumpAndDisplayWindowsGiveTheKeyboardBack_data() {
    QTest::addColumn<bool>("jump");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("jump, OK") << true << true;
    QTest::newRow("jump, Cancel") << true << false;
    QTest::newRow("display, OK") << false << true;
}

// The jump and display windows are window-modal over the preview; when they close, the keys
// reach the preview again (PgDn pages on).
void PreviewTest::theJumpAndDisplayWindowsGiveTheKeyboardBack() {
    QFETCH(bool, jump);
    QFETCH(bool, accepted);
    Preview p(4);
    ReportPreview* w = p.window;
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->action(jump ? PreviewCommand::Jump : PreviewCommand::ChangeDisplay)->trigger();
    // Waits until the small window is the active one. Closing it earlier could leave the preview
    // active all along and prove nothing.
    QTRY_VERIFY(w->localWindow() && w->localWindow()->isActiveWindow());
    if (accepted)
        w->localWindow()->accept();
    else
        w->localWindow()->reject();
    QTRY_VERIFY(!w->localWindow());
    QTRY_VERIFY(w->isActiveWindow());
    // Checked first because the next line uses the pointer.
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->window(), static_cast<QWidget*>(w));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    // OK changes nothing here, as the boxes were left at their opening values. All the rows
    // therefore start from page 1, and one PgDn leads to page 2.
    QCOMPARE(w->currentPage(), 2);
}

// Supplies main() with a QApplication and runs the class. The moc output is included after it
// because a Q_OBJECT class defined in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(PreviewTest)
#include "preview_qtest.moc"
