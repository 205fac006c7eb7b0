// The frame: start-up through the about window, the status bar with a fixed clock, the
// timer rule, the breed selections it starts, the printer set-up and the shut-down.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

#include "shell/about.h"
#include "shell/core/presenter.h"
#include "shell/frame.h"
#include "shell/placement.h"
#include "shell/printer.h"

using namespace tarvel;

namespace {

// Warnings are not expected here; one that comes is counted.
class CountingSink : public WarningSink {
public:
    int shown = 0;
    int showWarning(const ErrorState&, int, std::string_view, std::string_view) override {
        ++shown;
        return 0;
    }
    [[noreturn]] void stop(std::string_view text) override {
        throw ProgramStopped{std::string(text)};
    }
    void showMessage(std::string_view, std::string_view) override { ++shown; }
};

// A frame whose breed selections are kept here instead of opening windows.
struct Harness {
    CountingSink sink;
    Globals globals;
    std::vector<std::unique_ptr<Session>> started;
    QDateTime now = QDateTime(QDate(1999, 10, 31), QTime(8, 5));
    std::unique_ptr<AppFrame> frame;

    explicit Harness(int definedTimer = 0) {
        frame = std::make_unique<AppFrame>(
            globals, sessionFactory(sink, "pw12"),
            [this](std::unique_ptr<Session> s) { started.push_back(std::move(s)); });
        frame->setClock([this] { return now; });
        frame->setDefinedTimer(definedTimer);
    }
    // Runs the frame procedure and closes the about window with OK.
    bool open() {
        frame->start();
        if (!frame->aboutWindow() || !QTest::qWaitForWindowExposed(frame->aboutWindow()))
            return false;
        frame->aboutWindow()->okButton()->click();
        return QTest::qWaitForWindowExposed(frame.get());
    }
};

QByteArray readIni() {
    QFile f(iniPath("tolmar.INI"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

enum class CloseBy { OkButton, CloseControl, Escape };

} // namespace

class FrameTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QFile::remove(iniPath("tolmar.INI")); }

    void statusBarTexts_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        auto at = [](int y, int m, int d, int hh, int mm) {
            return QDateTime(QDate(y, m, d), QTime(hh, mm, 59));
        };
        QTest::newRow("Sunday") << at(1999, 10, 31, 8, 5) << "Sunday, October 31, 1999"
                                << "08:05";
        // The nine-character field loses its blanks: no blank before the comma.
        QTest::newRow("Friday") << at(2024, 3, 1, 23, 59) << "Friday, March 1, 2024"
                                << "23:59";
        QTest::newRow("Monday") << at(2023, 12, 25, 12, 30) << "Monday, December 25, 2023"
                                << "12:30";
        QTest::newRow("Tuesday") << at(2030, 7, 16, 0, 0) << "Tuesday, July 16, 2030"
                                 << "00:00";
        // The one field that fills all nine characters.
        QTest::newRow("Wednesday") << at(2000, 1, 5, 9, 9) << "Wednesday, January 5, 2000"
                                   << "09:09";
        QTest::newRow("Thursday, first day") << at(1801, 1, 1, 1, 0) << "Thursday, January 1, 1801"
                                             << "01:00";
        QTest::newRow("Saturday") << at(2022, 10, 1, 18, 45) << "Saturday, October 1, 2022"
                                  << "18:45";
        QTest::newRow("Friday, last day") << at(9999, 12, 31, 23, 0) << "Friday, December 31, 9999"
                                          << "23:00";
    }
    void statusBarTexts() {
        QFETCH(QDateTime, now);
        QFETCH(QString, date);
        QFETCH(QString, time);
        Harness h;
        h.now = now;
        QVERIFY(h.open());
        QCOMPARE(h.frame->dateZoneText(), date);
        QCOMPARE(h.frame->timeZoneText(), time);
    }

    // The one menu "&Файл": its items in order with the separators between them, the hint of
    // each (only "&Порода ..." has one), and nothing else. (The tests below run each item.)
    void fileMenuAsDefined() {
        Harness h;
        const QList<QAction*> menus = h.frame->menuBar()->actions();
        QCOMPARE(menus.size(), 1);
        QCOMPARE(menus[0]->text(), QStringLiteral("&Файл"));
        QMenu* file = menus[0]->menu();
        QVERIFY(file);
        QStringList items;
        for (const QAction* a : file->actions()) {
            items << (a->isSeparator() ? QStringLiteral("---")
                                       : a->text() + QStringLiteral(" | ") + a->statusTip());
            QVERIFY(a->menu() == nullptr);
            QVERIFY(a->shortcut().isEmpty());
        }
        QCOMPARE(items,
                 QStringList({QStringLiteral("&Порода ... | Выбор новой породы"),
                              QStringLiteral("---"), QStringLiteral("&Настройка принтера ... | "),
                              QStringLiteral("---"), QStringLiteral("&Выход | ")}));
        QCOMPARE(file->actions()[0], h.frame->breedAction());
        QCOMPARE(file->actions()[2], h.frame->printerAction());
        QCOMPARE(file->actions()[4], h.frame->exitAction());
    }

