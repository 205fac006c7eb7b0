#include "analysis/pedigree_graph.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

namespace tarvel::analysis {

PedigreeGraph::PedigreeGraph(std::span<const int32_t> sire, std::span<const int32_t> dam) {
    const int32_t n = int32_t(sire.size());
    auto known = [n](int32_t p) { return p >= 0 && p < n ? p : kNone; };

    // Children of every animal (an animal that is both parents of one child lists it twice),
    // and the parent slots of every child still waiting for their parent.
    std::vector<int32_t> first(size_t(n) + 1, 0), waiting(size_t(n), 0);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t p : {known(sire[size_t(i)]), known(dam[size_t(i)])})
            if (p != kNone) {
                ++first[size_t(p) + 1];
                ++waiting[size_t(i)];
            }
    for (int32_t i = 0; i < n; ++i)
        first[size_t(i) + 1] += first[size_t(i)];
    std::vector<int32_t> children(static_cast<size_t>(first[size_t(n)]));
    {
        std::vector<int32_t> fill(first.begin(), first.end() - 1);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t p : {known(sire[size_t(i)]), known(dam[size_t(i)])})
                if (p != kNone) children[size_t(fill[size_t(p)]++)] = i;
    }

    // Parents before offspring: an animal is placed once both its parents are. Those never
    // placed are in a loop or descend from one.
    std::vector<int32_t> levelOf(size_t(n), 0);
    std::vector<int32_t> queue;
    queue.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i)
        if (waiting[size_t(i)] == 0) queue.push_back(i);
    for (size_t q = 0; q < queue.size(); ++q) {
        const int32_t p = queue[q];
        for (int32_t k = first[size_t(p)]; k < first[size_t(p) + 1]; ++k) {
            const int32_t c = children[size_t(k)];
            levelOf[size_t(c)] = std::max(levelOf[size_t(c)], levelOf[size_t(p)] + 1);
            if (--waiting[size_t(c)] == 0) queue.push_back(c);
        }
    }
    ordered_ = int32_t(queue.size());
    for (int32_t p : queue)
        levels_ = std::max(levels_, levelOf[size_t(p)] + 1);

    // Nodes: the placed animals family by family (the animals linked through parents, so
    // that each family's nodes lie together in memory), within a family by level, then by
    // input index; then the rest by input index.
    std::vector<int32_t> root(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        root[size_t(i)] = i;
    auto find = [&](int32_t v) {
        while (root[size_t(v)] != v)
            v = root[size_t(v)] = root[size_t(root[size_t(v)])];
        return v;
    };
    for (int32_t i : queue)
        for (int32_t p : {known(sire[size_t(i)]), known(dam[size_t(i)])})
            if (p != kNone) {
                const int32_t a = find(i), b = find(p);
                if (a != b) root[size_t(std::max(a, b))] = std::min(a, b);
            }
    std::vector<int32_t> family(size_t(n), -1), familySize;
    for (int32_t i = 0; i < n; ++i) {
        if (waiting[size_t(i)] != 0) continue;
        int32_t& f = family[size_t(find(i))];
        if (f == -1) {
            f = int32_t(familySize.size());
            familySize.push_back(0);
        }
        ++familySize[size_t(f)];
    }
    // Within each family the slots by level: a counting sort on (family, level).
    std::vector<int32_t> start(size_t(levels_) + 1, 0);
    for (int32_t p : queue)
        ++start[size_t(levelOf[size_t(p)]) + 1];
    for (int32_t l = 0; l < levels_; ++l)
        start[size_t(l) + 1] += start[size_t(l)];
    std::vector<int32_t> byLevel(queue.size());
    for (int32_t i = 0; i < n; ++i)
        if (waiting[size_t(i)] == 0) byLevel[size_t(start[size_t(levelOf[size_t(i)])]++)] = i;
    std::vector<int32_t> familyStart(familySize.size() + 1, 0);
    for (size_t f = 0; f < familySize.size(); ++f)
        familyStart[f + 1] = familyStart[f] + familySize[f];
    nodeOf_.assign(size_t(n), kNone);
    for (int32_t i : byLevel)
        nodeOf_[size_t(i)] = familyStart[size_t(family[size_t(find(i))])]++;
    int32_t next = ordered_;
    for (int32_t i = 0; i < n; ++i)
        if (waiting[size_t(i)] != 0) nodeOf_[size_t(i)] = next++;

    inputOf_.assign(size_t(n), 0);
    sire_.assign(size_t(n), kNone);
    dam_.assign(size_t(n), kNone);
    level_.assign(size_t(n), 0);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = nodeOf_[size_t(i)];
        inputOf_[size_t(v)] = i;
        const int32_t s = known(sire[size_t(i)]), d = known(dam[size_t(i)]);
        sire_[size_t(v)] = s == kNone ? kNone : nodeOf_[size_t(s)];
        dam_[size_t(v)] = d == kNone ? kNone : nodeOf_[size_t(d)];
        level_[size_t(v)] = waiting[size_t(i)] == 0 ? levelOf[size_t(i)] : -1;
    }
    findLoops();
}

