#include "analysis/pedigree_graph.h"

#include <algorithm>
#include <deque>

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
    // Walk from every node not yet walked through; a walk that comes back to a node of its own
    // has found a loop, one that meets an earlier walk has found nothing new.
    const int32_t n = size();
    std::vector<int32_t> walk(size_t(n - ordered_), -1); // the walk that passed a node
    std::vector<int32_t> path;
    for (int32_t v0 = ordered_; v0 < n; ++v0) {
        if (walk[size_t(v0 - ordered_)] != -1) continue;
        path.clear();
        int32_t v = v0;
        while (walk[size_t(v - ordered_)] == -1) {
            walk[size_t(v - ordered_)] = v0;
            path.push_back(v);
            v = loopParent(*this, v);
        }
        if (walk[size_t(v - ordered_)] != v0) continue;
        Loop loop;
        loop.chain.assign(std::find(path.begin(), path.end(), v), path.end());
        loop.chain.push_back(v);
        loops_.push_back(std::move(loop));
    }
}

Loop PedigreeGraph::loopOf(int32_t node) const {
    // A way back to `node` through parents in or below a loop, found breadth first so that it
    // is a shortest one.
    const int32_t n = size();
    std::vector<int32_t> from(size_t(n - ordered_), -1);
    std::deque<int32_t> queue{node};
    from[size_t(node - ordered_)] = node;
    while (!queue.empty()) {
        const int32_t v = queue.front();
        queue.pop_front();
        for (int32_t p : {sire(v), dam(v)}) {
            if (p == kNone || !inOrBelowLoop(p)) continue;
            if (p == node) {
                Loop loop;
                for (int32_t w = v; w != node; w = from[size_t(w - ordered_)])
                    loop.chain.push_back(w);
                loop.chain.push_back(node);
                std::reverse(loop.chain.begin(), loop.chain.end());
                loop.chain.push_back(node);
                return loop;
            }
            if (from[size_t(p - ordered_)] == -1) {
                from[size_t(p - ordered_)] = v;
                queue.push_back(p);
            }
        }
    }
    // Not in a loop itself: follow parents until the chain repeats.
    Loop loop;
    std::vector<bool> seen(size_t(n - ordered_), false);
    for (int32_t v = node;; v = loopParent(*this, v)) {
        loop.chain.push_back(v);
        if (seen[size_t(v - ordered_)]) break;
        seen[size_t(v - ordered_)] = true;
    }
    return loop;
}

} // namespace tarvel::analysis
