// The dog lists that are open, in the order the user last activated them: how a command of
// the frame finds "the highlighted dog of the dog list".
#pragma once

#include "browse/windows/listwindow.h"

namespace tarvel {

class DogBrowse;

// Starts following `list`: it becomes the most recent at once and again each time its window
// becomes the active one; it is forgotten when it is destroyed.
void followDogList(DogBrowse* list);
// The dog list the user activated last, while it is open; nullptr when none is.
DogBrowse* lastActiveDogList();

// Runs `proc(session, caller, done)` for the highlighted dog of the dog list activated last, as
// that list's own buttons call a window: sync record (the list's DOGS buffer then holds the
// whole highlighted record), the DOGS buffer and its DOG:KEY_NAME position saved and put back
// when the called window has finished. The called window runs in the list's session, over the
// list. False, and nothing run, when no dog list is open or the last one shows no dog or still
// waits for a window it called.
using SessionProcedure = std::function<void(Session&, QWidget* caller, Done)>;
bool runForHighlightedDog(const SessionProcedure& proc);

} // namespace tarvel