namespace {

// The parent a walk towards a loop takes: every node in or below a loop has a parent that is
// too, the sire when it qualifies.
int32_t loopParent(const PedigreeGraph& g, int32_t v) {
    const int32_t s = g.sire(v);
    return s != kNone && g.inOrBelowLoop(s) ? s : g.dam(v);
}

} // namespace

void PedigreeGraph::findLoops() {
    // The loops are the groups of animals that are each other's ancestors (the strongly
    // connected components of the parent links, found by Tarjan's method without recursion),
    // and an animal that is its own parent. Each is reported once, by a shortest chain through
    // its first animal; every animal in or below a loop but in none is below one.
    const int32_t n = size(), m = n - ordered_;
    group_.assign(size_t(m), -1);
    std::vector<int32_t> index(size_t(m), -1), low(size_t(m), 0), stack;
    std::vector<std::pair<int32_t, int>> calls; // (node, next parent to look at)
    int32_t counter = 0, groups = 0;
    std::vector<int32_t> firstOfGroup;
    auto parentAt = [&](int32_t v, int k) {
        const int32_t p = k == 0 ? sire(v) : dam(v);
        return p != kNone && inOrBelowLoop(p) ? p : kNone;
    };
    for (int32_t root = ordered_; root < n; ++root) {
        if (index[size_t(root - ordered_)] != -1) continue;
        calls.assign(1, {root, 0});
        index[size_t(root - ordered_)] = low[size_t(root - ordered_)] = counter++;
        stack.push_back(root);
        while (!calls.empty()) {
            auto& [v, k] = calls.back();
            const size_t vi = size_t(v - ordered_);
            if (k < 2) {
                const int32_t p = parentAt(v, k++);
                if (p == kNone) continue;
                const size_t pi = size_t(p - ordered_);
                if (index[pi] == -1) {
                    index[pi] = low[pi] = counter++;
                    stack.push_back(p);
                    calls.emplace_back(p, 0);
                } else if (group_[pi] == -1) {
                    low[vi] = std::min(low[vi], index[pi]);
                }
                continue;
            }
            const int32_t done = v;
            calls.pop_back();
            const size_t di = size_t(done - ordered_);
            if (!calls.empty()) {
                const size_t ci = size_t(calls.back().first - ordered_);
                low[ci] = std::min(low[ci], low[di]);
            }
            if (low[di] != index[di]) continue;
            // `done` is the first of a group: the animals above it on the stack.
            int32_t first = done, members = 0;
            for (int32_t w = kNone; w != done; ++members) {
                w = stack.back();
                stack.pop_back();
                group_[size_t(w - ordered_)] = groups;
                first = std::min(first, w);
            }
            const bool loop = members > 1 || sire(done) == done || dam(done) == done;
            firstOfGroup.push_back(loop ? first : kNone);
            ++groups;
        }
    }
    std::vector<int32_t> firsts;
    for (int32_t f : firstOfGroup)
        if (f != kNone) firsts.push_back(f);
    for (int32_t& g : group_)
        if (firstOfGroup[size_t(g)] == kNone) g = -1; // in no loop: below one
    std::sort(firsts.begin(), firsts.end());
    for (int32_t f : firsts)
        loops_.push_back(loopOf(f));
}

Loop PedigreeGraph::loopOf(int32_t node) const {
    const int32_t group = group_[size_t(node - ordered_)];
    if (group >= 0) {
        // In a loop: a shortest way back to `node` through parents of its own group, found
        // breadth first.
        std::unordered_map<int32_t, int32_t> from{{node, node}};
        std::deque<int32_t> queue{node};
        while (!queue.empty()) {
            const int32_t v = queue.front();
            queue.pop_front();
            for (int32_t p : {sire(v), dam(v)}) {
                if (p == kNone || !inOrBelowLoop(p) || group_[size_t(p - ordered_)] != group)
                    continue;
                if (p == node) {
                    Loop loop;
                    for (int32_t w = v; w != node; w = from.at(w))
                        loop.chain.push_back(w);
                    loop.chain.push_back(node);
                    std::reverse(loop.chain.begin(), loop.chain.end());
                    loop.chain.push_back(node);
                    return loop;
                }
                if (from.emplace(p, v).second) queue.push_back(p);
            }
        }
    }
    // Below a loop: follow parents until the chain repeats.
    Loop loop;
    std::unordered_set<int32_t> seen;
    for (int32_t v = node;; v = loopParent(*this, v)) {
        loop.chain.push_back(v);
        if (!seen.insert(v).second) break;
    }
    return loop;
}

} // namespace tarvel::analysis
