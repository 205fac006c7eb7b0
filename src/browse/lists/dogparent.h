// The parent lookup of the descendants list: the father or the mother of the dog now in the
// DOGS record buffer, reported as its name or as its owner's surname and initials.
#pragma once

#include <cstdint>
#include <string>

#include "records/fileset.h"

namespace tarvel {

// Which parent and what of it dogParent reports.
enum : uint8_t { kParentFather = 1, kParentMother = 2 };
enum : uint8_t { kParentName = 1, kParentOwner = 2 };

// STRING(20), raw Windows-1251, blank-padded: the parent's DOG:NAME cut to 20 characters
// (what = 1) or its owner as ownerInitials(DOG:FAM, DOG:IM, DOG:OT, 20) (what = 2). Blank when
// the parent's number is 0 or names no dog, or when `which` or `what` is none of these.
// Reads DOGS by DOG:KEY_ID, then puts back the file's last read (so its position in
// DOG:KEY_DATAR is the one it found) and the whole record buffer, so the caller's record and a
// view reading DOGS in that key both continue as they were.
// REQUIRES: DOGS is open in `files`.
std::string dogParent(FileSet& files, uint8_t which, uint8_t what);
// The same into `out` without the padding (empty for a blank result), reading and putting back
// as dogParent does; `out` keeps its storage from one call to the next (the list computes it
// twice for every row it builds).
void writeDogParent(std::string& out, FileSet& files, uint8_t which, uint8_t what);

} // namespace tarvel
