// The window "Поиск собаки" through the real window: keys typed one at a time and the rows the
// list shows after each, Enter and a double click opening the dog list of the dog's breed on
// that dog, the other buttons getting the dog and its breed, and the ways the window opens
// (Ctrl+F on the dog list and the breed selection, the frame's menu).
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <sqlite3.h>

#include <memory>

#include "browse/windows/breedselection.h"
#include "browse/windows/dogbrowse.h"
#include "browse/windows/dogsearch.h"
#include "browse/windows/embeddedlist.h"
#include "support/qt_fixture.h"

using namespace tarvel;
using tarvel::test::kTestPassword;
using tarvel::test::topLevel;

namespace {

DogRec dog(int64_t id, int64_t breed, const std::string& name, const std::string& fam,
           const std::string& town = "", int32_t reg = 1) {
    DogRec d = tarvel::test::dog(id, breed, name, id % 2 ? "КОБЕЛЬ" : "СУКА", fam, reg);
    d.setIm("Иван");
    d.setOt("Петрович");
    d.setTown(town);
    d.setDataRod(test::day(2001, 3, int(id)));
    return d;
}

std::vector<DogRec> dogs() {
    std::vector<DogRec> v = {dog(1, 2, "Уласка", "Shestakov", "London"),
                             dog(2, 1, "Ласка из Вятки", "Иванов", "Киров"),
                             dog(3, 1, "Ласка-2", "Орлов", "Пермь"),
                             dog(4, 2, "Ласка", "Шестаков", "Пермь"),
                             dog(5, 1, "Ёлка", "Фёдоров", "Вологда"),
                             dog(6, 2, "Max", "Петров", "Киров"),
                             dog(7, 1, "TОПАЗ", "Смирнов", "Москва"), // a Latin T
                             dog(8, 1, "Буран", "Зайцев", "Омск", 0), // not registered
                             dog(9, 1, "Азарт", "Кощеев"),
                             dog(10, 1, "Гром", "Мамаев"),
                             dog(11, 1, "Дунай", "Шубин")};
    v[1].setSvidet("Г-100123");
    v[3].setRkf("RKF 1234567");
    return v;
}

// The names the list shows, in order.
QStringList names(const DogSearchWindow* w) {
    QStringList out;
    for (const QStringList& row : test::shownRows(w->results()->list()))
        out << row[1];
    return out;
}

// Types `text` into the entry one character at a time, as a user does.
void type(DogSearchWindow* w, const QString& text) {
    for (const QChar c : text)
        test::typeChar(w->entry(), c);
}

// The highlighted dog's name in a dog list.
QString highlighted(DogBrowse* w) {
    const int h = w->list()->highlighted();
    return h > 0 ? w->list()->shownCells()[size_t(h - 1)][1] : QString();
}

} // namespace

class DogSearchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::Registry> reg;
    QWidget frame;
    int searchDone = 0;

    DogSearchWindow* openSearch(QWidget* caller = nullptr) {
        dogSearch(*reg->session, caller, [this] { ++searchDone; });
        auto* w = topLevel<DogSearchWindow>();
        if (w) {
            w->activateWindow();
            if (!QTest::qWaitForWindowActive(w)) qWarning("search not active");
        }
        test::settle();
        return w;
    }

