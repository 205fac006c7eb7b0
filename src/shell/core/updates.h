// The update procedures of dogs and of breeds. This edition has no forms for changing data:
// each only reports that it has not been defined and answers "cancelled".
#pragma once

#include "records/session.h"

namespace tarvel {

// Called by the dog list for insert, change and delete.
void dogForm1(Session& session);
// Called by the breed selection for insert, change and delete.
void updPoroda(Session& session);

} // namespace tarvel
