// The list box inside the real list windows: the page never holds a row the list cannot show
// whole, an empty popup text shows no menu, a thumb dropped in a list without a key
// distribution goes back to 0, rejected input in an entry beeps and keeps the focus, the list
// takes the focus back when a called window closes, and a cut text keeps its first characters.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "browse/paint_recorder.h"
#include "browse/windows/breedselection.h"
#include "browse/windows/dogbrowse.h"
#include "browse/windows/potomki.h"
#include "browse/windows/rejectedinput.h"
#include "print/preview.h"
#include "shell/core/warnings.h"
#include "shell/messagebox.h"
#include "shell/recording_presenter.h"
#include "support/fixture.h"

using namespace tarvel;
using tarvel::test::kTestPassword;
using tarvel::test::PaintRecorder;
using tarvel::test::TempDir;
using tarvel::test::writeStore;
using tarvel::testing::RecordingPresenter;

namespace {

constexpr int64_t kBreed = 1;

void settle() {
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

void key(QWidget* target, Qt::Key k, const QString& text = {}) {
    QTest::sendKeyEvent(QTest::Click, target, k, text, Qt::NoModifier);
    settle();
}

// Dogs of breed kBreed named "Собака 01", "Собака 02", …; the first `registered` of them have
// DOG:REG 1, the rest 0 (shown only with "Показать всех").
std::vector<DogRec> dogs(int count, int registered) {
    std::vector<DogRec> v;
    for (int i = 1; i <= count; ++i) {
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        DogRec d = tarvel::test::dog(i, kBreed, "Собака " + n, "КОБЕЛЬ", "Хозяин " + n,
                                     i <= registered ? 1 : 0);
        d.setDataRod(*codec::dateToDay(2000, 1, 1) + i);
        d.setMother(i == 1 ? 0 : 1);
        v.push_back(d);
    }
    return v;
}

// Whether every row of the page lies whole inside the list's viewport (between the headings
// and the sideways bar, when that is shown).
bool pageFitsTheViewport(ListBox* list, int rows) {
    int bottom = list->height();
    if (list->horizontalBar()->isVisible()) bottom -= list->horizontalBar()->height();
    return list->headerHeight() + rows * list->rowHeight() <= bottom;
}

} // namespace

class ListBoxTest : public QObject {
    Q_OBJECT

    TempDir config;
    std::unique_ptr<TempDir> dir;
    RecordingPresenter presenter;
    QtPresenter realBoxes;      // the program's own boxes, for the tests that need them
    bool showRealBoxes = false; // set before a window opens
    std::unique_ptr<Warnings> warnings;
    std::unique_ptr<Session> session;
    QPointer<QWidget> current; // deleted after each test, before its session goes

