// A store file damaged under an open list: the breed selection is showing PORODA when the file
// is cut short, overwritten with garbage, deleted or one record changed, and the user then
// scrolls. A read that
// fails ends in the warning "Record Retrieval Error" naming PORODA and the window closing,
// never in a crash. A deleted file is still read through the handle the store holds open (the
// folder entry goes, the data stays until the last handle is closed), so the list goes on
// working: that is the right answer for it.
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "browse/windows/breedselection.h"
#include "support/qt_fixture.h"

using namespace tarvel;
using tarvel::test::key;
using tarvel::test::Registry;
using tarvel::test::settle;

namespace {

enum class Damage { Truncate, TruncateToHeader, GarbleTail, GarbleAll, Delete, ChangeRecord };

void damage(const std::string& path, Damage d) {
    namespace fs = std::filesystem;
    const auto size = fs::file_size(path);
    switch (d) {
    case Damage::Truncate:
        fs::resize_file(path, size / 3);
        break;
    case Damage::TruncateToHeader:
        fs::resize_file(path, 100);
        break;
    case Damage::GarbleTail:
    case Damage::GarbleAll: {
        // Written in place, as another program would: the same file, new bytes.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        const std::streamoff from = d == Damage::GarbleAll ? 0 : 4096;
        f.seekp(from);
        for (std::streamoff i = from; i < std::streamoff(size); ++i)
            f.put(char(0x5A ^ (i * 131)));
        break;
    }
    case Damage::Delete:
        fs::remove(path);
        break;
    case Damage::ChangeRecord: {
        // One letter of breed 900's name changed in place by another program (its checksum
        // left as it was), on a page that no read before brought into the engine's cache.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(f), {}};
        const auto name = codec::utf8ToCp1251("Порода 900 ");
        const size_t at = bytes.find(*name);
        QVERIFY(at != std::string::npos);
        f.seekp(std::streamoff(at));
        f.put('\xDF'); // "П" becomes "Я"
        break;
    }
    }
}

} // namespace

class DamagedListTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void damagedFileUnderTheList_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("readError");
        QTest::newRow("cut to a third") << int(Damage::Truncate) << true;
        QTest::newRow("cut to 100 bytes") << int(Damage::TruncateToHeader) << true;
        QTest::newRow("garbage after the first page") << int(Damage::GarbleTail) << true;
        QTest::newRow("garbage over all of it") << int(Damage::GarbleAll) << true;
        QTest::newRow("deleted") << int(Damage::Delete) << false;
        QTest::newRow("a record changed") << int(Damage::ChangeRecord) << true;
    }

    void damagedFileUnderTheList() {
        QFETCH(int, kind);
        QFETCH(bool, readError);
        Registry reg;
        {
            // 999 breeds in one bulk load, a file of some thirty pages.
            ErrorState err;
            StoreFile f(FileId::PORODA, err, reg.dir.path());
            QCOMPARE(f.create(), int(kOk));
            QCOMPARE(f.open(kModeExclusive), int(kOk));
            QCOMPARE(f.beginBulk(), int(kOk));
            for (int n = 1; n <= 999; ++n) {
                PorodaRec p;
                p.setNpor(n);
                p.setPoroda("Порода " + std::to_string(n));
                QCOMPARE(f.insert(p.bytes()), int(kOk));
            }
            QCOMPARE(f.commitBulk(), int(kOk));
        }
        auto* w = startBreedSelection(std::move(reg.session));
        QPointer<BreedSelection> alive(w);
        w->resize(600, 400);
        settle();
        QVERIFY(w->isVisible());
        QCOMPARE(w->list()->shownCells().front()[0], QStringLiteral("Порода 1"));

        damage(reg.dir.file("PORODA.TPS"), Damage(kind));

        // Scroll through the whole file as a user would, stopping when the window has gone.
        // The first keys go on from where the page ended, through the reading that is under
        // way; the others start new readings at both ends, and the page ups from the end reach
        // pages that no read before the damage brought into the engine's cache (a page read
        // before is answered from there while the file's header says nothing changed).
        std::vector<Qt::Key> keys(40, Qt::Key_Down);
        for (Qt::Key k : {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home,
                          Qt::Key_PageDown, Qt::Key_End, Qt::Key_PageUp, Qt::Key_Up, Qt::Key_Home})
            keys.push_back(k);
        keys.push_back(Qt::Key_End);
        keys.insert(keys.end(), 12, Qt::Key_PageUp);
        for (Qt::Key k : keys) {
            if (!alive || !alive->isVisible()) break;
            key(alive->list(), k);
        }
        QCoreApplication::processEvents();

        if (readError) {
            QVERIFY2(!reg.presenter.boxes.empty(), "no warning was shown");
            const MessageBox& box = reg.presenter.boxes.front();
            QCOMPARE(QString::fromStdString(box.caption), QStringLiteral("Record Retrieval Error"));
            const QString text = QString::fromStdString(box.text);
            qInfo("%s", qPrintable(text));
            QVERIFY2(text.startsWith("Error: (") &&
                         text.endsWith(") attempting to access a record from the PORODA file.  "
                                       "Returning to previous window."),
                     qPrintable(text));
            QCOMPARE(box.icon, BoxIcon::Exclamation);
            QCOMPARE(box.buttons, int(kButtonOk));
            // One warning, then the window closes; nothing more is read.
            QCOMPARE(int(reg.presenter.boxes.size()), 1);
            QVERIFY(!alive || !alive->isVisible());
        } else {
            QVERIFY2(reg.presenter.boxes.empty(),
                     reg.presenter.boxes.empty() ? "" : reg.presenter.boxes.front().text.c_str());
            QVERIFY(alive && alive->isVisible());
            key(alive->list(), Qt::Key_End);
            QCOMPARE(alive->list()->shownCells().back()[0], QStringLiteral("Порода 999"));
            key(alive->list(), Qt::Key_Home);
            QCOMPARE(alive->list()->shownCells().front()[0], QStringLiteral("Порода 1"));
        }
        delete alive.data();
    }
};

QTEST_MAIN(DamagedListTest)
#include "damaged_list_qtest.moc"
