// The window "Анализ родословной" and its neighbours, through the real windows: Ctrl+I on the
// dog list, the frame's menu "&Анализ" (with and without a dog list), the tree's colours, the
// use counters, a dog in a loop, the test mating, the breed's F by year, printing.
#include <QComboBox>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <map>
#include <memory>
#include <set>

#include "browse/windows/analysiscommands.h"
#include "browse/windows/analysispage.h"
#include "browse/windows/analysistree.h"
#include "browse/windows/breedyears.h"
#include "browse/windows/dogbrowse.h"
#include "browse/windows/doglists.h"
#include "browse/windows/embeddedlist.h"
#include "browse/windows/pedigreeanalysis.h"
#include "print/pdf_words.h"
#include "print/preview.h"
#include "shell/core/warnings.h"
#include "shell/recording_presenter.h"
#include "support/fixture.h"
#include "support/qt_fixture.h"

using namespace tarvel;
using tarvel::test::kTestPassword;
using tarvel::test::TempDir;
using tarvel::test::topLevel;
using tarvel::test::writeStore;
using tarvel::testing::RecordingPresenter;

namespace {

DogRec dog(int64_t id, const std::string& name, const std::string& pol, int64_t father,
           int64_t mother) {
    DogRec d = tarvel::test::dog(id, 1, name, pol);
    d.setFather(father);
    d.setMother(mother);
    return d;
}

// Half siblings H1 and H2 by a sire A who is himself from full siblings B1 x B2; their son
// "Аист" (10) has F = 1/8 (1 + 1/4) = 15.625 %. Dog 22 is its own sire. "Аист" sorts first.
std::vector<DogRec> registry() {
    return {dog(1, "Сокол", "КОБЕЛЬ", 0, 0), dog(2, "Дина", "СУКА", 0, 0),
            dog(3, "Гром", "КОБЕЛЬ", 1, 2),  dog(4, "Гроза", "СУКА", 1, 2),
            dog(5, "Буян", "КОБЕЛЬ", 3, 4),  dog(6, "Ласка", "СУКА", 0, 0),
            dog(7, "Найда", "СУКА", 0, 0),   dog(8, "Вихрь", "КОБЕЛЬ", 5, 6),
            dog(9, "Вьюга", "СУКА", 5, 7),   dog(10, "Аист", "КОБЕЛЬ", 8, 9),
            dog(22, "Сам", "КОБЕЛЬ", 22, 0)};
}

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class PedigreeAnalysisTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir;
    RecordingPresenter presenter;
    std::unique_ptr<Warnings> warnings;
    std::unique_ptr<Session> session;
    QPointer<DogBrowse> list;
    int listDone = 0;
    // Sessions the frame's commands made for themselves.
    int ownSessions = 0;
    QWidget frame;

    SessionFactory factory() {
        return [this] {
            ++ownSessions;
            return std::make_unique<Session>(*warnings, dir->path(), kTestPassword);
        };
    }

    DogBrowse* openList() {
        DogBrowse* w = test::openHoundList(*session, [this] { ++listDone; });
        list = w;
        settle();
        return w;
    }
    // The highlighted dog's name in the dog list.
    static QString highlighted(DogBrowse* w) {
        const int h = w->list()->highlighted();
        return h > 0 ? w->list()->shownCells()[size_t(h - 1)][1] : QString();
    }

private Q_SLOTS:
    void init() {
        dir = std::make_unique<TempDir>();
        writeStore<DogRec>(dir->path(), registry());
        PorodaRec hounds;
        hounds.setNpor(1);
        hounds.setPoroda("Русская гончая");
        hounds.setTip(1);
        writeStore<PorodaRec>(dir->path(), {hounds});
        writeStore<OcenkaRec>(dir->path(), {});
        presenter.boxes.clear();
        warnings = std::make_unique<Warnings>(presenter);
        session = std::make_unique<Session>(*warnings, dir->path(), kTestPassword);
        listDone = 0;
        ownSessions = 0;
    }
    void cleanup() {
        test::closeVisibleTopLevels(&frame);
        settle();
        delete list;
        settle();
        analysisPrintHooks() = {};
        session.reset();
    }

