// The dog list as a screen reader sees it through Qt's accessibility API: a table of the
// page's rows and the list's columns with their headings, cells holding the whole texts, the
// highlighted row as the current one and the focus following it; and a cut cell's tooltip.
#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QtTest>

#include <memory>

#include "browse/windows/dogbrowse.h"
#include "browse/windows/ispyt.h"
#include "browse/windows/potomki.h"
#include "browse/windows/vystavki.h"
#include "shell/core/warnings.h"
#include "shell/recording_presenter.h"
#include "support/fixture.h"

using namespace tarvel;
using tarvel::test::kTestPassword;
using tarvel::test::TempDir;
using tarvel::test::writeStore;
using tarvel::testing::RecordingPresenter;

namespace {

void settle() {
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

const char* const kLongName = "Загадка из Лесной Вятки"; // wider than "Кличка"

} // namespace

class ListBoxAccessibleTest : public QObject {
    Q_OBJECT

    TempDir config;
    std::unique_ptr<TempDir> dir;
    RecordingPresenter presenter;
    std::unique_ptr<Warnings> warnings;
    std::unique_ptr<Session> session;
    QPointer<DogBrowse> current;

    DogBrowse* openDogList() {
        std::vector<DogRec> dogs;
        const char* names[] = {"Азарт", "Буян", "Вьюга", kLongName};
        for (int i = 0; i < 4; ++i) {
            DogRec d = tarvel::test::dog(i + 1, 1, names[i], "КОБЕЛЬ", "Хозяин", 1);
            d.setSvid(i == 0 ? "ЧР" : "");
            d.setIm("Пётр");
            d.setOt("Сергеевич");
            d.setFather(i == 0 ? 0 : 1); // the others are offspring of the first
            dogs.push_back(d);
        }
        dir = std::make_unique<TempDir>();
        writeStore<DogRec>(dir->path(), dogs);
        writeStore<OcenkaRec>(dir->path(), {});
        writeStore<VystavRec>(dir->path(), {});
        writeStore<KlassRec>(dir->path(), {});
        writeStore<IspytRec>(dir->path(), {});
        warnings = std::make_unique<Warnings>(presenter);
        session = std::make_unique<Session>(*warnings, dir->path(), kTestPassword);
        session->poroda.setNpor(1);
        session->poroda.setPoroda("Русская гончая");
        auto* w = new DogBrowse(*session, nullptr, [] {});
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        current = w;
        w->resize(820, 500);
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w)) qWarning("window not active");
        settle();
        return w;
    }

