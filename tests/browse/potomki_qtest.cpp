// The descendants list on small stores: which parent the sex chooses, the row with the mate
// and the owners, the order by birth date within the breed, the step locator on the day
// number, the delete command that deletes nothing, and dogParent leaving DOGS as it was.
#include <QPushButton>
#include <QtTest>

#include "browse/lists/dogparent.h"
#include "browse/windows/potomki.h"
#include "browse/windows/procedures.h"
#include "support/qt_fixture.h"

using namespace tarvel;
using tarvel::test::cp;
using tarvel::test::dog;
using tarvel::test::key;
using tarvel::test::Registry;
using tarvel::test::settle;

namespace {

// The session's chosen breed and the default breed of every child() record, so test dogs land in
// the list unless a test asks for kBreed + 1, which stands for another breed.
constexpr int64_t kBreed = 3;

// Turns a calendar date into the day number that the birth date field holds. The result of
// dateToDay is dereferenced unchecked, so pass real calendar dates only.
int32_t day(int y, int m, int d) {
    return *codec::dateToDay(y, m, d);
}

// An offspring of breed kBreed with its parents and birth day.
DogRec child(int64_t id, const std::string& name, int64_t father, int64_t mother, int32_t born = 0,
             int64_t breed = kBreed) {
    // The offspring's own sex is the same for all of them. What selects the list is the sex of the
    // parent, which is passed to the window separately.
    DogRec d = dog(id, breed, name, "СУКА");
    d.setFather(father);
    d.setMother(mother);
    // Day 0 means that no birth date is known: such offspring sort first and their date column
    // stays blank.
    d.setDataRod(born);
    return d;
}

// Takes the record by value and returns the changed copy, so it can wrap dog() or child() directly
// inside an initializer list.
DogRec owned(DogRec d, const std::string& fam, const std::string& im, const std::string& ot) {
    d.setFam(fam);
    d.setIm(im);
    d.setOt(ot);
    return d;
}

// Three grades numbered 1 to 3. A dog whose grade number lies outside them, such as 7, has no
// matching row, and its grade column is expected to be blank.
std::vector<OcenkaRec> grades() {
    std::vector<OcenkaRec> v;
    for (int n = 1; n <= 3; ++n) {
        OcenkaRec o;
        o.setNoce(n);
        o.setOcenka(n == 1 ? "Отлично" : n == 2 ? "Очень хорошо" : "Хорошо");
        v.push_back(o);
    }
    return v;
}

} // namespace

// Each test fills a fresh registry through writeRegistry, then drives either a window on it or,
// for dogParent, a bare view. Tests that use open() own the window and delete it at their end,
// because the next writeRegistry destroys the session that the window works on.
class PotomkiTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Registry> reg;
    // Not owned: it points into reg and is valid until the next writeRegistry replaces the
    // registry.
    Session* session = nullptr;

    // Must run before a window or view is created, since both need the session. Dogs and grades
    // are written first, then the breed is chosen in the session globals, because the list is
    // limited to that breed.
    void writeRegistry(const std::vector<DogRec>& dogs) {
        reg = std::make_unique<Registry>();
        reg->write(dogs);
        reg->write(grades());
        session = reg->session.get();
        session->g.poroda = kBreed;
    }

    // Writes the dogs and opens the descendants window for parent `id`. `pol` is given in UTF-8
    // and converted by cp(). The caller must delete the returned window.
    PotomkiWindow* open(const std::vector<DogRec>& dogs, const std::string& pol, int64_t id) {
        writeRegistry(dogs);
        PotomkiWindow* w = PotomkiWindow::open(*session, nullptr, cp(pol), id, nullptr);
        // The test still reads the window through the raw pointer and deletes it itself, so
        // closing must not destroy it first.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->resize(900, 500);
        // Lets pending events run after the resize, so the rows read next belong to a page laid
        // out for the new height.
        settle();
        return w;
    }
    // Column `c` of every shown row.
    static QStringList column(PotomkiWindow* w, int c) {
        // Covers the rows on the current page, not the whole result. The tests that compare
        // complete lists therefore use few enough offspring to fit in the window.
        QStringList out;
        for (const auto& row : w->list()->shownCells())
            out << row[size_t(c)];
        return out;
    }
    static QString highlightedName(PotomkiWindow* w) {
        // The highlight counts from 1, and 0 means no row. Highlight 2 therefore reads
        // shownCells()[1], whose column 3 holds the offspring's name. Without a highlight the
        // result is a null string.
        const int h = w->list()->highlighted();
        return h > 0 ? w->list()->shownCells()[size_t(h - 1)][3] : QString();
    }

