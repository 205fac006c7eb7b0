// The show results list of one dog, driven as a user would: what it lists and how, its step
// locator on the dog's number, the keys it ignores, its popup, and its placement that is
// never kept.
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

#include "browse/engine/display.h"
#include "browse/windows/vystavki.h"
#include "shell/dialogunits.h"
#include "shell/fonts.h"
#include "shell/picturebox.h"
#include "shell/pictures.h"
#include "shell/placement.h"
#include "support/qt_fixture.h"

using namespace tarvel;
using namespace tarvel::test;

namespace {

VystavRec show(int64_t dog, int32_t date, const std::string& name, const std::string& expert,
               int grade, int points, int klass) {
    VystavRec v;
    v.setNsob(dog);
    v.setDate(date);
    v.setNaim(name);
    v.setEksp(expert);
    v.setOcenka(grade);
    v.setKocen(points);
    v.setKlass(klass);
    return v;
}

const std::string kLongName = "Межрегиональная выставка лаек!";   // 30 characters
const std::string kLongExpert = "Константинопольский Афанасий В"; // 30 characters

} // namespace

class VystavkiTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Registry> reg;

    // Dog 123 has three shows, stored in this order (not by date); dog 45 has one, stored
    // between them; dog 77 has none.
    void writeRegistry() {
        reg = std::make_unique<Registry>();
        writeStore<DogRec>(reg->dir.path(),
                           {dog(123, 1, "Буян"), dog(45, 1, "Вьюга"), dog(77, 1, "Гром")});
        KlassRec k1, k2;
        k1.setNkla(1);
        k1.setKlass("элита");
        k2.setNkla(2);
        k2.setKlass("1 класс");
        writeStore<KlassRec>(reg->dir.path(), {k1, k2});
        OcenkaRec o1, o2;
        o1.setNoce(1);
        o1.setOcenka("отлично");
        o2.setNoce(2);
        o2.setOcenka("очень хорошо");
        writeStore<OcenkaRec>(reg->dir.path(), {o1, o2});
        writeStore<VystavRec>(
            reg->dir.path(),
            {show(123, day(2021, 5, 16), "Областная выставка", "Иванов И.И.", 1, 12, 2),
             show(45, day(2020, 1, 1), "Зимняя выставка", "Петров П.П.", 2, 5, 1),
             // An earlier date, stored later: still listed after the first.
             show(123, day(2019, 8, 3), kLongName, kLongExpert, 2, 100, 1),
             // A grade and a class that match no record.
             show(123, 0, "Выставка молодняка", "Сидорова А.А.", 9, 7, 5)});
    }

    // Opens the list for the dog `id`, with the DOGS buffer holding that dog.
    VystavkiWindow* open(int64_t id, int request = kRequestNone) {
        Session& s = *reg->session;
        s.dog = dog(id, 1, "Пёс");
        s.g.request = request;
        VystavkiWindow* w = openVystavki(s, nullptr, [this] { ++doneCalls; });
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        settle();
        return w;
    }
    int doneCalls = 0;

