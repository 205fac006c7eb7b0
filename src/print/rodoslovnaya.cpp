// The pedigree report: the dog's thirty ancestors assembled from the files, one page
// generated under a progress window, shown in the report preview, and printed only when the
// user chooses to print it there.
#include "print/rodoslovnaya.h"

#include <QPointer>
#include <QPrinter>
#include <QTimer>

#include "browse/engine/storeview.h"
#include "print/core/pedigree.h"
#include "print/page/pagequeue.h"
#include "print/page/pedigree_page.h"
#include "print/preview.h"
#include "print/printfile.h"
#include "print/progress.h"
#include "records/session.h"
#include "shell/printer.h"

namespace tarvel {

namespace {

constexpr int kRecordsPerTick = 25;
constexpr int64_t kExpectedRecords = 0; // the report never counts its records beforehand
constexpr int kWarnRecordRetrieval = 35;
constexpr int kWarnViewOpen = 36;

const std::initializer_list<FileId> kFiles = {FileId::DOGS, FileId::KLASS, FileId::OCENKA,
                                              FileId::OKRAS};

PedigreeHooks& hooks() {
    static PedigreeHooks h;
    return h;
}

// One run of the report, from the assembly to the return.
class PedigreeRun {
public:
    PedigreeRun(Session& s, QWidget* caller, std::function<void()> done)
        : s_(s), caller_(caller), done_(std::move(done)) {}

    void start() {
        // A. Assembly, before any window opens.
        response_ = kResponseCancelled;
        s_.g.request = kRequestNone;
        s_.g.response = kResponseNone;
        s_.open(kFiles);
        assemblePedigree(s_, s_.g.porodaName, s_.g.porodaTip, pedigree_);
        saveId_ = s_.dog.id(); // Report:Save::DOG:ID

        // B. Printing, under the progress window.
        progress_ = new ProgressWindow(caller_);
        progress_->setWindowTitle(QStringLiteral("Generating Report"));
        progress_->setFirstLine(QStringLiteral("Печать родословной"));
        progress_->setPercentLine(QStringLiteral("0% Completed"));
        progress_->setBar(0);
        for (FileId f : kFiles)
            s_.file(f).send("QUICKSCAN=on");
        progress_->onOpened = [this] { opened(); };
        progress_->onTick = [this] { tick(); };
        progress_->onCancel = [this] { response_ = kResponseCancelled; };
        progress_->onClosed = [this] { QTimer::singleShot(0, [this] { closed(); }); };
        if (hooks().progressShown) hooks().progressShown(progress_);
        progress_->show();
    }

private:
    void opened() {
        // The view yields the dog alone: DOG:KEY_ID limited to the saved number, filtered
        // by it as well.
        StoreViewSpec vs;
        vs.base = FileId::DOGS;
        vs.orderKeys = {keyOf("DOG:KEY_ID").index};
        vs.rangeComponents = {1};
        Session* s = &s_;
        const int64_t id = saveId_;
        vs.filter = [s, id] { return s->dog.id() == id; };
        view_ = std::make_unique<StoreView>(s_, vs);
        view_->close();
        view_->setOrder(1);
        s_.dog.setId(saveId_);
        if (view_->positionStart() != kOk) s_.warn(kWarnViewOpen);
        if (view_->open() != kOk) s_.warn(kWarnViewOpen);
        if (!readRecord()) {
            progress_->close();
            return;
        }
        reportOpen_ = true;
    }

    void tick() {
        if (!reportOpen_) return;
        for (int i = 0; i < kRecordsPerTick; ++i) {
            lookupDogDetails(s_, pedigree_);
            printDetail();
            if (!readRecord()) {
                response_ = kResponseCompleted;
                progress_->close();
                return;
            }
            response_ = kResponseCancelled;
        }
    }

    // Reads the next record of the view: false at the end of the data (or after a read
    // error, which is reported and then treated as the end).
    bool readRecord() {
        const int rc = view_->next();
        if (rc == kRecordNotAvailable) return false;
        if (rc != kOk) {
            s_.warn(kWarnRecordRetrieval, "DOGS");
            return false;
        }
        response_ = kResponseCompleted;
        ++processed_;
        // The expected count is always 0, so the bar stays at 0 and the line keeps its
        // "0% Completed".
        const int percent = progressPercent(processed_, kExpectedRecords);
        if (percent != progress_->bar()) {
            progress_->setBar(percent);
            progress_->setPercentLine(progressPercentLine(percent));
        }
        return true;
    }

