// The field-trial results list of one dog, driven as a user would: what it lists and how
// (the stored total, the cut name and expert, a score of three digits), its step locator on
// the dog's number, the keys it ignores, its popup, and its placement kept under "Ispyt".
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QtTest>

#include "browse/windows/ispyt.h"
#include "shell/fonts.h"
#include "shell/picturebox.h"
#include "shell/pictures.h"
#include "shell/placement.h"
#include "support/qt_fixture.h"

using namespace tarvel;
using namespace tarvel::test;

namespace {

// Builds one record of the ISPYT store. The total is a parameter of its own and is not worked out
// from the scores, so a test can store a total that disagrees with them. `scores` must hold at
// least 13 elements, since the loop reads that many without checking.
IspytRec trial(int64_t dog, int32_t date, const std::string& name, const std::string& expert,
               const std::vector<int>& scores, int total, const std::string& diploma) {
    IspytRec t;
    t.setNsob(dog);
    t.setDate(date);
    t.setNaim(name);
    t.setEksp(expert);
    // The record counts its scores from 1 and the vector from 0: r(1) comes from scores[0], r(13)
    // from scores[12].
    for (int i = 1; i <= 13; ++i)
        t.setR(i, scores[size_t(i - 1)]);
    t.setSumma(total);
    t.setStepen(diploma);
    return t;
}

// The first 25 characters end at "беляк", so a cut name loses "у №12".
const std::string kName30 = "Испытания гончих по беляку №12"; // 30 characters
// The "!" is the twentieth character: a column of 19 drops just that, and its absence proves the
// cut.
const std::string kExpert20 = "Преображенская Е.В.!";         // 20 characters

} // namespace

// Each test works on a registry written anew by init(), opens the window with open() and ends with
// closeAndDelete(). The window works on the session owned by `reg`, so it has to be gone before
// `reg` is replaced.
class IspytTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Registry> reg;
    // Counts the runs of the callback handed to openIspyt(), and starts from 0 in each test.
    int doneCalls = 0;

    // Dog 123 has three trials, stored in this order (not by date); dog 45 has one, stored
    // between them; dog 77 has none.
    void writeRegistry(const std::vector<IspytRec>& trials) {
        // The previous registry and its session are destroyed here, so no window may still be open
        // on them. A test with trials of its own calls this again after init() and before open().
        reg = std::make_unique<Registry>();
        writeStore<DogRec>(reg->dir.path(),
                           {dog(123, 1, "Буян"), dog(45, 1, "Вьюга"), dog(77, 1, "Гром")});
        writeStore<IspytRec>(reg->dir.path(), trials);
    }
    // Four records, three of them for dog 123. Dog 45's trial lies between those, so the list has
    // to pick by dog and cannot take a run of neighbouring records. Only the first record has a
    // total that differs from the sum of its scores; the others agree (13 × 5 = 65).
    static std::vector<IspytRec> threeTrials() {
        return {
            // Elements adding up to 167, stored total 80.
            trial(123, day(2021, 9, 12), kName30, kExpert20,
                  {100, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 12, 10}, 80, "I ст."),
            trial(45, day(2020, 1, 1), "Зимние", "Петров П.П.", std::vector<int>(13, 1), 13, ""),
            trial(123, day(2020, 9, 1), "Полевые", "Орлов", std::vector<int>(13, 5), 65, "II ст."),
            trial(123, 0, "По лисице", "Сидорова", std::vector<int>(13, 0), 0, ""),
        };
    }

    // openIspyt() takes no dog number, so the dog is put into the session's buffer first and must
    // be there before the call. Just the number varies here; the name is the same for all dogs.
    IspytWindow* open(int64_t id) {
        Session& s = *reg->session;
        s.dog = dog(id, 1, "Пёс");
        IspytWindow* w = openIspyt(s, nullptr, [this] { ++doneCalls; });
        // Without this, closing could already free the window, and the delete in closeAndDelete()
        // would then free it a second time.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        settle();
        return w;
    }
    // Closes the window as a user would, so that its closing work runs, and then frees it. The
    // caller's pointer is dangling afterwards; what the closing left behind is checked through the
    // session and `doneCalls`.
    static void closeAndDelete(IspytWindow* w) {
        w->close();
        settle();
        delete w;
        settle();
    }

