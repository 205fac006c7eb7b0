// The printed form of a breeding analysis: landscape pages of the pedigree page's report area
// (296 x 212 mm), the first with the figures and the tree, the next ones with the common
// ancestors; printed through the report preview on the program's printer.
#pragma once

#include <functional>
#include <vector>

#include "print/page/pedigree_page.h"
#include "print/reportprint.h"

class QPrinter;
class QWidget;

namespace tarvel {

struct AnalysisSummary;
class ReportPreview;
class WarningSink;

// The pages, in millimetres from the report area's corner.
std::vector<RenderedPage> renderAnalysisPages(const AnalysisSummary& s);

using AnalysisPrintHooks = ReportPrintHooks;
AnalysisPrintHooks& analysisPrintHooks();

// Renders the pages into a page queue and opens the report preview over `over`
// (window-modal); "&Print" there sends them to the program's printer, a failure is said
// through `warnings`. `done` runs when the preview has closed. Returns at once.
void printAnalysis(const AnalysisSummary& s, QWidget* over, WarningSink& warnings,
                   std::function<void()> done);

} // namespace tarvel
