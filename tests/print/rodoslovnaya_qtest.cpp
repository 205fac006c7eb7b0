// The pedigree report's printing stage: progress window, cancel, preview, print or leave.
#include <QPrinter>
#include <QPushButton>
#include <QtTest>

#include "browse/windows/procedures.h"
#include "print/preview.h"
#include "print/progress.h"
#include "print/rodoslovnaya.h"
#include "shell/core/warnings.h"
#include "shell/recording_presenter.h"
#include "support/fixture.h"

using namespace tarvel;
using tarvel::test::dog;
using tarvel::test::kTestPassword;
using tarvel::test::TempDir;
using tarvel::test::writeStore;
using tarvel::testing::RecordingPresenter;

class RodoslovnayaTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir;
    RecordingPresenter presenter;
    std::unique_ptr<Warnings> warnings;
    std::unique_ptr<Session> session;
    QPointer<ProgressWindow> progress;
    QPointer<ReportPreview> preview;
    QString pdf;
    bool finished = false;

    void setUpRegistry() {
        dir = std::make_unique<TempDir>();
        DogRec child = dog(10, 3, "Буран", "КОБЕЛЬ", "Петров");
        child.setFather(1);
        child.setMother(2);
        writeStore<DogRec>(dir->path(), {dog(1, 3, "Азарт"), dog(2, 3, "Лада", "СУКА"), child});
        warnings = std::make_unique<Warnings>(presenter);
        session = std::make_unique<Session>(*warnings, dir->path(), kTestPassword);
        session->open({FileId::DOGS});
        KeyCursor c(session->file(FileId::DOGS), 0);
        c.setStart();
        while (c.next(session->dog.bytes()) == kOk && session->dog.id() != 10) {
        }
        QCOMPARE(int(session->dog.id()), 10);
        pdf = QString::fromStdString(dir->file("printed.pdf"));
        pedigreeHooks().progressShown = [this](ProgressWindow* p) { progress = p; };
        pedigreeHooks().previewShown = [this](ReportPreview* p) { preview = p; };
        pedigreeHooks().printing = [this](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
        };
        finished = false;
    }
    void run() {
        Rodoslovnaya(*session, nullptr, [this] { finished = true; });
    }

private Q_SLOTS:
    void cleanup() {
        pedigreeHooks() = PedigreeHooks{};
        if (session) session->close({FileId::DOGS});
        session.reset();
    }

    void cancelBeforeTheFirstTickPrintsNothing() {
        setUpRegistry();
        pedigreeHooks().progressShown = [this](ProgressWindow* p) {
            progress = p;
            p->timer().setInterval(60 * 60 * 1000); // no tick during the test
        };
        run();
        QVERIFY(progress);
        QCOMPARE(progress->windowTitle(), QStringLiteral("Generating Report"));
        QCOMPARE(progress->firstLine(), QStringLiteral("Печать родословной"));
        QCOMPARE(progress->percentLine(), QStringLiteral("0% Completed"));
        QTest::qWait(20);
        QTest::mouseClick(progress->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(finished);
        QVERIFY(!preview);
        QCOMPARE(session->g.response, int(kResponseCancelled));
        QVERIFY(!QFile::exists(pdf));
        QCOMPARE(int(session->dog.id()), 10); // the dog is back in the buffer
        // The report's files are closed again; DOGS stays open for its earlier opener.
        QCOMPARE(session->counter(FileId::DOGS), 1);
        QCOMPARE(session->counter(FileId::OKRAS), 0);
        QVERIFY(!session->file(FileId::OKRAS).isOpen());
    }

    void printChosenInThePreviewPrintsOnePage() {
        setUpRegistry();
        run();
        QTRY_VERIFY(preview);
        QCOMPARE(preview->windowTitle(), QStringLiteral("Report Preview"));
        QCOMPARE(preview->pageText(), QStringLiteral("Page 1 of 1"));
        QVERIFY(!finished);
        preview->action(PreviewCommand::Print)->trigger();
        QTRY_VERIFY(finished);
        QCOMPARE(session->g.response, int(kResponseCompleted));
        QVERIFY(QFile::exists(pdf));
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page "), 1);
        QCOMPARE(int(session->dog.id()), 10);
        QCOMPARE(session->counter(FileId::KLASS), 0);
    }

    void aPrinterThatCannotPrintIsReported() {
        setUpRegistry();
        QString failure;
        pedigreeHooks().printFailed = [&](const QString& m) { failure = m; };
        pedigreeHooks().printing = [this](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(dir->file("no/such/folder/p.pdf")));
        };
        run();
        QTRY_VERIFY(preview);
        preview->action(PreviewCommand::Print)->trigger();
        QTRY_VERIFY(finished);
        QVERIFY2(failure.startsWith(QStringLiteral("Родословная не напечатана")),
                 qPrintable(failure));
        QCOMPARE(session->g.response, int(kResponseCompleted)); // the page was generated
    }

    void leavingThePreviewPrintsNothingButCompletes() {
        setUpRegistry();
        run();
        QTRY_VERIFY(preview);
        preview->close();
        QTRY_VERIFY(finished);
        QCOMPARE(session->g.response, int(kResponseCompleted));
        QVERIFY(!QFile::exists(pdf));
    }

    void aDogThatIsNotOnFileGeneratesNothing() {
        setUpRegistry();
        // A fresh open has read no record, so the dog number in the buffer is all there is.
        session->file(FileId::DOGS).close();
        QCOMPARE(session->file(FileId::DOGS).open(kModeShared, kTestPassword), int(kOk));
        session->dog.clear();
        session->dog.setId(777);
        run();
        QTRY_VERIFY(finished);
        QVERIFY(!preview);
        QCOMPARE(session->g.response, int(kResponseCancelled));
    }
};

QTEST_MAIN(RodoslovnayaTest)
#include "rodoslovnaya_qtest.moc"
