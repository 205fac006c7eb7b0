// What a registry's pedigrees say that is not damage but deserves a look: loops, parents of
// the wrong sex, parents born too late, dogs named as their own parent, parents of another
// breed; and the breeds' average F by year of birth.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/registry.h"

namespace tarvel::analysis {

enum class FindingKind {
    Loop,        // a loop of parent links (each found once)
    BelowLoop,   // a dog in or below a loop: its F cannot be computed
    SireNotMale, // DOG:FATHER_ names a dog whose DOG:POL is not "КОБЕЛЬ"
    DamMale,     // DOG:MOTHER_ names a male (any case of "кобель")
    BornTooLate, // a parent born after the dog or less than six months before it
    OwnParent,   // DOG:FATHER_ or DOG:MOTHER_ is the dog's own number
    OtherBreed,  // a parent of another DOG:PORODA_
};

// One dog (node) and, where the finding is about one of its parents, that parent; for a loop
// its chain.
struct FindingCase {
    int32_t dog = kNone;
    int32_t parent = kNone;
    bool sire = true; // the parent is the sire (else the dam)
    Loop loop;
};

struct Finding {
    FindingKind kind;
    uint64_t count = 0;             // dogs (loops for Loop)
    std::vector<FindingCase> first; // the first cases, in the store's order
};

// Every kind, in the order of the enumeration, with up to `firstCases` cases each.
std::vector<Finding> pedigreeFindings(const Registry& reg, size_t firstCases = 5);

// A parent born at day number `parent` is too late for a dog born at `dog`: after it, or less
// than six calendar months before it. False when either is no valid day number.
bool bornTooLate(int32_t parent, int32_t dog);

struct YearAverage {
    int32_t breed = 0;
    int year = 0; // 0: the date of birth is no valid day number
    int64_t dogs = 0;
    double meanF = 0;
    double maxF = 0;
    int64_t inbred = 0; // dogs with F > 0
};

// The average F of the dogs of each breed and year of birth, sorted by breed and year, from F
// of every ordered node (inbreedingAll over the graph's arrays). Dogs in or below a loop have
// no F and are left out. With `breed` >= 0 only that breed.
std::vector<YearAverage> averagesByYear(const Registry& reg, const std::vector<double>& f,
                                        int32_t breed = -1);

} // namespace tarvel::analysis
