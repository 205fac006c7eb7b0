// Bad values in sound files, written raw into the store: digit nibbles above 9, dates below 4
// or above 2994626, negative numbers where none are expected, texts full of control bytes.
// Every list and the pedigree page show them without a crash and without garbage, by one
// rule:
//   - a date that is no valid day number is blank;
//   - a control byte (0x00-0x1F, 0x7F, 0x98) is a blank; trailing blanks go;
//   - a negative number is shown with its sign;
//   - a digit nibble above 9 is shown as "?" in its place, the other digits as they are;
//   - a reference that finds no record (a negative grade number) shows blank, and so does one
//     with a damaged digit, which names no record (read as 9 it would name another one).
#include <QtTest>

#include <climits>

#include "browse/engine/display.h"
#include "browse/windows/breedselection.h"
#include "browse/windows/dogbrowse.h"
#include "browse/windows/ispyt.h"
#include "browse/windows/potomki.h"
#include "browse/windows/procedures.h"
#include "browse/windows/vystavki.h"
#include "print/core/pedigree.h"
#include "print/page/pedigree_page.h"
#include "print/pdf_words.h"
#include "support/qt_fixture.h"

using namespace tarvel;
using namespace tarvel::test;

namespace {

// Raw Windows-1251 bytes: each part converted from UTF-8 when it is UTF-8 (Cyrillic text),
// taken as it is when not (control bytes, 0x98).
std::string raw(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts)
        out += codec::utf8ToCp1251(p).value_or(p);
    return out;
}

// What a person would call garbage in a shown text: a control character (C0, DEL or C1).
QString garbageIn(const QString& s) {
    for (QChar c : s)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            return QStringLiteral("U+%1 in \"%2\"")
                .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                .arg(s);
    return {};
}

QString garbageInRows(const ListBox* list) {
    for (const auto& row : list->shownCells())
        for (const QString& cell : row)
            if (const QString g = garbageIn(cell); !g.isEmpty()) return g;
    return {};
}

bool rowHas(const ListBox* list, const QStringList& cells) {
    for (const auto& row : list->shownCells()) {
        QStringList r;
        for (const QString& c : row)
            r << c;
        bool all = true;
        for (const QString& c : cells)
            all = all && r.contains(c);
        if (all) return true;
    }
    return false;
}

bool anyCell(const ListBox* list, const QString& text) {
    for (const auto& row : list->shownCells())
        for (const QString& c : row)
            if (c == text) return true;
    return false;
}

void setRaw(uint8_t* rec, int offset, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes)
        rec[offset++] = b;
}

} // namespace

class BadValuesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Registry> reg;

    // One breed, a dog with a damaged record, its parents and a son, its shows and trials,
    // all written raw.
    void writeRegistry() {
        reg = std::make_unique<Registry>();
        const std::string& d = reg->dir.path();

        PorodaRec good, noisy, negative, damaged;
        good.setNpor(1);
        good.setPoroda("Гончие");
        good.setTip(1);
        noisy.setNpor(2);
        noisy.setPorodaBytes(raw({"Ре", "\x01", "кс", "\x7F\x98\x1F"}));
        negative.setNpor(-5);
        negative.setPoroda("Минус");
        damaged.setPoroda("Битый номер");
        setRaw(damaged.data(), 0, {0x0A, 0xB2});
        writeStore<PorodaRec>(d, {good, noisy, negative, damaged});

        DogRec dog10 = dog(10, 1, "Азарт");
        dog10.setNameBytes(raw({"Аз", std::string(1, '\0'), "ар", "\x1B", "т"}));
        dog10.setFamBytes(raw({"Ив", "\x7F", "анов"}));
        dog10.setSvidBytes("12\x98"
                           "34");
        dog10.setDataRod(3);
        dog10.setFather(11);
        dog10.setMother(12);
        setRaw(dog10.data(), 129, {0x0C});       // DOG:OCENKA_ with a damaged digit (not grade 9)
        setRaw(dog10.data(), 127, {0x0F, 0xFF}); // DOG:OKRAS_ with no valid digit
        DogRec father = dog(11, 1, "Отец");
        father.setDataRod(kMaxDayPlusOne);
        DogRec mother = dog(12, 1, "Мать", "СУКА");
        mother.setDataRod(INT_MIN);
        DogRec son = dog(13, 1, "Сын");
        son.setFather(10);
        son.setDataRod(-5);
        son.setDiplomBytes(std::string(50, '\x01'));
        setRaw(son.data(), 369, {0x00, 0xA9, 0x12}); // DOG:MOTHER_ damaged (not dog 99912)
        DogRec stranger = dog(99912, 2, "Чужая", "СУКА");
        DogRec minus = dog(-14, 1, "Минусовой");
        writeStore<DogRec>(d, {dog10, father, mother, son, minus, stranger});

        OcenkaRec grade;
        grade.setNoce(1);
        grade.setOcenka("отл.");
        OcenkaRec nine; // what a damaged grade digit read as 9 would find
        nine.setNoce(9);
        nine.setOcenka("Девятая");
        writeStore<OcenkaRec>(d, {grade, nine});
        writeStore<KlassRec>(d, {});
        writeStore<OkrasRec>(d, {});

        IspytRec t;
        t.setNsob(10);
        t.setDate(1);
        t.setNaimBytes(raw({"По", "\x01", "лю"}));
        t.setEksp("Орлов");
        setRaw(t.data(), 58, {0x0A, 0x05}); // ISP:R1: digits A 0 5
        t.setR(2, -7);
        setRaw(t.data(), 62, {0x00, 0xF0}); // ISP:R3: digits 0 F 0
        t.setR(4, 12);
        setRaw(t.data(), 84, {0x01, 0x2A}); // ISP:SUMMA: digits 1 2 A
        writeStore<IspytRec>(d, {t});

        VystavRec v;
        v.setNsob(10);
        v.setDate(kMaxDayPlusOne);
        v.setNaimBytes(raw({"Вы", "\x1F", "ставка"}));
        setRaw(v.data(), 68, {0x0E});       // VYS:OCENKA_ with a damaged digit
        setRaw(v.data(), 69, {0x0B, 0xCD}); // VYS:KOCEN: digits B C D
        VystavRec v2;
        v2.setNsob(10);
        v2.setDate(day(2001, 5, 6));
        v2.setNaim("Весенняя");
        v2.setKocen(-42);
        v2.setOcenka(-1); // a grade number below any that exists
        writeStore<VystavRec>(d, {v, v2});
    }
    static constexpr int32_t kMaxDayPlusOne = 2994627;