    void ctrlIOnTheDogListAnalysesTheHighlightedDog() {
        DogBrowse* w = openList();
        QCOMPARE(highlighted(w), QStringLiteral("Аист"));
        QCOMPARE(session->counter(FileId::DOGS), 1);
        QTest::keyClick(w, Qt::Key_I, Qt::ControlModifier);
        settle();
        auto* a = topLevel<PedigreeAnalysisWindow>();
        QVERIFY(a);
        QCOMPARE(a->windowTitle(), QStringLiteral("Анализ родословной"));
        QCOMPARE(a->windowModality(), Qt::WindowModal);
        QCOMPARE(a->parentWidget(), static_cast<QWidget*>(w));
        // Its files through the list's session's counters: DOGS once more, PORODA once.
        QCOMPARE(session->counter(FileId::DOGS), 2);
        QCOMPARE(session->counter(FileId::PORODA), 1);

        const AnalysisSummary& s = a->summary();
        QCOMPARE(s.header.at(0), QStringLiteral("Аист, № 10, выжлец"));
        QCOMPARE(s.header.at(1), QStringLiteral("Порода: Русская гончая"));
        QVERIFY(std::abs(s.fullF - 0.15625) < 1e-12);
        QVERIFY(a->figuresLabel()->text().startsWith(QStringLiteral("F по всем поколениям: 15,6")));
        // Generations I and II are whole; III has 4 of 8 (D1 and D2 have no parents), IV 8 of 16.
        QCOMPARE(s.completeness.complete, 2);
        QCOMPARE(s.completeness.deepest, 4);
        QVERIFY(a->completenessLabel()->text().contains(QStringLiteral("III 50 %")));

        // The tree: the same colour wherever a repeated ancestor stands, a colour of its own
        // for each, none for the others.
        const PedigreeTree& tree = a->treeView()->tree();
        QCOMPARE(tree.generations, 4);
        QCOMPARE(int(tree.places.size()), 31);
        std::map<int64_t, std::set<int>> colours;
        std::map<int64_t, int> count;
        for (size_t k = 1; k < tree.places.size(); ++k)
            if (tree.places[k].node >= 0) {
                colours[tree.places[k].id].insert(tree.places[k].colour);
                ++count[tree.places[k].id];
            }
        QCOMPARE(tree.places[3].id, int64_t(5)); // A: the sire of each parent
        QCOMPARE(tree.places[5].id, int64_t(5));
        std::set<int> used;
        for (const auto& [id, c] : colours) {
            QCOMPARE(int(c.size()), 1);
            const int colour = *c.begin();
            QCOMPARE(colour >= 0, count[id] > 1);
            if (colour >= 0) QVERIFY2(used.insert(colour).second, "a colour for each");
        }
        QCOMPARE(int(used.size()), 5); // A, B1, B2, S, D
        QCOMPARE(tree.repeated, 5);

        // The common ancestors on the engine's list, the largest contribution first.
        const auto& cells = a->ancestorTable()->list()->shownCells();
        QCOMPARE(int(cells.size()), 5);
        QCOMPARE(cells[0],
                 (std::vector<QString>{QStringLiteral("    5"), QStringLiteral("Буян"),
                                       QStringLiteral("II–II"), QStringLiteral("25,000 %"),
                                       QStringLiteral("15,625 %")}));
        QCOMPARE(cells[4][2], QStringLiteral("IV,IV–IV,IV"));
        // The table over 4 generations holds them all still (S and D stand in IV).
        a->tableDepthBox()->setCurrentIndex(a->tableDepthBox()->findData(4));
        QCOMPARE(a->summary().tableDepth, 4);
        QCOMPARE(int(a->ancestorTable()->list()->shownCells().size()), 5);

        // More generations in the tree.
        a->treeGenerationsBox()->setCurrentIndex(a->treeGenerationsBox()->findData(6));
        QCOMPARE(int(a->treeView()->tree().places.size()), 127);

        QTest::mouseClick(a->closeButton(), Qt::LeftButton);
        settle();
        QVERIFY(!topLevel<PedigreeAnalysisWindow>());
        QCOMPARE(session->counter(FileId::DOGS), 1);
        QCOMPARE(session->counter(FileId::PORODA), 0);
        QVERIFY(!session->file(FileId::PORODA).isOpen());
        QCOMPARE(session->g.response, int(kResponseCancelled));
        QCOMPARE(int(session->dog.id()), 10); // the list has its dog back
        QVERIFY(w->isVisible());
        QCOMPARE(listDone, 0);
    }

