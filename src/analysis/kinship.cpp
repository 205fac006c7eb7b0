#include "analysis/kinship.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "analysis/inbreeding.h"
#include "analysis/notation.h"

namespace tarvel::analysis {

double Completeness::share(int g) const {
    if (g < 1 || g > int(shares.size())) return 0.0;
    return shares[size_t(g - 1)];
}

void Occurrences::add(int g, double c) {
    if (count.empty()) first = g;
    if (g >= end()) count.resize(size_t(g - first) + 1, 0.0);
    count[size_t(g - first)] += c;
}

std::string occurrenceText(const CommonAncestor& a) {
    auto plain = [](const Occurrences& o, std::vector<int>& out) {
        for (int g = o.first; g < o.end(); ++g) {
            if (o.at(g) > 3) return false;
            for (int k = 0; k < int(o.at(g)); ++k)
                out.push_back(g);
        }
        return true;
    };
    std::vector<int> sire, dam;
    if (plain(a.sire, sire) && plain(a.dam, dam)) return occurrenceNotation(sire, dam);
    // Too many places to list one by one: a generation with more than three is written once
    // with its count, "V(12)"; counts too large to write out in full with three digits and the
    // power of ten, "CCC(1.27e+30)".
    auto counted = [](const Occurrences& o) {
        std::string out;
        for (int g = o.first; g < o.end(); ++g) {
            const double c = o.at(g);
            const int times = c > 3 ? 1 : int(c);
            for (int k = 0; k < times; ++k) {
                if (!out.empty()) out += ',';
                out += generationNumeral(g);
                if (c > 3) {
                    char buf[48];
                    if (!std::isfinite(c))
                        std::snprintf(buf, sizeof buf, "(>%.0e)", DBL_MAX);
                    else
                        std::snprintf(buf, sizeof buf, c < 1e15 ? "(%.0f)" : "(%.3g)", c);
                    out += buf;
                }
            }
        }
        return out;
    };
    return counted(a.sire) + "\u2013" + counted(a.dam);
}

namespace {

// A pair of lines walking up from two animals: the younger walker (higher local index, `hi`,
// the bucket it sits in) and the other (`lo`), with the generations they stand in.
struct State {
    int32_t lo;
    int16_t ghi, glo;
    double w;
};

// A common ancestor reached by pairs of lines, with the sum of (1/2)^(n1 + n2) over them, and
// how many generations of its own pedigree still lie within the limit above the nearer of the
// two places the lines reach (0 at full depth, where no limit applies).
struct Terminal {
    int32_t node;
    int16_t rest;
    double w;
};

} // namespace

struct Analyst::Work {
    explicit Work(int32_t n) : local(size_t(n), -1) {}

    // The sub-pedigree of the last gather: global nodes in order (parents first), their local
    // parents, and the full-depth F of each (the last entry is the virtual puppy).
    std::vector<int32_t> local; // global -> local, -1 outside
    std::vector<int32_t> nodes;
    std::vector<int32_t> ls, ld;
    std::vector<double> fullF;
    std::vector<int32_t> stack;

    // Walking pairs of lines.
    std::vector<std::vector<State>> bucket;
    std::vector<Terminal> terminals;

    // Layers of the pedigree tree: the animals of one generation with their numbers of places
    // and the share of the generation those places are (each place of generation g 2^-g).
    struct Place {
        int32_t node;
        double count, weight;
    };
    std::vector<double> count, weight; // the next generation's, by node
    std::vector<Place> layer;
    std::vector<int32_t> touched;
    // Occurrences of each local node by generation, per side.
    std::vector<Occurrences> sideCount[2];

