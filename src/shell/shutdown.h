// The end of the program once its frame has closed. Every window still open closes first,
// each by its own close, so that every list ends its life as it would when the user closes it
// (its placement saved, its files closed through their counters), and then the program ends.
#pragma once

#include <functional>

namespace tarvel {

// Closes every visible window, innermost first: a window that was opened over another one
// closes before it, and a window that waits for one opened from it is asked again once that
// one has gone. When no window is left, `then` runs (the program passes
// QCoreApplication::exit(0)). Returns at once; the closing runs from the event loop. Should a
// window still refuse after `patienceMs`, `then` runs all the same, so that the program always
// ends.
void closeAllWindowsThen(std::function<void()> then, int patienceMs = 10000);

} // namespace tarvel
