// The breed selection window driven as a user would: keys, scroll requests, Insert, exit.
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "browse/windows/breedselection.h"
#include "support/qt_fixture.h"

using namespace tarvel;
using tarvel::test::key;
using tarvel::test::Registry;
using tarvel::test::settle;

class BreedSelectionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Registry> reg;

    BreedSelection* open(const std::vector<int>& numbers, bool writeFile = true) {
        reg = std::make_unique<Registry>();
        if (writeFile) {
            std::vector<PorodaRec> recs;
            for (int n : numbers) {
                PorodaRec p;
                p.setNpor(n);
                p.setPoroda("Порода " + std::to_string(n));
                recs.push_back(p);
            }
            reg->write(recs);
        }
        // The window takes the session over: it ends with the window.
        BreedSelection* w = startBreedSelection(std::move(reg->session));
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->resize(600, 400);
        settle();
        return w;
    }
    static QStringList shown(BreedSelection* w) {
        QStringList out;
        for (const auto& row : w->list()->shownCells())
            out << row[0];
        return out;
    }
    static int64_t highlightedNumber(BreedSelection* w) { return w->session().poroda.npor(); }

private Q_SLOTS:
    void missingFileIsCreatedAndTheListIsEmpty() {
        BreedSelection* w = open({}, /*writeFile=*/false);
        QVERIFY(QFile::exists(QString::fromStdString(reg->dir.file("PORODA.TPS"))));
        QCOMPARE(w->windowTitle(), QStringLiteral("Выбор породы"));
        QCOMPARE(w->engine().rowCount(), 0);
        QCOMPARE(w->session().poroda, PorodaRec());
        QVERIFY(!w->list()->scrollBarShown());
        // With an empty page only Insert is acted on.
        key(w->list(), Qt::Key_1, "1");
        QVERIFY(reg->presenter.boxes.empty());
        key(w->list(), Qt::Key_Insert);
        QCOMPARE(int(reg->presenter.boxes.size()), 1);
        QCOMPARE(QString::fromStdString(reg->presenter.boxes[0].caption),
                 QStringLiteral("Procedure not defined"));
        QCOMPARE(QString::fromStdString(reg->presenter.boxes[0].text),
                 QStringLiteral("The Procedure updPoroda has not been defined."));
        delete w;
    }

    void listsBreedsByNumberAndScrolls() {
        std::vector<int> numbers = {30, 1, 2, 10, 11, 12, 25};
        for (int n = 40; n <= 200; n += 3)
            numbers.push_back(n);

        BreedSelection* w = open(numbers);
        QCOMPARE(w->list()->columns()[0].title, QStringLiteral("ПОРОДА"));
        const int page = w->list()->visibleItemCount();
        QVERIFY(page >= 3);
        QVERIFY(page < int(numbers.size()));
        QCOMPARE(shown(w).first(), QStringLiteral("Порода 1"));
        QCOMPARE(w->engine().rowCount(), page);
        QVERIFY(w->list()->scrollBarShown());
        QCOMPARE(highlightedNumber(w), 1);
        key(w->list(), Qt::Key_Down);
        QCOMPARE(highlightedNumber(w), 2);
        key(w->list(), Qt::Key_End);
        QCOMPARE(shown(w).last(), QStringLiteral("Порода 199"));
        QCOMPARE(highlightedNumber(w), 199);
        QCOMPARE(w->list()->thumb(), 100);
        key(w->list(), Qt::Key_Home);
        QCOMPARE(highlightedNumber(w), 1);
        QCOMPARE(w->list()->thumb(), 0);
        // A page down moves the highlight one page on through the data.
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        key(w->list(), Qt::Key_PageDown);
        QCOMPARE(highlightedNumber(w), int64_t(numbers[size_t(page)]));
        QCOMPARE(w->list()->highlighted(), 1);
        delete w;
    }

    void typedDigitsStepThroughNumbers() {
        BreedSelection* w = open({1, 2, 10, 11});
        QCOMPARE(highlightedNumber(w), 1);
        key(w->list(), Qt::Key_1, "1"); // 2 does not begin with 1: breed 1 again
        QCOMPARE(highlightedNumber(w), 1);
        key(w->list(), Qt::Key_2, "2");
        QCOMPARE(highlightedNumber(w), 2);
        key(w->list(), Qt::Key_5, "5"); // first not less than 5
        QCOMPARE(highlightedNumber(w), 10);
        key(w->list(), Qt::Key_1, "1");
        QCOMPARE(highlightedNumber(w), 11);
        delete w;
    }

    void insertShowsTheWarningAndRebuildsThePage() {
        BreedSelection* w = open({3, 4, 5});
        key(w->list(), Qt::Key_Down);
        QCOMPARE(highlightedNumber(w), 4);
        key(w->list(), Qt::Key_Insert);
        QCOMPARE(int(reg->presenter.boxes.size()), 1);
        QCOMPARE(QString::fromStdString(reg->presenter.boxes[0].text),
                 QStringLiteral("The Procedure updPoroda has not been defined."));
        QCOMPARE(w->engine().rowCount(), 3);
        QCOMPARE(w->session().g.response, int(kResponseCancelled));
        delete w;
    }

    void aCloseAskedForWhileAWindowOpenedFromItRunsFollowsThatWindow() {
        BreedSelection* w = open({7, 8});
        Done childDone;
        w->callProcedure([&](QWidget*, Done done) { childDone = std::move(done); });
        // A read error asks the list to close while the called window is still open.
        w->list()->post(PostedEvent::CloseWindow);
        QCoreApplication::processEvents();
        QVERIFY(w->isVisible());
        QVERIFY(childDone);
        childDone();
        QCoreApplication::processEvents();
        QVERIFY(!w->isVisible());
        QCOMPARE(w->session().counter(FileId::PORODA), 0);
        delete w;
    }

    void exitLeavesCancelledAndClosesTheFile() {
        BreedSelection* w = open({7});
        QVERIFY(w->session().file(FileId::PORODA).isOpen());
        QCOMPARE(w->session().counter(FileId::PORODA), 1);
        QTest::mouseClick(w->exitButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(!w->isVisible());
        QCOMPARE(w->session().g.response, int(kResponseCancelled));
        QCOMPARE(w->session().counter(FileId::PORODA), 0);
        QVERIFY(!w->session().file(FileId::PORODA).isOpen());
        delete w;
    }
};

QTEST_MAIN(BreedSelectionTest)
#include "breedselection_qtest.moc"