    // A six-generation tree holds up to 62 repeated ancestors (126 places), and the demo
    // registry's dogs have some 20: each gets a colour that looks unlike every other's, light
    // enough for black text. How alike two colours look is taken here by the weighted RGB
    // distance ("redmean"); two that differ by a few steps in each channel look the same.
    void everyRepeatedAncestorOfASixGenerationTreeHasAColourOfItsOwn() {
        auto distance = [](const QColor& a, const QColor& b) {
            const double r = (a.red() + b.red()) / 2.0;
            const double dr = a.red() - b.red(), dg = a.green() - b.green(),
                         db = a.blue() - b.blue();
            return std::sqrt((2 + r / 256) * dr * dr + 4 * dg * dg +
                             (2 + (255 - r) / 256) * db * db);
        };
        double least = 1e9;
        for (int k = 0; k < 62; ++k) {
            const QColor c = treeColour(k);
            QVERIFY2(c.lightness() >= 170, qPrintable(QString::number(k)));
            for (int j = 0; j < k; ++j)
                least = std::min(least, distance(c, treeColour(j)));
        }
        QVERIFY2(least >= 20, qPrintable(QString::number(least)));
    }

    void aDogWithoutAnAnalysisGetsAMessageAndNoWindow() {
        const struct {
            int64_t id;
            const char* says;
        } cases[] = {
            {22, "Собака 22 «Сам» оказывается собственным предком: 22 → 22."},
            {99, "В картотеке нет собаки с номером 99."},
            {0, "Собака не выбрана."},
        };
        for (const auto& c : cases) {
            presenter.boxes.clear();
            session->dog.clear();
            session->dog.setId(c.id);
            int done = 0;
            pedigreeAnalysis(*session, nullptr, [&] { ++done; });
            settle();
            QCOMPARE(done, 1);
            QVERIFY(!topLevel<PedigreeAnalysisWindow>());
            QCOMPARE(int(presenter.boxes.size()), 1);
            QCOMPARE(QString::fromStdString(presenter.boxes[0].caption),
                     QStringLiteral("Анализ родословной"));
            QVERIFY2(QString::fromStdString(presenter.boxes[0].text)
                         .startsWith(QString::fromUtf8(c.says)),
                     presenter.boxes[0].text.c_str());
            QCOMPARE(session->counter(FileId::DOGS), 0);
            QCOMPARE(session->counter(FileId::PORODA), 0);
        }
    }

    void theFrameMenuUsesTheLastActiveDogListOrAsksForANumber() {
        const std::vector<FrameCommand> commands = analysisFrameCommands(factory());
        QCOMPARE(int(commands.size()), 3);
        QCOMPARE(commands[0].text, QStringLiteral("&Анализ родословной ..."));
        QCOMPARE(commands[1].text, QStringLiteral("Пробная &вязка ..."));
        QCOMPARE(commands[2].text, QStringLiteral("&Средний F породы по годам ..."));

        DogBrowse* w = openList();
        QCOMPARE(lastActiveDogList(), w);
        commands[0].run(&frame);
        settle();
        auto* a = topLevel<PedigreeAnalysisWindow>();
        QVERIFY(a);
        QCOMPARE(a->parentWidget(), static_cast<QWidget*>(w)); // over the list, in its session
        QCOMPARE(a->summary().header.at(0), QStringLiteral("Аист, № 10, выжлец"));
        QCOMPARE(session->counter(FileId::DOGS), 2);
        QCOMPARE(ownSessions, 0);
        // While the list waits for that window, the menu does not call over it again: it
        // asks for a number.
        commands[0].run(&frame);
        settle();
        QVERIFY(topLevel<DogNumberPrompt>());
        topLevel<DogNumberPrompt>()->reject();
        settle();
        QCOMPARE(ownSessions, 0);
        a->close();
        settle();

        // Without a dog list: a prompt for the number, and a session of the command's own.
        w->close();
        settle();
        QVERIFY(!lastActiveDogList());
        commands[0].run(&frame);
        settle();
        auto* prompt = topLevel<DogNumberPrompt>();
        QVERIFY(prompt);
        QVERIFY(!prompt->secondBox());
        prompt->firstBox()->setValue(5);
        prompt->accept();
        settle();
        a = topLevel<PedigreeAnalysisWindow>();
        QVERIFY(a);
        QCOMPARE(ownSessions, 1);
        QCOMPARE(a->summary().header.at(0), QStringLiteral("Буян, № 5, выжлец"));
        QCOMPARE(a->summary().fullF, 0.25);
        a->close();
        settle();
        QVERIFY(!topLevel<PedigreeAnalysisWindow>());
    }

