// The breed selection's list: every breed of PORODA in order of its number, the name shown,
// the number kept, numeric thumb stops, read-ahead. No range, no filter, no joined files.
#pragma once

#include "browse/engine/listdecl.h"

namespace tarvel {

ListDecl breedList();

} // namespace tarvel