private Q_SLOTS:
    void initTestCase() {
        setPictureDirectory(qEnvironmentVariable("TARVEL_TEST_PICTURES"));
        installFontSubstitutions();
    }
    // Runs before each test function and before each row of its data.
    void init() {
        settle();
        // A placement saved by an earlier test would otherwise change the size at which the next
        // window opens.
        QFile::remove(iniPath("tolmar.INI"));
        writeRegistry(threeTrials());
        doneCalls = 0;
    }

    void listsTheDogsTrialsInKeyOrderWithTheStoredTotal() {
        IspytWindow* w = open(123);
        QCOMPARE(w->windowTitle(), QStringLiteral("Испытания"));
        // Scores are padded to two positions and the total to four, so 9 reads " 9" and 80 reads "
        // 80", while 100 takes three positions. A date of 0 gives an empty cell. In the first row
        // a total added up from the scores would read " 167".
        const QList<QStringList> expected = {
            {"12.09.21", "Испытания гончих по беляк", "Преображенская Е.В.", "100", " 9", " 8",
             " 7", " 6", " 5", " 4", " 3", " 2", " 1", " 0", "12", "10", "  80", "I ст."},
            {"01.09.20", "Полевые", "Орлов", " 5", " 5", " 5", " 5", " 5", " 5", " 5", " 5", " 5",
             " 5", " 5", " 5", " 5", "  65", "II ст."},
            {"", "По лисице", "Сидорова", " 0", " 0", " 0", " 0", " 0", " 0", " 0", " 0", " 0",
             " 0", " 0", " 0", " 0", "   0", ""},
        };
        QCOMPARE(shownRows(w->list()), expected);
        // Every row gives "Сумма" no colour of its own, in all four states.
        const char* colours[] = {"ISP:SUMMA:NORMALFG", "ISP:SUMMA:NORMALBG", "ISP:SUMMA:SELECTEDFG",
                                 "ISP:SUMMA:SELECTEDBG"};
        // Makes sure that the loop below has rows to look at; with none it would pass without
        // checking anything.
        QCOMPARE(w->engine().rowCount(), 3);
        for (const Row& r : w->engine().rows())
            for (const char* c : colours)
                QCOMPARE(w->engine().binding().number(r, c), int64_t(-1));
        // The highlighted trial is in the ISPYT buffer, its stored total unchanged.
        Session& s = w->session();
        // The buffer keeps all 30 characters: the cut to 25 belongs to the column, not to the
        // record.
        QCOMPARE(s.ispyt.naim(), kName30);
        QCOMPARE(s.ispyt.summa(), int64_t(80));
        QCOMPARE(s.ispyt.r(1), int64_t(100));
        QCOMPARE(s.ispyt.stepen(), std::string("I ст."));
        // Moving the highlight has to load the newly highlighted trial into the buffer, here the
        // one of 1 September 2020 with its total of 65.
        key(w->list(), Qt::Key_Down);
        QCOMPARE(s.ispyt.date(), day(2020, 9, 1));
        QCOMPARE(s.ispyt.summa(), int64_t(65));
        QCOMPARE(s.dog.id(), int64_t(123));
        closeAndDelete(w);
    }

    // The rows lie around the two limits: 25 and 19 characters just fit, 26 and 20 are one too
    // many. The limits count characters, not bytes; a Cyrillic letter takes two bytes in UTF-8.
    void columnsCutTheNameAndTheExpert_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expert");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("shownExpert");
        QTest::newRow("short") << "Полевые"
                               << "Орлов"
                               << "Полевые"
                               << "Орлов";
        QTest::newRow("25 and 19") << "Испытания гончих по беляк"
                                   << "Преображенская Е.В."
                                   << "Испытания гончих по беляк"
                                   << "Преображенская Е.В.";
        QTest::newRow("26 and 20")
            << "Испытания гончих по беляку" << QString::fromStdString(kExpert20)
            << "Испытания гончих по беляк"
            << "Преображенская Е.В.";
        QTest::newRow("30") << QString::fromStdString(kName30) << "Орлов"
                            << "Испытания гончих по беляк"
                            << "Орлов";
    }
    void columnsCutTheNameAndTheExpert() {
        QFETCH(QString, name);
        QFETCH(QString, expert);
        QFETCH(QString, shownName);
        QFETCH(QString, shownExpert);
        // Replaces the trials written by init() with a single one, so row 0 below is the trial
        // under test.
        writeRegistry({trial(123, day(2022, 2, 2), name.toStdString(), expert.toStdString(),
                             std::vector<int>(13, 1), 13, "")});
        IspytWindow* w = open(123);
        // Also guards the two lookups below, which need a first row.
        QCOMPARE(w->list()->shownCells().size(), size_t(1));
        QCOMPARE(w->list()->shownCells()[0][1], shownName);
        QCOMPARE(w->list()->shownCells()[0][2], shownExpert);
        closeAndDelete(w);
    }

    void aScoreOfThreeDigitsIsShownWhole() {
        // "100" in a column of two positions: all three digits are drawn, over the cell's
        // padding, not cut to the padded width.
        IspytWindow* w = open(123);
        key(w->list(), Qt::Key_Down); // row 1, with the 100, is not highlighted now
        ListBox* list = w->list();
        const QImage img = list->grab().toImage();
        int cellX = 0;
        // The left edge of the score column is the sum of the widths of the columns before it,
        // which holds while the list is not scrolled sideways.
        for (int c = 0; c < IspytWindow::kScoreColumn; ++c)
            cellX += list->columnWidthPixels(c);
        const int cellW = list->columnWidthPixels(IspytWindow::kScoreColumn);
        const int top = list->headerHeight(), bottom = top + list->rowHeight() - 2;
        // The grabbed image is in device pixels, the list's measures in logical ones. With a ratio
        // of 2, logical x = 10 is image column 20.
        const int scale = int(img.devicePixelRatio());
        // If no dark pixel is found, these starting values make `ink` hugely negative, so the
        // first check below fails as it should.
        int left = INT_MAX, right = -1;
        for (int x = cellX - 2; x < cellX + cellW + 2; ++x)
            for (int y = top + 1; y < bottom; ++y)
                if (qGray(img.pixel(x * scale, y * scale)) < 100) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        // Both ends count: ink from 10 to 12 is 3 pixels wide.
        const int ink = right - left + 1;
        const int advance = QFontMetrics(list->font()).horizontalAdvance("100");
        // In a cell 20 pixels wide the ink must be more than 14, that is, reach beyond the cell
        // less 3 pixels on each side.
        QVERIFY2(ink > cellW - 2 * 3, qPrintable(QString("ink %1, cell %2").arg(ink).arg(cellW)));
        // The advance includes the blank space beside the digits, so the ink may be up to 4 pixels
        // narrower than it.
        QVERIFY2(ink >= advance - 4, qPrintable(QString("ink %1, text %2").arg(ink).arg(advance)));
        closeAndDelete(w);
    }

    void theTotalIsDrawnInTheListsUsualColours() {
        IspytWindow* w = open(123);
        ListBox* list = w->list();
        const QImage img = list->grab().toImage();
        int sumX = 0;
        for (int c = 0; c < IspytWindow::kSumColumn; ++c)
            sumX += list->columnWidthPixels(c);
        const int scale = int(img.devicePixelRatio());
        for (int row = 1; row <= 2; ++row) { // highlighted, then not
            // Two pixels below the row's top edge. Together with x one pixel inside the column,
            // this samples background and not text.
            const int y = (list->headerHeight() + (row - 1) * list->rowHeight() + 2) * scale;
            // The padding of "Сумма" has the same colour as that of the date in the row.
            QCOMPARE(img.pixel((sumX + 1) * scale, y), img.pixel(1 * scale, y));
        }
        // The two rows must differ in background; otherwise the loop above would not have compared
        // two different states.
        QVERIFY(img.pixel(1 * scale, (list->headerHeight() + 2) * scale) !=
                img.pixel(1 * scale, (list->headerHeight() + list->rowHeight() + 2) * scale));
        closeAndDelete(w);
    }

    void theFixedColumnsStayWhenTheListScrollsSideways() {
        IspytWindow* w = open(123);
        ListBox* list = w->list();
        int fixedRight = 0;
        for (int c = 0; c <= IspytWindow::kSumColumn; ++c)
            fixedRight += list->columnWidthPixels(c);
        // Narrow enough for a sideways scroll, wide enough to show every fixed column.
        w->resize(w->width() - list->width() + fixedRight + 40, w->height());
        settle();
        QVERIFY(list->horizontalBar()->isVisible());
        const QImage before = list->grab().toImage();
        list->horizontalBar()->setValue(list->horizontalBar()->maximum());
        settle();
        const QImage after = list->grab().toImage();
        const int scale = int(before.devicePixelRatio());
        const int height = list->headerHeight() + 3 * list->rowHeight();
        // The date, name, expert and score columns, headings included, are drawn the same;
        // the diploma has moved.
        QCOMPARE(after.copy(0, 0, fixedRight * scale, height * scale),
                 before.copy(0, 0, fixedRight * scale, height * scale));
        // The 40 pixels right of the fixed columns must change. This proves that the list did
        // scroll, without which the equality above would mean nothing.
        QVERIFY(after.copy(fixedRight * scale, 0, 40 * scale, height * scale) !=
                before.copy(fixedRight * scale, 0, 40 * scale, height * scale));
        closeAndDelete(w);
    }

    // From row 1, each "1", the first digit of 123, moves one row down and stays on the last row:
    // 2, 3, 3. The "9" and the letter lead back to row 1. `rows` needs one entry for each typed
    // character.
    void stepLocatorOnTheDogsNumber_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("rows"); // the highlighted row after each character
        QTest::newRow("first digit") << "111" << QList<int>{2, 3, 3};
        QTest::newRow("other digit") << "19" << QList<int>{2, 1};
        QTest::newRow("letter") << "11Л" << QList<int>{2, 3, 1};
    }
    void stepLocatorOnTheDogsNumber() {
        QFETCH(QString, typed);
        QFETCH(QList<int>, rows);
        IspytWindow* w = open(123);
        const QList<QStringList> before = shownRows(w->list());
        for (qsizetype i = 0; i < typed.size(); ++i) {
            typeChar(w->list(), typed[i]);
            QCOMPARE(w->list()->highlighted(), rows[i]);
            // The buffer holds the whole name and the cell at most 25 characters of it, hence the
            // cut before comparing. Highlighted rows count from 1, `before` from 0.
            QCOMPARE(QString::fromStdString(w->session().ispyt.naim()).left(25),
                     before[rows[i] - 1][1]);
            QCOMPARE(w->session().dog.id(), int64_t(123));
        }
        QCOMPARE(shownRows(w->list()), before);
        closeAndDelete(w);
    }

    void deleteAndInsertChangeNothing() {
        IspytWindow* w = open(123);
        // Starting from row 2 makes a jump back to the first row noticeable.
        key(w->list(), Qt::Key_Down);
        const QList<QStringList> rows = shownRows(w->list());
        // A copy, so that a change to the session's buffer shows up in the comparison.
        const IspytRec buffer = w->session().ispyt;
        for (Qt::Key k : {Qt::Key_Delete, Qt::Key_Insert}) {
            key(w->list(), k);
            QCOMPARE(shownRows(w->list()), rows);
            QCOMPARE(w->list()->highlighted(), 2);
            QCOMPARE(w->session().ispyt, buffer);
        }
        QVERIFY(reg->presenter.boxes.empty());
        QVERIFY(w->isVisible());
        closeAndDelete(w);
    }

    void aDogWithoutTrials() {
        Session& s = *reg->session;
        s.ispyt = threeTrials()[0]; // left over from another list
        IspytWindow* w = open(77);
        QCOMPARE(w->engine().rowCount(), 0);
        QVERIFY(w->list()->shownCells().empty());
        // Opening an empty list must clear the buffer, or the trial put there above would pass for
        // one of this dog's.
        QCOMPARE(s.ispyt, IspytRec());
        rightClick(w->list(), 1);
        QCOMPARE(w->list()->lastPopup(), std::string("~&Select"));
        rightClick(w->list(), 1, /*answer=*/1); // a greyed item chosen anyway does nothing
        QVERIFY(w->isVisible());
        QVERIFY(!w->selectButton()->isVisible());
        QVERIFY(!w->selectButton()->isEnabled());
        closeAndDelete(w);
        // These checks come after the window is gone, because they concern what closing leaves
        // behind: one run of the callback, a cancelled response and both file counters at 0.
        QCOMPARE(doneCalls, 1);
        QCOMPARE(s.g.response, int(kResponseCancelled));
        QCOMPARE(s.counter(FileId::ISPYT), 0);
        QCOMPARE(s.counter(FileId::DOGS), 0);
    }

    void reopensWhereAndAsLargeAsItWasClosed() {
        IspytWindow* w = open(123);
        // Holds because init() removed the INI file, so there is no saved placement to apply.
        QCOMPARE(w->size(), w->designedSize());
        const QRect designed = w->geometry();
        const QRect moved(designed.x() + 9, designed.y() + 30, designed.width() - 90,
                          designed.height() + 50);
        // The list's size and the pictures' position are noted before the window is resized, to
        // compare the shifts: 90 narrower and 50 taller.
        const QSize listSize = w->list()->size();
        const int pictureY = w->findChild<PictureBox*>()->y();
        w->setGeometry(moved);
        settle();
        // The list follows the window; the pictures keep to the bottom edge.
        QCOMPARE(w->list()->size(), listSize + QSize(-90, 50));
        QCOMPARE(w->findChild<PictureBox*>()->y(), pictureY + 50);
        closeAndDelete(w);
        // The file is read after the window has closed, since init() removed it and closing must
        // have written the placement.
        QFile ini(iniPath("tolmar.INI"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().contains("[Ispyt]"));

        w = open(123);
        QCOMPARE(w->geometry(), moved);
        closeAndDelete(w);
        // A third opening shows that saving a restored placement gives the same one again, with no
        // drift from one closing to the next.
        w = open(123);
        QCOMPARE(w->geometry(), moved);
        const QList<PictureBox*> pictures = w->findChildren<PictureBox*>();
        QCOMPARE(pictures.size(), 2);
        for (const PictureBox* p : pictures)
            QVERIFY(!p->image().isNull());
        closeAndDelete(w);
    }
};

QTEST_MAIN(IspytTest)
#include "ispyt_qtest.moc"
