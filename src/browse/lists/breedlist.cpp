/*
 * Builds the declaration afresh on each call and returns it by value, sharing no state.
 */
#include "browse/lists/breedlist.h"

namespace tarvel {

ListDecl breedList() {
    ListDecl d;
    d.base = FileId::PORODA;
    d.orders = {{keyOf("POR:KEY_NPOR"), DistributionKind::Numeric}};
    d.readAhead = true;
    d.cells = {{"POR:PORODA", picture::text(30)}};
    d.hidden = {"POR:NPOR"};
    return d;
}

} // namespace tarvel
