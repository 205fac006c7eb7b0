// Wright's inbreeding coefficient F of every animal of a pedigree at full depth, in one pass
// over the animals with parents before offspring.
//
// The method is Colleau's indirect one (2002) in the form of Sargolzaei, Iwaisaki & Colleau
// (2005): the relationship matrix is A = T D T', with T the gene-flow matrix (a child gets half
// of each parent's genes) and D the Mendelian sampling variances; for a sire s one product
// A e_s, restricted to s, his mates and their ancestors, gives his relationship with every mate
// at once, and the F of all his offspring is half of it. Sires are taken level by level (a
// sire's ancestors, whose F the product needs, all sit on lower levels), the sires of one level
// side by side on several threads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tarvel::analysis {

// F of animals 0 .. n-1 given their parents (kNone for unknown).
// REQUIRES: sire.size() == dam.size(); every known parent of animal k is below k.
// `threads` 0 lets the computation choose (one for small pedigrees).
std::vector<double> inbreedingAll(std::span<const int32_t> sire, std::span<const int32_t> dam,
                                  int threads = 0);

// The Mendelian sampling variance of an animal with these parents (kNone for unknown), given
// the parents' F: 1 without parents, 3/4 - F/4 with one, 1/2 - (Fs + Fd)/4 with two.
double mendelianVariance(int32_t sire, int32_t dam, std::span<const double> f);

} // namespace tarvel::analysis