    void aTestMatingByTwoNumbers() {
        const std::vector<FrameCommand> commands = analysisFrameCommands(factory());
        DogBrowse* w = openList();
        commands[1].run(&frame);
        settle();
        auto* prompt = topLevel<DogNumberPrompt>();
        QVERIFY(prompt);
        // The highlighted dog, a male, is offered as the sire.
        QCOMPARE(prompt->firstBox()->value(), 10);
        prompt->firstBox()->setValue(8);
        prompt->secondBox()->setValue(9);
        prompt->accept();
        settle();
        auto* a = topLevel<PedigreeAnalysisWindow>();
        QVERIFY(a);
        QCOMPARE(a->windowTitle(), QStringLiteral("Пробная вязка"));
        QCOMPARE(a->parentWidget(), static_cast<QWidget*>(w));
        const AnalysisSummary& s = a->summary();
        QVERIFY(s.mating);
        // The puppies of H1 and H2 are as inbred as their son; R = 2 x 15.625 % / 1.
        QVERIFY(std::abs(s.fullF - 0.15625) < 1e-12);
        QVERIFY(std::abs(s.mating->relationship - 0.3125) < 1e-12);
        QVERIFY(a->figuresLabel()->text().contains(QStringLiteral("R: 31,25 %")));
        QCOMPARE(s.header, (std::vector<QString>{QStringLiteral("Отец: 8 «Вихрь»"),
                                                 QStringLiteral("Мать: 9 «Вьюга»")}));
        QCOMPARE(s.tree.places[1].id, int64_t(8));
        QCOMPARE(s.tree.places[2].id, int64_t(9));
        QCOMPARE(session->counter(FileId::DOGS), 2);
        a->close();
        settle();
        QCOMPARE(session->counter(FileId::DOGS), 1);

        // Sexes the other way round are worked out, and said.
        testMating(*session, w, 9, 8, [] {});
        settle();
        a = topLevel<PedigreeAnalysisWindow>();
        QVERIFY(a);
        QCOMPARE(a->summary().header.at(2),
                 QStringLiteral("Внимание: пол отца записан как «СУКА»."));
        QCOMPARE(a->summary().header.at(3),
                 QStringLiteral("Внимание: пол матери записан как «КОБЕЛЬ»."));
        a->close();
        settle();

        // A cancelled prompt ends the call too: the list gets its dog back and goes on.
        commands[1].run(&frame);
        settle();
        prompt = topLevel<DogNumberPrompt>();
        QVERIFY(prompt);
        prompt->reject();
        settle();
        QVERIFY(!topLevel<PedigreeAnalysisWindow>());
        QCOMPARE(session->counter(FileId::DOGS), 1);
        commands[1].run(&frame); // the list takes a new call: the last one ended
        settle();
        QVERIFY(topLevel<DogNumberPrompt>());
    }