    // The menu "&Анализ" stands after "&Файл" only when the program gives it commands; each
    // item runs its own command with the frame as the parent, and carries its shortcut.
    void analysisMenu() {
        {
            Harness plain;
            QCOMPARE(plain.frame->menuBar()->actions().size(), 1);
        }
        Harness h;
        std::vector<QString> ran;
        QWidget* parentSeen = nullptr;
        auto command = [&](const char* text, const char* key) {
            return FrameCommand{QString::fromUtf8(text), QStringLiteral("подсказка"),
                                QKeySequence(QString::fromLatin1(key)), [&, text](QWidget* p) {
                                    ran.push_back(QString::fromUtf8(text));
                                    parentSeen = p;
                                }};
        };
        h.frame->setAnalysisCommands({command("&Первая", "Ctrl+I"), command("&Вторая", "")});
        const QList<QAction*> menus = h.frame->menuBar()->actions();
        QCOMPARE(menus.size(), 2);
        QCOMPARE(menus[0]->text(), QStringLiteral("&Файл"));
        QCOMPARE(menus[1]->text(), QStringLiteral("&Анализ"));
        const QList<QAction*> items = menus[1]->menu()->actions();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+I")));
        QVERIFY(items[1]->shortcut().isEmpty());
        QCOMPARE(items[1]->statusTip(), QStringLiteral("подсказка"));
        items[1]->trigger();
        items[0]->trigger();
        QCOMPARE(ran, (std::vector<QString>{QStringLiteral("&Вторая"), QStringLiteral("&Первая")}));
        QCOMPARE(parentSeen, static_cast<QWidget*>(h.frame.get()));
        QCOMPARE(h.frame->analysisActions().size(), size_t(2));
    }

    // Every tick, every "&Порода ..." and every gain of the focus fill the zones anew.
    void zonesFollowTheClock() {
        Harness h(1); // one hundredth of a second
        QVERIFY(h.open());
        h.now = QDateTime(QDate(2024, 3, 1), QTime(23, 59));
        QTRY_COMPARE(h.frame->dateZoneText(), QStringLiteral("Friday, March 1, 2024"));
        QCOMPARE(h.frame->timeZoneText(), QStringLiteral("23:59"));

        Harness slow; // ticks once a second: the refreshes below come before any tick
        QVERIFY(slow.open());
        slow.now = QDateTime(QDate(2023, 12, 25), QTime(12, 30));
        slow.frame->breedAction()->trigger();
        QCOMPARE(slow.frame->timeZoneText(), QStringLiteral("12:30"));
        QWidget other;
        other.show();
        QApplication::setActiveWindow(&other);
        slow.now = QDateTime(QDate(2030, 7, 16), QTime(0, 1));
        QApplication::setActiveWindow(slow.frame.get());
        QCOMPARE(slow.frame->timeZoneText(), QStringLiteral("00:01"));
        QCOMPARE(slow.frame->dateZoneText(), QStringLiteral("Tuesday, July 16, 2030"));
    }

    void timerRule_data() {
        QTest::addColumn<int>("defined");
        QTest::addColumn<int>("intervalMs");
        QTest::newRow("none") << 0 << 1000;
        QTest::newRow("1") << 1 << 10;
        QTest::newRow("50") << 50 << 500;
        QTest::newRow("100") << 100 << 1000;
        QTest::newRow("101") << 101 << 1000;
        QTest::newRow("-5") << -5 << 1000;
    }
    void timerRule() {
        QFETCH(int, defined);
        QFETCH(int, intervalMs);
        Harness h(defined);
        QVERIFY(h.open());
        QVERIFY(h.frame->timer().isActive());
        QCOMPARE(h.frame->timer().interval(), intervalMs);
    }

    void aboutWindowLeadsToFrame_data() {
        QTest::addColumn<CloseBy>("by");
        QTest::newRow("OK") << CloseBy::OkButton;
        QTest::newRow("close control") << CloseBy::CloseControl;
        QTest::newRow("Escape") << CloseBy::Escape;
    }
    void aboutWindowLeadsToFrame() {
        QFETCH(CloseBy, by);
        Harness h;
        h.frame->start();
        QPointer<AboutWindow> about = h.frame->aboutWindow();
        QVERIFY(about);
        QVERIFY(QTest::qWaitForWindowExposed(about.data()));
        // Until the about window closes there is no frame and no breed selection.
        QVERIFY(!h.frame->isVisible());
        QVERIFY(h.started.empty());
        QVERIFY(!h.frame->timer().isActive());
        switch (by) {
        case CloseBy::OkButton:
            QTest::mouseClick(about->okButton(), Qt::LeftButton);
            break;
        case CloseBy::CloseControl:
            QVERIFY(about->close());
            break;
        case CloseBy::Escape:
            QTest::keyClick(about.data(), Qt::Key_Escape);
            break;
        }
        QVERIFY(QTest::qWaitForWindowExposed(h.frame.get()));
        QCOMPARE(h.started.size(), size_t(1));
        QTRY_VERIFY(!about); // the about window is gone
    }

