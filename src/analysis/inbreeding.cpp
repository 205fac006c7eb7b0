#include "analysis/inbreeding.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <thread>

#include "analysis/pedigree_graph.h"

namespace tarvel::analysis {

double mendelianVariance(int32_t sire, int32_t dam, std::span<const double> f) {
    double d = 1.0;
    for (int32_t p : {sire, dam})
        if (p != kNone) d -= 0.25 * (1.0 + f[size_t(p)]);
    return d;
}

namespace {

// An animal as the products read it: its parents and its Mendelian sampling variance (set
// once the parents' F are known). One cache line holds several.
struct Animal {
    int32_t sire, dam;
    double d;
};

// The offspring of every sire, and the animals, both grouped by level.
struct Levels {
    std::vector<int32_t> animals;     // by level, then node
    std::vector<int32_t> firstAnimal; // animals of level l: animals[firstAnimal[l] ..]
    std::vector<int32_t> sires;       // by level, then node
    std::vector<int32_t> firstSire;   // sires of level l: sires[firstSire[l] ..]
    std::vector<int32_t> children;    // offspring of sires[k] with a known dam:
    std::vector<int32_t> firstChild;  //   children[firstChild[k] .. firstChild[k + 1])
};

// Counting sort of `items` (each with key(item) in [0, keys)) into `out`, with the start of
// each key's run in `first`.
template <class Key>
void bucket(const std::vector<int32_t>& items, int32_t keys, Key key, std::vector<int32_t>& out,
            std::vector<int32_t>& first) {
    first.assign(size_t(keys) + 1, 0);
    for (int32_t i : items)
        ++first[size_t(key(i)) + 1];
    for (int32_t k = 0; k < keys; ++k)
        first[size_t(k) + 1] += first[size_t(k)];
    out.resize(items.size());
    std::vector<int32_t> fill(first.begin(), first.end() - 1);
    for (int32_t i : items)
        out[size_t(fill[size_t(key(i))]++)] = i;
}

Levels levels(std::span<const Animal> ped) {
    const int32_t n = int32_t(ped.size());
    const size_t count = ped.size();
    std::vector<int32_t> level(count, 0), childCount(count, 0), all(count);
    int32_t top = 0;
    for (int32_t i = 0; i < n; ++i) {
        const Animal& a = ped[size_t(i)];
        int32_t l = 0;
        if (a.sire != kNone) l = level[size_t(a.sire)] + 1;
        if (a.dam != kNone) l = std::max(l, level[size_t(a.dam)] + 1);
        level[size_t(i)] = l;
        top = std::max(top, l + 1);
        all[size_t(i)] = i;
        // Offspring with an unknown dam have F = 0 and need no product.
        if (a.sire != kNone && a.dam != kNone) ++childCount[size_t(a.sire)];
    }
    Levels t;
    auto byLevel = [&](int32_t i) { return level[size_t(i)]; };
    bucket(all, top, byLevel, t.animals, t.firstAnimal);
    std::vector<int32_t> withChildren;
    for (int32_t i = 0; i < n; ++i)
        if (childCount[size_t(i)] > 0) withChildren.push_back(i);
    bucket(withChildren, top, byLevel, t.sires, t.firstSire);
    std::vector<int32_t> slot(size_t(n), -1);
    t.firstChild.assign(t.sires.size() + 1, 0);
    for (size_t k = 0; k < t.sires.size(); ++k) {
        slot[size_t(t.sires[k])] = int32_t(k);
        t.firstChild[k + 1] = t.firstChild[k] + childCount[size_t(t.sires[k])];
    }
    t.children.resize(size_t(t.firstChild.back()));
    std::vector<int32_t> fill(t.firstChild.begin(), t.firstChild.end() - 1);
    for (int32_t i = 0; i < n; ++i)
        if (ped[size_t(i)].sire != kNone && ped[size_t(i)].dam != kNone)
            t.children[size_t(fill[size_t(slot[size_t(ped[size_t(i)].sire)])]++)] = i;
    return t;
}

// What one thread needs for the product of one sire, kept together per animal: whether it is
// the sire or one of his ancestors (the set A), whether its relationship u with the sire is
// known, the gene flow w from it into the sire, and u.
struct Slot {
    uint32_t inA = 0, done = 0;
    double w = 0, u = 0;
};

class SireProduct {
public:
    SireProduct(std::span<const Animal> ped, std::vector<double>& f)
        : ped_(ped.data()), f_(f.data()), slot_(ped.size()) {}

