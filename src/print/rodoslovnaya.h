// The pedigree report procedure (Rodoslovnaya, declared with the other procedures in
// browse/windows/procedures.h) and the seams tests use to watch it.
#pragma once

#include <functional>

class QPrinter;
class QWidget;

namespace tarvel {

class ProgressWindow;
class ReportPreview;

struct PedigreeHooks {
    // The progress window is about to show / the preview has opened / the pages are about
    // to go to the printer (tests point it at a file).
    std::function<void(ProgressWindow*)> progressShown;
    std::function<void(ReportPreview*)> previewShown;
    std::function<void(QPrinter&)> printing;
};

PedigreeHooks& pedigreeHooks();

}  // namespace tarvel
