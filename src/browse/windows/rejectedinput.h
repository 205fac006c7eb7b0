// Input that an entry refuses (a character beyond its length, one its validator rejects):
// the window beeps, shows the entry again and puts the focus back on it.
#pragma once

#include <functional>

class QWidget;

namespace tarvel {

// Makes every entry inside `window` (those it holds now) answer refused input.
void watchRejectedInput(QWidget* window);

// What a refusal sounds like: the toolkit's beep unless set (tests count it here).
std::function<void()>& rejectedInputBeep();

} // namespace tarvel