private Q_SLOTS:
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path())); }
    void cleanup() {
        delete current;
        settle();
    }

    void listIsATableOfThePage() {
        DogBrowse* w = openDogList();
        ListBox* list = w->list();
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
        QVERIFY(table);
        QCOMPARE(table->role(), QAccessible::Table);
        QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Список собак"));
        QAccessibleTableInterface* t = table->tableInterface();
        QVERIFY(t);
        QCOMPARE(t->rowCount(), 4);
        QCOMPARE(t->columnCount(), 10);
        QCOMPARE(t->columnDescription(1), QStringLiteral("Кличка"));
        QCOMPARE(t->columnDescription(9), QStringLiteral("город"));

        // Cells hold the whole text, also where the list shows it cut, and know their heading.
        struct Case {
            int row, column;
            QString text;
        };
        const Case cases[] = {{0, 0, QStringLiteral("ЧР")},
                              {0, 1, QStringLiteral("Азарт")},
                              {2, 1, QStringLiteral("Вьюга")},
                              {3, 1, QString::fromUtf8(kLongName)},
                              {3, 7, QStringLiteral("Хозяин П.С.")}};
        for (const Case& c : cases) {
            QAccessibleInterface* cell = t->cellAt(c.row, c.column);
            QVERIFY(cell);
            QCOMPARE(cell->role(), QAccessible::Cell);
            QCOMPARE(cell->text(QAccessible::Name), c.text);
            QAccessibleTableCellInterface* ci = cell->tableCellInterface();
            QVERIFY(ci);
            QCOMPARE(ci->rowIndex(), c.row);
            QCOMPARE(ci->columnIndex(), c.column);
            QCOMPARE(ci->columnHeaderCells().size(), 1);
            QCOMPARE(ci->columnHeaderCells()[0]->text(QAccessible::Name),
                     list->columns()[size_t(c.column)].title);
            QCOMPARE(table->indexOfChild(cell), (c.row + 1) * 10 + c.column);
            QCOMPARE(table->child(table->indexOfChild(cell)), cell);
            // Where a reader points, the same cell answers.
            QCOMPARE(table->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);
        }
        QVERIFY(list->cellCut(4, 1));
        QVERIFY(!list->cellCut(1, 1));
        QCOMPARE(t->cellAt(4, 0), nullptr);
        QCOMPARE(t->cellAt(0, 10), nullptr);
    }

    // The toolkit's platforms here have no accessibility bridge (QAccessible::isActive() is
    // false), so the focus events are not delivered; a reader that is told of a focus change
    // asks the table for its focused child and the cells for their state, as here.
    void currentRowFollowsTheHighlight() {
        DogBrowse* w = openDogList();
        ListBox* list = w->list();
        QAccessibleTableInterface* t =
            QAccessible::queryAccessibleInterface(list)->tableInterface();
        QCOMPARE(t->selectedRows(), QList<int>{0});
        QTest::sendKeyEvent(QTest::Click, list, Qt::Key_Down, QString(), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Click, list, Qt::Key_Down, QString(), Qt::NoModifier);
        settle();
        QCOMPARE(list->highlighted(), 3);
        QCOMPARE(t->selectedRows(), QList<int>{2});
        QVERIFY(t->isRowSelected(2));
        QVERIFY(!t->isRowSelected(0));
        QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(list)->focusChild();
        QVERIFY(focused);
        QCOMPARE(focused, t->cellAt(2, 0));
        QCOMPARE(focused->tableCellInterface()->rowIndex(), 2);
        QVERIFY(focused->state().focused);
        QVERIFY(focused->tableCellInterface()->isSelected());
        QVERIFY(!t->cellAt(0, 0)->state().focused);
        QVERIFY(!t->cellAt(0, 0)->state().selected);
        // Another window takes the keyboard: no cell of the list is focused any more.
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(!list->hasFocus());
        QCOMPARE(QAccessible::queryAccessibleInterface(list)->focusChild(), nullptr);
    }

    // A reader announces a cell by its column's heading. Where two columns share a title
    // under different group headings (the descendants list's mate "Кличка" and "Владелец"
    // under "с кем вязана" beside the offspring's own), the heading names its group, so that
    // no two columns of a list read alike.
    void everyColumnHeadingReadsDifferently_data() {
        QTest::addColumn<QString>("window");
        for (const char* w : {"dog list", "descendants", "shows", "field trials"})
            QTest::newRow(w) << QString::fromLatin1(w);
    }
    void everyColumnHeadingReadsDifferently() {
        QFETCH(QString, window);
        DogBrowse* dogs = openDogList();
        QPointer<QWidget> other;
        ListBox* list = dogs->list();
        const Done nothing = [] {};
        if (window == "descendants") {
            session->g.poroda = 1;
            auto* w = PotomkiWindow::open(*session, nullptr, test::cp("КОБЕЛЬ"), 1, nothing);
            other = w;
            list = w->list();
        } else if (window == "shows") {
            auto* w = openVystavki(*session, nullptr, nothing);
            other = w;
            list = w->list();
        } else if (window == "field trials") {
            auto* w = openIspyt(*session, nullptr, nothing);
            other = w;
            list = w->list();
        }
        settle();
        QAccessibleTableInterface* t =
            QAccessible::queryAccessibleInterface(list)->tableInterface();
        QVERIFY(t);
        QStringList headings;
        for (int c = 0; c < t->columnCount(); ++c) {
            const QString d = t->columnDescription(c).trimmed();
            QVERIFY2(!headings.contains(d), qPrintable(d));
            headings << d;
            const ListColumn& column = list->columns()[size_t(c)];
            QVERIFY(d.contains(column.title.trimmed()));
            QVERIFY(d.contains(column.group));
        }
        if (window == "descendants") {
            QCOMPARE(headings[0], QStringLiteral("с кем вязана: Кличка"));
            QCOMPARE(headings[3], QStringLiteral("Кличка"));
            // The heading cell of a row's cell says the same.
            const QAccessibleInterface* heading =
                t->cellAt(0, 1) ? t->cellAt(0, 1)->tableCellInterface()->columnHeaderCells()[0]
                                : static_cast<QAccessibleInterface*>(nullptr);
            QVERIFY(heading);
            QCOMPARE(heading->text(QAccessible::Name), QStringLiteral("с кем вязана: Владелец"));
        }
        if (other) {
            other->close();
            settle();
        }
    }

    void cutCellShowsItsWholeTextAsATooltip() {
        DogBrowse* w = openDogList();
        ListBox* list = w->list();
        const QRect cut = list->cellRectangle(4, 1), whole = list->cellRectangle(1, 1);
        QHelpEvent onCut(QEvent::ToolTip, cut.center(), list->mapToGlobal(cut.center()));
        QApplication::sendEvent(list, &onCut);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QString::fromUtf8(kLongName));
        QHelpEvent onWhole(QEvent::ToolTip, whole.center(), list->mapToGlobal(whole.center()));
        QApplication::sendEvent(list, &onWhole);
        QTRY_VERIFY(!QToolTip::isVisible());
    }
};

QTEST_MAIN(ListBoxAccessibleTest)
#include "listbox_accessible_qtest.moc"
