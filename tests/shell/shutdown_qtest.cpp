// The end of the program: "&Выход" with lists, a preview and two breed selections open closes
// every window as its own close would (placements saved, files closed) and then ends.
#include <QPrinter>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <memory>

#include "browse/windows/breedselection.h"
#include "browse/windows/dogbrowse.h"
#include "print/preview.h"
#include "print/rodoslovnaya.h"
#include "shell/about.h"
#include "shell/core/warnings.h"
#include "shell/frame.h"
#include "shell/placement.h"
#include "shell/recording_presenter.h"
#include "shell/shutdown.h"
#include "support/fixture.h"

using namespace tarvel;
using tarvel::test::dog;
using tarvel::test::kTestPassword;
using tarvel::test::TempDir;
using tarvel::test::writeStore;
using tarvel::testing::RecordingPresenter;

namespace {

template <class W> std::vector<W*> visible() {
    std::vector<W*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* x = qobject_cast<W*>(w); x && x->isVisible()) out.push_back(x);
    return out;
}

// Whether a writer could have the file to itself: no session holds it open any more.
bool heldByNobody(const std::string& dir, FileId id) {
    ErrorState err;
    StoreFile f(id, err, dir);
    const bool free = f.open(kModeExclusive, kTestPassword) == kOk;
    f.close();
    return free;
}

// A window that never agrees to close.
class Stubborn : public QWidget {
protected:
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
};

} // namespace

class ShutdownTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { pedigreeHooks() = PedigreeHooks{}; }

    void exitClosesEveryWindowInnermostFirstThenEnds() {
        TempDir dir;
        PorodaRec breed;
        breed.setNpor(1);
        breed.setPoroda("Русская гончая");
        breed.setTip(1);
        writeStore<PorodaRec>(dir.path(), {breed});
        writeStore<DogRec>(dir.path(), {dog(1, 1, "Азарт"), dog(2, 1, "Бой"), dog(3, 1, "Вихрь")});
        RecordingPresenter presenter;
        Warnings warnings(presenter);
        Globals globals;
        AppFrame frame(
            globals, [&] { return std::make_unique<Session>(warnings, dir.path(), kTestPassword); },
            [](std::unique_ptr<Session> s) { startBreedSelection(std::move(s)); });
        QPointer<ReportPreview> preview;
        bool printed = false;
        pedigreeHooks().previewShown = [&](ReportPreview* p) { preview = p; };
        pedigreeHooks().printing = [&](QPrinter&) { printed = true; };
        bool ended = false;
        connect(&frame, &AppFrame::closed, this,
                [&] { closeAllWindowsThen([&] { ended = true; }); });

        frame.start();
        QVERIFY(QTest::qWaitForWindowExposed(frame.aboutWindow()));
        frame.aboutWindow()->okButton()->click();
        QTRY_COMPARE(visible<BreedSelection>().size(), size_t(1));
        visible<BreedSelection>()[0]->dogsButton()->click();
        QTRY_COMPARE(visible<DogBrowse>().size(), size_t(1));
        DogBrowse* dogs = visible<DogBrowse>()[0];
        QVERIFY(QTest::qWaitForWindowExposed(dogs));
        dogs->setGeometry(30, 40, 710, 430);
        QTRY_COMPARE(dogs->geometry(), QRect(30, 40, 710, 430));
        dogs->rodoslovnayaButton()->click();
        QTRY_VERIFY(preview);
        frame.breedAction()->trigger();
        QTRY_COMPARE(visible<BreedSelection>().size(), size_t(2));
        QVERIFY(!heldByNobody(dir.path(), FileId::DOGS));
        QVERIFY(!heldByNobody(dir.path(), FileId::PORODA));

        frame.exitAction()->trigger();
        QTRY_VERIFY(ended);
        QVERIFY(!preview || !preview->isVisible());
        QVERIFY(visible<QWidget>().empty());
        QVERIFY(!printed);
        // Each list ended its life: the dog list stored its placement on the way out, and
        // every file is closed (the files the pedigree opened too).
        QSettings ini(iniPath(QStringLiteral("tolmar.INI")), QSettings::IniFormat);
        QCOMPARE(ini.value("dogBrowse/Width").toInt(), 710);
        QCOMPARE(ini.value("dogBrowse/Height").toInt(), 430);
        QCOMPARE(ini.value("dogBrowse/XPosit").toInt(), 30);
        for (FileId f :
             {FileId::PORODA, FileId::DOGS, FileId::OCENKA, FileId::KLASS, FileId::OKRAS})
            QVERIFY2(heldByNobody(dir.path(), f), std::string(fileDef(f).label).c_str());
        QVERIFY(presenter.boxes.empty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A window that keeps refusing does not keep the program alive.
    void aWindowThatNeverClosesDoesNotHoldTheEndBack() {
        Stubborn stubborn;
        stubborn.show();
        QWidget plain;
        plain.show();
        bool ended = false;
        closeAllWindowsThen([&] { ended = true; }, 200);
        QTRY_VERIFY(ended);
        QVERIFY(!plain.isVisible());
        QVERIFY(stubborn.isVisible());
    }
};

QTEST_MAIN(ShutdownTest)
#include "shutdown_qtest.moc"