    void aboutWindowContents() {
        AboutWindow about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.windowTitle(), QStringLiteral("ТАРВЕЛЬ"));
        QCOMPARE(about.font().family(), QStringLiteral("Arial Cyr"));
        QStringList lines;
        for (const QLabel* label : about.findChildren<QLabel*>())
            lines << label->text();
        QCOMPARE(lines, QStringList({QStringLiteral("Программа \"ТАРВЕЛЬ\""),
                                     QStringLiteral("Версия 2.0 Д")}));
        QCOMPARE(about.okButton()->text(), QStringLiteral("OK"));
        QTRY_COMPARE(QApplication::focusWidget(), about.okButton());
    }

    // Each press of "&Порода ..." starts one more breed selection in a session of its own;
    // the ones started before stay with their own state.
    void breedSelectionsEachInItsOwnSession() {
        Harness h;
        QVERIFY(h.open());
        QCOMPARE(h.frame->breedAction()->statusTip(), QStringLiteral("Выбор новой породы"));
        QCOMPARE(h.started.size(), size_t(1));
        h.started[0]->g.poroda = 7;
        for (int i = 0; i < 3; ++i)
            h.frame->breedAction()->trigger();
        QCOMPARE(h.started.size(), size_t(4));
        for (size_t i = 0; i < h.started.size(); ++i) {
            Session& s = *h.started[i];
            QCOMPARE(&s.warnings(), static_cast<WarningSink*>(&h.sink));
            QCOMPARE(s.directory(), std::string()); // the working directory
            QCOMPARE(s.ownerPassword(), std::string("pw12"));
            QVERIFY(&s.g != &h.globals);                     // not the frame's own globals
            QVERIFY(&s.dog != &h.started[(i + 1) % 4]->dog); // buffers of its own
        }
        QCOMPARE(h.started[0]->g.poroda, int64_t(7));
        for (size_t i = 1; i < h.started.size(); ++i)
            QCOMPARE(h.started[i]->g.poroda, int64_t(0));
        QVERIFY(h.frame->isVisible());
        QCOMPARE(h.sink.shown, 0);
    }

    // The printer set-up is the standard dialog on the program's printer, window-modal and
    // shown without waiting for it; a second press brings back the same dialog.
    void printerSetup() {
        Harness h;
        QVERIFY(h.open());
        h.frame->printerAction()->trigger();
        auto dialogs = h.frame->findChildren<QPrintDialog*>();
        QCOMPARE(dialogs.size(), 1);
        QPrintDialog* dialog = dialogs.front();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->printer(), &programPrinter());
        h.frame->printerAction()->trigger();
        QCOMPARE(h.frame->findChildren<QPrintDialog*>().size(), 1);
        dialog->reject();
        QTRY_COMPARE(h.frame->findChildren<QPrintDialog*>().size(), 0);
    }

    // The frame takes over the request and sets the application's font on opening, restores
    // its placement, and on closing saves it and answers "cancelled".
    void openAndClose_data() {
        QTest::addColumn<bool>("byMenu");
        QTest::newRow("&Выход") << true;
        QTest::newRow("close control") << false;
    }
    void openAndClose() {
        QFETCH(bool, byMenu);
        QDir().mkpath(QFileInfo(iniPath("tolmar.INI")).path());
        QFile ini(iniPath("tolmar.INI"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[ApplWindow]\nMaximize=No\nXPosit=40\nYPosit=50\nWidth=500\nHeight=400\n");
        ini.close();

        Harness h;
        h.globals.request = kRequestSelect;
        h.globals.response = kResponseCompleted;
        QVERIFY(h.open());
        QCOMPARE(h.frame->objectName(), QStringLiteral("APPFRAME"));
        QCOMPARE(h.frame->windowTitle(), QStringLiteral("ТАРВЕЛЬ"));
        QCOMPARE(h.globals.request, 0);
        QCOMPARE(h.globals.response, 0);
        QCOMPARE(QApplication::font().family(), QStringLiteral("Arial Cyr"));
        QTRY_COMPARE(h.frame->geometry(), QRect(40, 50, 500, 400));

        h.frame->setGeometry(70, 80, 520, 410);
        QTRY_COMPARE(h.frame->geometry(), QRect(70, 80, 520, 410));
        QSignalSpy closed(h.frame.get(), &AppFrame::closed);
        if (byMenu)
            h.frame->exitAction()->trigger();
        else
            QVERIFY(h.frame->close());
        QCOMPARE(closed.count(), 1);
        QVERIFY(!h.frame->isVisible());
        QVERIFY(!h.frame->timer().isActive());
        QCOMPARE(h.globals.response, int(kResponseCancelled));
        QCOMPARE(readIni(), QByteArray("[ApplWindow]\nMaximize=No\nXPosit=70\nYPosit=80\n"
                                       "Width=520\nHeight=410\n"));
    }
};

// The configuration and runtime folders are private to the test program (support/private_home.cpp).
QTEST_MAIN(FrameTest)

#include "frame_qtest.moc"
