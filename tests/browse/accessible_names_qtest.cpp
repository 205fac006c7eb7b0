// Every window of the program as a screen reader meets it: each button, entry, check box and
// picture has an accessible name (its text, its label, or a name of its own), hidden ones
// included, since they show at other times.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <memory>

#include "browse/windows/breedselection.h"
#include "browse/windows/dogbrowse.h"
#include "browse/windows/ispyt.h"
#include "browse/windows/potomki.h"
#include "browse/windows/vystavki.h"
#include "print/preview.h"
#include "print/preview_dialogs.h"
#include "print/progress.h"
#include "shell/about.h"
#include "shell/core/warnings.h"
#include "shell/frame.h"
#include "shell/picturebox.h"
#include "shell/recording_presenter.h"
#include "support/fixture.h"

using namespace tarvel;
using tarvel::test::kTestPassword;
using tarvel::test::TempDir;
using tarvel::test::writeStore;
using tarvel::testing::RecordingPresenter;

namespace {

// Several passes, because handling one event may post another. Each pass only takes what is
// already pending and doesn't wait, so slower work such as the preview needs its own timed wait.
void settle() {
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// The controls of `window` a reader cannot name, described for the failure message.
QStringList unnamedControls(QWidget* window) {
    // findChildren searches the whole tree below the window, hidden widgets included; the window
    // itself is not checked.
    QStringList out;
    // A control with no accessible interface counts as unnamed, and so does one whose name is only
    // white space. The first arg call fills %1 and %2, the next two fill the coordinates, giving
    // for example "button (QPushButton) at 10,20", measured from the parent widget.
    auto check = [&](QWidget* w, const char* kind) {
        if (w->objectName().startsWith(QLatin1String("qt_"))) return; // the toolkit's own
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
        if (!i || i->text(QAccessible::Name).trimmed().isEmpty())
            out << QStringLiteral("%1 (%2) at %3,%4")
                       .arg(QLatin1String(kind), QLatin1String(w->metaObject()->className()))
                       .arg(w->x())
                       .arg(w->y());
    };
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        check(b, "button");
    for (QLineEdit* e : window->findChildren<QLineEdit*>())
        check(e, "entry");
    // The line edit inside a spin box carries a qt_ object name, so the loop above passes it over
    // and the spin box answers for it here.
    for (QAbstractSpinBox* s : window->findChildren<QAbstractSpinBox*>())
        check(s, "entry");
    for (PictureBox* p : window->findChildren<PictureBox*>())
        check(p, "picture");
    return out;
}

} // namespace

// One data row per window: initTestCase writes a small store and opens a session that the rows
// share, then each row opens its window, collects the unnamed controls and closes or destroys the
// window.
class AccessibleNamesTest : public QObject {
    Q_OBJECT

    TempDir config;
    TempDir dir;
    RecordingPresenter presenter;
    std::unique_ptr<Warnings> warnings;
    // Members are destroyed in reverse order, so the session goes before the warnings it was built
    // with, and those before the presenter.
    std::unique_ptr<Session> session;

private Q_SLOTS:
    void initTestCase() {
        // Set before any window is built, so that settings found through this variable come from
        // the temporary directory and not from the user's own.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path()));
        DogRec d = tarvel::test::dog(1, 1, "Азарт", "КОБЕЛЬ", "Хозяин", 1);
        DogRec pup = tarvel::test::dog(2, 1, "Буян", "КОБЕЛЬ", "Хозяин", 1);
        // Gives dog 1 a child, so the descendants window opened for it has a row to show.
        pup.setFather(1);
        writeStore<DogRec>(dir.path(), {d, pup});
        writeStore<OcenkaRec>(dir.path(), {});
        PorodaRec p;
        p.setNpor(1);
        p.setPoroda("Русская гончая");
        writeStore<PorodaRec>(dir.path(), {p});
        warnings = std::make_unique<Warnings>(presenter);
        session = std::make_unique<Session>(*warnings, dir.path(), kTestPassword);
        session->poroda = p;
    }