    void writeRegistry(const std::vector<DogRec>& dogRecs) {
        dir = std::make_unique<TempDir>();
        writeStore<DogRec>(dir->path(), dogRecs);
        writeStore<OcenkaRec>(dir->path(), {});
        presenter.boxes.clear();
        warnings = std::make_unique<Warnings>(boxes());
        session = std::make_unique<Session>(*warnings, dir->path(), kTestPassword);
        session->poroda.setNpor(kBreed);
        session->poroda.setPoroda("Русская гончая");
    }
    Presenter& boxes() {
        if (showRealBoxes) return realBoxes;
        return presenter;
    }
    DogBrowse* openDogList(const std::vector<DogRec>& dogRecs) {
        writeRegistry(dogRecs);
        auto* w = new DogBrowse(*session, nullptr, [] {});
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        current = w;
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w)) qWarning("window not active");
        settle();
        return w;
    }
    PotomkiWindow* openDescendants(const std::vector<DogRec>& dogRecs) {
        writeRegistry(dogRecs);
        session->g.poroda = kBreed;
        // The female dog 1 is the mother of every other dog.
        PotomkiWindow* w = PotomkiWindow::open(*session, nullptr, test::cp("СУКА"), 1, nullptr);
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        current = w;
        w->resize(900, 400);
        settle();
        return w;
    }
    BreedSelection* openBreeds() {
        dir = std::make_unique<TempDir>();
        std::vector<PorodaRec> recs;
        for (int n = 1; n <= 3; ++n) {
            PorodaRec p;
            p.setNpor(n);
            p.setPoroda("Порода " + std::to_string(n));
            recs.push_back(p);
        }
        writeStore<PorodaRec>(dir->path(), recs);
        warnings = std::make_unique<Warnings>(boxes());
        BreedSelection* w =
            startBreedSelection(std::make_unique<Session>(*warnings, dir->path(), kTestPassword));
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        current = w;
        w->resize(600, 400);
        settle();
        return w;
    }

    // Sizes the dog list so that its viewport holds exactly `rows` rows while no sideways bar
    // is shown, and its columns fit beside no vertical bar but not beside one (or, with
    // `roomForTheBar`, beside one too).
    static void sizeForTheBars(DogBrowse* w, int rows, bool roomForTheBar) {
        ListBox* list = w->list();
        const int content = list->sizeHint().width() - 20;
        const int barWidth = list->verticalBar()->sizeHint().width();
        const int barHeight = list->horizontalBar()->sizeHint().height();
        const int wantWidth = content + (roomForTheBar ? 2 * barWidth : barWidth / 2);
        const int wantHeight = list->headerHeight() + rows * list->rowHeight() + barHeight / 2;
        w->resize(w->width() + wantWidth - list->width(),
                  w->height() + wantHeight - list->height());
        settle();
        QCOMPARE(list->width(), wantWidth);
        QCOMPARE(list->height(), wantHeight);
    }

    // Right-clicks row 1 of `list`; `seen` gets the texts of the popup menu it opened (none
    // when no menu opened).
    static void rightClickMenu(ListBox* list, std::optional<QStringList>& seen) {
        seen.reset();
        bool looked = false;
        QTimer::singleShot(100, [&] {
            looked = true;
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                QStringList texts;
                for (QAction* a : menu->actions())
                    texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
                seen = texts;
                menu->close();
            }
        });
        const QPoint row1(10, list->headerHeight() + list->rowHeight() / 2);
        QTest::mouseClick(list, Qt::RightButton, Qt::NoModifier, row1);
        QTRY_VERIFY(looked);
        settle();
    }

