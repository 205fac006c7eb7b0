// A pedigree as a graph of animals with a sire and a dam each (or none), numbered so that
// parents come before their offspring. Animals that are their own ancestor through some chain
// of parents (a loop), and every descendant of such an animal, have no such order: they are
// kept apart, after the ordered ones, and every analysis refuses them with the loop's chain.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarvel::analysis {

// No animal: an unknown parent.
constexpr int32_t kNone = -1;

// A chain of animals through parent links that comes back to where it started: chain[0] is
// an animal, chain[k + 1] a parent of chain[k], and the last entry equals the first. Entries
// are node numbers of the graph.
struct Loop {
    std::vector<int32_t> chain;
};

class PedigreeGraph {
public:
    PedigreeGraph() = default;
    // The animals in the order given (their "input index"): sire[i] and dam[i] are input
    // indexes of the parents, or kNone; an index outside [0, n) counts as unknown.
    // REQUIRES: sire.size() == dam.size() < 2^31.
    PedigreeGraph(std::span<const int32_t> sire, std::span<const int32_t> dam);

    // Every animal; nodes 0 .. ordered() - 1 are in order (a parent's node is below its
    // child's), nodes ordered() .. size() - 1 are in or below a loop.
    int32_t size() const { return int32_t(sire_.size()); }
    int32_t ordered() const { return ordered_; }
    bool inOrBelowLoop(int32_t node) const { return node >= ordered_; }

    int32_t sire(int32_t node) const { return sire_[size_t(node)]; }
    int32_t dam(int32_t node) const { return dam_[size_t(node)]; }
    // The parents of the ordered nodes, indexed by node: what the whole-registry computation
    // reads (every parent of node k is below k).
    std::span<const int32_t> orderedSires() const { return {sire_.data(), size_t(ordered_)}; }
    std::span<const int32_t> orderedDams() const { return {dam_.data(), size_t(ordered_)}; }

    // Generation level of an ordered node: 0 without known parents, else one more than the
    // higher level of its parents. The ordered nodes are grouped by family (animals linked
    // through parents lie together), within a family sorted by level, then by input index.
    int32_t level(int32_t node) const { return level_[size_t(node)]; }
    int32_t levels() const { return levels_; }

    int32_t nodeOf(int32_t input) const { return nodeOf_[size_t(input)]; }
    int32_t inputOf(int32_t node) const { return inputOf_[size_t(node)]; }

    // The distinct loops, each found once: every group of animals that are each other's
    // ancestors, and every animal that is its own parent, by a shortest chain through its first
    // node, in the order of those nodes.
    const std::vector<Loop>& loops() const { return loops_; }
    // The chain from `node` to a loop: each entry a parent of the one before, ending where the
    // chain first comes back to an entry it has passed, so the last entry occurs twice. When
    // `node` is itself in a loop, the chain is that loop (it starts and ends with `node`).
    // REQUIRES: inOrBelowLoop(node).
    Loop loopOf(int32_t node) const;

private:
    void findLoops();

    std::vector<int32_t> sire_, dam_;
    std::vector<int32_t> level_;
    std::vector<int32_t> nodeOf_, inputOf_;
    std::vector<Loop> loops_;
    // For nodes ordered() .. size() - 1: the loop (group of animals that are each other's
    // ancestors) the node is in, -1 when it is only below one.
    std::vector<int32_t> group_;
    int32_t ordered_ = 0;
    int32_t levels_ = 0;
};

} // namespace tarvel::analysis
