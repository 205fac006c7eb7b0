// "tolmar.INI" holding garbage, huge or negative numbers: restoring a placement never puts
// the window where no screen shows it, never sizes it beyond what it may have or beyond all
// the screens together, and never computes an edge that overflows. (The offscreen platform's
// one screen is 800 x 800.)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <memory>

#include "shell/placement.h"

using namespace tarvel;

namespace {

// Feeds extreme, malformed and borderline numbers to restoreWindowPlacement and checks where the
// window ends up. Each row writes its keys into a fresh INI file, shows a window at kDefined,
// restores it and reads the geometry back. Limits that hold for all rows are checked first: on a
// screen, within the maximum size, not empty. Then the row's "moved" flag decides whether the
// window must still be exactly at kDefined or must have left it.
const QString kFile = QStringLiteral("tolmar.INI");
const QRect kDefined(60, 70, 400, 300);

// One shared pixel is enough. The row "partly on the screen" starts at -100, -50 with 300 x 200,
// so 200 columns and 150 rows of it remain visible.
bool onSomeScreen(const QRect& r) {
    for (const QScreen* s : QGuiApplication::screens())
        if (s->availableGeometry().intersects(r)) return true;
    return false;
}

} // namespace

class PlacementValuesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QFile::remove(iniPath(kFile)); }

    void neverOffEveryScreen_data() {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<bool>("moved"); // whether the stored placement is taken
        QTest::newRow("largest int everywhere")
            << QByteArray(
                   "XPosit=2147483647\nYPosit=2147483647\nWidth=2147483647\nHeight=2147483647")
            << false;
        QTest::newRow("beyond int")
            << QByteArray("XPosit=99999999999999\nYPosit=99999999999\nWidth=300\nHeight=200")
            << false;
        QTest::newRow("smallest int")
            << QByteArray("XPosit=-2147483648\nYPosit=-2147483648\nWidth=300\nHeight=200") << false;
        // Both numbers fit an int, but their sum does not: 2147483000 + 5000 is 4353 above
        // 2147483647. A right edge computed in int would overflow.
        QTest::newRow("edge past the largest int")
            << QByteArray("XPosit=2147483000\nYPosit=100\nWidth=5000\nHeight=200") << false;
        // No overflow here: -2147483648 + 2147483647 = -1, so even at full width the window ends
        // left of the screen.
        QTest::newRow("far left, huge width")
            << QByteArray("XPosit=-2147483648\nYPosit=10\nWidth=2147483647\nHeight=200") << false;
        QTest::newRow("negative size")
            << QByteArray("XPosit=100\nYPosit=100\nWidth=-300\nHeight=-200") << false;
        QTest::newRow("off to the left and up")
            << QByteArray("XPosit=-5000\nYPosit=-5000\nWidth=300\nHeight=200") << false;
        QTest::newRow("garbage") << QByteArray("XPosit=12abc\nYPosit=\x01\xFF\nWidth=wide\nHeight=")
                                 << false;
        QTest::newRow("partly on the screen")
            << QByteArray("XPosit=-100\nYPosit=-50\nWidth=300\nHeight=200") << true;
        // Tells the order of the checks. At the stored width the right edge is -20000000 +
        // 20000100 = 100, on the screen; cut to Qt's largest widget width, 16777215, it would be
        // -3222785, far off it.
        QTest::newRow("wider than a window may be, reaching the screen only at full width")
            << QByteArray("XPosit=-20000000\nYPosit=20\nWidth=20000100\nHeight=200") << false;
        // This size is within Qt's widget limit and the rectangle covers the screen, so neither of
        // those checks turns it down; the size of the screens has to.
        QTest::newRow("larger than every screen together")
            << QByteArray("XPosit=-1000\nYPosit=20\nWidth=2000000\nHeight=2000000") << false;
        // The largest accepted case: 1 + 799 = 800 just reaches the screen's edge. The position is
        // 1 because an X or Y of 0 means that no position is stored.
        QTest::newRow("as large as the screen")
            << QByteArray("XPosit=1\nYPosit=1\nWidth=799\nHeight=799") << true;
    }
    void neverOffEveryScreen() {
        QFETCH(QByteArray, keys);
        QFETCH(bool, moved);
        {
            // The inner block closes the file, and so flushes it, before the restore reads it. The
            // rows carry no final line end; it is added here.
            QDir().mkpath(QFileInfo(iniPath(kFile)).path());
            QFile f(iniPath(kFile));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("[ApplWindow]\nMaximize=No\n" + keys + "\n");
        }
        auto w = std::make_unique<QWidget>();
        w->setGeometry(kDefined);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        restoreWindowPlacement(w.get(), QStringLiteral("ApplWindow"), kFile);
        // Lets pending move and resize events arrive, so that the geometry read next is the
        // settled one.
        QCoreApplication::processEvents();
        const QRect g = w->geometry();
        QVERIFY2(onSomeScreen(g), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                 .arg(g.x())
                                                 .arg(g.y())
                                                 .arg(g.width())
                                                 .arg(g.height())));
        QVERIFY(g.width() <= w->maximumWidth() && g.height() <= w->maximumHeight());
        QVERIFY(g.width() > 0 && g.height() > 0);
        if (!moved)
            QCOMPARE(g, kDefined);
        else
            QVERIFY(g != kDefined);
    }
};

QTEST_MAIN(PlacementValuesTest)
#include "placement_values_qtest.moc"
