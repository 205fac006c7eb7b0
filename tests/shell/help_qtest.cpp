// F1 opens the Russian help page from any window: one window, raised again by the next F1,
// closed by Esc; not under a box that holds the whole program, not with a modifier.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

#include "shell/help.h"

using namespace tarvel;

class HelpTest : public QObject {
    Q_OBJECT

    int pages = 0; // how often the page was asked for

    static QWidget* someWindow(QLineEdit*& entry) {
        auto* w = new QWidget;
        w->setAttribute(Qt::WA_DeleteOnClose);
        entry = new QLineEdit(w);
        w->show();
        w->activateWindow();
        entry->setFocus();
        return w;
    }

private Q_SLOTS:
    void initTestCase() {
        installHelpKey([this] {
            ++pages;
            return helpPage({{QStringLiteral("&Анализ родословной ..."),
                              QStringLiteral("Инбридинг и общие предки")},
                             {QStringLiteral("Пробная &вязка ..."), QString()}});
        });
    }
    void cleanup() {
        if (HelpWindow* h = openHelpWindow()) delete h;
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void f1OpensOneHelpWindowFromAnyWindow() {
        QLineEdit* entry = nullptr;
        someWindow(entry);
        QVERIFY(QTest::qWaitForWindowActive(entry->window()));
        QTest::keyClick(entry, Qt::Key_F1);
        HelpWindow* help = openHelpWindow();
        QVERIFY(help);
        QVERIFY(help->isVisible());
        QCOMPARE(help->windowTitle(), QStringLiteral("Справка"));
        QVERIFY(entry->text().isEmpty()); // the key went to the help, not into the entry
        // From another window, and from the help itself: the same window.
        QLineEdit* other = nullptr;
        someWindow(other);
        QTest::keyClick(other, Qt::Key_F1);
        QTest::keyClick(help->browser(), Qt::Key_F1);
        QCOMPARE(openHelpWindow(), help);
        QCOMPARE(pages, 1);
        int helps = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            helps += qobject_cast<HelpWindow*>(w) && w->isVisible();
        QCOMPARE(helps, 1);
        QTest::keyClick(help->browser(), Qt::Key_Escape);
        QTRY_VERIFY(!openHelpWindow());
    }

    // Closing the help hands the keyboard back to the window F1 was pressed in (without a
    // window manager nobody else does, and the keys typed next would reach no window), or to
    // the window opened over that one meanwhile, which is the one taking keys now.
    void closingTheHelpGivesTheKeyboardBack_data() {
        QTest::addColumn<bool>("byButton");
        QTest::addColumn<bool>("dialogOpenedMeanwhile");
        QTest::newRow("Esc") << false << false;
        QTest::newRow("Закрыть") << true << false;
        QTest::newRow("a window-modal dialog opened meanwhile") << false << true;
    }
    void closingTheHelpGivesTheKeyboardBack() {
        QFETCH(bool, byButton);
        QFETCH(bool, dialogOpenedMeanwhile);
        QLineEdit* entry = nullptr;
        QWidget* window = someWindow(entry);
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(entry, Qt::Key_F1);
        HelpWindow* help = openHelpWindow();
        QVERIFY(help);
        QVERIFY(QTest::qWaitForWindowActive(help));
        QWidget* expected = entry;
        if (dialogOpenedMeanwhile) {
            auto* dialog = new QWidget(window, Qt::Dialog);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setWindowModality(Qt::WindowModal);
            expected = new QLineEdit(dialog);
            dialog->show();
            expected->setFocus();
            help->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(help));
        }
        if (byButton)
            QTest::mouseClick(help->closeButton(), Qt::LeftButton);
        else
            QTest::keyClick(help->browser(), Qt::Key_Escape);
        QTRY_VERIFY(!openHelpWindow());
        QTRY_COMPARE(QApplication::focusWidget(), expected);
        QVERIFY(expected->window()->isActiveWindow());
    }

    // The page tells each window and its buttons, the frame's menus with the analysis items it
    // is given (without their '&'), and the keys.
    void thePageCoversTheWindowsMenusAndKeys() {
        QLineEdit* entry = nullptr;
        someWindow(entry);
        QTest::keyClick(entry, Qt::Key_F1);
        QVERIFY(openHelpWindow());
        const QString text = openHelpWindow()->text();
        for (const char* part : {"Главное окно «ТАРВЕЛЬ»",
                                 "Порода ...",
                                 "Настройка принтера ...",
                                 "Выход",
                                 "Анализ родословной ... — Инбридинг и общие предки",
                                 "Пробная вязка ...",
                                 "Выбор породы",
                                 "Русская гончая",
                                 "Список собак",
                                 "Кличка",
                                 "Владелец",
                                 "Найти :",
                                 "Показать всех",
                                 "Потомки",
                                 "Выставки",
                                 "Испытания",
                                 "Родословная",
                                 "Report Preview",
                                 "Print",
                                 "Exit",
                                 "F1",
                                 "PgUp, PgDn",
                                 "Esc",
                                 "Ctrl+Tab",
                                 "Ctrl+F",
                                 "Ctrl+I",
                                 "Ctrl+E",
                                 "Ctrl+P"})
            QVERIFY2(text.contains(QString::fromUtf8(part)), part);
        QVERIFY(!text.contains(QLatin1Char('&')));
        QVERIFY(helpPage({}).indexOf(QStringLiteral("Меню <b>Анализ</b>")) < 0);
    }

    void notWithAModifierNorUnderAnApplicationModalBox() {
        QLineEdit* entry = nullptr;
        someWindow(entry);
        QTest::keyClick(entry, Qt::Key_F1, Qt::ShiftModifier);
        QTest::keyClick(entry, Qt::Key_F1, Qt::ControlModifier);
        QVERIFY(!openHelpWindow());
        bool tried = false;
        QTimer::singleShot(50, [&] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            QTest::keyClick(box, Qt::Key_F1);
            tried = true;
            QVERIFY(!openHelpWindow());
            static_cast<QMessageBox*>(box)->accept();
        });
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Invalid Key"), QStringLiteral("x"));
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        QVERIFY(tried);
        QVERIFY(!openHelpWindow());
    }
};

QTEST_MAIN(HelpTest)
#include "help_qtest.moc"