private Q_SLOTS:
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path())); }
    void cleanup() {
        delete current;
        settle();
        showRealBoxes = false;
    }

    // The vertical bar that a full page brings forces the sideways bar, which takes the last
    // row's room; a column widened by the user does the same. Either way the page is rebuilt
    // to the rows the list shows whole, and End highlights a row that is in sight.
    void pageHoldsOnlyWholeRows_data() {
        QTest::addColumn<bool>("widenColumn");
        QTest::newRow("scroll bars appear") << false;
        QTest::newRow("column widened") << true;
    }
    void pageHoldsOnlyWholeRows() {
        QFETCH(bool, widenColumn);
        DogBrowse* w = openDogList(dogs(12, 3));
        ListBox* list = w->list();
        sizeForTheBars(w, 5, widenColumn);
        QCOMPARE(w->engine().rowCount(), 3);
        QVERIFY(!list->horizontalBar()->isVisible());
        w->showAllBox()->setChecked(true);
        settle();
        if (widenColumn) {
            QVERIFY(!list->horizontalBar()->isVisible());
            QCOMPARE(w->engine().rowCount(), 5);
            // Drag the right border of the first heading far enough to the right.
            const QPoint border(list->columnWidthPixels(0), 3);
            const QPoint to = border + QPoint(3 * list->verticalBar()->width(), 0);
            QTest::mousePress(list, Qt::LeftButton, Qt::NoModifier, border);
            QTest::mouseMove(list, to);
            QTest::mouseRelease(list, Qt::LeftButton, Qt::NoModifier, to);
            settle();
        }
        QVERIFY(list->horizontalBar()->isVisible());
        QCOMPARE(w->engine().rowCount(), 4);
        QVERIFY(pageFitsTheViewport(list, w->engine().rowCount()));
        key(list, Qt::Key_End);
        settle();
        QVERIFY(pageFitsTheViewport(list, w->engine().rowCount()));
        QCOMPARE(list->highlighted(), w->engine().rowCount());
        QCOMPARE(list->shownCells().back()[1], QStringLiteral("Собака 12"));
    }

    // Lists whose popup text is empty show no menu at all on a right click.
    void emptyPopupTextShowsNoMenu() {
        std::optional<QStringList> menu;
        BreedSelection* breeds = openBreeds();
        rightClickMenu(breeds->list(), menu);
        QCOMPARE(menu, std::nullopt);
        QCOMPARE(breeds->list()->highlighted(), 1);
        delete breeds;

        PotomkiWindow* descendants = openDescendants(dogs(4, 4));
        QCOMPARE(descendants->engine().rowCount(), 3);
        rightClickMenu(descendants->list(), menu);
        QCOMPARE(menu, std::nullopt);
    }

    // A popup text with entries still shows them (the dog list's greyed "&Select").
    void popupTextWithEntriesShowsThem() {
        DogBrowse* w = openDogList(dogs(2, 2));
        std::optional<QStringList> menu;
        rightClickMenu(w->list(), menu);
        QVERIFY(menu);
        QCOMPARE(*menu, QStringList{QStringLiteral("&Select")});
    }

    // A list without a key distribution keeps its thumb at 0 whatever it is dropped at, and
    // keeps its page; 100 still goes to the last page.
    void thumbOfAListWithoutDistributionStaysAtZero() {
        PotomkiWindow* w = openDescendants(dogs(40, 40));
        ListBox* list = w->list();
        QVERIFY(list->verticalBar()->isVisible());
        const QStringList before = [&] {
            QStringList s;
            for (const auto& r : list->shownCells())
                s << r[3];
            return s;
        }();
        for (int p : {2, 50, 99}) {
            QScrollBar* bar = list->verticalBar();
            bar->setSliderDown(true);
            bar->setSliderPosition(p);
            bar->setSliderDown(false);
            settle();
            QCOMPARE(bar->sliderPosition(), 0);
            QCOMPARE(list->thumb(), 0);
            QCOMPARE(list->shownCells().front()[3], before.front());
        }
        QScrollBar* bar = list->verticalBar();
        bar->setSliderDown(true);
        bar->setSliderPosition(100);
        bar->setSliderDown(false);
        settle();
        QTRY_COMPARE(list->shownCells().back()[3], QStringLiteral("Собака 40"));
        QCOMPARE(bar->sliderPosition(), 0);
    }

    // Input an entry refuses (a character beyond its length, one the code page cannot hold):
    // a beep, the entry shown again as it was, the focus back on it.
    void rejectedInputBeepsAndKeepsTheFocus() {
        int beeps = 0;
        rejectedInputBeep() = [&] { ++beeps; };
        DogBrowse* w = openDogList(dogs(3, 3));
        QLineEdit* entry = w->nameEntry();
        entry->setFocus();
        settle();
        const QString full = QStringLiteral("АБВГДЕЖЗИКЛМНОПРСТУФ");
        for (QChar ch : full)
            key(entry, Qt::Key_unknown, QString(ch));
        QCOMPARE(entry->text(), full);
        QCOMPARE(beeps, 0);
        key(entry, Qt::Key_unknown, QStringLiteral("Х"));
        QCOMPARE(beeps, 1);
        QCOMPARE(entry->text(), full);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(entry));

        entry->clear();
        w->list()->setFocus();
        settle();
        // "ö" has no Windows-1251 byte: the entry's validator refuses it.
        entry->setFocus();
        key(entry, Qt::Key_unknown, QStringLiteral("ö"));
        QCOMPARE(beeps, 2);
        QCOMPARE(entry->text(), QString());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(entry));
        rejectedInputBeep() = nullptr;
    }

    // When "Выставки", "Испытания" or the pedigree's preview closes, the keyboard is on the
    // dog list again: a typed letter reaches the locator entry.
    void listTakesTheFocusBackAfterACalledWindow_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("shows") << QStringLiteral("Выставки");
        QTest::newRow("field trials") << QStringLiteral("Испытания");
        QTest::newRow("pedigree preview") << QStringLiteral("Родословная");
    }
    void listTakesTheFocusBackAfterACalledWindow() {
        QFETCH(QString, button);
        DogBrowse* w = openDogList(dogs(3, 3));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->list()));
        QPushButton* b = nullptr;
        for (QPushButton* p : w->findChildren<QPushButton*>())
            if (p->text() == button) b = p;
        QVERIFY(b);
        const QWidgetList before = QApplication::topLevelWidgets();
        QTest::mouseClick(b, Qt::LeftButton);
        QWidget* called = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget* t : QApplication::topLevelWidgets())
                    if (t->isVisible() && !before.contains(t) &&
                        (button != QStringLiteral("Родословная") ||
                         qobject_cast<ReportPreview*>(t)))
                        called = t;
                return called != nullptr;
            }(),
            10000);
        settle();
        called->close();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->list()));
        key(w->list(), Qt::Key_unknown, QStringLiteral("С"));
        QCOMPARE(w->nameEntry()->text(), QStringLiteral("С"));
    }

    // The warning of an update procedure that does not exist ("Procedure not defined", after
    // Delete on the dog list or Insert on the breed selection) is a modal box of its own that
    // takes the keyboard; once it is answered, the keys reach the list again.
    void listTakesTheFocusBackAfterAWarning_data() {
        QTest::addColumn<bool>("breeds");
        QTest::newRow("dog list, Delete") << false;
        QTest::newRow("breed selection, Insert") << true;
    }
    void listTakesTheFocusBackAfterAWarning() {
        QFETCH(bool, breeds);
        showRealBoxes = true;
        QWidget* window = breeds ? static_cast<QWidget*>(openBreeds())
                                 : static_cast<QWidget*>(openDogList(dogs(3, 3)));
        ListBox* list = window->findChild<ListBox*>();
        QVERIFY(list);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
        QString caption;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            caption = box->windowTitle();
            box->accept();
        });
        key(list, breeds ? Qt::Key_Insert : Qt::Key_Delete);
        QCOMPARE(caption, QStringLiteral("Procedure not defined"));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
        QVERIFY(window->isActiveWindow());
        QCOMPARE(list->highlighted(), 1);
        key(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(list->highlighted(), 2);
    }

    // "Зв." is right-aligned; a value too wide for it is cut at its end, so its first
    // characters stay in sight whatever the alignment.
    void cutTextKeepsItsFirstCharacters() {
        std::vector<DogRec> recs = dogs(3, 3);
        recs[2].setSvid("ЧРКФ"); // row 2, not highlighted
        recs[1].setSvid("Ч");
        PotomkiWindow* w = openDescendants(recs);
        ListBox* list = w->list();
        QCOMPARE(list->columns()[2].title, QStringLiteral("Зв."));
        QVERIFY(list->columns()[2].align & Qt::AlignRight);
        PaintRecorder rec(list->size());
        list->render(&rec);
        const auto* cut = rec.find(QStringLiteral("ЧРКФ"));
        QVERIFY(cut);
        QVERIFY(!cut->clip.isNull());
        QVERIFY2(list->fontMetrics().horizontalAdvance(QStringLiteral("ЧРКФ")) > cut->clip.width(),
                 "the value fits its column: the test shows nothing");
        QVERIFY(cut->origin.x() >= cut->clip.left() - 0.5);
        // A value that fits keeps its alignment: it ends at the cell's right edge.
        const auto* fits = rec.find(QStringLiteral("Ч"));
        QVERIFY(fits);
        QVERIFY(fits->origin.x() > cut->origin.x());

        // On the screen (glyphs, not texts): the cell's pixels are those of the value drawn
        // from the cell's left edge, not those of it drawn to end at the right edge.
        const QImage shot = list->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect cell = cut->clip.toAlignedRect().intersected(
            QRect(0, int(cut->origin.y()) - list->fontMetrics().ascent(), list->width(),
                  list->fontMetrics().height()));
        const QString text = QStringLiteral("ЧРКФ");
        auto drawnAt = [&](qreal x) {
            QImage img(shot.size(), QImage::Format_RGB32);
            img.fill(list->palette().base().color());
            QPainter p(&img);
            p.setFont(list->font());
            p.setPen(list->palette().text().color());
            p.setClipRect(cell);
            p.drawText(QPointF(x, cut->origin.y()), text);
            return img;
        };
        auto distance = [&](const QImage& a) {
            qint64 d = 0;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    d += qAbs(qGray(shot.pixel(x, y)) - qGray(a.pixel(x, y)));
            return d;
        };
        const qreal width = list->fontMetrics().horizontalAdvance(text);
        const qint64 fromLeft = distance(drawnAt(cell.left()));
        const qint64 toRight = distance(drawnAt(cell.right() + 1 - width));
        QVERIFY2(
            fromLeft * 4 < toRight,
            qPrintable(
                QStringLiteral("from the left %1, to the right %2").arg(fromLeft).arg(toRight)));
    }
};

QTEST_MAIN(ListBoxTest)
#include "listbox_qtest.moc"
