// The printer the program prints on: the system's default printer until the user picks
// another in the frame's printer set-up, which then stays chosen for the rest of the run.
#pragma once

class QPrinter;

namespace tarvel {

// The one printer of the program, made on first use. REQUIRES: a QApplication exists; the
// printer is deleted when it ends.
QPrinter& programPrinter();

} // namespace tarvel
