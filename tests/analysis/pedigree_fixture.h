// Pedigrees for the analysis tests: a builder by name, random pedigrees with some loops, and
// the slow methods the fast ones are held against (the tabular method on the relationship
// matrix, and Wright's paths enumerated one by one in the pedigree tree).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/pedigree_graph.h"

namespace tarvel::test {

using analysis::kNone;

// Animals named in the order they are added; parents by name ("" for unknown).
class Pedigree {
public:
    int32_t add(const std::string& name, const std::string& sire = "",
                const std::string& dam = "") {
        const int32_t i = int32_t(names_.size());
        names_.push_back(name);
        index_[name] = i;
        sireNames_.push_back(sire);
        damNames_.push_back(dam);
        return i;
    }
    // The graph; parents named but never added are unknown. Built afresh each time.
    analysis::PedigreeGraph graph() const {
        std::vector<int32_t> s, d;
        for (size_t i = 0; i < names_.size(); ++i) {
            s.push_back(lookup(sireNames_[i]));
            d.push_back(lookup(damNames_[i]));
        }
        return analysis::PedigreeGraph(s, d);
    }
    int32_t input(const std::string& name) const { return index_.at(name); }

private:
    int32_t lookup(const std::string& n) const {
        auto it = index_.find(n);
        return n.empty() || it == index_.end() ? kNone : it->second;
    }
    std::vector<std::string> names_, sireNames_, damNames_;
    std::map<std::string, int32_t> index_;
};

// A random pedigree of `n` animals given in shuffled order: parents mostly from the `window`
// animals born just before (so that inbreeding builds up), some unknown, and `loops` links
// that point to a later animal (each may make a loop).
struct RandomPedigree {
    std::vector<int32_t> sire, dam; // input indexes
};
inline RandomPedigree randomPedigree(int32_t n, int32_t window, int loops, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<int32_t> shuffle(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        shuffle[size_t(i)] = i;
    std::shuffle(shuffle.begin(), shuffle.end(), rng);
    RandomPedigree p;
    p.sire.assign(size_t(n), kNone);
    p.dam.assign(size_t(n), kNone);
    auto pick = [&](int32_t birth) -> int32_t {
        if (birth == 0 || rng() % 10 == 0) return kNone;
        const int32_t lo = std::max(0, birth - window);
        return shuffle[size_t(lo + int32_t(rng() % uint64_t(birth - lo)))];
    };
    for (int32_t b = 0; b < n; ++b) {
        p.sire[size_t(shuffle[size_t(b)])] = pick(b);
        p.dam[size_t(shuffle[size_t(b)])] = pick(b);
    }
    for (int k = 0; k < loops; ++k) {
        const int32_t b = int32_t(rng() % uint64_t(n - 1));
        const int32_t later = b + 1 + int32_t(rng() % uint64_t(n - 1 - b));
        (rng() % 2 ? p.sire : p.dam)[size_t(shuffle[size_t(b)])] = shuffle[size_t(later)];
    }
    return p;
}

// Which animals are in a loop or below one, found by a depth-first search over parents (the
// input's own indexes).
inline std::vector<bool> inOrBelowLoops(const std::vector<int32_t>& sire,
                                        const std::vector<int32_t>& dam) {
    const size_t n = sire.size();
    enum : uint8_t { kWhite, kGrey, kSound, kLooped };
    std::vector<uint8_t> colour(n, kWhite);
    for (size_t root = 0; root < n; ++root) {
        if (colour[root] != kWhite) continue;
        // (node, next parent to look at)
        std::vector<std::pair<int32_t, int>> stack{{int32_t(root), 0}};
        colour[root] = kGrey;
        while (!stack.empty()) {
            auto& [v, k] = stack.back();
            if (k < 2) {
                const int32_t p = k == 0 ? sire[size_t(v)] : dam[size_t(v)];
                ++k;
                if (p == kNone) continue;
                if (colour[size_t(p)] == kWhite) {
                    colour[size_t(p)] = kGrey;
                    stack.emplace_back(p, 0);
                } else if (colour[size_t(p)] == kGrey || colour[size_t(p)] == kLooped) {
                    colour[size_t(v)] = kLooped; // a parent on the current path, or looped
                }
                continue;
            }
            const int32_t done = v;
            stack.pop_back();
            if (colour[size_t(done)] == kGrey) colour[size_t(done)] = kSound;
            if (!stack.empty() && colour[size_t(done)] == kLooped)
                colour[size_t(stack.back().first)] = kLooped;
        }
    }
    std::vector<bool> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = colour[i] == kLooped;
    return out;
}

// The additive relationship matrix by the tabular method, row by row over animals whose
// parents come before them. Returns F of each.
inline std::vector<double> tabularF(const std::vector<int32_t>& sire,
                                    const std::vector<int32_t>& dam,
                                    std::vector<double>* matrix = nullptr) {
    const size_t n = sire.size();
    std::vector<double> a(n * n, 0.0);
    auto at = [&](int32_t i, int32_t j) -> double& { return a[size_t(i) * n + size_t(j)]; };
    for (int32_t i = 0; i < int32_t(n); ++i) {
        const int32_t s = sire[size_t(i)], d = dam[size_t(i)];
        if (s >= i || d >= i) throw std::logic_error("parents must come first");
        for (int32_t j = 0; j < i; ++j) {
            const double v = 0.5 * ((s == kNone ? 0.0 : at(j, s)) + (d == kNone ? 0.0 : at(j, d)));
            at(i, j) = at(j, i) = v;
        }
        at(i, i) = 1.0 + (s == kNone || d == kNone ? 0.0 : 0.5 * at(s, d));
    }
    std::vector<double> f(n);
    for (size_t i = 0; i < n; ++i)
        f[i] = a[i * n + i] - 1.0;
    if (matrix) *matrix = std::move(a);
    return f;
}

// Wright's F over `depth` generations by enumerating the pedigree tree: every pair of lines
// from the sire and the dam (each standing in generation 1) to one ancestor, within generation
// `depth`, that share no animal but that ancestor, adds (1/2)^(n1 + n2 + 1) (1 + F_A), with
// F_A the ancestor's own F found the same way over the generations of its pedigree that lie
// within `depth` above the nearer of the two places. Nodes of `g`; exponential, for small
// trees only.
class PathEnumeration {
public:
    PathEnumeration(const analysis::PedigreeGraph& g, int depth) : g_(g), depth_(depth) {}

    double f(int32_t node) { return puppies(g_.sire(node), g_.dam(node), depth_); }
    double puppies(int32_t s, int32_t d, int depth) {
        if (s == kNone || d == kNone || depth <= 0) return 0.0;
        std::vector<std::vector<int32_t>> left, right;
        std::vector<int32_t> line;
        lines(s, depth, line, left);
        lines(d, depth, line, right);
        double f = 0;
        for (const auto& l : left)
            for (const auto& r : right) {
                if (l.back() != r.back()) continue;
                bool apart = true;
                for (size_t i = 0; i + 1 < l.size() && apart; ++i)
                    for (size_t j = 0; j + 1 < r.size() && apart; ++j)
                        apart = l[i] != r[j];
                if (!apart) continue;
                const int steps = int(l.size() - 1 + r.size() - 1);
                const int rest = depth - int(std::min(l.size(), r.size()));
                f += std::ldexp(1.0, -(steps + 1)) * (1.0 + own(l.back(), rest));
            }
        return f;
    }

private:
    double own(int32_t a, int rest) {
        const auto key = std::make_pair(a, rest);
        auto it = memo_.find(key);
        if (it != memo_.end()) return it->second;
        const double v = puppies(g_.sire(a), g_.dam(a), rest);
        memo_[key] = v;
        return v;
    }
    // Every line from `v` (generation line.size() + 1) upwards, each a list from the start.
    void lines(int32_t v, int depth, std::vector<int32_t>& line,
               std::vector<std::vector<int32_t>>& out) {
        line.push_back(v);
        out.push_back(line);
        if (int(line.size()) < depth)
            for (int32_t p : {g_.sire(v), g_.dam(v)})
                if (p != kNone) lines(p, depth, line, out);
        line.pop_back();
    }

    const analysis::PedigreeGraph& g_;
    int depth_;
    std::map<std::pair<int32_t, int>, double> memo_;
};

} // namespace tarvel::test
