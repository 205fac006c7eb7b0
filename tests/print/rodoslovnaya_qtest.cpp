// The pedigree report's printing stage: progress window, cancel, preview, print or leave.
#include <QDir>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QtTest>

#include <sys/resource.h>

#include <csignal>

#include "browse/windows/procedures.h"
#include "print/pdf_words.h"
#include "print/preview.h"
#include "print/progress.h"
#include "print/rodoslovnaya.h"
#include "shell/dialogunits.h"
#include "support/registry.h"

using namespace tarvel;
using tarvel::test::dog;
using tarvel::test::kTestPassword;
using tarvel::test::Registry;

class RodoslovnayaTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Registry> reg;
    Session* session = nullptr;
    QPointer<ProgressWindow> progress;
    QPointer<ReportPreview> preview;
    QString pdf;
    QMarginsF margins;
    bool finished = false;

    void setUpRegistry() {
        reg = std::make_unique<Registry>();
        DogRec child = dog(10, 3, "Буран", "КОБЕЛЬ", "Петров");
        child.setFather(1);
        child.setMother(2);
        reg->write<DogRec>({dog(1, 3, "Азарт"), dog(2, 3, "Лада", "СУКА"), child});
        session = reg->session.get();
        session->open({FileId::DOGS});
        KeyCursor c(session->file(FileId::DOGS), 0);
        c.setStart();
        while (c.next(session->dog.bytes()) == kOk && session->dog.id() != 10) {
        }
        QCOMPARE(int(session->dog.id()), 10);
        pdf = QString::fromStdString(reg->dir.file("printed.pdf"));
        pedigreeHooks().progressShown = [this](ProgressWindow* p) { progress = p; };
        pedigreeHooks().previewShown = [this](ReportPreview* p) { preview = p; };
        pedigreeHooks().printing = [this](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            margins = printer.pageLayout().margins(QPageLayout::Millimeter);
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
        session = nullptr;
        reg.reset();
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

    // Closed any other way than by "Cancel" (Esc, its close control, the program's exit)
    // after the dog's record was read but before its page was made: nothing was generated,
    // so there is no preview (it would show "Page 1 of 0") and the report is cancelled.
    void closingTheProgressBeforeThePageIsMadeShowsNoPreview_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Esc") << true;
        QTest::newRow("closed") << false;
    }
    void closingTheProgressBeforeThePageIsMadeShowsNoPreview() {
        QFETCH(bool, escape);
        setUpRegistry();
        bool opened = false;
        pedigreeHooks().progressShown = [&](ProgressWindow* p) {
            progress = p;
            p->timer().setInterval(60 * 60 * 1000); // no tick during the test
            const auto open = p->onOpened;
            p->onOpened = [&, open] {
                open();
                opened = true;
            };
        };
        run();
        QTRY_VERIFY(opened); // the view is open and the dog's record read
        if (escape)
            QTest::keyClick(progress, Qt::Key_Escape);
        else
            progress->close();
        QTRY_VERIFY(finished);
        QVERIFY(!preview);
        QCOMPARE(session->g.response, int(kResponseCancelled));
        QVERIFY(!QFile::exists(pdf));
        QCOMPARE(int(session->dog.id()), 10);
        QCOMPARE(session->counter(FileId::OKRAS), 0);
    }

    void theProgressStaysAtZeroPercentAfterTheRecordIsRead() {
        setUpRegistry();
        QString lineAtClose;
        int barAtClose = -1;
        pedigreeHooks().progressShown = [&](ProgressWindow* p) {
            progress = p;
            QObject::connect(p, &QDialog::finished, p, [&, p] {
                lineAtClose = p->percentLine();
                barAtClose = p->bar();
            });
        };
        run();
        QTRY_VERIFY(preview); // the dog's record was read and its page printed
        QCOMPARE(lineAtClose, QStringLiteral("0% Completed"));
        QCOMPARE(barAtClose, 0);
        preview->close();
        QTRY_VERIFY(finished);
    }

    void thePercentageIsAShareOfTheExpectedRecordsCappedAt100() {
        const struct {
            int64_t processed, expected;
            int percent;
            const char* line;
        } cases[] = {
            {1, 0, 0, "  0% Completed"}, // nothing expected: a division by 0 gives 0
            {0, 0, 0, "  0% Completed"},   {1, 4, 25, " 25% Completed"},
            {2, 3, 66, " 66% Completed"}, // cut, not rounded
            {4, 4, 100, "100% Completed"}, {9, 4, 100, "100% Completed"},
        };
        for (const auto& c : cases) {
            QCOMPARE(progressPercent(c.processed, c.expected), c.percent);
            QCOMPARE(progressPercentLine(c.percent), QString::fromLatin1(c.line));
        }
    }

    void theProgressWindowHasItsLayoutAndShowsItsTextsWhole() {
        setUpRegistry();
        pedigreeHooks().progressShown = [this](ProgressWindow* p) {
            progress = p;
            p->timer().setInterval(60 * 60 * 1000); // no tick during the test
        };
        run();
        QVERIFY(progress);
        QVERIFY(QTest::qWaitForWindowExposed(progress));
        const DialogUnits du(progress->font());
        // 142 x 59 dialog units, not resizable.
        QCOMPARE(progress->size(), du.toPixels(QSize(142, 59)));
        QCOMPARE(progress->minimumSize(), progress->maximumSize());
        auto child = [this](const char* cls, const QString& text = {}) -> QWidget* {
            for (QWidget* w : progress->findChildren<QWidget*>()) {
                if (!w->inherits(cls)) continue;
                if (text.isEmpty()) return w;
                if (auto* l = qobject_cast<QLabel*>(w); l && l->text() == text) return w;
            }
            return nullptr;
        };
        QWidget* bar = child("QProgressBar");
        auto* first = qobject_cast<QLabel*>(child("QLabel", QStringLiteral("Печать родословной")));
        auto* percent = qobject_cast<QLabel*>(child("QLabel", QStringLiteral("0% Completed")));
        QVERIFY(bar && first && percent);
        QCOMPARE(bar->geometry(), du.toPixels(QRect(15, 15, 111, 12)));
        QCOMPARE(progress->cancelButton()->geometry(), du.toPixels(QRect(45, 42, 50, 15)));
        QCOMPARE(progress->cancelButton()->text(), QStringLiteral("Cancel"));
        // The text lines run across the window at y 3 and 30, 10 units high, centred.
        for (QLabel* l : {first, percent}) {
            QCOMPARE(l->x(), 0);
            QCOMPARE(l->width(), progress->width());
            QCOMPARE(l->height(), du.toPixelsY(10));
            QVERIFY(l->alignment() & Qt::AlignHCenter);
            // what it says fits it: no part of the text is cut off
            const QFontMetrics m(l->font());
            QVERIFY2(m.horizontalAdvance(l->text()) <= l->contentsRect().width() &&
                         m.height() <= l->contentsRect().height(),
                     qPrintable(l->text()));
        }
        QCOMPARE(first->y(), du.toPixelsY(3));
        QCOMPARE(percent->y(), du.toPixelsY(30));
        // Every control lies inside the window, and none overlaps another.
        const QList<QWidget*> controls = {first, bar, percent, progress->cancelButton()};
        for (QWidget* w : controls) {
            QVERIFY(progress->rect().contains(w->geometry()));
            QVERIFY(w->isVisible());
            for (QWidget* o : controls)
                if (o != w) QVERIFY(!w->geometry().intersects(o->geometry()));
        }
        QTest::mouseClick(progress->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(finished);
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
        // written through a temporary file beside it, renamed over it: none is left
        QCOMPARE(QDir(QString::fromStdString(reg->dir.path()))
                     .entryList({QStringLiteral(".*tmp*")}, QDir::Files | QDir::Hidden),
                 QStringList());
        QCOMPARE(int(session->dog.id()), 10);
        QCOMPARE(session->counter(FileId::KLASS), 0);

        // Full size: the page fits the printable area, so nothing is scaled. The report area's
        // corner is 1 mm from the sheet's edges, or at the printable area's corner when the
        // printer's margins are wider; "Клич." stands 215 mm right of it in 10-point type.
        const testing::PdfText t = testing::readPdfWords(pdf);
        QVERIFY2(t.ok, qPrintable(t.error));
        const double corner = std::max({1.0, margins.left(), margins.top()});
        std::vector<testing::PdfWord> klich;
        for (const testing::PdfWord& w : t.words)
            if (w.text == QStringLiteral("Клич.")) klich.push_back(w);
        QCOMPARE(klich.size(), size_t(16));
        QVERIFY2(std::abs(klich[0].x0 - (corner + 215)) < 0.3,
                 qPrintable(QString::number(klich[0].x0)));
        QFont font(QStringLiteral("Times New Roman Cyr"));
        font.setPixelSize(1000);
        font.setBold(true);
        const QFontMetricsF m(font);
        const double height = (m.ascent() + m.descent()) / 1000 * 10 * 25.4 / 72;
        QVERIFY2(std::abs(klich[0].y1 - klich[0].y0 - height) < 0.05,
                 qPrintable(QString::number(klich[0].y1 - klich[0].y0)));
    }

    void aPrinterThatCannotPrintIsReportedInRussian() {
        setUpRegistry();
        // No printer installed: Qt's printer is a PDF printer without a file.
        pedigreeHooks().printing = [](QPrinter& printer) {
            printer.setOutputFileName(QString());
            printer.setOutputFormat(QPrinter::NativeFormat);
        };
        run();
        QTRY_VERIFY(preview);
        reg->presenter.boxes.clear();
        preview->action(PreviewCommand::Print)->trigger();
        QTRY_VERIFY(finished);
        // One box, through the presenter every warning uses, with no word of another language.
        QCOMPARE(reg->presenter.boxes.size(), size_t(1));
        const MessageBox& box = reg->presenter.boxes[0];
        QCOMPARE(box.caption, std::string("Печать"));
        QCOMPARE(box.icon, BoxIcon::Exclamation);
        QCOMPARE(box.buttons, int(kButtonOk));
        const QString text = QString::fromStdString(box.text);
        QVERIFY2(text.startsWith(QStringLiteral("Родословная не напечатана: принтер недоступен.")),
                 qPrintable(text));
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        QVERIFY2(!text.contains(latin), qPrintable(text));
        QCOMPARE(session->g.response, int(kResponseCompleted)); // the page was generated

        // The printer is still usable: printing to a file chosen afterwards works.
        cleanup();
        setUpRegistry();
        run();
        QTRY_VERIFY(preview);
        preview->action(PreviewCommand::Print)->trigger();
        QTRY_VERIFY(finished);
        QVERIFY(QFile::exists(pdf));
    }

    // "Print to file" that cannot write: the earlier file stays as it was, no temporary file is
    // left, and the user is told why, in Russian.
    void printingToAFileThatCannotBeWrittenKeepsTheEarlierFile() {
        const struct {
            const char* what;
            const char* target; // in the registry folder
            bool earlier;       // something is there before
            bool limitSize;     // the process may write only a few bytes per file
            bool goneFolder;    // the target's folder is removed before printing
            const char* reason;
        } cases[] = {
            {"a folder that is gone", "gone/p.pdf", false, false, true, "такой папки нет"},
            {"a folder", "folder", true, false, false, "это имя папки, а не файла"},
            {"a full disk", "earlier.pdf", true, true, false, "файл больше допустимого размера"},
            // A registry's data file (one the pedigree does not read, so that the earlier
            // bytes written below do not stop the report).
            {"a data file's name", "VYSTAV.TPS", true, false, false, "это имя файла данных"},
        };
        for (const auto& c : cases) {
            setUpRegistry();
            const QString target = QString::fromStdString(reg->dir.file(c.target));
            if (QLatin1String(c.target) == QLatin1String("folder")) QDir().mkdir(target);
            if (c.goneFolder) QDir().mkpath(QFileInfo(target).path());
            const QByteArray earlier = "%PDF-1.4 the earlier pedigree\n%%EOF\n";
            const bool isFile = QLatin1String(c.target) != QLatin1String("folder");
            if (c.earlier && isFile) {
                QFile f(target);
                QVERIFY(f.open(QIODevice::WriteOnly) && f.write(earlier) == earlier.size());
            }
            rlimit old{};
            ::getrlimit(RLIMIT_FSIZE, &old);
            auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            pedigreeHooks().printing = [&](QPrinter& printer) {
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(target);
                // the folder chosen in the printer set-up is gone by the time of printing
                if (c.goneFolder) QDir(QFileInfo(target).path()).removeRecursively();
                if (!c.limitSize) return;
                rlimit small = old;
                small.rlim_cur = 4096;
                ::setrlimit(RLIMIT_FSIZE, &small);
            };
            run();
            QTRY_VERIFY(preview);
            reg->presenter.boxes.clear();
            preview->action(PreviewCommand::Print)->trigger();
            QTRY_VERIFY(finished);
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);

            QCOMPARE(reg->presenter.boxes.size(), size_t(1));
            QCOMPARE(reg->presenter.boxes[0].caption, std::string("Печать"));
            QString text = QString::fromStdString(reg->presenter.boxes[0].text);
            QVERIFY2(text.contains(QString::fromUtf8(c.reason)),
                     qPrintable(c.what + (": " + text)));
            QVERIFY2(text.contains(c.earlier ? QStringLiteral("остался без изменений")
                                             : QStringLiteral("Файл не создан")),
                     qPrintable(text));
            text.remove(target);
            static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
            QVERIFY2(!text.contains(latin), qPrintable(text));
            if (c.earlier && isFile) {
                QFile f(target);
                QVERIFY(f.open(QIODevice::ReadOnly));
                QCOMPARE(f.readAll(), earlier);
            }
            QVERIFY(isFile || QFileInfo(target).isDir());
            // Nothing else was left beside it.
            const QStringList left =
                QDir(QString::fromStdString(reg->dir.path())).entryList(QDir::Files | QDir::Hidden);
            for (const QString& f : left)
                QVERIFY2(f.endsWith(QLatin1String(".TPS")) || f == QLatin1String("earlier.pdf"),
                         qPrintable(c.what + (": " + f)));
            QCOMPARE(session->g.response, int(kResponseCompleted));
            cleanup();
        }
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

    void aDogThatIsNotOnFileGeneratesNothing_data() {
        QTest::addColumn<int>("number");
        QTest::newRow("a number no dog has") << 777;
        QTest::newRow("the cleared buffer of an empty list") << 0;
    }
    void aDogThatIsNotOnFileGeneratesNothing() {
        QFETCH(int, number);
        // The file's last read is dog 10 (setUpRegistry reads up to it); the buffer holds
        // another number.
        setUpRegistry();
        session->dog.clear();
        session->dog.setId(number);
        run();
        QTRY_VERIFY(finished);
        QVERIFY(!preview);
        QCOMPARE(session->g.response, int(kResponseCancelled));
        QCOMPARE(int(session->dog.id()), number); // the dog in the buffer comes back
    }
};

QTEST_MAIN(RodoslovnayaTest)
#include "rodoslovnaya_qtest.moc"