    // F of every offspring of `s` listed in [from, to).
    void run(int32_t s, const int32_t* from, const int32_t* to) {
        if (++stamp_ == 0) { // the marks wrapped around: clear them
            std::fill(slot_.begin(), slot_.end(), Slot{});
            stamp_ = 1;
        }
        const Animal* ped = ped_;
        Slot* slot = slot_.data();
        const uint32_t stamp = stamp_;
        // The sire and his ancestors with every child before its parents: the reverse of a
        // depth-first post-order (which puts parents first), no sorting needed.
        anc_.clear();
        stack_.assign(1, s);
        while (!stack_.empty()) {
            const int32_t v = stack_.back();
            if (slot[v].inA == stamp) { // reached again through another child
                stack_.pop_back();
                continue;
            }
            const Animal& a = ped[v];
            const bool sireWaits = a.sire != kNone && slot[a.sire].inA != stamp;
            const bool damWaits = a.dam != kNone && slot[a.dam].inA != stamp;
            if (sireWaits) stack_.push_back(a.sire);
            if (damWaits) stack_.push_back(a.dam);
            if (sireWaits || damWaits) continue;
            stack_.pop_back();
            slot[v].inA = stamp;
            slot[v].w = 0.0;
            anc_.push_back(v);
        }
        // w = T' e_s: the share of the sire's genes that comes from each ancestor (children
        // first); then D w.
        slot[s].w = 1.0;
        for (auto it = anc_.rbegin(); it != anc_.rend(); ++it) {
            const Animal& a = ped[*it];
            const double half = 0.5 * slot[*it].w;
            if (a.sire != kNone) slot[a.sire].w += half;
            if (a.dam != kNone) slot[a.dam].w += half;
            slot[*it].w *= a.d;
        }
        // u = T D w, evaluated only where the mates need it: u_d is the relationship of the
        // sire and d, and half of it the F of their offspring.
        for (const int32_t* c = from; c != to; ++c)
            f_[*c] = 0.5 * relationship(ped[*c].dam);
    }

private:
    double relationship(int32_t d) {
        const Animal* ped = ped_;
        Slot* slot = slot_.data();
        const uint32_t stamp = stamp_;
        if (slot[d].done == stamp) return slot[d].u;
        stack_.assign(1, d);
        while (!stack_.empty()) {
            const int32_t v = stack_.back();
            Slot& sv = slot[v];
            if (sv.done == stamp) {
                stack_.pop_back();
                continue;
            }
            const Animal& a = ped[v];
            const bool sireWaits = a.sire != kNone && slot[a.sire].done != stamp;
            const bool damWaits = a.dam != kNone && slot[a.dam].done != stamp;
            if (sireWaits) stack_.push_back(a.sire);
            if (damWaits) stack_.push_back(a.dam);
            if (sireWaits || damWaits) continue;
            stack_.pop_back();
            double x = sv.inA == stamp ? sv.w : 0.0;
            if (a.sire != kNone) x += 0.5 * slot[a.sire].u;
            if (a.dam != kNone) x += 0.5 * slot[a.dam].u;
            sv.u = x;
            sv.done = stamp;
        }
        return slot[d].u;
    }

    const Animal* ped_;
    double* f_;
    std::vector<Slot> slot_;
    std::vector<int32_t> anc_, stack_;
    uint32_t stamp_ = 0;
};

} // namespace

std::vector<double> inbreedingAll(std::span<const int32_t> sire, std::span<const int32_t> dam,
                                  int threads) {
    const size_t n = sire.size();
    std::vector<double> f(n, 0.0);
    if (n == 0) return f;
    std::vector<Animal> ped(n);
    for (size_t i = 0; i < n; ++i)
        ped[i] = {sire[i], dam[i], 0.0};
    const Levels t = levels(ped);
    const int32_t top = int32_t(t.firstAnimal.size()) - 1;

    // Before the sires of level l are taken, the animals of level l get their variance: their
    // parents' F came from sires of lower levels still.
    auto variances = [&](int32_t l) {
        for (int32_t k = t.firstAnimal[size_t(l)]; k < t.firstAnimal[size_t(l) + 1]; ++k) {
            Animal& a = ped[size_t(t.animals[size_t(k)])];
            a.d = mendelianVariance(a.sire, a.dam, f);
        }
    };
    auto product = [&](int32_t k, SireProduct& p) {
        const int32_t* c = t.children.data();
        p.run(t.sires[size_t(k)], c + t.firstChild[size_t(k)], c + t.firstChild[size_t(k) + 1]);
    };

    if (threads <= 0) {
        const unsigned hw = std::thread::hardware_concurrency();
        threads = n < 200'000 ? 1 : int(std::clamp(hw, 1u, 8u));
    }
    if (threads == 1) {
        SireProduct p(ped, f);
        for (int32_t l = 0; l < top; ++l) {
            variances(l);
            for (int32_t k = t.firstSire[size_t(l)]; k < t.firstSire[size_t(l) + 1]; ++k)
                product(k, p);
        }
        return f;
    }

    // The sires of one level share out among the threads; a barrier separates the levels.
    std::atomic<int32_t> next{0};
    int32_t level = 0;
    auto enter = [&] {
        if (level < top) {
            variances(level);
            next.store(t.firstSire[size_t(level)], std::memory_order_relaxed);
        }
    };
    enter();
    std::barrier sync(threads, [&]() noexcept {
        ++level;
        enter();
    });
    auto work = [&] {
        SireProduct p(ped, f);
        while (level < top) {
            const int32_t end = t.firstSire[size_t(level) + 1];
            for (int32_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < end;)
                product(k, p);
            sync.arrive_and_wait();
        }
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i)
        pool.emplace_back(work);
    work();
    for (auto& th : pool)
        th.join();
    return f;
}

} // namespace tarvel::analysis
