// Printing a report of ready pages (the breeding analysis, the progeny evaluation): the pages
// go into a page queue, the report preview opens over the calling window, and "&Print" there
// sends them to the program's printer or its file.
#pragma once

#include <QString>

#include <functional>
#include <vector>

#include "print/page/pedigree_page.h"
#include "print/printfile.h"

class QPrinter;
class QWidget;

namespace tarvel {

class ReportPreview;
class WarningSink;

// Where tests look in: the preview once shown, the printer before the pages go to it.
struct ReportPrintHooks {
    std::function<void(ReportPreview*)> previewShown;
    // The pages are about to go to the printer (tests point it at a file).
    std::function<void(QPrinter&)> printing;
};

// What the user is told, in Russian, when the pages did not print.
struct ReportPrintFailures {
    QString noPrinter;   // the printer cannot be started
    QString interrupted; // the printing stopped part way
    PrintFileTexts file; // the document's name in its file, and the file not written
};

// Opens the report preview of `pages` over `over` (window-modal) and returns at once; a failure
// to print is said through `warnings`; `done` runs when the preview has closed. `hooks` must
// outlive the run.
void printReport(std::vector<RenderedPage> pages, QWidget* over, WarningSink& warnings,
                 const ReportPrintHooks& hooks, ReportPrintFailures failures,
                 std::function<void()> done);

} // namespace tarvel
