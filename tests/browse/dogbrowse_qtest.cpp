// The dog list driven as a user would: tabs, the show-all switch, typing into the locators,
// the buttons with the called windows replaced by recorders, Delete, exit.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <optional>

#include "browse/windows/dogbrowse.h"
#include "browse/windows/procedures.h"
#include "print/preview.h"
#include "print/rodoslovnaya.h"
#include "shell/placement.h"
#include "support/qt_fixture.h"

using namespace tarvel;
using tarvel::test::cp;
using tarvel::test::key;
using tarvel::test::kTestPassword;
using tarvel::test::Registry;
using tarvel::test::settle;

namespace {

DogRec dog(int64_t id, const std::string& name, const std::string& pol = "КОБЕЛЬ",
           const std::string& fam = "Иванов", int32_t reg = 1, int64_t breed = 1) {
    DogRec d = tarvel::test::dog(id, breed, name, pol, fam, reg);
    d.setIm("Пётр");
    d.setOt("Сергеевич");
    d.setAdres("адрес " + std::to_string(id));
    return d;
}

// What a replaced procedure saw when a button called it.
struct Call {
    std::string which;
    int64_t bufferId = -1;
    std::string bufferAdres;
    std::string pol; // Potomki's argument, raw
    int64_t id = -1; // Potomki's argument
    Done done;
};

} // namespace

class DogBrowseTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Registry> reg;
    Session* session = nullptr;
    std::vector<Call> calls;
    // Runs inside a replaced procedure, before it records the call (tests scribble here).
    std::function<void(Session&)> duringCall;
    int doneCount = 0;
    QPointer<DogBrowse> current; // deleted after each test, before its session goes

    DogBrowse* open(const std::vector<DogRec>& dogs, int64_t breed = 1,
                    const std::vector<OcenkaRec>& grades = {}) {
        reg = std::make_unique<Registry>();
        reg->write(dogs);
        reg->write(grades);
        session = reg->session.get();
        session->poroda.setNpor(breed);
        session->poroda.setPoroda("Русская гончая");
        session->poroda.setTip(1);
        doneCount = 0;
        auto* w = new DogBrowse(*session, nullptr, [this] { ++doneCount; });
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        current = w;
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w)) qWarning("window not active");
        settle();
        return w;
    }
    static QStringList column(DogBrowse* w, int c) {
        QStringList out;
        for (const auto& row : w->list()->shownCells())
            out << row[size_t(c)];
        return out;
    }
    static QStringList names(DogBrowse* w) { return column(w, 1); }
    static QString highlightedName(DogBrowse* w) {
        const int h = w->list()->highlighted();
        return h > 0 ? w->list()->shownCells()[size_t(h - 1)][1] : QString();
    }
    // Types UTF-8 text one character at a time into whatever has the focus.
    static void type(const QString& text) {
        for (const QChar ch : text) {
            QWidget* target = QApplication::focusWidget();
            QVERIFY(target);
            key(target, Qt::Key_unknown, QString(ch));
        }
    }
    static void selectTab(DogBrowse* w, int index) {
        w->sheet()->setCurrentIndex(index);
        settle();
    }
    static void click(QPushButton* b) {
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
    void recordCall(const std::string& which, Session& s, Done done, std::string pol = {},
                    int64_t id = -1) {
        Call c;
        c.which = which;
        c.bufferId = s.dog.id();
        c.bufferAdres = s.dog.adres();
        c.pol = std::move(pol);
        c.id = id;
        c.done = std::move(done);
        if (duringCall) duringCall(s);
        calls.push_back(std::move(c));
    }

private Q_SLOTS:
    void cleanupTestCase() {
        dogBrowseProcedures() = defaultDogBrowseProcedures();
        pedigreeHooks() = PedigreeHooks{};
    }
    // Before every test: the called windows replaced by recorders.
    void init() {
        calls.clear();
        duringCall = nullptr;
        pedigreeHooks() = PedigreeHooks{};
        DogBrowseProcedures p;
        p.potomki = [this](Session& s, QWidget*, std::string_view pol, int64_t id, Done d) {
            recordCall("Potomki", s, std::move(d), std::string(pol), id);
        };
        p.vystavki = [this](Session& s, QWidget*, Done d) {
            recordCall("Vystavki", s, std::move(d));
        };
        p.ispyt = [this](Session& s, QWidget*, Done d) { recordCall("Ispyt", s, std::move(d)); };
        p.rodoslovnaya = [this](Session& s, QWidget*, Done d) {
            recordCall("Rodoslovnaya", s, std::move(d));
        };
        dogBrowseProcedures() = p;
    }
    void cleanup() {
        delete current;
        settle();
    }

    void opensWithTheBreedAndClosesWithCancelled() {
        DogBrowse* w = open({dog(1, "Азарт")}, 7);
        QCOMPARE(w->windowTitle(), QStringLiteral("Список собак"));
        Session& s = *session;
        QCOMPARE(s.g.poroda, int64_t(7));
        QCOMPARE(int(s.g.porodaTip), 1);
        QCOMPARE(QString::fromStdString(codec::cp1251ToUtf8(codec::rtrim(s.g.porodaName))),
                 QStringLiteral("Русская гончая"));
        QCOMPARE(w->breedEntry()->text(), QStringLiteral("Русская гончая"));
        QVERIFY(w->breedEntry()->isReadOnly());
        QCOMPARE(w->breedLabel()->text(), QStringLiteral("Порода :"));
        QCOMPARE(s.counter(FileId::DOGS), 1);
        QCOMPARE(s.counter(FileId::OCENKA), 1);
        QVERIFY(!w->selectButton()->isVisible());
        QVERIFY(!w->selectButton()->isEnabled());
        QVERIFY(w->nameEntry()->isVisible());
        QVERIFY(!w->ownerEntry()->isVisible());
        QVERIFY(!w->showAllBox()->isChecked());
        QCOMPARE(w->sheet()->tabText(0), QStringLiteral("&Кличка"));
        QCOMPARE(w->sheet()->tabText(1), QStringLiteral("&Владелец"));
        // The label hands the focus on to the list.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->list()));
        QCOMPARE(w->list()->statusMessage(), QStringLiteral("Browsing Records"));

        w->move(40, 30);
        w->resize(820, 500);
        settle();
        click(w->exitButton());
        QVERIFY(!w->isVisible());
        QCOMPARE(s.g.response, int(kResponseCancelled));
        QCOMPARE(s.counter(FileId::DOGS), 0);
        QCOMPARE(s.counter(FileId::OCENKA), 0);
        QVERIFY(!s.file(FileId::DOGS).isOpen());
        QCOMPARE(doneCount, 1);
        QSettings ini(iniPath(QStringLiteral("tolmar.INI")), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("dogBrowse/Width")).toInt(), 820);
    }

    void columnsOnTwoLines() {
        DogBrowse* w = open({dog(1, "Азарт")});
        struct Expected {
            const char* title;
            int width;
            Qt::Alignment align;
            Qt::Alignment titleAlign;
            int line;
        };
        const Expected expected[] = {
            {"Зв.", 23, Qt::AlignRight, Qt::AlignLeft, 1},
            {"Кличка", 43, Qt::AlignLeft, Qt::AlignHCenter, 1},
            {"ВПКОС", 70, Qt::AlignLeft, Qt::AlignHCenter, 1},
            {"Св. №", 70, Qt::AlignLeft, Qt::AlignHCenter, 1},
            {"рожден.", 37, Qt::AlignLeft, Qt::AlignHCenter, 1},
            {"экстерьер", 63, Qt::AlignLeft, Qt::AlignHCenter, 1},
            {"пол. дипломы", 80, Qt::AlignLeft, Qt::AlignHCenter, 1},
            {"Владелец", 76, Qt::AlignLeft, Qt::AlignHCenter, 1},
            {"область, респ.", 61, Qt::AlignLeft, Qt::AlignHCenter, 2},
            {"город", 62, Qt::AlignLeft, Qt::AlignHCenter, 2},
        };
        const auto& cols = w->list()->columns();
        QCOMPARE(cols.size(), std::size(expected));
        for (size_t i = 0; i < cols.size(); ++i) {
            QCOMPARE(cols[i].title, QString::fromUtf8(expected[i].title));
            QCOMPARE(cols[i].width, expected[i].width);
            QCOMPARE(cols[i].align, expected[i].align);
            QCOMPARE(cols[i].titleAlign, expected[i].titleAlign);
            QCOMPARE(cols[i].line, expected[i].line);
            QVERIFY(cols[i].resizable);
            QVERIFY(cols[i].rightBorder);
        }
    }

    void rowShowsTheRecordAndItsGrade() {
        DogRec d = dog(1, "Азарт", "КОБЕЛЬ", "Чарушин");
        d.setSvid("ЧР");
        d.setVrkos("47/78");
        d.setSvidet("Г-100046");
        d.setDataRod(*codec::dateToDay(1978, 7, 4));
        d.setOcenka(2);
        d.setDiplom("I ст. 1980; II ст. 1981; III ст. 1982; дальше");
        d.setIm("Андрей");
        d.setOt("Викторович");
        d.setObl("Кировская обл.");
        d.setTown("Котельнич-на-Вятке");
        DogRec blankOwner = dog(2, "Буран", "КОБЕЛЬ", "Фамилия");
        blankOwner.setIm("");
        blankOwner.setOt("");
        blankOwner.setOcenka(5); // no such grade: blank
        OcenkaRec g;
        g.setNoce(2);
        g.setOcenka("очень хорошо");
        DogBrowse* w = open({d, blankOwner}, 1, {g});
        const auto& cells = w->list()->shownCells();
        QCOMPARE(int(cells.size()), 2);
        const QStringList first = {"ЧР",
                                   "Азарт",
                                   "47/78",
                                   "Г-100046",
                                   "04.07.78",
                                   "очень хорошо",
                                   "I ст. 1980; II ст. 1981; III с",
                                   "Чарушин А.В.",
                                   "Кировская обл.",
                                   "Котельнич-на-Вя"};
        for (int i = 0; i < first.size(); ++i)
            QCOMPARE(cells[0][size_t(i)], first[i]);
        QCOMPARE(cells[1][4], QString());                      // day 0 shows blank
        QCOMPARE(cells[1][5], QString());                      // no grade record
        QCOMPARE(cells[1][7], QStringLiteral("Фамилия  . .")); // blank first name, patronymic
    }

    void nameOrderAndOwnerOrderWithTheirStops() {
        DogBrowse* w = open({
            dog(1, "Гром", "КОБЕЛЬ", "Петров"),
            dog(2, "азарт", "КОБЕЛЬ", "Шубин"),
            dog(3, "Вьюга", "СУКА", "Антонов"),
            dog(4, "Аргон", "КОБЕЛЬ", "Антонов", 1, 2), // another breed
            dog(5, "Байкал", "КОБЕЛЬ", "Иванов"),
        });
        QCOMPARE(names(w), QStringList({"азарт", "Байкал", "Вьюга", "Гром"}));
        QVERIFY(w->engine().textDistribution(1)[0].starts_with(cp("АЗАР")));
        selectTab(w, 1);
        QCOMPARE(column(w, 7),
                 QStringList({"Антонов П.С.", "Иванов П.С.", "Петров П.С.", "Шубин П.С."}));
        QVERIFY(w->engine().textDistribution(2)[0].starts_with(cp("АНТО")));
        QVERIFY(w->ownerEntry()->isVisible());
        QVERIFY(!w->nameEntry()->isVisible());
    }

    void switchingTabsStartsAtTheSameOwnerOrName() {
        // Owner order: Антонов, Бобров (Вихрь), Бобров (Дон), Борисов, Волков, ...
        const char* owners[] = {"Антонов", "Борисов", "Бобров",  "Волков", "Бобров", "Яковлев",
                                "Громов",  "Дьяков",  "Егоров",  "Жуков",  "Зуев",   "Исаев",
                                "Карпов",  "Лебедев", "Макаров", "Носов",  "Орлов",  "Павлов"};
        const char* dogNames[] = {"Ада", "Бой", "Вихрь", "Гроза", "Дон",   "Ерш",
                                  "Жар", "Зов", "Ива",   "Кай",   "Лель",  "Май",
                                  "Нил", "Оса", "Пан",   "Рыжик", "Сокол", "Туман"};
        std::vector<DogRec> dogs;
        for (int i = 0; i < 18; ++i)
            dogs.push_back(dog(i + 1, dogNames[i], "СУКА", owners[i]));
        DogBrowse* w = open(dogs);
        QVERIFY2(w->list()->visibleItemCount() <= 15, "the fixture needs more dogs than a page");
        for (int i = 0; i < 4; ++i)
            key(w->list(), Qt::Key_Down);
        QCOMPARE(highlightedName(w), QStringLiteral("Дон")); // owner Бобров, the second one
        selectTab(w, 1);
        // The page starts at the first dog whose owner is Бобров.
        QCOMPARE(w->list()->highlighted(), 1);
        QCOMPARE(highlightedName(w), QStringLiteral("Вихрь"));
        QCOMPARE(column(w, 7).mid(0, 3),
                 QStringList({"Бобров П.С.", "Бобров П.С.", "Борисов П.С."}));
        key(w->list(), Qt::Key_Down);
        key(w->list(), Qt::Key_Down);
        QCOMPARE(highlightedName(w), QStringLiteral("Бой"));
        // And back: the page starts at the first dog with that name.
        selectTab(w, 0);
        QCOMPARE(w->list()->highlighted(), 1);
        QCOMPARE(names(w).mid(0, 3), QStringList({"Бой", "Вихрь", "Гроза"}));
    }

    void showAllAddsAndRemovesUnregisteredDogs() {
        DogBrowse* w = open({
            dog(1, "Азарт"),
            dog(2, "Байкал", "КОБЕЛЬ", "Иванов", 0),
            dog(3, "Вьюга", "СУКА"),
            dog(4, "Гром", "КОБЕЛЬ", "Иванов", 0),
            dog(5, "Дина", "СУКА", "Иванов", -1), // l_data + DOG:REG is never above 0
            dog(6, "Ерш"),
        });
        QVERIFY(w->list()->visibleItemCount() >= 5);
        QCOMPARE(names(w), QStringList({"Азарт", "Вьюга", "Ерш"}));
        key(w->list(), Qt::Key_Down);
        QCOMPARE(highlightedName(w), QStringLiteral("Вьюга"));
        w->showAllBox()->setChecked(true);
        settle();
        QCOMPARE(int(w->lData()), 1);
        QCOMPARE(names(w), QStringList({"Азарт", "Байкал", "Вьюга", "Гром", "Ерш"}));
        QCOMPARE(highlightedName(w), QStringLiteral("Вьюга"));
        key(w->list(), Qt::Key_Up);
        QCOMPARE(highlightedName(w), QStringLiteral("Байкал"));
        // Unticked: Байкал goes, and the highlight moves to the first listed dog after it.
        w->showAllBox()->setChecked(false);
        settle();
        QCOMPARE(int(w->lData()), 0);
        QCOMPARE(names(w), QStringList({"Азарт", "Вьюга", "Ерш"}));
        QCOMPARE(highlightedName(w), QStringLiteral("Вьюга"));
    }

    void onlyExactSexWordsAreListed_data() {
        QTest::addColumn<QString>("pol");
        QTest::addColumn<bool>("listed");
        QTest::newRow("male") << "КОБЕЛЬ" << true;
        QTest::newRow("female") << "СУКА" << true;
        QTest::newRow("female with blanks") << "СУКА  " << true;
        QTest::newRow("male in small letters") << "кобель" << false;
        QTest::newRow("female mixed case") << "Сука" << false;
        QTest::newRow("blank") << "" << false;
        QTest::newRow("leading blank") << " СУКА" << false;
        QTest::newRow("cut short") << "КОБЕЛ" << false;
        QTest::newRow("Latin look-alike") << "CYKA" << false;
    }
    void onlyExactSexWordsAreListed() {
        QFETCH(QString, pol);
        QFETCH(bool, listed);
        DogBrowse* w = open({dog(1, "Азарт"), dog(2, "Бой", pol.toStdString()), dog(3, "Вихрь")});
        const QStringList expected =
            listed ? QStringList({"Азарт", "Бой", "Вихрь"}) : QStringList({"Азарт", "Вихрь"});
        QCOMPARE(names(w), expected);
    }

    void typingFindsADogByName() {
        std::vector<DogRec> dogs;
        const char* all[] = {"Азарт", "Байкал", "Вьюга", "Гром",  "Дина",  "Ерш",  "Жар",
                             "Заря",  "Ива",    "Кай",   "Лель",  "Май",   "Нил",  "Оса",
                             "Пан",   "РЕКС",   "Рыжик", "Сокол", "Туман", "Урал", "Хан",
                             "Чара",  "Шторм",  "Щит",   "Эхо",   "Юла",   "Яшма"};
        for (int i = 0; i < int(std::size(all)); ++i)
            dogs.push_back(dog(i + 1, all[i]));
        DogBrowse* w = open(dogs);
        const int page = w->list()->visibleItemCount();
        QVERIFY2(page <= 12, "the fixture needs a page of dogs from РЕКС on");
        // A typed letter goes to the name entry, focused.
        key(w->list(), Qt::Key_unknown, QStringLiteral("р"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->nameEntry()));
        QCOMPARE(w->nameEntry()->text(), QStringLiteral("р"));
        type(QStringLiteral("екс"));
        QCOMPARE(w->nameEntry()->text(), QStringLiteral("рекс"));
        key(w->nameEntry(), Qt::Key_Return);
        QCOMPARE(highlightedName(w), QStringLiteral("РЕКС"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->list()));
        QCOMPARE(w->nameEntry()->text(), QString());
        QVERIFY(w->session().dog.nameBytes().find_first_not_of(' ') == std::string::npos);
        QCOMPARE(QString::fromStdString(codec::cp1251ToUtf8(codec::rtrim(w->locatorText(1)))),
                 QStringLiteral("РЕКС"));
        // The first dog not less than the text: "ПФ" lies between Пан and РЕКС.
        key(w->list(), Qt::Key_unknown, QStringLiteral("П"));
        type(QStringLiteral("ф"));
        key(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(highlightedName(w), QStringLiteral("РЕКС"));
        QCOMPARE(w->list()->highlighted(), 1);
        // Beyond the last name: the last page, its last dog highlighted.
        key(w->list(), Qt::Key_unknown, QStringLiteral("я"));
        type(QStringLiteral("я"));
        key(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(highlightedName(w), QStringLiteral("Яшма"));
        QCOMPARE(w->list()->highlighted(), page);
        QCOMPARE(names(w).first(), QString::fromUtf8(all[std::size(all) - size_t(page)]));
        // A blank text does nothing; a typed blank on the list does nothing either.
        key(w->list(), Qt::Key_Space, QStringLiteral(" "));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->list()));
        w->nameEntry()->setFocus();
        key(w->nameEntry(), Qt::Key_Return);
        QCOMPARE(highlightedName(w), QStringLiteral("Яшма"));
        QCOMPARE(w->list()->highlighted(), page);
    }

    void fastTypingKeepsEveryCharacterInOrder() {
        DogBrowse* w = open({dog(1, "Азарт"), dog(2, "Рекс"), dog(3, "Ролан")});
        // The second key arrives before the events the first one posted are handled.
        QTest::sendKeyEvent(QTest::Click, w->list(), Qt::Key_unknown, QStringLiteral("р"),
                            Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown,
                            QStringLiteral("о"), Qt::NoModifier);
        settle();
        QCOMPARE(w->nameEntry()->text(), QStringLiteral("ро"));
        key(w->nameEntry(), Qt::Key_Return);
        QCOMPARE(highlightedName(w), QStringLiteral("Ролан"));
        QCOMPARE(w->nameEntry()->text(), QString());
        // Text left in the entry goes at the next refresh window (here: a click on the list).
        key(w->list(), Qt::Key_unknown, QStringLiteral("а"));
        QCOMPARE(w->nameEntry()->text(), QStringLiteral("а"));
        QTest::mouseClick(w->list(), Qt::LeftButton, {}, QPoint(60, w->list()->headerHeight() + 4));
        settle();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->list()));
        QCOMPARE(highlightedName(w), QStringLiteral("Азарт"));
        QCOMPARE(w->nameEntry()->text(), QString());
    }

    void typingFindsADogByOwner() {
        DogBrowse* w =
            open({dog(1, "Азарт", "КОБЕЛЬ", "Шубин"), dog(2, "Бой", "СУКА", "Петров"),
                  dog(3, "Вихрь", "КОБЕЛЬ", "Антонов"), dog(4, "Гром", "КОБЕЛЬ", "Петрушин")});
        selectTab(w, 1);
        key(w->list(), Qt::Key_unknown, QStringLiteral("п"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->ownerEntry()));
        type(QStringLiteral("етру"));
        key(w->ownerEntry(), Qt::Key_Tab);
        QCOMPARE(highlightedName(w), QStringLiteral("Гром"));
        QCOMPARE(w->ownerEntry()->text(), QString());
    }

    void emptyBreedDisablesTheLocatorAndDelete_data() {
        QTest::addColumn<bool>("unregisteredDogs");
        QTest::addColumn<bool>("breedZeroDog");
        QTest::newRow("no dogs") << false << false;
        QTest::newRow("only unregistered dogs") << true << false;
        QTest::newRow("a blank dog of breed 0") << true << true;
    }
    void emptyBreedDisablesTheLocatorAndDelete() {
        QFETCH(bool, unregisteredDogs);
        QFETCH(bool, breedZeroDog);
        std::vector<DogRec> dogs = {dog(1, "Азарт", "КОБЕЛЬ", "Иванов", 1, 2)};
        if (unregisteredDogs) {
            dogs.push_back(dog(2, "Бой", "СУКА", "Петров", 0, 3));
            dogs.push_back(dog(3, "Вихрь", "КОБЕЛЬ", "Петров", 0, 3));
        }
        if (breedZeroDog) dogs.push_back(dog(77, "", "СУКА", "Орлов", 1, 0));
        DogBrowse* w = open(dogs, 3);
        QCOMPARE(w->engine().rowCount(), 0);
        QVERIFY(!w->nameEntry()->isEnabled());
        QVERIFY(!w->deleteButton()->isEnabled());
        // Typed characters and Delete do nothing.
        key(w->list(), Qt::Key_unknown, QStringLiteral("б"));
        QCOMPARE(w->nameEntry()->text(), QString());
        key(w->list(), Qt::Key_Delete);
        QVERIFY(reg->presenter.boxes.empty());
        // The popup: a greyed blank entry, a separator, the greyed "&Select".
        w->list()->setPopupAnswerForTesting(0);
        QTest::mouseClick(w->list(), Qt::RightButton, {}, QPoint(50, 80));
        settle();
        QCOMPARE(QString::fromStdString(w->list()->lastPopup()), QStringLiteral("~ |-|~&Select"));
        // The four buttons still call their windows, for the cleared record (or for the
        // blank dog of breed 0 that the empty page reads).
        const int64_t expectedId = breedZeroDog ? 77 : 0;
        QPushButton* buttons[] = {w->potomkiButton(), w->vystavkiButton(), w->ispytButton(),
                                  w->rodoslovnayaButton()};
        // The called windows read other dogs; "Потомки" and "Родословная" put the buffer back.
        duringCall = [](Session& cs) {
            cs.dog.setId(1);
            cs.file(FileId::DOGS)
                .fetch(keyIndex(fileDef(FileId::DOGS), "DOG:KEY_ID"), cs.dog.bytes());
        };
        for (QPushButton* b : buttons) {
            const DogRec before = session->dog;
            click(b);
            QVERIFY(!calls.empty());
            Done d = calls.back().done;
            d();
            if (b == w->potomkiButton() || b == w->rodoslovnayaButton())
                QVERIFY(session->dog == before);
            settle();
        }
        QCOMPARE(int(calls.size()), 4);
        const char* order[] = {"Potomki", "Vystavki", "Ispyt", "Rodoslovnaya"};
        for (size_t i = 0; i < 4; ++i) {
            QCOMPARE(calls[i].which, std::string(order[i]));
            QCOMPARE(calls[i].bufferId, expectedId);
        }
        QCOMPARE(calls[0].id, expectedId);
        QCOMPARE(calls[0].pol, breedZeroDog ? cp("СУКА  ") : std::string(6, ' '));
        QCOMPARE(w->engine().rowCount(), 0);
    }

    void rowsEnableTheLocatorAndDeleteAgain() {
        DogBrowse* w = open({dog(1, "Азарт", "КОБЕЛЬ", "Иванов", 0)});
        QVERIFY(!w->nameEntry()->isEnabled());
        w->showAllBox()->setChecked(true);
        settle();
        QCOMPARE(names(w), QStringList({"Азарт"}));
        QVERIFY(w->nameEntry()->isEnabled());
        QVERIFY(w->deleteButton()->isEnabled());
        w->list()->setPopupAnswerForTesting(0);
        QTest::mouseClick(w->list(), Qt::RightButton, {},
                          QPoint(50, w->list()->headerHeight() + 4));
        settle();
        QCOMPARE(QString::fromStdString(w->list()->lastPopup()), QStringLiteral("~&Select"));
    }

    void buttonsHandOnTheWholeHighlightedDog_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("which");
        QTest::newRow("Потомки") << 0 << "Potomki";
        QTest::newRow("Выставки") << 1 << "Vystavki";
        QTest::newRow("Испытания") << 2 << "Ispyt";
        QTest::newRow("Родословная") << 3 << "Rodoslovnaya";
    }
    void buttonsHandOnTheWholeHighlightedDog() {
        QFETCH(int, button);
        QFETCH(QString, which);
        DogBrowse* w = open({dog(11, "Азарт"), dog(12, "Бой", "СУКА"), dog(13, "Вихрь")});
        key(w->list(), Qt::Key_Down);
        QPushButton* buttons[] = {w->potomkiButton(), w->vystavkiButton(), w->ispytButton(),
                                  w->rodoslovnayaButton()};
        click(buttons[button]);
        QCOMPARE(int(calls.size()), 1);
        QCOMPARE(QString::fromStdString(calls[0].which), which);
        QCOMPARE(calls[0].bufferId, 12);
        QCOMPARE(calls[0].bufferAdres, std::string("адрес 12"));
        if (button == 0) {
            QCOMPARE(calls[0].id, 12);
            QCOMPARE(calls[0].pol, cp("СУКА  "));
        }
        calls[0].done();
        settle();
        // The window regained the focus and rebuilt its page around the same dog.
        QCOMPARE(highlightedName(w), QStringLiteral("Бой"));
        QCOMPARE(w->engine().localRequest(), w->engine().openingRequest());
    }

    // Forty dogs in runs of equal names and owners, paged and walked to both ends and one row
    // from them: after each move "Выставки" hands on the highlighted dog, whole, and the
    // window comes back with the same dog highlighted.
    void buttonsHandOnTheHighlightedDogAfterPaging_data() {
        QTest::addColumn<QList<int>>("keys");
        using K = QList<int>;
        QTest::newRow("page down to the end")
            << K{Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageDown,
                 Qt::Key_PageDown};
        QTest::newRow("end, page down") << K{Qt::Key_End, Qt::Key_PageDown};
        QTest::newRow("end, line down") << K{Qt::Key_End, Qt::Key_Down};
        QTest::newRow("end, up, page down") << K{Qt::Key_End, Qt::Key_Up, Qt::Key_PageDown};
        QTest::newRow("end, page up") << K{Qt::Key_End, Qt::Key_PageUp};
        QTest::newRow("home, page up") << K{Qt::Key_PageDown, Qt::Key_Home, Qt::Key_PageUp};
        QTest::newRow("home, line up") << K{Qt::Key_PageDown, Qt::Key_Home, Qt::Key_Up};
        QTest::newRow("home, down, page up")
            << K{Qt::Key_PageDown, Qt::Key_Home, Qt::Key_Down, Qt::Key_PageUp};
        QTest::newRow("page down, lines down past the page") << K{
            Qt::Key_PageDown, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down,
            Qt::Key_Down,     Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down,
            Qt::Key_Down,     Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down};
    }
    void buttonsHandOnTheHighlightedDogAfterPaging() {
        QFETCH(QList<int>, keys);
        std::vector<DogRec> dogs;
        for (int i = 1; i <= 40; ++i) {
            DogRec d = dog(i, i % 3 ? "Бой" : "Вихрь", "КОБЕЛЬ", i % 2 ? "Иванов" : "Петров");
            d.setSvid("S" + std::to_string(i));
            dogs.push_back(d);
        }
        DogBrowse* w = open(dogs);
        QVERIFY(w->list()->visibleItemCount() < 20);
        for (int k : keys)
            key(w->list(), Qt::Key(k));
        const int h = w->list()->highlighted();
        QVERIFY(h > 0);
        const QString svid = w->list()->shownCells()[size_t(h - 1)][0];
        click(w->vystavkiButton());
        QCOMPARE(int(calls.size()), 1);
        QCOMPARE(QStringLiteral("S%1").arg(calls[0].bufferId), svid);
        QCOMPARE(calls[0].bufferAdres, "адрес " + std::to_string(calls[0].bufferId));
        calls[0].done();
        settle();
        const int after = w->list()->highlighted();
        QVERIFY(after > 0);
        QCOMPARE(w->list()->shownCells()[size_t(after - 1)][0], svid);
    }

    void bufferAndPositionComeBackAfterPotomkiAndRodoslovnaya_data() {
        QTest::addColumn<int>("button");
        QTest::newRow("Потомки") << 0;
        QTest::newRow("Родословная") << 3;
    }
    void bufferAndPositionComeBackAfterPotomkiAndRodoslovnaya() {
        QFETCH(int, button);
        DogBrowse* w = open({dog(11, "Азарт"), dog(12, "Бой", "СУКА"), dog(13, "Вихрь")});
        key(w->list(), Qt::Key_Down);
        Session& s = *session;
        StoreFile& file = s.file(FileId::DOGS);
        const int keyName = keyIndex(fileDef(FileId::DOGS), "DOG:KEY_NAME");
        w->engine().syncRecord();
        const DogRec expected = s.dog;
        const Position expectedPos = file.position(keyName);
        QCOMPARE(expected.id(), 12);
        // The called window reads other dogs into the buffer and scribbles over it.
        duringCall = [](Session& cs) {
            cs.dog.clear();
            cs.dog.setId(13);
            QCOMPARE(cs.file(FileId::DOGS)
                         .fetch(keyIndex(fileDef(FileId::DOGS), "DOG:KEY_ID"), cs.dog.bytes()),
                     kOk);
            cs.dog.setAdres("испорчено");
        };
        QPushButton* buttons[] = {w->potomkiButton(), w->vystavkiButton(), w->ispytButton(),
                                  w->rodoslovnayaButton()};
        click(buttons[button]);
        QCOMPARE(int(calls.size()), 1);
        QVERIFY(!(file.position(keyName) == expectedPos));
        calls[0].done();
        // At once, before the page is rebuilt: the buffer and the key position are back.
        QVERIFY(s.dog == expected);
        QVERIFY(file.position(keyName) == expectedPos);
        settle();
        QCOMPARE(highlightedName(w), QStringLiteral("Бой"));
    }

    // Another program replaces DOGS with `dogs` while the list is open.
    void replaceDogs(const std::vector<DogRec>& dogs) {
        StoreFile& f = session->file(FileId::DOGS);
        f.close();
        QVERIFY(QFile::remove(QString::fromStdString(reg->dir.file("DOGS.TPS"))));
        reg->write(dogs);
        QCOMPARE(f.open(kModeShared, kTestPassword), int(kOk));
    }
    // "Выставки" and back: the number of the dog the button handed on.
    int64_t showsFor(DogBrowse* w) {
        const size_t before = calls.size();
        click(w->vystavkiButton());
        if (calls.size() != before + 1) return -1;
        const int64_t id = calls.back().bufferId;
        calls.back().done();
        settle();
        return id;
    }

    // Azart, a run of twenty dogs named Рекс owned by Орлов (numbers 101 to 120, in this order
    // in the store), then Ястреб: equal values in name order and in owner order alike.
    void aCalledWindowLeavesTheChosenDogHighlightedAmongEqualValues_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("nth"); // which Рекс; 0: two past the first page
        QTest::newRow("name order, the third") << 0 << 3;
        QTest::newRow("name order, past the first page") << 0 << 0;
        QTest::newRow("owner order, the third") << 1 << 3;
        QTest::newRow("owner order, past the first page") << 1 << 0;
    }
    void aCalledWindowLeavesTheChosenDogHighlightedAmongEqualValues() {
        QFETCH(int, tab);
        QFETCH(int, nth);
        std::vector<DogRec> dogs = {dog(1, "Азарт", "КОБЕЛЬ", "Антонов")};
        for (int i = 1; i <= 20; ++i)
            dogs.push_back(dog(100 + i, "Рекс", "КОБЕЛЬ", "Орлов"));
        dogs.push_back(dog(2, "Ястреб", "КОБЕЛЬ", "Яковлев"));
        DogBrowse* w = open(dogs);
        const int page = w->list()->visibleItemCount();
        QVERIFY2(page + 2 <= 20, "the fixture needs a run longer than a page");
        if (nth == 0) nth = page + 2;
        selectTab(w, tab);
        QCOMPARE(w->list()->highlighted(), 1);
        for (int i = 0; i < nth; ++i)
            key(w->list(), Qt::Key_Down);
        QCOMPARE(showsFor(w), int64_t(100 + nth));
        // The list regained the focus and rebuilt its page: the same dog is highlighted.
        QCOMPARE(showsFor(w), int64_t(100 + nth));
        QCOMPARE(highlightedName(w), QStringLiteral("Рекс"));
    }

    void aDogThatIsGoneLeavesTheNextDogHighlightedAndNoMixedBuffer() {
        // In the store's order Азарт, Рекс 10, Ястреб, Рекс 11, Рекс 12; in name order Азарт,
        // Рекс 10, Рекс 11, Рекс 12, Ястреб. Рекс 11 is highlighted when another program
        // replaces it by Буран.
        std::vector<DogRec> dogs = {dog(1, "Азарт"), dog(10, "Рекс", "КОБЕЛЬ", "Орлов"),
                                    dog(3, "Ястреб"), dog(11, "Рекс", "СУКА", "Петров"),
                                    dog(12, "Рекс", "КОБЕЛЬ", "Сидоров")};
        DogBrowse* w = open(dogs);
        key(w->list(), Qt::Key_Down);
        key(w->list(), Qt::Key_Down);
        QCOMPARE(column(w, 7).at(w->list()->highlighted() - 1), QStringLiteral("Петров П.С."));
        dogs[3] = dog(20, "Буран");
        replaceDogs(dogs);
        // The button cannot re-read the dog: it hands on the row alone, number 0, never the
        // number and address of another dog.
        click(w->vystavkiButton());
        QCOMPARE(int(calls.size()), 1);
        QCOMPARE(calls[0].bufferId, int64_t(0));
        QCOMPARE(calls[0].bufferAdres, std::string());
        calls[0].done();
        settle();
        // Back in the list: the first dog after the one that is gone.
        QCOMPARE(highlightedName(w), QStringLiteral("Рекс"));
        QCOMPARE(column(w, 7).at(w->list()->highlighted() - 1), QStringLiteral("Сидоров П.С."));
        QCOMPARE(showsFor(w), int64_t(12));
    }

    void rodoslovnayaOnAnEmptyListGeneratesNothing() {
        // Breed 3 has only unregistered dogs: the list is empty. Reading them leaves one of
        // them as the file's last read; the report must not take it for "the dog".
        DogBrowse* w =
            open({dog(1, "Азарт", "КОБЕЛЬ", "Иванов", 1, 2), dog(2, "Бой", "СУКА", "Петров", 0, 3),
                  dog(3, "Вихрь", "КОБЕЛЬ", "Петров", 0, 3)},
                 3);
        QCOMPARE(w->engine().rowCount(), 0);
        bool previewShown = false, finished = false;
        int response = -1;
        pedigreeHooks().previewShown = [&](ReportPreview* p) {
            previewShown = true;
            QTimer::singleShot(0, p, &QWidget::close);
        };
        const auto real = defaultDogBrowseProcedures().rodoslovnaya;
        dogBrowseProcedures().rodoslovnaya = [&](Session& s, QWidget* caller, Done d) {
            real(s, caller, [&, d] {
                finished = true;
                response = s.g.response;
                d();
            });
        };
        click(w->rodoslovnayaButton());
        QTRY_VERIFY(finished);
        settle();
        QVERIFY(!previewShown);
        QCOMPARE(response, int(kResponseCancelled));
        QCOMPARE(session->dog.id(), int64_t(0));
    }

    void ctrlTabSwitchesTheTabs_data() {
        QTest::addColumn<bool>("fromEntry");
        QTest::newRow("the list has the focus") << false;
        QTest::newRow("the name entry has the focus") << true;
    }
    void ctrlTabSwitchesTheTabs() {
        QFETCH(bool, fromEntry);
        DogBrowse* w = open({dog(1, "Азарт", "КОБЕЛЬ", "Шубин"), dog(2, "Гром", "СУКА", "Петров")});
        if (fromEntry) w->nameEntry()->setFocus();
        settle();
        const auto press = [&](Qt::Key k, Qt::KeyboardModifiers m) {
            QTest::keyClick(QApplication::focusWidget(), k, m);
            settle();
        };
        press(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w->sheet()->currentIndex(), 1);
        QCOMPARE(w->engine().sortOrder(), 2);
        QVERIFY(w->ownerEntry()->isVisible());
        QCOMPARE(column(w, 7), QStringList({"Петров П.С.", "Шубин П.С."}));
        press(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w->sheet()->currentIndex(), 0);
        QCOMPARE(w->engine().sortOrder(), 1);
        QCOMPARE(names(w), QStringList({"Азарт", "Гром"}));
        press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w->sheet()->currentIndex(), 1);
        press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w->sheet()->currentIndex(), 0);
        // A plain Tab and Shift+Tab move the focus, as before; the tab stays.
        press(Qt::Key_Tab, Qt::NoModifier);
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(w->sheet()->currentIndex(), 0);
        QVERIFY(reg->presenter.boxes.empty());
    }

    void deleteShowsTheWarningAndRebuildsThePage() {
        DogBrowse* w = open({dog(1, "Азарт"), dog(2, "Бой", "СУКА"), dog(3, "Вихрь")});
        key(w->list(), Qt::Key_Down);
        key(w->list(), Qt::Key_Delete);
        QCOMPARE(int(reg->presenter.boxes.size()), 1);
        QCOMPARE(QString::fromStdString(reg->presenter.boxes[0].caption),
                 QStringLiteral("Procedure not defined"));
        QCOMPARE(QString::fromStdString(reg->presenter.boxes[0].text),
                 QStringLiteral("The Procedure dogForm1 has not been defined."));
        QCOMPARE(names(w), QStringList({"Азарт", "Бой", "Вихрь"}));
        QCOMPARE(highlightedName(w), QStringLiteral("Бой"));
        QCOMPARE(session->g.response, int(kResponseCancelled));
        click(w->deleteButton());
        QCOMPARE(int(reg->presenter.boxes.size()), 2);
        QCOMPARE(highlightedName(w), QStringLiteral("Бой"));
    }
};

QTEST_MAIN(DogBrowseTest)
#include "dogbrowse_qtest.moc"
