// The display pictures of the lists: dates, numbers in positions, text cut to characters.
#include <QtTest>

#include <optional>

#include "browse/engine/display.h"
#include "records/codec.h"
#include "support/fixture.h"

using namespace tarvel;
using tarvel::test::cp;

namespace {
int32_t day(int y, int m, int d) {
    const std::optional<int32_t> n = codec::dateToDay(y, m, d);
    if (!n) qFatal("no such date");
    return *n;
}
} // namespace

class DisplayTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dayAsDayMonthTwoDigitYear_data() {
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zero is blank") << 0 << "";
        QTest::newRow("below the first day") << 3 << "";
        QTest::newRow("negative") << -1 << "";
        QTest::newRow("after the last day") << 2994627 << "";
        QTest::newRow("first day") << 4 << "01.01.01";
        QTest::newRow("last day") << 2994626 << "31.12.99";
        QTest::newRow("1999") << day(1999, 3, 5) << "05.03.99";
        QTest::newRow("leap day 2000") << day(2000, 2, 29) << "29.02.00";
        QTest::newRow("1900") << day(1900, 11, 7) << "07.11.00";
        QTest::newRow("2024") << day(2024, 12, 31) << "31.12.24";
    }
    void dayAsDayMonthTwoDigitYear() {
        QFETCH(int, day);
        QFETCH(QString, shown);
        QCOMPARE(QString::fromStdString(formatDayD5(day)), shown);
    }

    void numberInPositions_data() {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<int>("positions");
        QTest::addColumn<QString>("shown");
        QTest::newRow("padded") << qint64(5) << 2 << " 5";
        QTest::newRow("exact") << qint64(42) << 2 << "42";
        QTest::newRow("zero") << qint64(0) << 3 << "  0";
        QTest::newRow("negative") << qint64(-7) << 3 << " -7";
        QTest::newRow("four") << qint64(9999) << 4 << "9999";
        QTest::newRow("too wide shows in full") << qint64(123) << 2 << "123";
        QTest::newRow("negative too wide") << qint64(-10) << 2 << "-10";
    }
    void numberInPositions() {
        QFETCH(qint64, value);
        QFETCH(int, positions);
        QFETCH(QString, shown);
        QCOMPARE(QString::fromStdString(formatNumber(value, positions)), shown);
    }

    void textCutToCharacters_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<qulonglong>("maxChars");
        QTest::addColumn<QString>("shown");
        const auto b = [](const std::string& utf8) { return QByteArray::fromStdString(cp(utf8)); };
        const qulonglong all = std::string_view::npos;
        QTest::newRow("trailing blanks go") << b("РЕКС      ") << 30ull << "РЕКС";
        QTest::newRow("leading blanks stay") << b("  Бой") << all << "  Бой";
        QTest::newRow("cut counts characters") << b("Владелец") << 3ull << "Вла";
        QTest::newRow("blanks before the cut go") << b("ab   cd") << 4ull << "ab";
        QTest::newRow("control bytes as blanks") << QByteArray("ab\x01"
                                                               "cd\t\n")
                                                 << all << "ab cd";
        QTest::newRow("nul inside") << QByteArray("x\0y", 3) << all << "x y";
        // A long padding is passed eight blanks at a time; what is shown stays the same.
        QTest::newRow("long padding, control bytes in it")
            << b("Бой").append("\x01         \t        ") << all << "Бой";
        QTest::newRow("eight blanks inside stay")
            << QByteArray("a        b       ") << all << "a        b";
        QTest::newRow("eight blanks alone") << QByteArray(8, ' ') << all << "";
        QTest::newRow("sixteen blanks, then a control byte")
            << QByteArray(16, ' ').append('\x1f') << all << "";
        QTest::newRow("a letter behind sixteen blanks")
            << QByteArray(16, ' ').append('z') << all << QString(16, ' ') + "z";
        // Characters of three bytes each, filling the room on the stack and one past it.
        QTest::newRow("128 of three bytes")
            << QByteArray(128, '\xB9') << all << QString(128, QChar(0x2116));
        QTest::newRow("129 of three bytes, cut at 128")
            << QByteArray(129, '\xB9') << 128ull << QString(128, QChar(0x2116));
        QTest::newRow("129 of three bytes")
            << QByteArray(129, '\xB9') << all << QString(129, QChar(0x2116));
        QTest::newRow("empty") << QByteArray() << 5ull << "";
        QTest::newRow("cut to nothing") << b("Заяц") << 0ull << "";
        // Longer than the room a cell is written in on the stack (128 characters).
        std::string longText;
        for (int i = 0; i < 40; ++i)
            longText += "Ёжик ";
        QTest::newRow("longer than a short cell")
            << b(longText + "   ") << all << QString::fromStdString(longText).trimmed();
        QTest::newRow("longer, cut")
            << b(longText) << 130ull << QString::fromStdString(longText).left(130).trimmed();
    }
    void textCutToCharacters() {
        QFETCH(QByteArray, raw);
        QFETCH(qulonglong, maxChars);
        QFETCH(QString, shown);
        QCOMPARE(QString::fromStdString(displayText(
                     std::string_view(raw.constData(), size_t(raw.size())), size_t(maxChars))),
                 shown);
    }
};

QTEST_GUILESS_MAIN(DisplayTest)
#include "display_qtest.moc"
