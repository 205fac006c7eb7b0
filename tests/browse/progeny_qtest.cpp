// The window "Оценка по потомству" through the real windows, on the registry of
// tests/data/progeny: Ctrl+E on the dog list (the list's breed, its highlighted dog, the use
// counters, the dog list's buffer afterwards), the ranking's cells, orders, minimum and tabs,
// the detail following the highlight, the grandchildren, the frame's menu with and without a
// dog list, and printing through the preview.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QtTest>

#include <sqlite3.h>

#include <filesystem>
#include <memory>

#include "analysis/progeny_fixture.h"
#include "browse/windows/dogbrowse.h"
#include "browse/windows/doglists.h"
#include "browse/windows/embeddedlist.h"
#include "browse/windows/pedigreeanalysis.h"
#include "browse/windows/progenywindow.h"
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
using tarvel::testing::RecordingPresenter;

namespace {

void settle() {
    for (int i = 0; i < 6; ++i)
        QCoreApplication::processEvents();
}

std::vector<int64_t> ids(const std::vector<analysis::ProgenyFigures>& r) {
    std::vector<int64_t> out;
    for (const auto& f : r)
        out.push_back(f.id);
    return out;
}

// The cells of the list box's row `row` (1-based).
QStringList cells(const EmbeddedList* list, int row) {
    QStringList out;
    const auto& shown = list->list()->shownCells();
    if (row < 1 || size_t(row) > shown.size()) return out;
    for (const QString& c : shown[size_t(row - 1)])
        out << c.trimmed(); // numbers are right-aligned in their positions
    return out;
}

QStringList firstColumn(const EmbeddedList* list) {
    QStringList out;
    for (const auto& row : list->list()->shownCells())
        out << row.front().trimmed();
    return out;
}

} // namespace

class ProgenyWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir;
    RecordingPresenter presenter;
    std::unique_ptr<Warnings> warnings;
    std::unique_ptr<Session> session;
    QPointer<DogBrowse> list;
    int ownSessions = 0;
    QWidget frame;

    SessionFactory factory() {
        return [this] {
            ++ownSessions;
            return std::make_unique<Session>(*warnings, dir->path(), kTestPassword);
        };
    }

    DogBrowse* openList() {
        DogBrowse* w = test::openHoundList(*session, [] {});
        list = w;
        settle();
        return w;
    }

    // Ctrl+E on the dog list, and the window it opens.
    ProgenyWindow* openFromList(DogBrowse* w) {
        QTest::keyClick(w, Qt::Key_E, Qt::ControlModifier);
        settle();
        return topLevel<ProgenyWindow>();
    }

