// The field-trial results list of the dog whose record is in the DOGS buffer: ISPYT alone by
// ISP:KEY_NSOB limited to DOG:ID and filtered on it, no read-ahead, no thumb stops. Each row
// shows the thirteen element scores and the stored total as they are (the scores are not
// added up), and carries the four colours of the total's cell, always -1: no colour of its
// own, the list's usual colours.
#pragma once

#include <array>
#include <cstdint>

#include "browse/engine/listdecl.h"
#include "records/fileset.h"

namespace tarvel {

// The colours of the "Сумма" cell, each a LONG: normal foreground and background, selected
// foreground and background.
struct TrialColours {
    std::array<std::array<uint8_t, 4>, 4> values{};
};
constexpr int32_t kNoColour = -1;

// `files` and `colours` must outlive the list.
ListDecl trialList(FileSet& files, TrialColours& colours);

} // namespace tarvel
