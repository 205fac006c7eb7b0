/*
 * Takes one report from ready pages to paper: the constructor queues the pages and opens the
 * preview, whose answer decides whether print() runs, and end() then frees the object and tells
 * the caller. Nothing else owns the object, so it lives from printReport() until the event loop
 * turns after that answer. print() has two ways out, a PDF file or the printer, and both report a
 * failure through the warnings.
 */
#include "print/reportprint.h"

#include <QPrinter>
#include <QTimer>

#include "print/page/pagequeue.h"
#include "print/preview.h"
#include "print/printfile.h"
#include "records/fileset.h"
#include "records/session.h"
#include "shell/printer.h"

namespace tarvel {

namespace {

// One run of printing: the pages in a page queue, the preview, the program's printer. Deletes
// itself once the preview has closed.
class ReportPrint {
public:
    ReportPrint(std::vector<RenderedPage> pages, QWidget* over, WarningSink& warnings,
                const ReportPrintHooks& hooks, ReportPrintFailures failures,
                std::function<void()> done)
        : warnings_(warnings), hooks_(hooks), failures_(std::move(failures)),
          done_(std::move(done)) {
        for (const RenderedPage& page : pages)
            queue_.entries.push_back(pages_.add(page.picture, reportAreaSizeMm(), page.extentMm));
        ReportPreview* preview = reportPreview(queue_, pages_, over, [this](int answer) {
            if (answer == kResponseCompleted) print();
            // Deletion waits for the event loop: this callback belongs to the preview and uses the
            // object, so neither may vanish under the running call.
            QTimer::singleShot(0, [this] { end(); });
        });
        if (hooks_.previewShown) hooks_.previewShown(preview);
    }

private:
    void print() {
        QPrinter& printer = programPrinter();
        // Set before the branch below, because printPagesToFile copies the printer's page layout.
        printer.setPageOrientation(QPageLayout::Landscape);
        if (hooks_.printing) hooks_.printing(printer);
        // This test has to come before the one on PdfFormat, which would take a PDF printer with a
        // file name for a missing printer.
        if (printsToFile(printer)) {
            if (const auto failure = printPagesToFile(queue_, pages_, printer, failures_.file))
                warnings_.showMessage("Печать", *failure);
            return;
        }
        // Without a printer Qt falls back to a PDF printer with no file, which is never
        // painted on (see the pedigree report).
        const PrintFailure failure = printer.outputFormat() == QPrinter::PdfFormat
                                         ? PrintFailure::CannotBegin
                                         : printPages(queue_, pages_, printer);
        if (failure == PrintFailure::None) return;
        // Any failure other than CannotBegin, a missing page included, is told as an interrupted
        // printing.
        const QString& text =
            failure == PrintFailure::CannotBegin ? failures_.noPrinter : failures_.interrupted;
        warnings_.showMessage("Печать", text.toStdString());
    }

    void end() {
        // Moved to a local because the member is gone after `delete this`; nothing below may touch
        // the object.
        std::function<void()> d = std::move(done_);
        delete this;
        if (d) d();
    }

    WarningSink& warnings_;
    const ReportPrintHooks& hooks_;
    ReportPrintFailures failures_;
    std::function<void()> done_;
    PageQueue queue_;
    PageStore pages_;
};

} // namespace

void printReport(std::vector<RenderedPage> pages, QWidget* over, WarningSink& warnings,
                 const ReportPrintHooks& hooks, ReportPrintFailures failures,
                 std::function<void()> done) {
    new ReportPrint(std::move(pages), over, warnings, hooks, std::move(failures), std::move(done));
}

} // namespace tarvel