    void everyControlHasAName_data() {
        QTest::addColumn<QString>("window");
        // These strings must match the branches below: one without a branch leaves both pointers
        // null and fails at QVERIFY(w).
        for (const char* w : {"about", "frame", "breed selection", "dog list", "descendants",
                              "shows", "field trials", "preview", "progress", "jump", "display"})
            QTest::newRow(w) << QString::fromLatin1(w);
    }
    void everyControlHasAName() {
        QFETCH(QString, window);
        Globals globals;
        // A window the test constructs itself is held here and destroyed on leaving the function.
        // One opened by the program's own functions is only watched through the QPointer, which
        // turns null if the window is deleted, and is closed by hand.
        std::unique_ptr<QWidget> owned;
        QPointer<QWidget> shown;
        const Done nothing = [] {};
        if (window == "about") {
            owned = std::make_unique<AboutWindow>();
        } else if (window == "frame") {
            owned = std::make_unique<AppFrame>(globals, sessionFactory(*warnings, kTestPassword),
                                               [](std::unique_ptr<Session>) {});
        } else if (window == "breed selection") {
            // This window takes ownership of its session, so it gets one of its own and the shared
            // one stays with the fixture.
            shown = startBreedSelection(
                std::make_unique<Session>(*warnings, dir.path(), kTestPassword));
        } else if (window == "dog list" || window == "preview") {
            auto* dogs = new DogBrowse(*session, nullptr, nothing);
            shown = dogs;
            settle();
            if (window == "preview") {
                // Taken before the click, so that only a preview opened by it is accepted.
                const QWidgetList before = QApplication::topLevelWidgets();
                // The button is found by its caption; if none matches, nothing is clicked and the
                // wait below runs out.
                for (QPushButton* b : dogs->findChildren<QPushButton*>())
                    if (b->text() == QStringLiteral("Родословная")) b->click();
                QWidget* preview = nullptr;
                // The macro evaluates the lambda again and again while events are processed, for
                // up to ten seconds, and the lambda leaves its find in `preview`.
                QTRY_VERIFY_WITH_TIMEOUT(
                    [&] {
                        for (QWidget* t : QApplication::topLevelWidgets())
                            if (!before.contains(t) && qobject_cast<ReportPreview*>(t)) preview = t;
                        return preview != nullptr;
                    }(),
                    10000);
                settle();
                // Collected while the preview is still open and verified only after both windows
                // are closed, since a failing QVERIFY2 returns at once and would leave them open
                // for the next rows.
                const QStringList missing = unnamedControls(preview);
                preview->close();
                settle();
                dogs->close();
                settle();
                QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral("; "))));
                // The dog list is only the way to the preview here; its own controls are checked
                // in the "dog list" row.
                return;
            }
        } else if (window == "descendants") {
            // Stays set in the shared session for the rows that follow.
            session->g.poroda = 1;
            shown = PotomkiWindow::open(*session, nullptr, test::cp("КОБЕЛЬ"), 1, nothing);
        } else if (window == "shows") {
            shown = openVystavki(*session, nullptr, nothing);
        } else if (window == "field trials") {
            shown = openIspyt(*session, nullptr, nothing);
        } else if (window == "progress") {
            owned = std::make_unique<ProgressWindow>(nullptr);
        } else if (window == "jump") {
            owned = std::make_unique<JumpWindow>(1, 3, nullptr);
        } else if (window == "display") {
            owned = std::make_unique<DisplayWindow>(1, 1, nullptr);
        }
        QWidget* w = owned ? owned.get() : shown.data();
        QVERIFY(w);
        // Needed for the windows that were only constructed above.
        w->show();
        settle();
        // As with the preview, the list is taken before closing and judged after it.
        const QStringList missing = unnamedControls(w);
        if (shown) {
            shown->close();
            settle();
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(AccessibleNamesTest)
#include "accessible_names_qtest.moc"