private Q_SLOTS:
    void numbersAndTextsByTheRule_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("positions");
        QTest::addColumn<QString>("shown");
        QTest::newRow("valid") << QByteArray("\x00\x42", 2) << 3 << " 42";
        QTest::newRow("valid negative") << QByteArray("\xD0\x42", 2) << 3 << "-42";
        QTest::newRow("bad first digit") << QByteArray("\x0A\x05", 2) << 2 << "?05";
        QTest::newRow("bad middle digit") << QByteArray("\x00\xF0", 2) << 2 << "?0";
        QTest::newRow("bad last digit") << QByteArray("\x01\x2A", 2) << 4 << " 12?";
        QTest::newRow("no digit valid") << QByteArray("\x0B\xCD", 2) << 3 << "???";
        QTest::newRow("negative, bad digit") << QByteArray("\xD1\xA3", 2) << 3 << "-1?3";
        QTest::newRow("one byte") << QByteArray("\x0E", 1) << 2 << " ?";
    }
    void numbersAndTextsByTheRule() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, positions);
        QFETCH(QString, shown);
        QCOMPARE(QString::fromStdString(formatDecimal(
                     reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), positions)),
                 shown);
    }

    // Lists and page blank the same bytes.
    void controlBytesAreBlanksInListsAndOnThePage() {
        for (int b = 0; b < 256; ++b) {
            const std::string text = std::string("a") + char(b) + "b";
            const QString list = QString::fromStdString(displayText(text, std::string_view::npos));
            const QString page = fieldText(text);
            QCOMPARE(list, page);
            QVERIFY2(garbageIn(list).isEmpty(), qPrintable(garbageIn(list)));
        }
    }

    void everyListShowsThemByTheRule() {
        writeRegistry();
        Session& s = *reg->session;

        // The breed selection: names only, by number (-5, 1, 2, then the damaged number).
        {
            auto owned = std::make_unique<Session>(reg->warnings, reg->dir.path(), kTestPassword);
            QPointer<BreedSelection> w = startBreedSelection(std::move(owned));
            settle();
            QVERIFY2(garbageInRows(w->list()).isEmpty(), qPrintable(garbageInRows(w->list())));
            QVERIFY(rowHas(w->list(), {"Ре кс"}));
            QVERIFY(rowHas(w->list(), {"Минус"}));
            QVERIFY(rowHas(w->list(), {"Битый номер"}));
            key(w->list(), Qt::Key_End);
            key(w->list(), Qt::Key_Home);
            QVERIFY(reg->presenter.boxes.empty());
            delete w.data();
        }

        // The dog list of breed 1.
        s.poroda.setNpor(1);
        s.poroda.setPoroda("Гончие");
        s.poroda.setTip(1);
        {
            QPointer<DogBrowse> w = new DogBrowse(s, nullptr, [] {});
            settle();
            QVERIFY2(garbageInRows(w->list()).isEmpty(), qPrintable(garbageInRows(w->list())));
            // The dog with the damaged record: name with blanks, no birth date, no grade.
            QVERIFY(rowHas(w->list(), {"Аз ар т", "", "12 34"}));
            QVERIFY(rowHas(w->list(), {"Минусовой"}));
            QVERIFY(rowHas(w->list(), {"Сын"}));
            QVERIFY(!anyCell(w->list(), "Девятая"));
            key(w->list(), Qt::Key_End);
            key(w->list(), Qt::Key_Home);
            QVERIFY(reg->presenter.boxes.empty());
            delete w.data();
            settle();
        }

        // The offspring of dog 10.
        {
            QWidget caller;
            Potomki(s, &caller, cp("КОБЕЛЬ"), 10, [] {});
            settle();
            auto* w = caller.findChild<PotomkiWindow*>();
            QVERIFY(w);
            QVERIFY2(garbageInRows(w->list()).isEmpty(), qPrintable(garbageInRows(w->list())));
            QVERIFY(rowHas(w->list(), {"Сын"}));
            QVERIFY(!anyCell(w->list(), "Чужая"));
            delete w;
            settle();
        }

        s.dog = dog(10, 1, "Азарт");
        // The shows: the damaged score as "???", the negative one with its sign, the date
        // out of range blank, the negative grade number finding no grade.
        {
            QPointer<VystavkiWindow> w = openVystavki(s, nullptr, [] {});
            settle();
            QVERIFY2(garbageInRows(w->list()).isEmpty(), qPrintable(garbageInRows(w->list())));
            QVERIFY(rowHas(w->list(), {"", "Вы ставка", "???"}));
            QVERIFY(rowHas(w->list(), {"06.05.01", "Весенняя", "-42"}));
            QVERIFY(!anyCell(w->list(), "Девятая"));
            delete w.data();
            settle();
        }
        // The trials: damaged digits in place, the negative score with its sign.
        {
            QPointer<IspytWindow> w = openIspyt(s, nullptr, [] {});
            settle();
            QVERIFY2(garbageInRows(w->list()).isEmpty(), qPrintable(garbageInRows(w->list())));
            QCOMPARE(int(w->list()->shownCells().size()) >= 1, true);
            const auto& row = w->list()->shownCells().front();
            QStringList cells;
            for (const QString& c : row)
                cells << c;
            QVERIFY2(cells.mid(0, 8) ==
                         QStringList({"", "По лю", "Орлов", "?05", "-7", "?0", "12", " 0"}),
                     qPrintable(cells.join('|')));
            QVERIFY2(cells.contains(" 12?"), qPrintable(cells.join('|')));
            delete w.data();
            settle();
        }
        QVERIFY(reg->presenter.boxes.empty());
    }

    void thePedigreeShowsThemByTheRule() {
        writeRegistry();
        Session& s = *reg->session;
        s.open({FileId::DOGS, FileId::KLASS, FileId::OCENKA, FileId::OKRAS});
        s.dog.clear();
        s.dog.setId(10);
        QCOMPARE(s.file(FileId::DOGS)
                     .fetch(keyIndex(fileDef(FileId::DOGS), "DOG:KEY_ID"), s.dog.bytes()),
                 int(kOk));
        Pedigree p;
        QCOMPARE(assemblePedigree(s, cp("Гончие"), 1, p), int(kOk));
        QCOMPARE(QString::fromStdString(p.db(1).name()), QStringLiteral("Отец"));
        QCOMPARE(QString::fromStdString(p.db(2).name()), QStringLiteral("Мать"));
        lookupDogDetails(s, p);
        // The dog's own damaged grade finds nothing (read as 9 it would find "Девятая").
        QCOMPARE(QString::fromStdString(p.ocenka.ocenka()), QString());

        // The son's pedigree: his father is the dog with the damaged grade, his mother's
        // number is damaged; neither may bring in another record.
        {
            Session& t = s;
            DogRec keep = t.dog;
            t.dog.clear();
            t.dog.setId(13);
            QCOMPARE(t.file(FileId::DOGS)
                         .fetch(keyIndex(fileDef(FileId::DOGS), "DOG:KEY_ID"), t.dog.bytes()),
                     int(kOk));
            Pedigree sonPage;
            AssemblyStats stats;
            QCOMPARE(assemblePedigree(t, cp("Гончие"), 1, sonPage, &stats), int(kOk));
            QCOMPARE(int(sonPage.db(1).id()), 10);
            QCOMPARE(QString::fromStdString(sonPage.ek(1).ocenka()), QString());
            QCOMPARE(int(sonPage.db(2).id()), 0); // not dog 99912
            t.dog = keep;
        }
        s.close({FileId::DOGS, FileId::KLASS, FileId::OCENKA, FileId::OKRAS});

        QTemporaryDir out;
        const QString pdf = out.filePath("bad.pdf");
        QVERIFY(writePedigreePdf(p, pdf));
        const tarvel::testing::PdfText t = tarvel::testing::readPdfWords(pdf);
        QVERIFY2(t.ok, qPrintable(t.error));
        QStringList words;
        for (const auto& w : t.words) {
            QVERIFY2(garbageIn(w.text).isEmpty(), qPrintable(garbageIn(w.text)));
            words << w.text;
        }
        for (const char* w : {"Аз", "ар", "т", "Ив", "анов", "Отец", "Мать"})
            QVERIFY2(words.contains(QString::fromUtf8(w)), w);
        QVERIFY(!words.contains(QStringLiteral("Девятая")));
        // No date is printed: the dog's, the father's and the mother's are all out of range.
        for (const QString& w : words)
            QVERIFY2(!QRegularExpression("^\\d{1,2}\\.\\d{2}\\.\\d{4}$").match(w).hasMatch(),
                     qPrintable(w));
    }
};

QTEST_MAIN(BadValuesTest)
#include "bad_values_qtest.moc"
