// The pedigree report procedure and the seams tests use to watch it.
#pragma once

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

namespace tarvel {

class ProgressWindow;
class Session;
class ReportPreview;

struct PedigreeHooks {
    // The progress window is about to show / the preview has opened / the pages are about
    // to go to the printer (tests point it at a file).
    std::function<void(ProgressWindow*)> progressShown;
    std::function<void(ReportPreview*)> previewShown;
    std::function<void(QPrinter&)> printing;
};

PedigreeHooks& pedigreeHooks();

// The pedigree report of the dog in the DOGS buffer: opens the progress window and then the
// preview over `caller` (window-modal to it) and returns at once; `done` runs when the
// preview has closed, with G_Response set.
void Rodoslovnaya(Session& session, QWidget* caller, std::function<void()> done);

} // namespace tarvel
