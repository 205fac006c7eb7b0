// Saving and restoring a window's placement in "tolmar.INI" under a temporary configuration
// folder.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QWidget>

#include <memory>

#include "shell/placement.h"

using namespace tarvel;

namespace {

// Checks window placement from both ends: the INI text a save leaves behind, and the geometry and
// state a restore gives a window. The window tests open real widgets through openWindow, at
// kDefined and in a chosen start state, after writeIni has prepared the file where a row needs
// one. The save test then compares the file byte for byte, the restore test compares the window,
// and the round trip chains both calls through one file. They all share that single INI path, so
// cleanup has to remove it between rows.
const QString kFile = QStringLiteral("tolmar.INI");
const QString kSection = QStringLiteral("ApplWindow");
// Where every test window starts, as its definition would place it.
const QRect kDefined(60, 70, 400, 300);

// A missing file yields the marker "<no file>" and not an empty array, so a failed comparison
// tells "nothing was written" from "an empty file was written".
QByteArray readIni() {
    QFile f(iniPath(kFile));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

// Creates the folder first, because QFile::open does not create missing directories. The file is
// closed when f goes out of scope, so the text is on disk before the caller goes on. QVERIFY
// expands to a plain return, so this helper has to return void.
void writeIni(const QByteArray& text) {
    QDir().mkpath(QFileInfo(iniPath(kFile)).path());
    QFile f(iniPath(kFile));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// MaximizedThenMinimized is a case of its own because such a window carries both state flags at
// once, so isMaximized() is true for it as well as isMinimized().
enum class Start { Normal, Maximized, Minimized, MaximizedThenMinimized };

// Returns null when the window is not exposed, or not maximized, in time; callers must check the
// pointer before using it. The geometry is set while the window is still in its normal state,
// which makes kDefined the normal geometry that a later maximize keeps.
std::unique_ptr<QWidget> openWindow(Start start = Start::Normal, bool fixedSize = false) {
    auto w = std::make_unique<QWidget>();
    w->setGeometry(kDefined);
    if (fixedSize) w->setFixedSize(kDefined.size());
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get())) return nullptr;
    if (start == Start::Maximized || start == Start::MaximizedThenMinimized) {
        w->setWindowState(Qt::WindowMaximized);
        // The new geometry may arrive after the state flag is set. Going on too early could let a
        // test run against a window that is flagged maximized but still has its normal rectangle.
        if (!QTest::qWaitFor([&] { return w->geometry() != kDefined; })) return nullptr;
    }
    if (start == Start::Minimized) w->setWindowState(Qt::WindowMinimized);
    if (start == Start::MaximizedThenMinimized)
        w->setWindowState(Qt::WindowMaximized | Qt::WindowMinimized);
    return w;
}

} // namespace

class PlacementTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Runs before the other tests, and Qt Test skips them if it fails. That matters because
        // they overwrite and delete the file at this path.
        QCOMPARE(iniPath(kFile), qEnvironmentVariable("XDG_CONFIG_HOME") + "/tarvel/tolmar.INI");
    }
    // Qt Test calls this after each data row, not just after each function. The "no file" rows of
    // restore depend on it.
    void cleanup() { QFile::remove(iniPath(kFile)); }

    void save_data() {
        QTest::addColumn<Start>("start");
        QTest::addColumn<QByteArray>("expected");
        // Deliberately incomplete: a real save writes five keys, so any write by a minimized
        // window would change these bytes. It must stay equal to the text that save() puts in
        // place.
        const QByteArray earlier = "[ApplWindow]\nMaximize=No\nXPosit=1\n";
        // The comparison covers the whole file, so the order of the keys and the line ends are
        // part of what is expected.
        QTest::newRow("normal") << Start::Normal
                                << QByteArray("[ApplWindow]\nMaximize=No\nXPosit=60\nYPosit=70\n"
                                              "Width=400\nHeight=300\n");
        // The normal position and size, not the maximized ones.
        QTest::newRow("maximized") << Start::Maximized
                                   << QByteArray("[ApplWindow]\nMaximize=Yes\nXPosit=60\n"
                                                 "YPosit=70\nWidth=400\nHeight=300\n");
        // Nothing written: the earlier placement stays.
        QTest::newRow("minimized") << Start::Minimized << earlier;
        QTest::newRow("minimized from maximized") << Start::MaximizedThenMinimized << earlier;
    }
    void save() {
        QFETCH(Start, start);
        QFETCH(QByteArray, expected);
        if (start == Start::Minimized || start == Start::MaximizedThenMinimized)
            writeIni("[ApplWindow]\nMaximize=No\nXPosit=1\n");
        auto w = openWindow(start);
        QVERIFY(w);
        saveWindowPlacement(w.get(), kSection, kFile);
        QCOMPARE(readIni(), expected);
    }

    void restore_data() {
        QTest::addColumn<QByteArray>("ini"); // "" = no file at all
        QTest::addColumn<Start>("start");
        QTest::addColumn<bool>("fixedSize");
        QTest::addColumn<QRect>("normal"); // normal geometry afterwards
        QTest::addColumn<bool>("maximized");
        // Differs from kDefined in all four numbers, so a key that is not applied shows up, and
        // lies well inside the screen: it ends at 100 + 300 = 400 across and 110 + 200 = 310 down.
        const QRect stored(100, 110, 300, 200);
        auto ini = [](const char* keys) { return QByteArray("[ApplWindow]\n") + keys; };
        QTest::newRow("no file") << QByteArray() << Start::Normal << false << kDefined << false;
        // With nothing stored, the window keeps the state it was opened in; a missing file does
        // not count as Maximize=No.
        QTest::newRow("no file, defined maximized")
            << QByteArray() << Start::Maximized << false << kDefined << true;
        QTest::newRow("all keys")
            << ini("Maximize=No\nXPosit=100\nYPosit=110\nWidth=300\nHeight=200\n") << Start::Normal
            << false << stored << false;
        QTest::newRow("all keys, maximized")
            << ini("Maximize=Yes\nXPosit=100\nYPosit=110\nWidth=300\nHeight=200\n") << Start::Normal
            << false << stored << true;
        // The keys are complete and valid but stand under another section, so taking them would
        // move and maximize the window.
        QTest::newRow("other section only")
            << QByteArray("[dogBrowse]\nMaximize=Yes\nXPosit=100\nYPosit=110\nWidth=300\n"
                          "Height=200\n")
            << Start::Normal << false << kDefined << false;
        // X of 0 or none: nothing at all, not even the maximized state.
        QTest::newRow("zero X")
            << ini("Maximize=Yes\nXPosit=0\nYPosit=110\nWidth=300\nHeight=200\n") << Start::Normal
            << false << kDefined << false;
        QTest::newRow("no X") << ini("Maximize=Yes\nYPosit=110\nWidth=300\nHeight=200\n")
                              << Start::Normal << false << kDefined << false;
        // The counterpart of "zero X": a stored No is ignored too, so the window stays maximized.
        QTest::newRow("zero X, defined maximized")
            << ini("Maximize=No\nXPosit=0\nYPosit=110\nWidth=300\nHeight=200\n") << Start::Maximized
            << false << kDefined << true;
        // Y or a size of 0: not moved, but the maximized state applies.
        QTest::newRow("zero Y")
            << ini("Maximize=Yes\nXPosit=100\nYPosit=0\nWidth=300\nHeight=200\n") << Start::Normal
            << false << kDefined << true;
        QTest::newRow("zero width")
            << ini("Maximize=Yes\nXPosit=100\nYPosit=110\nWidth=0\nHeight=200\n") << Start::Normal
            << false << kDefined << true;
        // Text that is no number has the same effect as a 0: the rectangle is dropped, the
        // maximized state is kept.
        QTest::newRow("garbage height")
            << ini("Maximize=Yes\nXPosit=100\nYPosit=110\nWidth=300\nHeight=tall\n")
            << Start::Normal << false << kDefined << true;
        // The value is matched with its case: "yes" is not "Yes", so the window is placed but not
        // maximized.
        QTest::newRow("yes in small letters")
            << ini("Maximize=yes\nXPosit=100\nYPosit=110\nWidth=300\nHeight=200\n") << Start::Normal
            << false << stored << false;
        // A fixed frame keeps its own size and never reads Width and Height.
        QTest::newRow("fixed frame")
            << ini("Maximize=No\nXPosit=100\nYPosit=110\nWidth=300\nHeight=200\n") << Start::Normal
            << true << QRect(100, 110, 400, 300) << false;
        // The zero sizes that would block the move of a sizable window do not matter here; the
        // position is still taken.
        QTest::newRow("fixed frame, zero size stored")
            << ini("Maximize=No\nXPosit=100\nYPosit=110\nWidth=0\nHeight=0\n") << Start::Normal
            << true << QRect(100, 110, 400, 300) << false;
        // Maximized already: the normal placement stays, the stored state applies.
        QTest::newRow("maximized already, stored No")
            << ini("Maximize=No\nXPosit=100\nYPosit=110\nWidth=300\nHeight=200\n")
            << Start::Maximized << false << kDefined << false;
        // The offscreen screen is 800 x 800: this rectangle lies on no screen.
        QTest::newRow("off every screen")
            << ini("Maximize=Yes\nXPosit=5000\nYPosit=5000\nWidth=300\nHeight=200\n")
            << Start::Normal << false << kDefined << true;
    }
    void restore() {
        QFETCH(QByteArray, ini);
        QFETCH(Start, start);
        QFETCH(bool, fixedSize);
        QFETCH(QRect, normal);
        QFETCH(bool, maximized);
        // An empty array means that no file is created at all, which is not the same as writing an
        // empty one.
        if (!ini.isEmpty()) writeIni(ini);
        auto w = openWindow(start, fixedSize);
        QVERIFY(w);
        restoreWindowPlacement(w.get(), kSection, kFile);
        // The state is compared at once, while the geometry below is retried, since its change may
        // reach the widget later.
        QCOMPARE(w->isMaximized(), maximized);
        QTRY_COMPARE(w->normalGeometry(), normal);
        if (maximized) {
            // Un-maximizing brings back the normal placement.
            w->showNormal();
            QTRY_COMPARE(w->geometry(), normal);
        }
    }

    // What one window saves, another window restores to the same place, frame included.
    void roundTrip_data() {
        QTest::addColumn<bool>("maximized");
        QTest::newRow("normal") << false;
        QTest::newRow("maximized") << true;
    }
    void roundTrip() {
        QFETCH(bool, maximized);
        auto first = openWindow();
        QVERIFY(first);
        first->setGeometry(123, 145, 321, 234);
        QTRY_COMPARE(first->geometry(), QRect(123, 145, 321, 234));
        // Taken before maximizing, because afterwards frameGeometry() would describe the maximized
        // window.
        const QRect frame = first->frameGeometry();
        if (maximized) {
            first->setWindowState(Qt::WindowMaximized);
            QTRY_VERIFY(first->geometry() != QRect(123, 145, 321, 234));
        }
        saveWindowPlacement(first.get(), kSection, kFile);
        // The first window is gone before the second opens, and the second starts at kDefined, so
        // the rectangle 123, 145, 321 x 234 can reach it through the file alone.
        first.reset();

        auto second = openWindow();
        QVERIFY(second);
        restoreWindowPlacement(second.get(), kSection, kFile);
        QCOMPARE(second->isMaximized(), maximized);
        if (maximized) second->showNormal();
        QTRY_COMPARE(second->geometry(), QRect(123, 145, 321, 234));
        QCOMPARE(second->frameGeometry(), frame);
    }
};

// The configuration and runtime folders are private to the test program (support/private_home.cpp).
QTEST_MAIN(PlacementTest)

#include "placement_qtest.moc"