    void clearLocal() {
        for (int32_t v : nodes)
            local[size_t(v)] = -1;
        nodes.clear();
    }
};

Analyst::Analyst(const PedigreeGraph& graph) : g_(graph), w_(new Work(graph.size())) {
    w_->count.assign(size_t(graph.size()), 0.0);
    w_->weight.assign(size_t(graph.size()), 0.0);
}

Analyst::~Analyst() {
    delete w_;
}

namespace {

// The animals `roots` and all their ancestors, as a pedigree of its own in the same order,
// with a virtual puppy of roots[0] and roots[1] after them; its full-depth F.
void gather(const PedigreeGraph& g, int32_t a, int32_t b, auto& w) {
    w.clearLocal();
    w.stack.clear();
    for (int32_t r : {a, b})
        if (r != kNone && w.local[size_t(r)] == -1) {
            w.local[size_t(r)] = 0;
            w.stack.push_back(r);
            w.nodes.push_back(r);
        }
    while (!w.stack.empty()) {
        const int32_t v = w.stack.back();
        w.stack.pop_back();
        for (int32_t p : {g.sire(v), g.dam(v)})
            if (p != kNone && w.local[size_t(p)] == -1) {
                w.local[size_t(p)] = 0;
                w.stack.push_back(p);
                w.nodes.push_back(p);
            }
    }
    std::sort(w.nodes.begin(), w.nodes.end());
    const size_t m = w.nodes.size();
    for (size_t i = 0; i < m; ++i)
        w.local[size_t(w.nodes[i])] = int32_t(i);
    auto loc = [&](int32_t v) { return v == kNone ? kNone : w.local[size_t(v)]; };
    w.ls.resize(m + 1);
    w.ld.resize(m + 1);
    for (size_t i = 0; i < m; ++i) {
        w.ls[i] = loc(g.sire(w.nodes[i]));
        w.ld[i] = loc(g.dam(w.nodes[i]));
    }
    w.ls[m] = loc(a);
    w.ld[m] = loc(b);
    w.fullF = inbreedingAll(w.ls, w.ld, 1);
}

// The pairs of lines from local animals a and b (standing in generation 1) up to a common
// ancestor, each pair that meets nowhere below it: the walker on the younger animal steps to
// each of its parents in turn with half the weight, until both walkers stand on one animal.
// With `depth` > 0 a walker does not go beyond generation `depth`. Leaves in w.terminals the
// weight with which each common ancestor is reached: the sum of (1/2)^(n1 + n2) over its
// pairs of lines, apart for each number of generations left above the nearer place.
void walkPairs(int32_t a, int32_t b, int depth, auto& w) {
    w.terminals.clear();
    if (a == kNone || b == kNone) return;
    const size_t m = w.ls.size();
    if (w.bucket.size() < m) w.bucket.resize(m);
    const int16_t g0 = depth > 0 ? 1 : 0;
    const int32_t top = std::max(a, b);
    w.bucket[size_t(top)].push_back({std::min(a, b), g0, g0, 1.0});
    for (int32_t hi = top; hi >= 0; --hi) {
        std::vector<State>& here = w.bucket[size_t(hi)];
        if (here.empty()) continue;
        std::sort(here.begin(), here.end(), [](const State& x, const State& y) {
            if (x.lo != y.lo) return x.lo < y.lo;
            if (x.ghi != y.ghi) return x.ghi < y.ghi;
            return x.glo < y.glo;
        });
        // Merged in place: equal states carry their weights together.
        size_t out = 0;
        for (size_t k = 0; k < here.size(); ++k) {
            if (out > 0 && here[out - 1].lo == here[k].lo && here[out - 1].ghi == here[k].ghi &&
                here[out - 1].glo == here[k].glo)
                here[out - 1].w += here[k].w;
            else
                here[out++] = here[k];
        }
        here.resize(out);
        for (const State& s : here) {
            if (s.lo == hi) {
                const int16_t rest = depth > 0 ? int16_t(depth - std::min(s.ghi, s.glo)) : 0;
                if (!w.terminals.empty() && w.terminals.back().node == hi &&
                    w.terminals.back().rest == rest)
                    w.terminals.back().w += s.w;
                else
                    w.terminals.push_back({hi, rest, s.w});
                continue;
            }
            if (depth > 0 && s.ghi >= depth) continue;
            const int16_t gnext = depth > 0 ? int16_t(s.ghi + 1) : int16_t(0);
            for (int32_t p : {w.ls[size_t(hi)], w.ld[size_t(hi)]}) {
                if (p == kNone) continue;
                if (p >= s.lo)
                    w.bucket[size_t(p)].push_back({s.lo, gnext, s.glo, 0.5 * s.w});
                else
                    w.bucket[size_t(s.lo)].push_back({p, s.glo, gnext, 0.5 * s.w});
            }
        }
        here.clear();
    }
}

// The places of the pedigree tree above local animal `root` (standing in generation 1), layer
// by layer up to generation `depth` (kFullDepth: all): known[g - 1] counts the places of
// generation g held by a known animal and shares[g - 1] adds their share of the dog's
// generation g; `complete` is how many generations from the first are held in every place on
// this side; with `perNode`, each animal's places by generation. `sire(v)` and `dam(v)` give
// the parents in the numbering of `root`.
void layers(int32_t root, int depth, std::vector<double>& known, std::vector<double>& shares,
            int& complete, std::vector<Occurrences>* perNode, auto& w, auto sire, auto dam) {
    w.layer.clear();
    complete = 0;
    if (root == kNone) return;
    w.layer.push_back({root, 1.0, 0.5});
    bool full = true; // every place of this generation is held
    for (int g = 1; !w.layer.empty(); ++g) {
        if (known.size() < size_t(g)) {
            known.resize(size_t(g), 0.0);
            shares.resize(size_t(g), 0.0);
        }
        for (const auto& p : w.layer) {
            known[size_t(g - 1)] += p.count;
            shares[size_t(g - 1)] += p.weight;
            if (perNode) (*perNode)[size_t(p.node)].add(g, p.count);
        }
        if (full && complete == g - 1) complete = g;
        if (depth > 0 && g >= depth) break;
        // The next generation: every place passes its count, and half its share, to both
        // parents' places (an animal's count is never 0, so 0 means not yet touched).
        w.touched.clear();
        full = true;
        for (const auto& place : w.layer)
            for (int32_t p : {sire(place.node), dam(place.node)}) {
                if (p == kNone) {
                    full = false;
                    continue;
                }
                if (w.count[size_t(p)] == 0.0) w.touched.push_back(p);
                w.count[size_t(p)] += place.count;
                w.weight[size_t(p)] += 0.5 * place.weight;
            }
        w.layer.clear();
        for (int32_t p : w.touched) {
            w.layer.push_back({p, w.count[size_t(p)], w.weight[size_t(p)]});
            w.count[size_t(p)] = 0.0;
            w.weight[size_t(p)] = 0.0;
        }
    }
}

// The completeness of both sides together: a generation is complete when it is on both.
Completeness summed(std::vector<double> known, std::vector<double> shares, int completeSire,
                    int completeDam) {
    while (!known.empty() && known.back() == 0.0) {
        known.pop_back();
        shares.pop_back();
    }
    Completeness c;
    c.known = std::move(known);
    c.shares = std::move(shares);
    c.deepest = int(c.known.size());
    c.complete = std::min(completeSire, completeDam);
    return c;
}

} // namespace

Completeness Analyst::completeness(int32_t node, int depth) {
    Work& w = *w_;
    std::vector<double> known, shares;
    int complete[2];
    auto sire = [this](int32_t v) { return g_.sire(v); };
    auto dam = [this](int32_t v) { return g_.dam(v); };
    layers(g_.sire(node), depth, known, shares, complete[0], nullptr, w, sire, dam);
    layers(g_.dam(node), depth, known, shares, complete[1], nullptr, w, sire, dam);
    return summed(std::move(known), std::move(shares), complete[0], complete[1]);
}

KinshipResult Analyst::dog(int32_t node, int depth, bool table) {
    return puppies(g_.sire(node), g_.dam(node), depth, table);
}

KinshipResult Analyst::puppies(int32_t sire, int32_t dam, int depth, bool table) {
    Work& w = *w_;
    gather(g_, sire, dam, w);
    const size_t m = w.nodes.size();
    const int32_t s = w.ls[m], d = w.ld[m];
    if (w.count.size() < m) {
        w.count.resize(m, 0.0);
        w.weight.resize(m, 0.0);
    }

    KinshipResult r;
    r.depth = depth;

    // Completeness, and each animal's places on either side.
    std::vector<double> known, shares;
    int complete[2];
    for (auto& side : w.sideCount) {
        side.assign(table ? m : 0, {});
    }
    auto ls = [&w](int32_t v) { return w.ls[size_t(v)]; };
    auto ld = [&w](int32_t v) { return w.ld[size_t(v)]; };
    layers(s, depth, known, shares, complete[0], table ? &w.sideCount[0] : nullptr, w, ls, ld);
    layers(d, depth, known, shares, complete[1], table ? &w.sideCount[1] : nullptr, w, ls, ld);
    r.completeness = summed(std::move(known), std::move(shares), complete[0], complete[1]);

    if (depth == kFullDepth && !table) {
        r.f = w.fullF[m];
        return r;
    }

    // The own F of an ancestor: at full depth from the sub-pedigree. Over N generations only
    // the generations of its own pedigree that still lie within the limit count (`rest` of
    // them, above the nearer place the lines reach): the same walk from its parents over
    // `rest` generations, the older ancestors first as the walks need them, no recursion.
    std::unordered_map<int64_t, double> limited; // (local node, rest) -> F
    std::unordered_map<int64_t, std::vector<Terminal>> walks;
    auto key = [](int32_t v, int rest) { return int64_t(v) * 1024 + rest; };
    auto limitedF = [&](int32_t v0, int rest0) -> double {
        if (rest0 <= 0) return 0.0;
        std::vector<std::pair<int32_t, int>> todo{{v0, rest0}};
        while (!todo.empty()) {
            const auto [v, rest] = todo.back();
            const int64_t k = key(v, rest);
            if (limited.count(k)) {
                todo.pop_back();
                continue;
            }
            auto it = walks.find(k);
            if (it == walks.end()) {
                walkPairs(w.ls[size_t(v)], w.ld[size_t(v)], rest, w);
                it = walks.emplace(k, w.terminals).first;
            }
            bool ready = true;
            for (const Terminal& t : it->second)
                if (t.rest > 0 && !limited.count(key(t.node, t.rest))) {
                    todo.emplace_back(t.node, t.rest);
                    ready = false;
                }
            if (!ready) continue;
            double f = 0;
            for (const Terminal& t : it->second)
                f += t.w * 0.5 * (1.0 + (t.rest > 0 ? limited.at(key(t.node, t.rest)) : 0.0));
            limited[k] = f;
            todo.pop_back();
        }
        return limited.at(key(v0, rest0));
    };
    auto ownF = [&](int32_t v, int rest) {
        return depth == kFullDepth ? w.fullF[size_t(v)] : limitedF(v, rest);
    };

    walkPairs(s, d, depth, w);
    const std::vector<Terminal> reached = w.terminals;
    double f = 0;
    std::vector<double> contribution(m, 0.0);
    for (const Terminal& t : reached) {
        const double part = t.w * 0.5 * (1.0 + ownF(t.node, t.rest));
        contribution[size_t(t.node)] += part;
        f += part;
    }
    r.f = depth == kFullDepth ? w.fullF[m] : f;
    if (!table) return r;

    auto firstGen = [](const Occurrences& o) { return o.empty() ? 0 : o.first; };
    for (size_t v = 0; v < m; ++v) {
        if (w.sideCount[0][v].empty() || w.sideCount[1][v].empty()) continue;
        CommonAncestor c;
        c.node = w.nodes[v];
        c.sire = std::move(w.sideCount[0][v]);
        c.dam = std::move(w.sideCount[1][v]);
        // Over N generations: as far as the pedigree shows its ancestry above its nearest place.
        c.ownF = ownF(int32_t(v), depth - std::min(firstGen(c.sire), firstGen(c.dam)));
        c.contribution = contribution[v];
        r.common.push_back(std::move(c));
    }
    auto nearest = [&](const CommonAncestor& c) { return firstGen(c.sire) + firstGen(c.dam); };
    std::stable_sort(r.common.begin(), r.common.end(),
                     [&](const CommonAncestor& x, const CommonAncestor& y) {
                         if (x.contribution != y.contribution)
                             return x.contribution > y.contribution;
                         const int nx = nearest(x), ny = nearest(y);
                         if (nx != ny) return nx < ny;
                         return x.node < y.node;
                     });
    return r;
}

MatingResult Analyst::mating(int32_t sire, int32_t dam, int depth) {
    MatingResult r;
    r.sire = sire;
    r.dam = dam;
    r.puppies = puppies(sire, dam, depth, true);
    const double f = depth == kFullDepth ? r.puppies.f : kinship(sire, dam);
    // The sub-pedigree of the last gather holds both parents.
    Work& w = *w_;
    r.sireF = sire == kNone ? 0.0 : w.fullF[size_t(w.local[size_t(sire)])];
    r.damF = dam == kNone ? 0.0 : w.fullF[size_t(w.local[size_t(dam)])];
    if (sire != kNone && dam != kNone)
        r.relationship = 2.0 * f / std::sqrt((1.0 + r.sireF) * (1.0 + r.damF));
    return r;
}

double Analyst::kinship(int32_t a, int32_t b) {
    return puppies(a, b, kFullDepth, false).f;
}

double Analyst::relationship(int32_t a, int32_t b) {
    const double f = kinship(a, b);
    Work& w = *w_;
    const double fa = w.fullF[size_t(w.local[size_t(a)])];
    const double fb = w.fullF[size_t(w.local[size_t(b)])];
    return 2.0 * f / std::sqrt((1.0 + fa) * (1.0 + fb));
}

} // namespace tarvel::analysis