private Q_SLOTS:
    void initTestCase() {
        setPictureDirectory(qEnvironmentVariable("TARVEL_TEST_PICTURES"));
        installFontSubstitutions(); // as the program does: the window font is Liberation Serif
    }
    void init() {
        settle(); // the end of the last test's window
        writeRegistry();
        doneCalls = 0;
    }

    void listsTheDogsShowsInKeyOrderWithTheirJoins() {
        VystavkiWindow* w = open(123);
        QCOMPARE(w->windowTitle(), QStringLiteral("Выставки"));
        const QList<QStringList> expected = {
            {"16.05.21", "Областная выставка", "Иванов И.И.", "отлично", " 12", "1 класс"},
            {"03.08.19", QString::fromStdString(kLongName), "Константинопольский", "очень хорошо",
             "100", "элита"},
            // Blank date for day 0; blank grade and class where the joins find nothing.
            {"", "Выставка молодняка", "Сидорова А.А.", "", "  7", ""},
        };
        QCOMPARE(shownRows(w->list()), expected);
        QCOMPARE(w->engine().currentRow(), 1);
        // The highlighted show is in the VYSTAV, OCENKA and KLASS buffers.
        Session& s = w->session();
        QCOMPARE(s.vystav.naim(), std::string("Областная выставка"));
        QCOMPARE(s.vystav.kocen(), int64_t(12));
        QCOMPARE(s.ocenka.ocenka(), std::string("отлично"));
        QCOMPARE(s.klass.klass(), std::string("1 класс"));
        key(w->list(), Qt::Key_End);
        QCOMPARE(s.ocenka, OcenkaRec());
        QCOMPARE(s.klass, KlassRec());
        QCOMPARE(s.vystav.naim(), std::string("Выставка молодняка"));
        QCOMPARE(s.dog.id(), int64_t(123));
        delete w;
    }

    // Thirty shows of dog 123 with grades and classes found and not found by turns, dogs 45
    // and 200 with shows around them in the key, in a window of a few rows: after every
    // line, page, end and home the show, grade and class buffers are the highlighted row's,
    // and every show of the dog is listed, none of another.
    void buffersFollowTheHighlightWhileScrolling() {
        std::vector<VystavRec> shows;
        for (int i = 1; i <= 30; ++i)
            shows.push_back(show(123, day(2000, 1, i), "Выставка " + std::to_string(100 + i),
                                 "Эксперт", i % 3 == 0 ? 9 : 1 + i % 2, i, i % 4 == 0 ? 5 : 1));
        shows.push_back(show(45, day(2000, 1, 5), "Чужая", "Эксперт", 1, 1, 1));
        shows.push_back(show(200, day(2000, 1, 5), "Чужая", "Эксперт", 1, 1, 1));
        writeStore<VystavRec>(reg->dir.path(), shows);
        VystavkiWindow* w = open(123);
        w->resize(w->width(), 160);
        settle();
        Session& s = w->session();
        QSet<QString> seen;
        auto check = [&](int step) {
            const QList<QStringList> rows = shownRows(w->list());
            QVERIFY(!rows.isEmpty() && rows.size() < 15);
            const int h = w->list()->highlighted();
            QVERIFY(h >= 1 && h <= rows.size());
            const QStringList& row = rows[h - 1];
            QVERIFY2(QString::fromStdString(s.vystav.naim()) == row[1],
                     qPrintable(QString::number(step) + ": " + row[1]));
            QCOMPARE(QString::fromStdString(s.ocenka.ocenka()), row[3]);
            QCOMPARE(QString::fromStdString(s.klass.klass()), row[5]);
            QCOMPARE(s.vystav.nsob(), int64_t(123));
            for (const QStringList& r : rows)
                seen.insert(r[1]);
        };
        std::vector<Qt::Key> keys(32, Qt::Key_Down);
        keys.insert(keys.end(), 32, Qt::Key_Up);
        keys.insert(keys.end(), 8, Qt::Key_PageDown);
        keys.insert(keys.end(), 8, Qt::Key_PageUp);
        for (Qt::Key k : {Qt::Key_End, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_Down, Qt::Key_Home,
                          Qt::Key_Down, Qt::Key_PageUp, Qt::Key_Up})
            keys.push_back(k);
        int step = 0;
        for (Qt::Key k : keys) {
            key(w->list(), k);
            check(++step);
        }
        // The thirty, and the three the fixture gave the dog; none of another dog.
        QCOMPARE(seen.size(), 33);
        for (int i = 1; i <= 30; ++i)
            QVERIFY(seen.contains(QString("Выставка %1").arg(100 + i)));
        QVERIFY(!seen.contains("Чужая"));
        delete w;
    }

    void columnsCutTheExpertAndKeepTheName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expert");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("shownExpert");
        QTest::newRow("short") << "Выставка"
                               << "Орлов"
                               << "Выставка"
                               << "Орлов";
        QTest::newRow("expert of 20") << "Выставка"
                                      << "Александрова-Щукина" + QString("Я") << "Выставка"
                                      << "Александрова-ЩукинаЯ";
        QTest::newRow("expert of 21") << "Выставка"
                                      << "Александрова-ЩукинаЯЮ"
                                      << "Выставка"
                                      << "Александрова-ЩукинаЯ";
        QTest::newRow("30 and 30")
            << QString::fromStdString(kLongName) << QString::fromStdString(kLongExpert)
            << QString::fromStdString(kLongName) << "Константинопольский";
        QTest::newRow("leading blanks kept") << "  Кубок"
                                             << " Орлов"
                                             << "  Кубок"
                                             << " Орлов";
    }
    void columnsCutTheExpertAndKeepTheName() {
        QFETCH(QString, name);
        QFETCH(QString, expert);
        QFETCH(QString, shownName);
        QFETCH(QString, shownExpert);
        QFile::remove(QString::fromStdString(reg->dir.file("VYSTAV.TPS")));
        writeStore<VystavRec>(reg->dir.path(), {show(123, day(2022, 2, 2), name.toStdString(),
                                                     expert.toStdString(), 1, 3, 1)});
        VystavkiWindow* w = open(123);
        QCOMPARE(w->list()->shownCells().size(), size_t(1));
        QCOMPARE(w->list()->shownCells()[0][1], shownName);
        QCOMPARE(w->list()->shownCells()[0][2], shownExpert);
        delete w;
    }

    void dateAndPointsFitTheirColumns() {
        // The date and a number of three positions are shown whole in their cells.
        VystavkiWindow* w = open(123);
        const QFontMetrics fm(w->list()->font());
        const int padding = 2 * 3;
        QVERIFY(fm.horizontalAdvance("28.08.88") <= w->list()->columnWidthPixels(0) - padding);
        QVERIFY(fm.horizontalAdvance("888") <= w->list()->columnWidthPixels(4) - padding);
        delete w;
    }

    void stepLocatorOnTheDogsNumber_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("rows"); // the highlighted row after each character
        // "1" is the first digit of 123: one row down each time, staying on the last.
        QTest::newRow("first digit") << "111" << QList<int>{2, 3, 3};
        // Any other character that is not a blank: back to the first show.
        QTest::newRow("other digit") << "15" << QList<int>{2, 1};
        QTest::newRow("letter") << "1Ж" << QList<int>{2, 1};
        QTest::newRow("latin letter") << "11a" << QList<int>{2, 3, 1};
        QTest::newRow("blank does nothing") << "1 " << QList<int>{2, 2};
    }
    void stepLocatorOnTheDogsNumber() {
        QFETCH(QString, typed);
        QFETCH(QList<int>, rows);
        VystavkiWindow* w = open(123);
        const QList<QStringList> before = shownRows(w->list());
        for (qsizetype i = 0; i < typed.size(); ++i) {
            typeChar(w->list(), typed[i]);
            QCOMPARE(w->list()->highlighted(), rows[i]);
            QCOMPARE(w->engine().currentRow(), rows[i]);
            // The highlighted show is in the buffer; the dog's number stays as it was.
            QCOMPARE(QString::fromStdString(w->session().vystav.naim()), before[rows[i] - 1][1]);
            QCOMPARE(w->session().dog.id(), int64_t(123));
        }
        QCOMPARE(shownRows(w->list()), before);
        QVERIFY(reg->presenter.boxes.empty());
        delete w;
    }

    void deleteAndInsertChangeNothing_data() {
        QTest::addColumn<int>("dogId");
        QTest::newRow("with shows") << 123;
        QTest::newRow("without shows") << 77;
    }
    void deleteAndInsertChangeNothing() {
        QFETCH(int, dogId);
        VystavkiWindow* w = open(dogId);
        if (w->engine().rowCount() > 0) key(w->list(), Qt::Key_Down);
        const QList<QStringList> rows = shownRows(w->list());
        const int highlighted = w->list()->highlighted();
        const VystavRec buffer = w->session().vystav;
        const DogRec dogBuffer = w->session().dog;
        for (Qt::Key k : {Qt::Key_Delete, Qt::Key_Insert, Qt::Key_Delete}) {
            key(w->list(), k);
            QCOMPARE(shownRows(w->list()), rows);
            QCOMPARE(w->list()->highlighted(), highlighted);
            QCOMPARE(w->session().vystav, buffer);
            QCOMPARE(w->session().dog, dogBuffer);
        }
        QVERIFY(reg->presenter.boxes.empty());
        QVERIFY(w->isVisible());
        QCOMPARE(doneCalls, 0);
        delete w;
    }

    void aDogWithoutShows() {
        Session& s = *reg->session;
        s.vystav = show(77, day(2000, 1, 1), "чужая", "чужой", 1, 1, 1); // left over
        VystavkiWindow* w = open(77);
        QCOMPARE(w->engine().rowCount(), 0);
        QVERIFY(w->list()->shownCells().empty());
        QCOMPARE(s.vystav, VystavRec());
        QVERIFY(!w->list()->scrollBarShown());
        typeChar(w->list(), '7'); // typed characters do nothing on an empty list
        QCOMPARE(s.vystav, VystavRec());
        rightClick(w->list(), 1);
        QCOMPARE(w->list()->lastPopup(), std::string("~&Select"));
        QCOMPARE(s.dog.id(), int64_t(77));
        delete w;
    }

    void selectOnlyWhenOpenedForSelection_data() {
        QTest::addColumn<int>("request");
        QTest::addColumn<QString>("popup");
        QTest::addColumn<int>("response"); // after the popup item was chosen
        QTest::newRow("browse") << int(kRequestNone) << "~&Select" << 0;
        QTest::newRow("select") << int(kRequestSelect) << "&Select" << int(kResponseCompleted);
    }
    void selectOnlyWhenOpenedForSelection() {
        QFETCH(int, request);
        QFETCH(QString, popup);
        QFETCH(int, response);
        VystavkiWindow* w = open(123, request);
        QCOMPARE(w->session().g.request, int(kRequestNone)); // taken over on entry
        const bool select = request == kRequestSelect;
        QCOMPARE(w->selectButton()->isVisible(), select);
        QCOMPARE(w->selectButton()->isEnabled(), select);
        QCOMPARE(w->selectButton()->text(), QStringLiteral("&Select"));
        rightClick(w->list(), 2, /*answer=*/1);
        QCOMPARE(QString::fromStdString(w->list()->lastPopup()), popup);
        settle();
        QCOMPARE(w->isVisible(), !select);
        QCOMPARE(doneCalls, select ? 1 : 0);
        if (select) {
            QCOMPARE(w->session().g.response, response);
            QCOMPARE(w->session().vystav.date(), day(2019, 8, 3)); // the row clicked
        }
        delete w;
    }

    void exitRespondsCancelledAndClosesTheFiles() {
        VystavkiWindow* w = open(123);
        Session& s = w->session();
        for (FileId f : {FileId::DOGS, FileId::KLASS, FileId::OCENKA, FileId::VYSTAV}) {
            QCOMPARE(s.counter(f), 1);
            QVERIFY(s.file(f).isOpen());
        }
        QCOMPARE(w->exitButton()->text(), QStringLiteral("Выход"));
        QTest::mouseClick(w->exitButton(), Qt::LeftButton);
        settle();
        QVERIFY(!w->isVisible());
        QCOMPARE(doneCalls, 1);
        QCOMPARE(s.g.response, int(kResponseCancelled));
        for (FileId f : {FileId::DOGS, FileId::KLASS, FileId::OCENKA, FileId::VYSTAV}) {
            QCOMPARE(s.counter(f), 0);
            QVERIFY(!s.file(f).isOpen());
        }
        delete w;
    }

    void regainingFocusReadsTheShowsOfTheDogNowInTheBuffer() {
        VystavkiWindow* w = open(123);
        QCOMPARE(w->engine().rowCount(), 3);
        w->session().dog = dog(45, 1, "Вьюга");
        w->gainedFocus();
        settle();
        QCOMPARE(shownRows(w->list()),
                 (QList<QStringList>{{"01.01.20", "Зимняя выставка", "Петров П.П.", "очень хорошо",
                                      "  5", "элита"}}));
        QCOMPARE(w->session().vystav.nsob(), int64_t(45));
        delete w;
    }

    void opensOverItsCallerWithinTheScreen_data() {
        QTest::addColumn<QPoint>("callerAt");
        QTest::newRow("top left corner") << QPoint(0, 0);
        QTest::newRow("bottom right corner") << QPoint(560, 640);
    }
    void opensOverItsCallerWithinTheScreen() {
        // A caller smaller than the list: centred over it, the list would reach past the
        // screen's edge.
        QFETCH(QPoint, callerAt);
        QWidget caller;
        caller.setGeometry(QRect(callerAt, QSize(240, 160)));
        caller.show();
        settle();
        Session& s = *reg->session;
        s.dog = dog(123, 1, "Буян");
        VystavkiWindow* w = openVystavki(s, &caller, [this] { ++doneCalls; });
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        settle();
        const QRect screen = caller.screen()->availableGeometry();
        QVERIFY2(screen.contains(w->frameGeometry()),
                 qPrintable(QString("%1,%2 %3x%4")
                                .arg(w->frameGeometry().x())
                                .arg(w->frameGeometry().y())
                                .arg(w->frameGeometry().width())
                                .arg(w->frameGeometry().height())));
        QCOMPARE(w->size(), w->designedSize());
        QCOMPARE(w->windowModality(), Qt::WindowModal);
        delete w;
    }

    void opensAtItsDesignedPlaceAndSizeEveryTime() {
        VystavkiWindow* w = open(123);
        const DialogUnits du(w->font());
        QCOMPARE(w->font().family(), QStringLiteral("Times New Roman Cyr"));
        QCOMPARE(w->size(), du.toPixels(QSize(438, 287)));
        QCOMPARE(w->list()->geometry(), du.toPixels(QRect(20, 7, 348, 180)));
        QCOMPARE(w->exitButton()->geometry(), du.toPixels(QRect(318, 193, 40, 12)));
        const auto* picture = w->findChild<PictureBox*>();
        QVERIFY(picture);
        QCOMPARE(picture->geometry(), du.toPixels(QRect(20, 196, 260, 80)));
        QVERIFY(!picture->image().isNull());
        QCOMPARE(w->list()->statusMessage(), QStringLiteral("Browsing Records"));
        const QRect designed = w->geometry();

        w->setGeometry(designed.translated(37, 21).adjusted(0, 0, 60, 40));
        settle();
        // The list follows the window; "Выход" and the picture keep to the bottom edge.
        QCOMPARE(w->list()->size(), du.toPixels(QSize(348, 180)) + QSize(60, 40));
        QCOMPARE(w->exitButton()->geometry(),
                 du.toPixels(QRect(318, 193, 40, 12)).translated(60, 40));
        w->close();
        settle();
        delete w;

        w = open(123);
        QCOMPARE(w->geometry(), designed);
        w->close();
        settle();
        delete w;
        // Nothing was written for it.
        QFile ini(iniPath("tolmar.INI"));
        if (ini.open(QIODevice::ReadOnly)) QVERIFY(!ini.readAll().contains("Vystav"));
    }
};

QTEST_MAIN(VystavkiTest)
#include "vystavki_qtest.moc"
