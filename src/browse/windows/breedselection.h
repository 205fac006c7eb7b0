// The breed selection: the first list a user meets, one per session.
#pragma once

#include <memory>

#include "shell/core/session.h"

namespace tarvel {

// Opens a breed selection window that owns `session` (a session of its own, shared by every
// window opened from it) and returns at once; the window and the session end together.
void startBreedSelection(std::unique_ptr<Session> session);

}  // namespace tarvel
