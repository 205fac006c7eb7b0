// The show results list of the dog whose record is in the DOGS buffer: VYSTAV by
// VYS:KEY_NSOB limited to DOG:ID and filtered on it, the class and the grade joined, no
// read-ahead, no thumb stops. The step locator works on VYS:NSOB, the same in every row.
#pragma once

#include "browse/engine/listdecl.h"
#include "records/fileset.h"

namespace tarvel {

// `files` must outlive the list.
ListDecl showList(FileSet& files);

} // namespace tarvel