private Q_SLOTS:
    void init() {
        dir = std::make_unique<TempDir>();
        test::writeProgenyRegistry(dir->path());
        presenter.boxes.clear();
        warnings = std::make_unique<Warnings>(presenter);
        session = std::make_unique<Session>(*warnings, dir->path(), kTestPassword);
        ownSessions = 0;
    }
    void cleanup() {
        test::closeVisibleTopLevels(&frame);
        settle();
        delete list;
        settle();
        progenyPrintHooks() = {};
        session.reset();
    }

    void ctrlEOnTheDogListRanksItsBreed() {
        DogBrowse* w = openList();
        // "Азарт" (10) is first by name: a sire of one offspring.
        QCOMPARE(w->list()->shownCells().at(0).at(1), QStringLiteral("Азарт"));
        QCOMPARE(session->counter(FileId::DOGS), 1);
        const DogRec before = session->dog;
        ProgenyWindow* p = openFromList(w);
        QVERIFY(p);
        QCOMPARE(p->windowTitle(), QStringLiteral("Оценка по потомству"));
        QCOMPARE(p->windowModality(), Qt::WindowModal);
        QCOMPARE(p->parentWidget(), static_cast<QWidget*>(w));
        for (FileId f : {FileId::KLASS, FileId::VYSTAV, FileId::ISPYT, FileId::PORODA})
            QCOMPARE(session->counter(f), 1);
        QCOMPARE(session->counter(FileId::DOGS), 2); // the dog list holds DOGS and OCENKA
        QCOMPARE(session->counter(FileId::OCENKA), 2);
        QCOMPARE(p->breed(), 1);
        QCOMPARE(p->role(), analysis::Role::Sire);
        // The most offspring first, ties by number; the list's dog highlighted.
        QCOMPARE(ids(p->ranking()), (std::vector<int64_t>{1, 4, 10, 13, 20}));
        QTRY_COMPARE(p->detail().id, 10);
        QCOMPARE(p->subjectLabel()->text(), QStringLiteral("Производитель: Азарт, № 10"));
        // The ranking's columns as the list shows them: the number and the name, offspring,
        // litters, share tried, diplomas I, II, III and none, mean and best total, shown, and
        // one column per grade of OCENKA.
        QStringList first;
        for (int row = 1; row <= int(p->rankingList()->list()->shownCells().size()); ++row)
            if (cells(p->rankingList(), row).value(0) == QStringLiteral("1"))
                first = cells(p->rankingList(), row);
        QCOMPARE(first, (QStringList{"1", "Буран", "9", "5", "55,6 %", "1", "1", "1", "1", "62,57",
                                     "85", "4", "2", "1", "0"}));
        QCOMPARE(p->rankingList()->list()->columns().at(12).title, QStringLiteral("отлично"));
        QCOMPARE(p->countLabel()->text(),
                 QStringLiteral("Производителей в списке: 5 (всего с потомством: 5)"));

        // Escape closes it: the counters go back, the dog list has its dog again.
        QTest::keyClick(p, Qt::Key_Escape);
        settle();
        QVERIFY(!topLevel<ProgenyWindow>());
        QCOMPARE(session->counter(FileId::DOGS), 1);
        QCOMPARE(session->counter(FileId::OCENKA), 1);
        for (FileId f : {FileId::KLASS, FileId::VYSTAV, FileId::ISPYT, FileId::PORODA})
            QCOMPARE(session->counter(f), 0);
        QCOMPARE(session->dog, before);
        QVERIFY(presenter.boxes.empty());
    }

    // Opened, the window has the keyboard on the ranking: Down moves the highlight (the
    // detail follows) and leaves the breed as it was.
    void theKeyboardStartsOnTheRanking() {
        ProgenyWindow* p = openFromList(openList());
        QVERIFY(p);
        QTRY_COMPARE(p->detail().id, 10);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(p->rankingList()->list()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        settle();
        QCOMPARE(p->breed(), 1);
        QCOMPARE(ids(p->ranking()), (std::vector<int64_t>{1, 4, 10, 13, 20}));
        QTRY_COMPARE(p->detail().id, 13); // the row after "Азарт" (10)
    }

    void theDetailFollowsTheHighlight() {
        ProgenyWindow* p = openFromList(openList());
        QVERIFY(p);
        ListBox* ranking = p->rankingList()->list();
        ranking->setFocus();
        QTest::keyClick(ranking, Qt::Key_Home);
        settle();
        QTRY_COMPARE(p->detail().id, 1);
        QCOMPARE(p->detail().offspring, 9u);
        const QString summary = p->summaryLabel()->text();
        QVERIFY2(summary.contains(QStringLiteral("Потомков: 9 (кобелей 4, сук 4, пол не указан "
                                                 "1); зарегистрировано 8; помётов 5")),
                 qPrintable(summary));
        QVERIFY(summary.contains(QStringLiteral("Испытано: 5 из 9 (55,6 %); испытаний 7")));
        QVERIFY(summary.contains(QStringLiteral("Сумма баллов: средняя 62,57, лучшая 85")));
        QVERIFY(summary.contains(
            QStringLiteral("Оценки: отлично 2, очень хорошо 1, не указана 1, неизвестна 1")));
        // By dam: the unknown one, Дина, Гроза; the offspring by birth date, the dateless first.
        QCOMPARE(firstColumn(p->groupList()), (QStringList{"0", "2", "3"}));
        QCOMPARE(cells(p->groupList(), 2),
                 (QStringList{"2", "Дина", "2", "4", "3", "1", "0", "1", "65,25"}));
        QCOMPARE(cells(p->offspringList(), 1).value(1), QStringLiteral("Туман"));
        QCOMPARE(p->offspringList()->list()->columns().at(4).title, QStringLiteral("Мать"));
        bool azart = false;
        for (int row = 1; row <= 9; ++row)
            if (cells(p->offspringList(), row).value(0) == QStringLiteral("10")) {
                azart = true;
                QCOMPARE(cells(p->offspringList(), row),
                         (QStringList{"10", "Азарт", "кобель", "10.04.1993", "2", "2", "I", "85",
                                      "2", "11"}));
            }
        QVERIFY(azart || p->offspringList()->list()->shownCells().size() < 9);

        // One row down: the next sire.
        QTest::keyClick(ranking, Qt::Key_Down);
        settle();
        QTRY_COMPARE(p->detail().id, 4);
        QCOMPARE(p->detail().offspring, 2u);

        // The grandchildren of the highlighted sire instead.
        QTest::keyClick(ranking, Qt::Key_Home);
        settle();
        QTRY_COMPARE(p->detail().id, 1);
        p->grandchildrenBox()->setChecked(true);
        settle();
        QVERIFY(p->detail().grandchildren);
        QCOMPARE(p->detail().offspring, 3u);
        QVERIFY(p->subjectLabel()->text().endsWith(QStringLiteral("Внуки (потомство потомков)")));
        QCOMPARE(firstColumn(p->groupList()), (QStringList{"10", "11", "13"}));
        QCOMPARE(p->offspringList()->list()->columns().at(4).title, QStringLiteral("Через"));
    }

    void ordersMinimumTabsAndBreeds() {
        ProgenyWindow* p = openFromList(openList());
        QVERIFY(p);
        p->orderBox()->setCurrentIndex(p->orderBox()->findText(QStringLiteral("Ср. сумма")));
        settle();
        QCOMPARE(ids(p->ranking()), (std::vector<int64_t>{4, 20, 1, 10, 13}));
        QTRY_COMPARE(firstColumn(p->rankingList()), (QStringList{"4", "20", "1", "10", "13"}));
        p->ascendingBox()->setChecked(true);
        settle();
        QCOMPARE(ids(p->ranking()), (std::vector<int64_t>{1, 20, 4, 10, 13}));
        p->orderBox()->setCurrentIndex(p->orderBox()->findText(QStringLiteral("Кличка")));
        settle();
        QCOMPARE(ids(p->ranking()), (std::vector<int64_t>{10, 1, 13, 20, 4}));
        p->minOffspringBox()->setValue(2);
        settle();
        QCOMPARE(ids(p->ranking()), (std::vector<int64_t>{1, 4}));
        QCOMPARE(p->countLabel()->text(),
                 QStringLiteral("Производителей в списке: 2 (всего с потомством: 5)"));

        // The dams: dam 3 by sires 1 and 4.
        p->roleTabs()->setCurrentIndex(1);
        settle();
        QCOMPARE(p->role(), analysis::Role::Dam);
        QCOMPARE(ids(p->ranking()), (std::vector<int64_t>{3, 2}));
        QTRY_COMPARE(p->detail().id, 3);
        QVERIFY(p->subjectLabel()->text().startsWith(QStringLiteral("Матка: Гроза, № 3")));
        QCOMPARE(p->offspringList()->list()->columns().at(4).title, QStringLiteral("Отец"));

        // A breed without parents: an empty list and nothing to print of a dog.
        p->breedBox()->setCurrentIndex(p->breedBox()->findData(qlonglong(2)));
        settle();
        QVERIFY(p->ranking().empty());
        QVERIFY(p->rankingList()->list()->shownCells().empty());
        QCOMPARE(p->subjectLabel()->text(), QStringLiteral("Нет собаки в списке."));
        QVERIFY(!p->printDogButton()->isEnabled());
        QVERIFY(presenter.boxes.empty());
    }

    // Opened on a breed none of whose dogs has offspring in it (Ctrl+E on the dog list of
    // breed 2): the detail says so and there is no dog's page to print, as when the breed is
    // chosen in the window.
    void aBreedWithoutParentsHasNothingToPrint() {
        session->poroda.setNpor(2);
        session->poroda.setPoroda("Курцхаар");
        session->poroda.setTip(0);
        auto* w = new DogBrowse(*session, nullptr, [] {});
        list = w;
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        settle();
        ProgenyWindow* p = openFromList(w);
        QVERIFY(p);
        QCOMPARE(p->breed(), 2);
        QVERIFY(p->ranking().empty());
        QCOMPARE(p->subjectLabel()->text(), QStringLiteral("Нет собаки в списке."));
        QCOMPARE(p->groupList()->list()->shownCells().size(), size_t(0));
        QVERIFY(!p->printDogButton()->isEnabled());
        // The grandchildren box changes nothing of that.
        p->grandchildrenBox()->setChecked(true);
        settle();
        QCOMPARE(p->subjectLabel()->text(), QStringLiteral("Нет собаки в списке."));
        QVERIFY(!p->printDogButton()->isEnabled());
        QVERIFY(presenter.boxes.empty());
    }

    // A record of the breed's trials (or shows) that fails its checksum: "Record Retrieval
    // Error" once, naming that file, and the window goes back to the dog list, as the warning
    // says; the counters are back.
    void aDamagedRecordIsSaidOnceAndTheWindowGoes_data() {
        QTest::addColumn<QString>("label");
        QTest::newRow("ISPYT") << "ISPYT";
        QTest::newRow("VYSTAV") << "VYSTAV";
    }
    void aDamagedRecordIsSaidOnceAndTheWindowGoes() {
        QFETCH(QString, label);
        sqlite3* db = nullptr;
        const std::string path = dir->path() + "/" + label.toStdString() + ".TPS";
        QCOMPARE(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db,
                              "UPDATE rec SET img = substr(img, 1, 10) || x'7F' || "
                              "substr(img, 12) WHERE id = 1",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
        DogBrowse* w = openList();
        QTest::keyClick(w, Qt::Key_E, Qt::ControlModifier);
        settle();
        QTRY_VERIFY(!topLevel<ProgenyWindow>());
        QCOMPARE(presenter.boxes.size(), size_t(1));
        QCOMPARE(presenter.boxes[0].caption, std::string("Record Retrieval Error"));
        QVERIFY2(presenter.boxes[0].text.find("from the " + label.toStdString() + " file") !=
                     std::string::npos,
                 presenter.boxes[0].text.c_str());
        QCOMPARE(session->counter(FileId::DOGS), 1);
        QCOMPARE(session->counter(FileId::ISPYT), 0);
        QVERIFY(list && list->isVisible());
    }

    // A grade whose OCENKA record has no text: its column, its entry in the order box and
    // the detail's line of grades name it by its number, never by nothing.
    void aGradeWithoutItsTextIsNamedByItsNumber() {
        std::filesystem::remove(dir->path() + "/OCENKA.TPS");
        std::vector<OcenkaRec> grades(3);
        const char* const texts[] = {"отлично", "", "хорошо"};
        for (int i = 0; i < 3; ++i) {
            grades[size_t(i)].setNoce(i + 1);
            grades[size_t(i)].setOcenka(texts[i]);
        }
        test::writeStore<OcenkaRec>(dir->path(), grades);
        ProgenyWindow* p = openFromList(openList());
        QVERIFY(p);
        QCOMPARE(p->rankingList()->list()->columns().at(12).title, QStringLiteral("отлично"));
        QCOMPARE(p->rankingList()->list()->columns().at(13).title, QStringLiteral("оценка № 2"));
        QVERIFY(p->orderBox()->findText(QStringLiteral("оценка № 2")) >= 0);
        ListBox* ranking = p->rankingList()->list();
        ranking->setFocus();
        QTest::keyClick(ranking, Qt::Key_Home);
        settle();
        QTRY_COMPARE(p->detail().id, 1);
        const QString summary = p->summaryLabel()->text();
        QVERIFY2(summary.contains(
                     QStringLiteral("Оценки: отлично 2, оценка № 2 1, не указана 1, неизвестна 1")),
                 qPrintable(summary));
    }

    void theFrameMenuWithAndWithoutADogList() {
        const std::vector<FrameCommand> commands = progenyFrameCommands(factory());
        QCOMPARE(int(commands.size()), 1);
        QCOMPARE(commands[0].text, QStringLiteral("&Оценка по потомству ..."));

        DogBrowse* w = openList();
        commands[0].run(&frame);
        settle();
        ProgenyWindow* p = topLevel<ProgenyWindow>();
        QVERIFY(p);
        QCOMPARE(p->parentWidget(), static_cast<QWidget*>(w)); // over the list, in its session
        QCOMPARE(session->counter(FileId::ISPYT), 1);
        QCOMPARE(ownSessions, 0);
        QTRY_COMPARE(p->detail().id, 10);
        p->close();
        settle();
        QCOMPARE(session->counter(FileId::ISPYT), 0);

        // Without a dog list: a session of the command's own, over the frame, the first breed.
        w->close();
        settle();
        QVERIFY(!lastActiveDogList());
        commands[0].run(&frame);
        settle();
        p = topLevel<ProgenyWindow>();
        QVERIFY(p);
        QCOMPARE(ownSessions, 1);
        QCOMPARE(p->parentWidget(), &frame);
        QCOMPARE(p->breed(), 1);
        QCOMPARE(ids(p->ranking()), (std::vector<int64_t>{1, 4, 10, 13, 20}));
        QTRY_COMPARE(p->detail().id, 1);
        QCOMPARE(p->breedBox()->count(), 2);
        p->close();
        settle();
        QVERIFY(!topLevel<ProgenyWindow>());
    }

    void theTestMatingShowsTheParentsProgeny() {
        int done = 0;
        testMating(*session, nullptr, 1, 3, [&] { ++done; });
        settle();
        auto* a = topLevel<PedigreeAnalysisWindow>();
        QVERIFY(a);
        QVERIFY(a->progenyLabel());
        const QStringList expected = {
            "Потомство отца: потомков 9, помётов 5, испытано 5 (55,6 %), дипломы I/II/III 1/1/1, "
            "ср. сумма 62,57, на выставках 4",
            "Потомство матери: потомков 6, помётов 3, испытано 2 (33,3 %), дипломы I/II/III "
            "1/1/0, ср. сумма 72,33, на выставках 2",
            "Уже от этой пары: потомков 4, помётов 2, испытано 1 (25,0 %), дипломы I/II/III "
            "0/1/0, ср. сумма 63,50, на выставках 1"};
        QCOMPARE(a->progenyLabel()->text(), expected.join(QLatin1Char('\n')));
        // The printed page takes the same lines.
        QCOMPARE(QStringList(a->summary().progeny.begin(), a->summary().progeny.end()), expected);
        // The files read for them are closed again; the window holds its own.
        for (FileId f : {FileId::KLASS, FileId::OCENKA, FileId::VYSTAV, FileId::ISPYT})
            QCOMPARE(session->counter(f), 0);
        QCOMPARE(session->counter(FileId::DOGS), 1);
        a->close();
        settle();
        QCOMPARE(done, 1);
        QCOMPARE(session->counter(FileId::DOGS), 0);

        // A pair without offspring yet.
        testMating(*session, nullptr, 4, 2, [] {});
        settle();
        a = topLevel<PedigreeAnalysisWindow>();
        QVERIFY(a);
        QVERIFY(
            a->progenyLabel()->text().endsWith(QStringLiteral("Уже от этой пары: потомков нет")));
        a->close();
        settle();
        // A dog's own analysis shows none.
        session->dog.setId(1);
        pedigreeAnalysis(*session, nullptr, [] {});
        settle();
        a = topLevel<PedigreeAnalysisWindow>();
        QVERIFY(a);
        QVERIFY(!a->progenyLabel());
        QVERIFY(a->summary().progeny.empty());
    }

    void printingGoesThroughThePreviewToTheProgramsPrinter() {
        const QString pdf = QString::fromStdString(dir->file("progeny.pdf"));
        QPointer<ReportPreview> preview;
        progenyPrintHooks().previewShown = [&](ReportPreview* r) { preview = r; };
        progenyPrintHooks().printing = [&](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
        };
        ProgenyWindow* p = openFromList(openList());
        QVERIFY(p);
        QTest::keyClick(p->rankingList()->list(), Qt::Key_Home);
        settle();
        QTRY_COMPARE(p->detail().id, 1);

        auto printed = [&](QPushButton* button) {
            QTest::mouseClick(button, Qt::LeftButton);
            settle();
            if (!preview) return testing::PdfText{};
            preview->action(PreviewCommand::Print)->trigger();
            if (!QTest::qWaitFor([&] { return preview.isNull(); })) return testing::PdfText{};
            return testing::readPdfWords(pdf);
        };
        testing::PdfText text = printed(p->printDogButton());
        QVERIFY2(text.ok, qPrintable(text.error));
        QCOMPARE(int(text.pagesMm.size()), 1);
        QVERIFY(text.pagesMm[0].width() > text.pagesMm[0].height()); // landscape
        QStringList words;
        for (const auto& w : text.words)
            words << w.text;
        QString page = words.join(QLatin1Char(' '));
        QVERIFY2(page.contains(QStringLiteral("Производитель: Буран, № 1")), qPrintable(page));
        QVERIFY(page.contains(QStringLiteral("Порода: Русская гончая")));
        QVERIFY(page.contains(QStringLiteral("Испытано: 5 из 9 (55,6 %); испытаний 7")));
        QVERIFY(page.contains(QStringLiteral("Азарт")));

        text = printed(p->printListButton());
        QVERIFY2(text.ok, qPrintable(text.error));
        QCOMPARE(int(text.pagesMm.size()), 1);
        words.clear();
        for (const auto& w : text.words)
            words << w.text;
        page = words.join(QLatin1Char(' '));
        QVERIFY2(page.contains(QStringLiteral("Оценка по потомству: производители породы Русская "
                                              "гончая (не менее 1 потомка)")),
                 qPrintable(page));
        // The line of sire 1, read along the line.
        QString lineOf1;
        for (const auto& word : text.words)
            if (word.text == QStringLiteral("Буран")) {
                std::vector<testing::PdfWord> line;
                for (const auto& other : text.words)
                    if (std::abs((other.y0 + other.y1) - (word.y0 + word.y1)) < 1)
                        line.push_back(other);
                std::sort(line.begin(), line.end(),
                          [](const auto& a, const auto& b) { return a.x0 < b.x0; });
                QStringList texts;
                for (const auto& w : line)
                    texts << w.text;
                lineOf1 = texts.join(QLatin1Char(' '));
            }
        QCOMPARE(lineOf1, QStringLiteral("1 Буран 9 5 55,6 % 1 1 1 1 62,57 85 4 2 1 0"));
        QVERIFY2(!page.contains(QStringLiteral("…")), qPrintable(page)); // no heading cut
        QVERIFY(topLevel<ProgenyWindow>()); // the window stays open after printing
        QVERIFY(presenter.boxes.empty());

        // A file that cannot be written (a folder of that name) is said so, naming the
        // evaluation that was not written, and the PDF from before stays.
        const QString folder = QString::fromStdString(dir->file("progeny-folder.pdf"));
        QVERIFY(QDir().mkpath(folder));
        progenyPrintHooks().printing = [&](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(folder);
        };
        text = printed(p->printDogButton());
        QCOMPARE(presenter.boxes.size(), size_t(1));
        QCOMPARE(presenter.boxes[0].caption, std::string("Печать"));
        QVERIFY2(presenter.boxes[0].text.starts_with("Оценка не записана в файл «" +
                                                     folder.toStdString() + "»"),
                 presenter.boxes[0].text.c_str());
        QVERIFY(QFileInfo(folder).isDir());
    }
};

QTEST_MAIN(ProgenyWindowTest)
#include "progeny_qtest.moc"