    void printDetail() {
        // Each detail band fills a page of its own.
        endPage();
        current_ = renderPedigreePage(pedigree_);
        pageOpen_ = true;
    }

    void endPage() {
        if (!pageOpen_) return;
        queue_.entries.push_back(
            pages_.add(current_.picture, reportAreaSizeMm(), current_.extentMm));
        pageOpen_ = false;
    }

    void closed() {
        for (FileId f : kFiles)
            s_.file(f).send("QUICKSCAN=off");
        // The record read sets the response to completed before its page is printed on the
        // next tick. A window closed in between (Esc, its close control, the program's exit)
        // leaves no page: nothing was generated, and a preview would show "Page 1 of 0".
        if (!pageOpen_ && queue_.entries.empty()) response_ = kResponseCancelled;
        if (response_ == kResponseCompleted) {
            endPage();
            ReportPreview* preview = reportPreview(queue_, pages_, caller_, [this](int answer) {
                s_.g.response = answer;
                if (answer == kResponseCompleted) print();
                QTimer::singleShot(0, [this] { finish(); });
            });
            if (hooks().previewShown) hooks().previewShown(preview);
            return;
        }
        finish();
    }

    void print() {
        QPrinter& printer = programPrinter();
        printer.setPageOrientation(QPageLayout::Landscape);
        if (hooks().printing) hooks().printing(printer);
        if (printsToFile(printer)) {
            if (const auto failure = printPagesToFile(queue_, pages_, printer))
                s_.warnings().showMessage("Печать", *failure);
            return;
        }
        // Without a printer Qt falls back to a PDF printer with no file; painting on it fails
        // and leaves it "active", so that not even a file can be chosen for it afterwards.
        // It is never painted on.
        const PrintFailure failure = printer.outputFormat() == QPrinter::PdfFormat
                                         ? PrintFailure::CannotBegin
                                         : printPages(queue_, pages_, printer);
        if (failure == PrintFailure::None) return;
        // A page that did not reach the printer (none installed, none chosen, a file that
        // cannot be written) is said so, never passed over in silence.
        s_.warnings().showMessage("Печать", printFailureMessage(failure));
    }

    static std::string printFailureMessage(PrintFailure failure) {
        switch (failure) {
        case PrintFailure::CannotBegin:
            return "Родословная не напечатана: принтер недоступен.\n\nВыберите принтер в меню "
                   "\"Файл\", \"Настройка принтера ...\".";
        case PrintFailure::MissingPage:
            return "Родословная не напечатана: страница отчёта не найдена.";
        case PrintFailure::CannotNewPage:
        case PrintFailure::CannotFinish:
        case PrintFailure::None:
            break;
        }
        return "Родословная не напечатана: печать прервана.";
    }

    void finish() {
        // Close the report, free the page queue, the files through their counters, and leave
        // the response.
        view_.reset();
        queue_.entries.clear();
        pages_.clear();
        s_.close(kFiles);
        s_.g.response = response_;
        std::function<void()> d = std::move(done_);
        delete this;
        if (d) d();
    }

    Session& s_;
    QWidget* caller_;
    std::function<void()> done_;
    Pedigree pedigree_;
    int64_t saveId_ = 0;
    int response_ = kResponseCancelled;
    int processed_ = 0;
    ProgressWindow* progress_ = nullptr;
    std::unique_ptr<StoreView> view_;
    bool reportOpen_ = false;
    PageStore pages_;
    PageQueue queue_;
    RenderedPage current_;
    bool pageOpen_ = false;
};

} // namespace

PedigreeHooks& pedigreeHooks() {
    return hooks();
}

void Rodoslovnaya(Session& session, QWidget* caller, std::function<void()> done) {
    (new PedigreeRun(session, caller, std::move(done)))->start();
}

} // namespace tarvel