    void theBreedsFByYear() {
        const std::vector<FrameCommand> commands = analysisFrameCommands(factory());
        openList();
        commands[2].run(&frame);
        settle();
        auto* y = topLevel<BreedYearsWindow>();
        QVERIFY(y);
        QCOMPARE(y->windowTitle(), QStringLiteral("Средний F породы по годам"));
        QCOMPARE(y->breed(), int64_t(1)); // the dog list's breed
        // No dog has a date of birth here: one group of year 0, the dog in the loop left out.
        QCOMPARE(int(y->chart()->years().size()), 1);
        const analysis::YearAverage& a = y->chart()->years()[0];
        QCOMPARE(a.year, 0);
        QCOMPARE(a.dogs, int64_t(10));
        QCOMPARE(a.inbred, int64_t(2)); // Буян and Аист
        QVERIFY(std::abs(a.meanF - (0.25 + 0.15625) / 10) < 1e-12);
        QVERIFY(y->summaryLabel()->text().contains(QStringLiteral("не учтены")));
        QCOMPARE(y->yearTable()->list()->shownCells().at(0),
                 (std::vector<QString>{QStringLiteral("без даты"), QStringLiteral("10"),
                                       QStringLiteral("4,06 %"), QStringLiteral("25,00 %"),
                                       QStringLiteral("2")}));
        QCOMPARE(session->counter(FileId::PORODA), 1);
        y->close();
        settle();
        QCOMPARE(session->counter(FileId::PORODA), 0);
    }

    void printingGoesThroughThePreviewToTheProgramsPrinter() {
        const QString pdf = QString::fromStdString(dir->file("analysis.pdf"));
        QPointer<ReportPreview> preview;
        analysisPrintHooks().previewShown = [&](ReportPreview* p) { preview = p; };
        analysisPrintHooks().printing = [&](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
        };
        DogBrowse* w = openList();
        QTest::keyClick(w, Qt::Key_I, Qt::ControlModifier);
        settle();
        auto* a = topLevel<PedigreeAnalysisWindow>();
        QVERIFY(a);
        QTest::mouseClick(a->printButton(), Qt::LeftButton);
        settle();
        QVERIFY(preview);
        QCOMPARE(preview->pageCount(), 2); // the figures and the tree; the common ancestors
        preview->action(PreviewCommand::Print)->trigger();
        QTRY_VERIFY(!preview);
        const testing::PdfText text = testing::readPdfWords(pdf);
        QVERIFY2(text.ok, qPrintable(text.error));
        QCOMPARE(int(text.pagesMm.size()), 2);
        QVERIFY(text.pagesMm[0].width() > text.pagesMm[0].height()); // landscape
        QStringList first, second;
        for (const auto& word : text.words)
            (word.page == 0 ? first : second) << word.text;
        const QString page1 = first.join(QLatin1Char(' ')), page2 = second.join(QLatin1Char(' '));
        QVERIFY2(page1.contains(QStringLiteral("Аист, № 10, выжлец")), qPrintable(page1));
        QVERIFY(page1.contains(QStringLiteral("15,63 %")) ||
                page1.contains(QStringLiteral("15,62 %")));
        QVERIFY(page1.contains(QStringLiteral("Буян 5"))); // in the tree
        // The table's line of A, read along the line.
        QString lineOfA;
        for (const auto& word : text.words)
            if (word.page == 1 && word.text == QStringLiteral("Буян")) {
                std::vector<testing::PdfWord> line;
                for (const auto& other : text.words)
                    if (other.page == 1 &&
                        std::abs((other.y0 + other.y1) - (word.y0 + word.y1)) < 1)
                        line.push_back(other);
                std::sort(line.begin(), line.end(),
                          [](const auto& a, const auto& b) { return a.x0 < b.x0; });
                QStringList texts;
                for (const auto& w : line)
                    texts << w.text;
                lineOfA = texts.join(QLatin1Char(' '));
            }
        QCOMPARE(lineOfA, QStringLiteral("5 Буян II–II 25,000 % 15,625 %"));
        QVERIFY2(page2.contains(QStringLiteral("общие предки отца и матери (5)")),
                 qPrintable(page2));
        QVERIFY(topLevel<PedigreeAnalysisWindow>()); // the window stays open after printing
        QVERIFY(presenter.boxes.empty());
    }
};

QTEST_MAIN(PedigreeAnalysisTest)
#include "pedigreeanalysis_qtest.moc"
