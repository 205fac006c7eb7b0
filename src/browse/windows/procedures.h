// The procedures that open the program's list windows (the pedigree report's, Rodoslovnaya, is
// in print/rodoslovnaya.h). Each opens
// its window over `caller` (window-modal to it) and returns at once; `done` runs when the
// window has closed, with G_Response set.
#pragma once

#include <cstdint>
#include <string_view>

#include "browse/windows/listwindow.h"

namespace tarvel {

// The dog list of the breed whose record is in the PORODA buffer.
void dogBrowse(Session& session, QWidget* caller, Done done);
// The offspring of dog `id` (sex `pol`, raw Windows-1251 bytes of DOG:POL).
void Potomki(Session& session, QWidget* caller, std::string_view pol, int64_t id, Done done);
// The show results of the dog in the DOGS buffer.
void Vystavki(Session& session, QWidget* caller, Done done);
// The field-trial results of the dog in the DOGS buffer.
void Ispyt(Session& session, QWidget* caller, Done done);

} // namespace tarvel