private Q_SLOTS:

    // Only the exact word "КОБЕЛЬ" in capitals lists by father, with lRod 2. Blank, lower case or
    // shortened text all fall to the mother, with lRod 1, which is why those rows share byMother.
    void sexChoosesTheParent_data() {
        QTest::addColumn<QString>("pol");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("mates");
        QTest::addColumn<int>("rod");
        const QStringList byFather = {"Сын", "Дочь"}, byMother = {"Внук"};
        QTest::newRow("male") << "КОБЕЛЬ" << byFather << QStringList{"Мать", "Мать"} << 2;
        QTest::newRow("female") << "СУКА" << byMother << QStringList{"Отец"} << 1;
        QTest::newRow("blank") << "" << byMother << QStringList{"Отец"} << 1;
        QTest::newRow("small letters") << "кобель" << byMother << QStringList{"Отец"} << 1;
        QTest::newRow("cut word") << "КОБЕЛ" << byMother << QStringList{"Отец"} << 1;
    }
    // The mate shown is the other parent. Listed as a father, dog 10 gives offspring 1 and 2 with
    // mate 20; listed as a mother it gives offspring 3 with mate 30. The birth days fix the order
    // in which the names are compared.
    void sexChoosesTheParent() {
        QFETCH(QString, pol);
        QFETCH(QStringList, names);
        QFETCH(QStringList, mates);
        QFETCH(int, rod);
        // Dog 10 is the father of two and the mother of one; 20 and 30 are their mates.
        PotomkiWindow* w = open({dog(20, kBreed, "Мать", "СУКА"), dog(30, kBreed, "Отец"),
                                 child(1, "Сын", 10, 20, day(2001, 5, 1)),
                                 child(2, "Дочь", 10, 20, day(2002, 5, 1)),
                                 child(3, "Внук", 30, 10, day(2003, 5, 1))},
                                pol.toStdString(), 10);
        QCOMPARE(int(w->locals().lRod), rod);
        QCOMPARE(column(w, 3), names);
        QCOMPARE(column(w, 0), mates);
        // The button is enabled while there are rows; noOffspringGivesAnEmptyList checks the
        // opposite case.
        QVERIFY(w->deleteButton()->isEnabled());
        delete w;
    }

    // The one child on file has parents 11 and 12, so nothing matches dog 10 although both dogs
    // are of the chosen breed.
    void noOffspringGivesAnEmptyList() {
        PotomkiWindow* w =
            open({dog(10, kBreed, "Одинокий"), child(1, "Чужой", 11, 12)}, "КОБЕЛЬ", 10);
        QCOMPARE(w->engine().rowCount(), 0);
        QVERIFY(w->list()->shownCells().empty());
        QVERIFY(!w->deleteButton()->isEnabled());
        // With no highlighted row the DOGS buffer must equal a default record, not keep the last
        // dog read.
        QCOMPARE(w->session().dog, DogRec());
        QVERIFY(!w->list()->scrollBarShown());
        // With an empty page Delete and typed characters do nothing.
        key(w->list(), Qt::Key_Delete);
        key(w->list(), Qt::Key_1, "1");
        QCOMPARE(w->engine().rowCount(), 0);
        QCOMPARE(w->session().dog, DogRec());
        QVERIFY(reg->presenter.boxes.empty());
        delete w;
    }

    // Compares captions, font and column layout with fixed expected values. Any deliberate change
    // to the window's layout has to be made in the table below as well.
    void theWindowAsDesigned() {
        PotomkiWindow* w = open({child(1, "Сын", 10, 20)}, "КОБЕЛЬ", 10);
        QCOMPARE(w->windowTitle(), QStringLiteral("Потомки"));
        QCOMPARE(w->font().family(), QStringLiteral("Times New Roman Cyr"));
        QCOMPARE(w->deleteButton()->text(), QStringLiteral("&Удалить"));
        QCOMPARE(w->exitButton()->text(), QStringLiteral("Выход"));
        QCOMPARE(w->selectButton()->text(), QStringLiteral("&Select"));
        QVERIFY(w->selectButton()->isHidden());
        QVERIFY(!w->selectButton()->isEnabled());
        struct Want {
            const char* title;
            int width, line;
            Qt::Alignment align;
            const char* group;
        };
        const Want want[] = {
            {"Кличка", 43, 1, Qt::AlignLeft, "с кем вязана"},
            {"Владелец", 80, 1, Qt::AlignLeft, "с кем вязана"},
            {"Зв.", 15, 1, Qt::AlignRight, ""},
            {"Кличка", 42, 1, Qt::AlignLeft, ""},
            {"ВПКОС", 44, 1, Qt::AlignLeft, ""},
            {"Свидет.  №", 44, 1, Qt::AlignLeft, ""},
            {"рожд.", 33, 1, Qt::AlignLeft, ""},
            {"Владелец", 49, 1, Qt::AlignLeft, ""},
            {"Экстерьер", 39, 2, Qt::AlignLeft, ""},
            {"Полев. дипл.", 30, 2, Qt::AlignLeft, ""},
        };
        const auto& cols = w->list()->columns();
        // The count is compared first, and a failed QCOMPARE leaves the test, so the loop cannot
        // index past the end of `want`.
        QCOMPARE(cols.size(), std::size(want));
        for (size_t i = 0; i < cols.size(); ++i) {
            QCOMPARE(cols[i].title, QString::fromUtf8(want[i].title));
            QCOMPARE(cols[i].width, want[i].width);
            QCOMPARE(cols[i].line, want[i].line);
            QCOMPARE(cols[i].align, want[i].align);
            QCOMPARE(cols[i].group, QString::fromUtf8(want[i].group));
            // True for all columns but the last: of ten columns, indexes 0 to 8 have a right
            // border and can be resized, and index 9 has and can do neither.
            QCOMPARE(cols[i].rightBorder, i + 1 < cols.size());
            QCOMPARE(cols[i].resizable, i + 1 < cols.size());
        }
        // This column aligns its cells to the right but its title to the left, so the two
        // alignments are checked separately.
        QCOMPARE(cols[2].titleAlign, Qt::AlignLeft);
        delete w;
    }

    // One offspring with all its fields filled, so each of the ten columns has a distinct expected
    // text. Owners are shown as surname and initials: "Сидорова", "Анна", "Петровна" becomes
    // "Сидорова А.П.". The diploma is cut to its first 30 letters, ending at "зайцу-бел".
    void theRowShowsOffspringMateAndOwners() {
        DogRec c = owned(child(1, "Заря", 10, 20, day(1999, 3, 5)), "Петров", "Иван", "Кузьмич");
        c.setSvid("Ч");
        c.setVrkos("12345");
        c.setSvidet("СВ-777");
        c.setOcenka(2);
        c.setDiplom("Диплом II степени по зайцу-беляку, 1999, Вятка"); // 46 letters
        PotomkiWindow* w =
            open({owned(dog(20, kBreed, "Буря", "СУКА"), "Сидорова", "Анна", "Петровна"), c},
                 "КОБЕЛЬ", 10);
        QCOMPARE(w->list()->shownCells().size(), size_t(1));
        const QStringList want = {"Буря",
                                  "Сидорова А.П.",
                                  "Ч",
                                  "Заря",
                                  "12345",
                                  "СВ-777",
                                  "05.03.99",
                                  "Петров И.К.",
                                  "Очень хорошо",
                                  "Диплом II степени по зайцу-бел"};
        QCOMPARE(QStringList(w->list()->shownCells()[0].begin(), w->list()->shownCells()[0].end()),
                 want);
        // Record from row: the highlighted offspring in the DOGS and OCENKA buffers.
        QCOMPARE(QString::fromStdString(w->session().dog.name()), QStringLiteral("Заря"));
        QCOMPARE(w->session().dog.dataRod(), day(1999, 3, 5));
        // The grade record is fetched along with the offspring: grade number 2 in the dog leads to
        // OCENKA row 2.
        QCOMPARE(w->session().ocenka.noce(), 2);
        // The mate's name is kept in code page 1251 and padded with blanks, so the trailing spaces
        // in the expected text matter.
        QCOMPARE(QString::fromStdString(codec::cp1251ToUtf8(w->locals().lKl)),
                 QStringLiteral("Буря                "));
        delete w;
    }

    // Edge cases of the mate's name, the mate's owner and the offspring's owner. Both mate columns
    // hold at most 20 characters. An owner is the surname, a space and two initials, each followed
    // by a point, where a blank name contributes a space as its initial.
    void mateAndOwnerColumns_data() {
        QTest::addColumn<int64_t>("mother");
        QTest::addColumn<QString>("fam");
        QTest::addColumn<QString>("im");
        QTest::addColumn<QString>("ot");
        QTest::addColumn<QString>("mateName");
        QTest::addColumn<QString>("mateOwner");
        QTest::addColumn<QString>("ownInitials");
        QTest::addColumn<QString>("grade");
        // Dog 20: a 25-letter name, owner Смирнова Ольга Ильинична; dog 21: blank first
        // name and patronymic; dog 22: blank surname; dog 23: a surname of 22 letters.
        QTest::newRow("mate 0") << int64_t(0) << "Иванов"
                                << "Пётр"
                                << "Сергеевич"
                                << ""
                                << ""
                                << "Иванов П.С."
                                << "Отлично";
        // A mate number that is not on file gives the same blank columns as number 0. The
        // offspring's own owner has no first name or patronymic, hence "Иванов" followed by two
        // spaces and the points.
        QTest::newRow("unknown mate") << int64_t(999) << "Иванов"
                                      << ""
                                      << ""
                                      << ""
                                      << ""
                                      << "Иванов  . ."
                                      << "Отлично";
        // The name is cut after "Благородная Королева", which is 11 + 1 + 8 = 20 characters. The
        // offspring's owner has a blank surname, so the text starts with the separating space.
        QTest::newRow("long name") << int64_t(20) << ""
                                   << "Пётр"
                                   << "Сергеевич"
                                   << "Благородная Королева"
                                   << "Смирнова О.И."
                                   << " П.С."
                                   << "Отлично";
        QTest::newRow("blank names") << int64_t(21) << "Орлов"
                                     << "Пётр"
                                     << "Сергеевич"
                                     << "Ночка"
                                     << "Кузнецов  . ."
                                     << "Орлов П.С."
                                     << "";
        QTest::newRow("blank surname") << int64_t(22) << "Орлов"
                                       << "Пётр"
                                       << "Сергеевич"
                                       << "Ласка"
                                       << " Н.В."
                                       << "Орлов П.С."
                                       << "Отлично";
        // The cut applies to the composed text, so a surname that fills all 20 places leaves no
        // room for the initials.
        QTest::newRow("long surname") << int64_t(23) << "Орлов"
                                      << "Пётр"
                                      << "Сергеевич"
                                      << "Пурга"
                                      << "Преображенская-Оболе"
                                      << "Орлов П.С."
                                      << "Отлично";
    }
    // All four mates are on file in every case, and `mother` alone decides which of them, if any,
    // the single row shows.
    void mateAndOwnerColumns() {
        QFETCH(int64_t, mother);
        QFETCH(QString, fam);
        QFETCH(QString, im);
        QFETCH(QString, ot);
        QFETCH(QString, mateName);
        QFETCH(QString, mateOwner);
        QFETCH(QString, ownInitials);
        QFETCH(QString, grade);
        DogRec c = owned(child(1, "Кнопка", 10, mother, day(2005, 1, 1)), fam.toStdString(),
                         im.toStdString(), ot.toStdString());
        // "blank names" has grade 7, which OCENKA does not hold.
        c.setOcenka(grade.isEmpty() ? 7 : 1);
        PotomkiWindow* w = open({owned(dog(20, kBreed, "Благородная Королева Лесов", "СУКА"),
                                       "Смирнова", "Ольга", "Ильинична"),
                                 owned(dog(21, kBreed, "Ночка", "СУКА"), "Кузнецов", "", ""),
                                 owned(dog(22, kBreed, "Ласка", "СУКА"), "", "Нина", "Васильевна"),
                                 owned(dog(23, kBreed, "Пурга", "СУКА"),
                                       "Преображенская-Оболенская", "Вера", "Юрьевна"),
                                 c},
                                "КОБЕЛЬ", 10);
        QCOMPARE(w->list()->shownCells().size(), size_t(1));
        const auto& row = w->list()->shownCells()[0];
        QCOMPARE(row[0], mateName);
        QCOMPARE(row[1], mateOwner);
        QCOMPARE(row[3], QStringLiteral("Кнопка"));
        QCOMPARE(row[6], QStringLiteral("01.01.05"));
        QCOMPARE(row[7], ownInitials);
        QCOMPARE(row[8], grade);
        // A mate or a grade that cannot be found leaves its columns blank without putting up a
        // message.
        QVERIFY(reg->presenter.boxes.empty());
        delete w;
    }

    // The store is filled in an order that differs from the birth order, so the expected list
    // cannot come from the order of writing alone. Child 7 has dog 10 as its mother and must not
    // appear in a list by father.
    void offspringInBirthOrderWithinTheBreed() {
        // Dateless first, then by day; two of the same day next to each other, in the order
        // they were registered; a child of dog 10 in another breed is left out.
        PotomkiWindow* w =
            open({child(1, "Поздний", 10, 0, day(2010, 1, 1)),
                  child(2, "Близнец-1", 10, 0, day(2005, 6, 1)),
                  child(3, "Чужак", 10, 0, day(2004, 1, 1), kBreed + 1),
                  child(4, "Без даты", 10, 0, 0), child(5, "Ранний", 10, 0, day(2000, 1, 1)),
                  child(6, "Близнец-2", 10, 0, day(2005, 6, 1)),
                  child(7, "Не его", 11, 10, day(2003, 1, 1))},
                 "КОБЕЛЬ", 10);
        QCOMPARE(column(w, 3),
                 (QStringList{"Без даты", "Ранний", "Близнец-1", "Близнец-2", "Поздний"}));
        // Day number 0 is shown as an empty text, not as a date.
        QCOMPARE(column(w, 6), (QStringList{"", "01.01.00", "01.06.05", "01.06.05", "01.01.10"}));
        // Another breed chosen meanwhile: regaining the focus reads that breed's offspring.
        w->session().g.poroda = kBreed + 1;
        // Setting the breed does not by itself refresh the rows; the focus handler reads them
        // again under the new breed.
        w->gainedFocus();
        settle();
        QCOMPARE(column(w, 3), QStringList{"Чужак"});
        delete w;
    }

    void readsOnlyTheParentsOffspring() {
        // 300 dogs of the breed, 4 of them children of dog 10: a page read from the top reads
        // those 4 through the store's index on the father, not the whole breed.
        std::vector<DogRec> dogs;
        // Every 75th dog gets father 10, so i = 75, 150, 225 and 300 match. Each birth day is
        // later than the one before, which makes the birth order equal to the number order.
        for (int i = 1; i <= 300; ++i)
            dogs.push_back(child(100 + i, "Щенок " + std::to_string(i), i % 75 == 0 ? 10 : 11, 0,
                                 day(2000, 1, 1) + i));
        PotomkiWindow* w = open(dogs, "КОБЕЛЬ", 10);
        QCOMPARE(column(w, 3), (QStringList{"Щенок 75", "Щенок 150", "Щенок 225", "Щенок 300"}));
        // Opening the window has already read records, so the counter is taken here and the
        // difference compared. Home then reads the page again although the highlight is at the
        // top: one read for each of the four rows.
        const int64_t before = w->view().baseReads();
        key(w->list(), Qt::Key_Home);
        QCOMPARE(column(w, 3).size(), 4);
        QCOMPARE(w->view().baseReads() - before, int64_t(4));
        delete w;
    }

    // A typed digit is compared with the first digit of the highlighted row's day number. If they
    // are equal, the highlight moves one row down and stays there when that row begins with the
    // digit too. Otherwise the typed digit is taken as a whole day number, and the first offspring
    // on or after that day is highlighted.
    void stepLocatorOnTheDayNumber() {
        PotomkiWindow* w =
            open({child(1, "Без даты", 10, 0, 0), child(2, "Шестой", 10, 0, day(1990, 1, 1)),
                  child(3, "Седьмой-1", 10, 0, day(1995, 1, 1)),
                  child(4, "Седьмой-2", 10, 0, day(1996, 1, 1)),
                  child(5, "Восьмой", 10, 0, day(2021, 1, 1))},
                 "КОБЕЛЬ", 10);
        // These four checks pin the leading digits that the steps below rely on. Other birth dates
        // may need other expected rows.
        QCOMPARE(QString::number(day(1990, 1, 1)).at(0), QChar('6'));
        QCOMPARE(QString::number(day(1995, 1, 1)).at(0), QChar('7'));
        QCOMPARE(QString::number(day(1996, 1, 1)).at(0), QChar('7'));
        QCOMPARE(QString::number(day(2021, 1, 1)).at(0), QChar('8'));
        QCOMPARE(highlightedName(w), QStringLiteral("Без даты"));
        // The steps run in sequence on one window, so each starts from the row where the previous
        // one ended. Inserting or moving a step changes what the later ones should expect.
        struct Step {
            Qt::Key key;
            const char* text;
            const char* highlighted;
        };
        const Step steps[] = {
            {Qt::Key_7, "7", "Шестой"}, // differs from "0": the first dated offspring
            {Qt::Key_7, "7", "Шестой"}, // 6… again differs: first at or after day 7
            {Qt::Key_Down, "", "Седьмой-1"},
            {Qt::Key_7, "7", "Седьмой-2"}, // 7… equals: one row down, which begins with 7
            {Qt::Key_7, "7", "Шестой"},    // down to 8…, which differs: back to day 7
            {Qt::Key_End, "", "Восьмой"},
            {Qt::Key_unknown, "ж", "Без даты"}, // a letter reads as 0: the first offspring
            {Qt::Key_0, "0", "Без даты"},       // down to 6…, which differs: back to day 0
            {Qt::Key_Down, "", "Шестой"},
            {Qt::Key_A, "a", "Без даты"},
            {Qt::Key_Space, " ", "Без даты"}, // a blank does nothing
        };
        for (const Step& s : steps) {
            key(w->list(), s.key, QString::fromUtf8(s.text));
            QCOMPARE(highlightedName(w), QString::fromUtf8(s.highlighted));
            // The record buffer must follow the highlight after each key, including keys that
            // leave the highlight where it was.
            QCOMPARE(QString::fromStdString(w->session().dog.name()),
                     QString::fromUtf8(s.highlighted));
        }
        // The locator moves the highlight and does not filter: all five rows are still there.
        QCOMPARE(w->engine().rowCount(), 5);
        delete w;
    }

    void deleteDeletesNothingAndKeepsTheHighlight_data() {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("button") << true;
        QTest::newRow("Delete key") << false;
    }
    // Runs the same checks for the button and for the Delete key, which must act alike.
    void deleteDeletesNothingAndKeepsTheHighlight() {
        QFETCH(bool, byButton);
        PotomkiWindow* w =
            open({dog(20, kBreed, "Мать", "СУКА"), child(1, "Первый", 10, 20, day(2001, 1, 1)),
                  child(2, "Второй", 10, 20, day(2002, 1, 1)),
                  child(3, "Третий", 10, 20, day(2003, 1, 1))},
                 "КОБЕЛЬ", 10);
        // Moves off the first row, so that a re-read which put the highlight back at the top would
        // be noticed.
        key(w->list(), Qt::Key_Down);
        QCOMPARE(highlightedName(w), QStringLiteral("Второй"));
        const auto before = w->list()->shownCells();
        StoreFile& dogs = w->session().file(FileId::DOGS);
        // Taken before the command, because reads made while opening may already have switched the
        // hint.
        const int switches = dogs.quickScanSwitches();
        if (byButton)
            QTest::mouseClick(w->deleteButton(), Qt::LeftButton);
        else
            key(w->list(), Qt::Key_Delete);
        settle();
        QVERIFY(reg->presenter.boxes.empty());
        QCOMPARE(w->list()->shownCells(), before);
        QCOMPARE(w->list()->highlighted(), 2);
        QCOMPARE(QString::fromStdString(w->session().dog.name()), QStringLiteral("Второй"));
        // Four records are the mate and the three offspring, so nothing was removed.
        QCOMPARE(dogs.recordCount(), int64_t(4));
        QCOMPARE(w->engine().localResponse(), int(kResponseCancelled));
        // The page was read again with the read-ahead hint, which is off afterwards.
        QVERIFY(dogs.quickScanSwitches() >= switches + 4);
        QVERIFY(!dogs.quickScan());
        delete w;
    }

    // Goes through the Potomki procedure instead of open(), so the window is a child of `caller`,
    // deletes itself on closing and reports back through the callback.
    void exitClosesWithCancelled() {
        writeRegistry({child(1, "Сын", 10, 0)});
        QWidget caller;
        bool done = false;
        Potomki(*session, &caller, cp("КОБЕЛЬ"), 10, [&] { done = true; });
        settle();
        auto* w = caller.findChild<PotomkiWindow*>();
        QVERIFY(w);
        // While the window is open, each of the two files is counted as in use once; closing must
        // bring this back to 0 and close the files.
        QCOMPARE(session->counter(FileId::DOGS), 1);
        QCOMPARE(session->counter(FileId::OCENKA), 1);
        QCOMPARE(w->engine().rowCount(), 1);
        QTest::mouseClick(w->exitButton(), Qt::LeftButton);
        settle();
        // Deferred deletions are not carried out by ordinary event processing inside a test
        // function, so they are sent explicitly. Otherwise findChild below could still find the
        // closed window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(done);
        QVERIFY(!caller.findChild<PotomkiWindow*>());
        QCOMPARE(session->g.response, int(kResponseCancelled));
        QCOMPARE(session->counter(FileId::DOGS), 0);
        QVERIFY(!session->file(FileId::DOGS).isOpen());
        QVERIFY(!session->file(FileId::OCENKA).isOpen());
    }

    // Offspring born on days in a row, the same day for runs of them, whose other parent is
    // in turn the dog itself, the offspring itself, a dog not on file and a real mate: paged
    // and walked by lines through a window of a few rows, every row shows its own mate,
    // every offspring is shown, and none of another breed or another father.
    void mateOnEveryRowWhileScrolling() {
        std::vector<DogRec> dogs = {owned(dog(10, kBreed, "Отец"), "Орлов", "Виктор", ""),
                                    owned(dog(20, kBreed, "Мать", "СУКА"), "Лебедева", "", "")};
        // The expected mate for each offspring name. It also serves as the list of permitted rows,
        // since the two strangers added later are not in it.
        QHash<QString, QString> mateOf;
        for (int i = 1; i <= 23; ++i) {
            const QString name = QStringLiteral("Щенок %1").arg(i, 2, 10, QChar('0'));
            const int64_t id = 100 + i;
            // Cycles through four kinds of mate. For i = 5 the remainder is 1, so dog 105 is its
            // own mate and its own name is expected; for i = 6 it is 2, giving 999 and a blank.
            // The birth day 1 + i / 3 puts i = 3, 4 and 5 together on 2 January.
            const int64_t mate = i % 4 == 0 ? 10 : i % 4 == 1 ? id : i % 4 == 2 ? 999 : 20;
            dogs.push_back(child(id, name.toStdString(), 10, mate, day(2010, 1, 1 + i / 3)));
            mateOf[name] = mate == 10 ? "Отец" : mate == id ? name : mate == 20 ? "Мать" : "";
        }
        // The two strangers are born on 2 January as well, so by date they would fall among the
        // valid offspring if the breed or the father were ignored.
        dogs.push_back(child(200, "Чужой", 10, 20, day(2010, 1, 2), kBreed + 1));
        dogs.push_back(child(201, "Другой", 20, 10, day(2010, 1, 2)));
        PotomkiWindow* w = open(dogs, "КОБЕЛЬ", 10);
        // Makes the list too low for all 23 offspring, so the keys below have to fetch further
        // rows.
        w->resize(900, 200);
        settle();
        // A page holds a few of them only.
        QVERIFY(w->list()->shownCells().size() < size_t(mateOf.size()) / 2);
        QSet<QString> seen;
        // A failed comparison leaves only this lambda: the walk continues, while the test is still
        // recorded as failed.
        auto check = [&] {
            const auto rows = w->list()->shownCells();
            QVERIFY(!rows.empty());
            for (const auto& row : rows) {
                QVERIFY2(mateOf.contains(row[3]), qPrintable(row[3]));
                QCOMPARE(row[0], mateOf[row[3]]);
                seen.insert(row[3]);
            }
        };
        // Thirty line steps exceed the 23 offspring, so the walk also presses against both ends of
        // the list. The same is then done by pages, and the last six keys jump to an end and try
        // to go beyond it.
        std::vector<Qt::Key> keys(30, Qt::Key_Down);
        keys.insert(keys.end(), 30, Qt::Key_Up);
        keys.insert(keys.end(), 8, Qt::Key_PageDown);
        keys.insert(keys.end(), 8, Qt::Key_PageUp);
        for (Qt::Key k : {Qt::Key_End, Qt::Key_PageDown, Qt::Key_Down, Qt::Key_Home, Qt::Key_PageUp,
                          Qt::Key_Up})
            keys.push_back(k);
        for (Qt::Key k : keys) {
            key(w->list(), k);
            check();
        }
        // Together with the membership check, equal sizes mean that each of the 23 offspring was
        // shown at some point.
        QCOMPARE(seen.size(), mateOf.size());
        QVERIFY(reg->presenter.boxes.empty());
        delete w;
    }

    // `which` is 1 for the father and 2 for the mother; `what` is 1 for the name and 2 for the
    // owner. Any missing parent, and the value 3 for either argument, is expected to give a blank
    // result.
    void dogParentLeavesTheBufferAndTheView_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("what");
        QTest::addColumn<QString>("result");
        QTest::newRow("father name") << 1 << 1 << "Отец";
        QTest::newRow("father owner") << 1 << 2 << "Орлов В.В.";
        QTest::newRow("mother name, not on file") << 2 << 1 << "";
        QTest::newRow("mother owner, number 0") << 2 << 2 << "";
        QTest::newRow("which 3") << 3 << 1 << "";
        QTest::newRow("what 3") << 1 << 3 << "";
    }
    // Calls dogParent in the middle of reading a view, then checks that the buffer, the file
    // position and the view's next record are as if the call had not happened.
    void dogParentLeavesTheBufferAndTheView() {
        QFETCH(int, which);
        QFETCH(int, what);
        QFETCH(QString, result);
        // Offspring A (mother 777, not on file) and B (mother 0) of dog 30, born in that order.
        writeRegistry({owned(dog(30, kBreed, "Отец"), "Орлов", "Виктор", "Васильевич"),
                       child(1, "A", 30, 777, day(2001, 1, 1)),
                       child(2, "B", 30, 0, day(2002, 1, 1)),
                       child(3, "C", 30, 0, day(2003, 1, 1))});
        // No window is involved here, so the test opens the files itself and closes them at the
        // end.
        session->open({FileId::DOGS, FileId::OCENKA});
        DescendantsLocals l = descendantsLocals(cp("КОБЕЛЬ"), 30);
        StoreView view(*session, descendantsList(*session, session->g, l));
        view.close();
        session->dog.setPoroda(kBreed);
        QCOMPARE(view.positionStart(), int(kOk));
        QCOMPARE(view.open(), int(kOk));
        QCOMPARE(view.next(), int(kOk));
        // The first read stands on A, whose mother is 777. The case of mother number 0 needs one
        // more read to reach B.
        if (which == 2 && what == 2) QCOMPARE(view.next(), int(kOk)); // on B, mother 0
        // Bytes that no field reading would put there: they must all come back.
        for (size_t i = 401; i < 656; ++i)
            session->dog.data()[i] = uint8_t(i * 7);
        const DogRec before = session->dog;
        const int keyDatar = keyIndex(fileDef(FileId::DOGS), "DOG:KEY_DATAR");
        // The position is remembered for the key DOG:KEY_DATAR and compared after the call, since
        // looking up a parent must not move it.
        const Position where = session->file(FileId::DOGS).position(keyDatar);

        const std::string got = dogParent(*session, uint8_t(which), uint8_t(what));

        // The result has a fixed length of 20 bytes, also when it is blank, so the padding is
        // trimmed before the text is compared.
        QCOMPARE(got.size(), size_t(20));
        QCOMPARE(QString::fromStdString(codec::cp1251ToUtf8(codec::rtrim(got))), result);
        QVERIFY(session->dog == before);
        QCOMPARE(session->file(FileId::DOGS).position(keyDatar), where);
        // The view reads on after the record it read last.
        QCOMPARE(view.next(), int(kOk));
        // After A comes B, and after the extra read to B comes C. A repeated or skipped record
        // here would mean that the call had disturbed the view.
        QCOMPARE(QString::fromStdString(session->dog.name()),
                 QString::fromUtf8(which == 2 && what == 2 ? "C" : "B"));
        session->close({FileId::DOGS, FileId::OCENKA});
    }
};

QTEST_MAIN(PotomkiTest)
#include "potomki_qtest.moc"