private Q_SLOTS:
    void init() {
        reg = std::make_unique<test::Registry>();
        reg->write(dogs());
        PorodaRec hounds, laikas;
        hounds.setNpor(1);
        hounds.setPoroda("Русская гончая");
        hounds.setTip(1);
        laikas.setNpor(2);
        laikas.setPoroda("Западносибирская лайка");
        reg->write(std::vector<PorodaRec>{hounds, laikas});
        reg->write(std::vector<OcenkaRec>{});
        searchDone = 0;
        dogSearchProcedures() = defaultDogSearchProcedures();
    }
    void cleanup() {
        for (int i = 0; i < 3; ++i) {
            test::closeVisibleTopLevels(&frame);
            test::settle();
        }
        dogSearchProcedures() = defaultDogSearchProcedures();
        if (reg && reg->session) QCOMPARE(reg->session->counter(FileId::DOGS), 0);
        reg.reset();
    }

    // Every keystroke is a new search whose rows are on the list when the key has been
    // handled, before anything else runs; then a table of what whole queries show.
    void everyKeystrokeShowsItsDogs() {
        DogSearchWindow* w = openSearch();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Поиск собаки"));
        QVERIFY(names(w).isEmpty());
        QVERIFY(!w->listButton()->isEnabled());
        const QStringList afterEachKey[] = {
            // л: names that begin with it, in the order of the names
            {"Ласка", "Ласка-2", "Ласка из Вятки"},
            {"Ласка", "Ласка-2", "Ласка из Вятки"},           // ла
            {"Ласка", "Ласка-2", "Ласка из Вятки", "Уласка"}, // лас: any part as well
            {"Ласка", "Ласка-2", "Ласка из Вятки", "Уласка"},
            {"Ласка", "Ласка-2", "Ласка из Вятки", "Уласка"}, // ласка: the whole name first
        };
        const QString word = QStringLiteral("ласка");
        for (int i = 0; i < word.size(); ++i) {
            QTest::sendKeyEvent(QTest::Click, w->entry(), Qt::Key_unknown, QString(word[i]),
                                Qt::NoModifier);
            QCOMPARE(names(w), afterEachKey[i]); // no event loop in between
        }
        const QStringList first = test::shownRows(w->results()->list()).front();
        QCOMPARE(first, (QStringList{"Западносибирская лайка", "Ласка", "4", "СУКА", "04.03.2001",
                                     "Шестаков И.П."}));
        QCOMPARE(w->statusLabel()->text(), QStringLiteral("Найдено собак: 4"));
        QVERIFY(w->listButton()->isEnabled());

        struct Case {
            const char* query;
            QStringList names;
        };
        const Case cases[] = {
            {"из Вятки", {"Ласка из Вятки"}},
            {"Г-100123", {"Ласка из Вятки"}},
            {"г100123", {"Ласка из Вятки"}},
            {"RKF 1234567", {"Ласка"}},
            {"rkf1234567", {"Ласка"}},
            {"Shestakov", {"Уласка", "Ласка"}},
            {"Шестаков", {"Уласка", "Ласка"}},
            {"ЛACKA", {"Ласка", "Ласка-2", "Ласка из Вятки", "Уласка"}}, // Latin A, C, K, A
            {"топаз", {"TОПАЗ"}},
            {"елка", {"Ёлка"}},
            {"Макс", {"Max"}},
            {"Буран", {"Буран"}}, // found though the dog list hides it
            {"Шарик", {}},
        };
        for (const Case& c : cases) {
            w->entry()->clear();
            type(w, QString::fromUtf8(c.query));
            QCOMPARE(names(w), c.names);
        }
        QCOMPARE(w->statusLabel()->text(), QStringLiteral("Ничего не найдено"));
        QVERIFY(!w->listButton()->isEnabled());
        w->entry()->clear();
        QVERIFY(names(w).isEmpty());
        QVERIFY(w->statusLabel()->text().startsWith(QStringLiteral("Введите")));
    }

    // Enter opens the dog list of the dog's breed with that dog highlighted; when it closes,
    // the search is back and the session's breed and buffers are as they were.
    void enterOpensTheDogListOnTheDog() {
        DogSearchWindow* w = openSearch();
        reg->session->g.poroda = 77;
        reg->session->poroda.setNpor(77);
        type(w, QStringLiteral("Дунай"));
        QCOMPARE(names(w), QStringList{"Дунай"});
        test::key(w->entry(), Qt::Key_Return);
        auto* list = topLevel<DogBrowse>();
        QVERIFY(list);
        QCOMPARE(list->windowTitle(), QStringLiteral("Список собак"));
        QCOMPARE(list->breedEntry()->text(), QStringLiteral("Русская гончая"));
        QCOMPARE(highlighted(list), QStringLiteral("Дунай"));
        QVERIFY(!list->showAllBox()->isChecked());
        list->engine().syncRecord(); // what the list's buttons would take
        QCOMPARE(reg->session->dog.id(), 11);
        QCOMPARE(list->windowModality(), Qt::WindowModal);
        list->exitButton()->click();
        test::settle();
        QVERIFY(!topLevel<DogBrowse>());
        QCOMPARE(reg->session->g.poroda, 77);
        QCOMPARE(reg->session->poroda.npor(), 77);
        QCOMPARE(reg->session->counter(FileId::DOGS), 1); // the search's own
        QVERIFY(w->isVisible());

        // A dog the registration filter hides: the list shows every dog, and that one.
        w->entry()->clear();
        type(w, QStringLiteral("Буран"));
        test::key(w->entry(), Qt::Key_Return);
        list = topLevel<DogBrowse>();
        QVERIFY(list);
        QVERIFY(list->showAllBox()->isChecked());
        QCOMPARE(highlighted(list), QStringLiteral("Буран"));
        list->exitButton()->click();
        test::settle();

        // A double click on the second row opens that dog's list.
        w->entry()->clear();
        type(w, QStringLiteral("ласка"));
        ListBox* lb = w->results()->list();
        const QPoint second(10, lb->headerHeight() + lb->rowHeight() + lb->rowHeight() / 2);
        QTest::mouseClick(lb, Qt::LeftButton, Qt::NoModifier, second);
        QTest::mouseDClick(lb, Qt::LeftButton, Qt::NoModifier, second);
        test::settle();
        list = topLevel<DogBrowse>();
        QVERIFY(list);
        QCOMPARE(highlighted(list), QStringLiteral("Ласка-2"));
        list->exitButton()->click();
        test::settle();
        w->close();
        test::settle();
        QCOMPARE(searchDone, 1);
        QCOMPARE(reg->session->g.response, int(kResponseCancelled));
    }

    // The pedigree and the analysis get the highlighted dog in the DOGS buffer and its breed
    // in the PORODA buffer and the globals; afterwards everything is as it was.
    void theButtonsHandTheDogOn() {
        struct Seen {
            int64_t id = -1, breed = -1;
            std::string breedName;
            uint8_t tip = 0;
        } pedigree, analysis;
        auto record = [this](Seen& s) {
            return [this, &s](Session& session, QWidget* caller, Done done) {
                QCOMPARE(caller, topLevel<DogSearchWindow>());
                s.id = session.dog.id();
                s.breed = session.poroda.npor();
                s.breedName = codec::cp1251ToUtf8(codec::rtrim(session.g.porodaName));
                s.tip = session.g.porodaTip;
                done();
            };
        };
        dogSearchProcedures().rodoslovnaya = record(pedigree);
        dogSearchProcedures().analysis = record(analysis);
        DogSearchWindow* w = openSearch();
        const DogRec before = reg->session->dog;
        type(w, QStringLiteral("Вятки"));
        w->pedigreeButton()->click();
        test::settle();
        QCOMPARE(pedigree.id, 2);
        QCOMPARE(pedigree.breed, 1);
        QCOMPARE(pedigree.breedName, std::string("Русская гончая"));
        QCOMPARE(int(pedigree.tip), 1);
        w->entry()->clear();
        type(w, QStringLiteral("Max"));
        w->analysisButton()->click();
        test::settle();
        QCOMPARE(analysis.id, 6);
        QCOMPARE(analysis.breedName, std::string("Западносибирская лайка"));
        QVERIFY(reg->session->dog == before);
        QCOMPARE(reg->session->g.poroda, 0);
    }

    // Ctrl+F on the dog list opens the search over it; the list keeps its dog. Ctrl+F on the
    // breed selection, and the frame's command in a session of its own, open it too.
    // The ways the search goes back to the dog list below: Escape in the entry or on the
    // results, and a search that cannot read the index (its leaves deleted by hand), which
    // says so once, as the warning "Returning to previous window" says, and closes.
    void goesBackToTheDogListBelow_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape in the entry") << "entry";
        QTest::newRow("Escape on the results") << "results";
        QTest::newRow("index unreadable") << "unreadable";
    }
    void goesBackToTheDogListBelow() {
        QFETCH(QString, how);
        if (how == "unreadable") {
            sqlite3* db = nullptr;
            const std::string path = reg->dir.path() + "/DOGS.TPS";
            QCOMPARE(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "DELETE FROM find_index_data WHERE id > 100", nullptr,
                                  nullptr, nullptr),
                     SQLITE_OK);
            QVERIFY(sqlite3_changes(db) > 0);
            sqlite3_close(db);
        }
        reg->session->poroda.setNpor(1);
        reg->session->poroda.setPoroda("Русская гончая");
        QPointer<DogBrowse> list = new DogBrowse(*reg->session, nullptr, [] {});
        list->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(list));
        test::settle();
        QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
        test::settle();
        QPointer<DogSearchWindow> w = topLevel<DogSearchWindow>();
        QVERIFY(w);
        QCOMPARE(reg->session->counter(FileId::DOGS), 2);
        if (how == "unreadable") {
            for (const QChar c : QStringLiteral("ласка")) // typed on while the window is there
                if (w && w->isVisible()) test::typeChar(w->entry(), c);
            test::settle();
            QCOMPARE(reg->presenter.boxes.size(), size_t(1)); // once, not at every key
            QCOMPARE(reg->presenter.boxes[0].caption, std::string("Record Retrieval Error"));
        } else {
            type(w, QStringLiteral("ласка"));
            QVERIFY(!names(w).isEmpty());
            if (how == "results") {
                test::key(w->entry(), Qt::Key_Down);
                QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->results()->list()));
                test::key(w->results()->list(), Qt::Key_Escape);
            } else {
                test::key(w->entry(), Qt::Key_Escape);
            }
            QVERIFY(reg->presenter.boxes.empty());
        }
        QTRY_VERIFY(!w || !w->isVisible());
        test::settle();
        QCOMPARE(searchDone, 0); // the dog list's own call, not the test's
        QCOMPARE(reg->session->counter(FileId::DOGS), 1);
        QVERIFY(list && list->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(list.data()));
        list->exitButton()->click();
        test::settle();
    }

    void opensFromTheListsAndTheFrame() {
        reg->session->poroda.setNpor(1);
        reg->session->poroda.setPoroda("Русская гончая");
        auto* list = new DogBrowse(*reg->session, nullptr, [] {});
        list->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(list));
        test::settle();
        const QString dogBefore = highlighted(list);
        QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
        test::settle();
        auto* w = topLevel<DogSearchWindow>();
        QVERIFY(w);
        QCOMPARE(w->windowModality(), Qt::WindowModal);
        QCOMPARE(reg->session->counter(FileId::DOGS), 2);
        type(w, QStringLiteral("Max"));
        test::key(w->entry(), Qt::Key_Return); // a list of the other breed, over the search
        DogBrowse* other = nullptr;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<DogBrowse*>(t); b && b != list && b->isVisible()) other = b;
        QVERIFY(other);
        QCOMPARE(other->breedEntry()->text(), QStringLiteral("Западносибирская лайка"));
        other->exitButton()->click();
        test::settle();
        w->close();
        test::settle();
        QCOMPARE(reg->session->counter(FileId::DOGS), 1);
        QCOMPARE(reg->session->g.poroda, 1);
        QCOMPARE(highlighted(list), dogBefore);
        list->exitButton()->click();
        test::settle();

        auto* breeds = startBreedSelection(std::move(reg->session));
        breeds->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(breeds));
        test::settle();
        QTest::keyClick(breeds, Qt::Key_F, Qt::ControlModifier);
        test::settle();
        QVERIFY(topLevel<DogSearchWindow>());
        topLevel<DogSearchWindow>()->close();
        test::settle();
        breeds->close();
        test::settle();

        int made = 0;
        const auto commands = searchFrameCommands([this, &made] {
            ++made;
            return std::make_unique<Session>(reg->warnings, reg->dir.path(), kTestPassword);
        });
        QCOMPARE(commands.size(), size_t(1));
        QCOMPARE(commands[0].text, QStringLiteral("&Поиск собаки ..."));
        QCOMPARE(commands[0].shortcut, QKeySequence(Qt::CTRL | Qt::Key_F));
        commands[0].run(&frame);
        test::settle();
        QCOMPARE(made, 1);
        w = topLevel<DogSearchWindow>();
        QVERIFY(w);
        type(w, QStringLiteral("Шестаков"));
        QCOMPARE(names(w), (QStringList{"Уласка", "Ласка"}));
        w->close();
        test::settle();
    }
};

QTEST_MAIN(DogSearchTest)
#include "dogsearch_qtest.moc"
