// The ancestors that occur more than once on one pedigree page: the same dog (by DOG:ID) in
// several of the thirty slots, with the generations of its occurrences on the sire's and the
// dam's side, for the marks of the data tool's `pedigree --mark-repeats`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "print/core/pedigree.h"

namespace tarvel::analysis {

struct PageRepeat {
    int64_t id = 0;
    std::string name;                                 // DOG:NAME of the ancestor, UTF-8
    std::vector<int> inSlots;                         // ascending
    std::vector<int> sireGenerations, damGenerations; // I = the parents
    std::string notation;                             // "III,IV–IV"
};

// The side of slot s (1..30): true for the sire's (slot 1 and its forebears).
bool onSireSide(int slot);
// The generation of slot s: 1 for slots 1..2, 2 for 3..6, 3 for 7..14, 4 for 15..30.
int generationOfSlot(int slot);

// Every ancestor found in two or more slots of `page` (a slot whose DB entry has DOG:ID 0 was
// not found and counts for nothing), in the order of its first slot.
std::vector<PageRepeat> pageRepeats(const Pedigree& page);

} // namespace tarvel::analysis
