#include "shell/printer.h"

#include <QCoreApplication>
#include <QPrinter>

namespace tarvel {
namespace {

QPrinter* thePrinter = nullptr;

// Runs while the application object is destroyed, so that the printer never outlives the
// platform integration it talks to.
void deletePrinter() {
    delete thePrinter;
    thePrinter = nullptr;
}

} // namespace

QPrinter& programPrinter() {
    if (!thePrinter) {
        thePrinter = new QPrinter(QPrinter::HighResolution);
        qAddPostRoutine(deletePrinter);
    }
    return *thePrinter;
}

} // namespace tarvel
