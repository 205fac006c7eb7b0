// The analysis of one dog's pedigree, or of the puppies of a mating that may never have taken
// place: Wright's F over all known generations or over N, the pedigree's completeness per
// generation, and the common ancestors of the two parents with their share of F.
//
// Generations are counted from the parents (1: the parents, 2: the grandparents, ...). F over
// N generations follows Wright's path method in the pedigree of N generations: the sum, over
// every ancestor A that the sire's and the dam's halves of that pedigree share and over every
// pair of lines from the sire and from the dam up to A that meet nowhere else, of
// (1/2)^(n1 + n2 + 1) (1 + F_A), where n1 and n2 count the steps of the two lines (A stands in
// generation n1 + 1 on the sire's side and n2 + 1 on the dam's) and F_A is A's own F over the
// generations of its pedigree that still lie within N above the nearer of the two places,
// N - min(n1, n2) - 1 of them: an ancestor beyond generation N counts as unknown, so F over N
// generations is what the pedigree of N generations shows. Over all generations it is the same
// sum without a limit, which equals the F the whole-registry computation gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/pedigree_graph.h"

namespace tarvel::analysis {

// All known generations.
constexpr int kFullDepth = 0;

struct Completeness {
    // known[g - 1]: the ancestors known in generation g, of the 2^g places there (past some
    // thousand generations of a closely bred line more than a double holds: infinite then).
    std::vector<double> known;
    // shares[g - 1]: the share of generation g that is known, worked out apart so that it
    // holds however deep the pedigree (a share below 2^-1074 reads 0).
    std::vector<double> shares;
    int complete = 0; // generations complete from the parents on
    int deepest = 0;  // the deepest generation with a known ancestor
    // The share of generation g that is known (MacCluer's index of that generation), 0..1.
    double share(int g) const;
};

// How often an ancestor stands in each generation of one side of a pedigree: count[k] places
// in generation first + k (none before `first`; empty: not on that side). Kept from the first
// generation it stands in to the last only, so that a pedigree thousands of generations deep
// holds one number per generation the ancestor is in, not one per generation below it.
struct Occurrences {
    int first = 0;
    std::vector<double> count;
    bool empty() const { return count.empty(); }
    // Places in generation g.
    double at(int g) const {
        return g < first || g >= first + int(count.size()) ? 0.0 : count[size_t(g - first)];
    }
    // The generation after the last one it stands in.
    int end() const { return first + int(count.size()); }
    void add(int g, double c);
};

struct CommonAncestor {
    int32_t node = kNone;
    // Occurrences by generation on each side: sire.at(g) is how often the ancestor stands in
    // generation g of the sire's half of the pedigree.
    Occurrences sire, dam;
    // Its own F: at full depth the whole of it; over N generations as far as the pedigree of
    // N generations shows its ancestry, above its nearest place.
    double ownF = 0;
    double contribution = 0; // its part of the F of the dog or of the puppies
};

struct KinshipResult {
    int depth = kFullDepth;
    double f = 0; // F of the dog, or of the puppies: the kinship of the parents
    Completeness completeness;
    // Ancestors on both sides (within the depth), the largest contribution first; their
    // contributions add up to f.
    std::vector<CommonAncestor> common;
};

struct MatingResult {
    int32_t sire = kNone, dam = kNone;
    KinshipResult puppies;
    double sireF = 0, damF = 0; // at full depth
    // Wright's relationship coefficient of the two: 2 f / sqrt((1 + Fs)(1 + Fd)).
    double relationship = 0;
};

// The notation of an ancestor's occurrences, "III,IV–IV"; a generation that holds it more
// than three times on one side is written once with its count ("VIII(12)").
std::string occurrenceText(const CommonAncestor& a);

// Analyses over one graph; keeps its working memory from one call to the next. Not for use by
// two threads at once.
// Every node given must be an ordered one (not in or below a loop): check inOrBelowLoop first
// and report loopOf instead.
class Analyst {
public:
    explicit Analyst(const PedigreeGraph& graph);
    ~Analyst();
    Analyst(const Analyst&) = delete;
    Analyst& operator=(const Analyst&) = delete;

    // The dog's F over `depth` generations (kFullDepth: all) with completeness and, when
    // `table`, its common ancestors.
    KinshipResult dog(int32_t node, int depth = kFullDepth, bool table = true);
    // Only the completeness of the dog's pedigree (quicker).
    Completeness completeness(int32_t node, int depth = kFullDepth);
    // The same for the puppies of `sire` and `dam` (kNone for an unknown parent).
    KinshipResult puppies(int32_t sire, int32_t dam, int depth = kFullDepth, bool table = true);
    // A test mating: the puppies, the parents' own F and their relationship coefficient.
    MatingResult mating(int32_t sire, int32_t dam, int depth = kFullDepth);
    // Wright's relationship coefficient of two animals at full depth (1 for the same one).
    double relationship(int32_t a, int32_t b);
    // The kinship coefficient of two animals at full depth (the F their puppies would have).
    double kinship(int32_t a, int32_t b);

private:
    struct Work;
    const PedigreeGraph& g_;
    Work* w_;
};

} // namespace tarvel::analysis
