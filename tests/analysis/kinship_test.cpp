// One dog's analysis and a test mating: the common ancestors with their generations, own F
// and contributions; F over N generations against Wright's paths enumerated in the tree;
// completeness; the relationship coefficient.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <tuple>

#include "analysis/inbreeding.h"
#include "analysis/kinship.h"
#include "analysis/pedigree_fixture.h"

using namespace tarvel;
using namespace tarvel::analysis;
using test::Pedigree;

namespace {

// Half siblings through a sire A that is himself from full siblings B1 x B2.
Pedigree inbredHalfSibs() {
    Pedigree p;
    p.add("S"), p.add("D"), p.add("B1", "S", "D"), p.add("B2", "S", "D");
    p.add("A", "B1", "B2"), p.add("D1"), p.add("D2");
    p.add("H1", "A", "D1"), p.add("H2", "A", "D2"), p.add("X", "H1", "H2");
    return p;
}

TEST(Kinship, CommonAncestorsWithGenerationsOwnFAndContributions) {
    const Pedigree p = inbredHalfSibs();
    const PedigreeGraph g = p.graph();
    Analyst an(g);
    const KinshipResult r = an.dog(g.nodeOf(p.input("X")));
    EXPECT_NEAR(r.f, 0.15625, 1e-15);
    // A on both sides in generation II; B1 and B2 behind him in III, S and D in IV. Only A's
    // paths meet nowhere else; the others reach X's F through A's own F.
    ASSERT_EQ(r.common.size(), 5u);
    const CommonAncestor& a = r.common[0];
    EXPECT_EQ(g.inputOf(a.node), p.input("A"));
    EXPECT_EQ(occurrenceText(a), "II\u2013II");
    EXPECT_NEAR(a.ownF, 0.25, 1e-15);
    EXPECT_NEAR(a.contribution, 0.15625, 1e-15);
    std::vector<std::string> rest;
    for (size_t k = 1; k < r.common.size(); ++k) {
        EXPECT_EQ(r.common[k].contribution, 0.0);
        rest.push_back(occurrenceText(r.common[k]));
    }
    // Sorted by contribution, then by the nearest generations.
    EXPECT_EQ(rest, (std::vector<std::string>{"III\u2013III", "III\u2013III", "IV,IV\u2013IV,IV",
                                              "IV,IV\u2013IV,IV"}));
}

TEST(Kinship, OccurrencesOnTheSameSideAndAParentThatIsAGrandparent) {
    Pedigree p;
    // G stands twice on the sire's side (III through P, V through Z and Y) and three times on
    // the dam's (III through Q, IV and VI through S); the sire S is also the dam's sire.
    p.add("G"), p.add("Y", "G", ""), p.add("Z", "Y", "");
    p.add("P", "G", "Z"), p.add("S", "P", ""), p.add("Q", "G", ""), p.add("M", "S", "Q");
    p.add("X", "S", "M");
    const PedigreeGraph g = p.graph();
    Analyst an(g);
    const KinshipResult r = an.dog(g.nodeOf(p.input("X")));
    std::map<std::string, std::string> notation;
    std::map<std::string, double> share;
    const char* names[] = {"G", "Y", "Z", "P", "S", "Q", "M", "X"};
    for (const auto& c : r.common) {
        const std::string n = names[g.inputOf(c.node)];
        notation[n] = occurrenceText(c);
        share[n] = c.contribution;
    }
    EXPECT_EQ(notation["S"], "I\u2013II");
    EXPECT_EQ(notation["P"], "II\u2013III");
    EXPECT_EQ(notation["G"], "III,V\u2013III,IV,VI");
    // S counts with (1/2)^(0 + 1 + 1); G through Q on the dam's side with (1/2)^(2 + 2 + 1) and
    // (1/2)^(4 + 2 + 1), while its lines through S meet the sire's line at S; P, Z and Y, which
    // the dam reaches only through S, count nothing.
    EXPECT_NEAR(share["S"], 0.25, 1e-15);
    EXPECT_NEAR(share["G"], 5.0 / 128, 1e-15);
    for (const char* n : {"P", "Z", "Y"})
        EXPECT_EQ(share[n], 0.0) << n;
    EXPECT_NEAR(r.f, 0.25 + 5.0 / 128, 1e-15);
    EXPECT_NEAR(test::PathEnumeration(g, 64).f(g.nodeOf(p.input("X"))), r.f, 1e-15);
    EXPECT_EQ(g.inputOf(r.common[0].node), p.input("S")) << "the largest contribution first";
}

TEST(Kinship, OccurrencesCountedWhenThereAreMany) {
    CommonAncestor c;
    c.sire = {3, {1, 2}}; // III once, IV twice
    c.dam = {5, {3}};     // V three times
    EXPECT_EQ(occurrenceText(c), "III,IV,IV\u2013V,V,V");
    c.dam = {5, {12, 1}}; // V twelve times, VI once
    EXPECT_EQ(occurrenceText(c), "III,IV,IV\u2013V(12),VI");
    // Counts too large to write out, and more than a double holds.
    c.dam = {5, {std::ldexp(1.0, 100), 0, std::ldexp(1.0, 2000)}};
    EXPECT_EQ(occurrenceText(c), "III,IV,IV\u2013V(1.27e+30),VII(>2e+308)");
}

// A line of full-sibling matings 1,500 generations deep: every generation is complete, though
// its places outnumber what a double holds past generation 1,023; each ancestor stands in one
// generation and is kept with one count; F approaches 1. A single line as deep: its deepest
// generation is found though the share of a generation falls below what a double holds.
TEST(Kinship, PedigreesThousandsOfGenerationsDeep) {
    constexpr int kDeep = 1500;
    std::vector<int32_t> sire{kNone, kNone}, dam{kNone, kNone};
    for (int t = 1; t <= kDeep; ++t)
        for (int k = 0; k < 2; ++k) {
            sire.push_back(2 * (t - 1));
            dam.push_back(2 * (t - 1) + 1);
        }
    const PedigreeGraph g(sire, dam);
    Analyst an(g);
    const int32_t x = g.nodeOf(int32_t(sire.size()) - 1);
    const KinshipResult r = an.dog(x);
    EXPECT_EQ(r.completeness.complete, kDeep);
    EXPECT_EQ(r.completeness.deepest, kDeep);
    for (int gen : {1, 1023, 1024, 1025, kDeep})
        EXPECT_EQ(r.completeness.share(gen), 1.0) << "generation " << gen;
    EXPECT_EQ(an.completeness(x).complete, kDeep);
    EXPECT_GT(r.f, 0.999);
    ASSERT_EQ(r.common.size(), size_t(2 * kDeep - 2));
    for (const CommonAncestor& c : r.common) {
        ASSERT_EQ(c.sire.count.size(), 1u);
        ASSERT_EQ(c.dam.count.size(), 1u);
        EXPECT_EQ(c.sire.first, c.dam.first);
        const std::string t = occurrenceText(c);
        EXPECT_EQ(t.find("nan"), std::string::npos) << t;
        EXPECT_EQ(std::count(t.begin(), t.end(), '('), std::count(t.begin(), t.end(), ')')) << t;
    }

    std::vector<int32_t> line(kDeep + 1), none(kDeep + 1, kNone);
    for (int k = 0; k <= kDeep; ++k)
        line[size_t(k)] = k - 1;
    const PedigreeGraph l(line, none);
    Analyst ln(l);
    const Completeness c = ln.completeness(l.nodeOf(kDeep));
    EXPECT_EQ(c.deepest, kDeep);
    EXPECT_EQ(c.complete, 0);
    EXPECT_EQ(c.share(1), 0.5);
    EXPECT_EQ(c.share(kDeep), 0.0);
}

TEST(Kinship, CompletenessPerGeneration) {
    Pedigree p;
    // Parents both known; three of four grandparents; one great-grandparent.
    p.add("GG"), p.add("G1", "GG", ""), p.add("G2"), p.add("G3");
    p.add("S", "G1", "G2"), p.add("D", "G3", ""), p.add("X", "S", "D");
    const PedigreeGraph g = p.graph();
    Analyst an(g);
    const int32_t x = g.nodeOf(p.input("X"));
    const Completeness c = an.dog(x).completeness;
    EXPECT_EQ(c.known, (std::vector<double>{2, 3, 1}));
    EXPECT_EQ(c.complete, 1);
    EXPECT_EQ(c.deepest, 3);
    EXPECT_DOUBLE_EQ(c.share(1), 1.0);
    EXPECT_DOUBLE_EQ(c.share(2), 0.75);
    EXPECT_DOUBLE_EQ(c.share(3), 0.125);
    EXPECT_DOUBLE_EQ(c.share(4), 0.0);
    EXPECT_EQ(an.dog(x, 2).completeness.known, (std::vector<double>{2, 3}));
    EXPECT_EQ(an.completeness(x).known, c.known) << "the quick form, over the whole graph";
    EXPECT_EQ(an.completeness(x, 2).known, (std::vector<double>{2, 3}));
    // A dog without parents; one with a single parent.
    const Completeness none = an.dog(g.nodeOf(p.input("GG"))).completeness;
    EXPECT_TRUE(none.known.empty());
    EXPECT_EQ(none.complete, 0);
    EXPECT_EQ(none.deepest, 0);
    const Completeness one = an.dog(g.nodeOf(p.input("D"))).completeness;
    EXPECT_EQ(one.known, (std::vector<double>{1}));
    EXPECT_EQ(one.complete, 0);
}

// F over N generations sees only the pedigree of N generations: an ancestor beyond
// generation N is unknown, so a common ancestor's own F counts only the generations above it
// that still lie within N. Hand-worked on a line of full-sibling matings 12 generations deep
// (the N-th generation a pair of unrelated founders: F_1 = 0, F_2 = 1/4, then
// F_t = (1 + 2 F_(t-1) + F_(t-2)) / 4), and on the inbred half siblings.
TEST(Kinship, DepthLimitedSeesOnlyTheGenerationsWithinTheLimit) {
    Pedigree sibs;
    sibs.add("M0"), sibs.add("F0");
    for (int t = 1; t <= 12; ++t) {
        const std::string s = "M" + std::to_string(t - 1), d = "F" + std::to_string(t - 1);
        sibs.add("M" + std::to_string(t), s, d), sibs.add("F" + std::to_string(t), s, d);
    }
    sibs.add("X", "M12", "F12");
    const PedigreeGraph g = sibs.graph();
    Analyst an(g);
    const int32_t x = g.nodeOf(sibs.input("X"));
    const struct {
        int depth;
        double f;
    } kSibCases[] = {{1, 0.0}, {2, 0.25}, {3, 0.375}, {4, 0.5}, {5, 0.59375}, {8, 0.78515625}};
    for (const auto& c : kSibCases) {
        const KinshipResult r = an.dog(x, c.depth);
        EXPECT_NEAR(r.f, c.f, 1e-15) << "depth " << c.depth;
        EXPECT_NEAR(an.dog(x, c.depth, false).f, c.f, 1e-15) << "depth " << c.depth;
        double sum = 0;
        for (const auto& a : r.common)
            sum += a.contribution;
        EXPECT_NEAR(sum, c.f, 1e-15) << "depth " << c.depth;
    }

    // X of half siblings H1, H2 through A (from full siblings B1 x B2): within 2 generations
    // A's parents are unknown, within 3 they are known but not related, within 4 A is inbred.
    const Pedigree half = inbredHalfSibs();
    const PedigreeGraph h = half.graph();
    Analyst hn(h);
    const int32_t hx = h.nodeOf(half.input("X"));
    for (const auto& [depth, f, ownF] :
         {std::tuple{2, 0.125, 0.0}, {3, 0.125, 0.0}, {4, 0.15625, 0.25}}) {
        const KinshipResult r = hn.dog(hx, depth);
        EXPECT_NEAR(r.f, f, 1e-15) << "depth " << depth;
        ASSERT_FALSE(r.common.empty());
        EXPECT_EQ(h.inputOf(r.common[0].node), half.input("A"));
        EXPECT_NEAR(r.common[0].ownF, ownF, 1e-15) << "A's own F within " << depth;
    }
}

// F over N generations against an independent slow method: the tabular method on the
// pedigree cut at generation N (every ancestor beyond it unknown). On pedigrees of separate
// generations each ancestor stands in one generation only, where the two must agree.
TEST(Kinship, DepthLimitedAgainstTheTabularMethodOnTheCutPedigree) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        std::mt19937_64 rng(seed);
        constexpr int32_t kGenerations = 12, kWidth = 8;
        std::vector<int32_t> sire, dam;
        for (int32_t t = 0; t < kGenerations; ++t)
            for (int32_t k = 0; k < kWidth; ++k) {
                auto pick = [&]() -> int32_t {
                    if (t == 0 || rng() % 12 == 0) return kNone;
                    return (t - 1) * kWidth + int32_t(rng() % kWidth);
                };
                sire.push_back(pick());
                dam.push_back(pick());
            }
        const PedigreeGraph g(sire, dam);
        Analyst an(g);
        int inbredWithin = 0, limitMatters = 0;
        for (int32_t x = (kGenerations - 1) * kWidth; x < kGenerations * kWidth; ++x)
            for (int depth = 1; depth <= kGenerations; ++depth) {
                // The cut pedigree: ancestors within `depth` generations, in input order (an
                // older generation first); those in generation `depth` without parents.
                std::map<int32_t, int> generation; // input index -> its generation above x
                const int32_t top = x / kWidth;
                for (int32_t p : {sire[size_t(x)], dam[size_t(x)]})
                    if (p != kNone) generation[p] = 1;
                for (int gen = 1; gen < depth; ++gen)
                    for (const auto& [v, at] : std::map<int32_t, int>(generation))
                        if (at == gen)
                            for (int32_t p : {sire[size_t(v)], dam[size_t(v)]})
                                if (p != kNone) generation[p] = gen + 1;
                std::vector<int32_t> order, cs, cd;
                std::map<int32_t, int32_t> local;
                for (const auto& [v, at] : generation) {
                    ASSERT_EQ(at, top - v / kWidth) << "one generation each";
                    local[v] = int32_t(order.size());
                    order.push_back(v);
                }
                auto cut = [&](int32_t v, int32_t p) {
                    return p == kNone || generation.at(v) >= depth ? kNone : local.at(p);
                };
                for (int32_t v : order) {
                    cs.push_back(cut(v, sire[size_t(v)]));
                    cd.push_back(cut(v, dam[size_t(v)]));
                }
                auto known = [&](int32_t p) { return p == kNone ? kNone : local.at(p); };
                cs.push_back(known(sire[size_t(x)]));
                cd.push_back(known(dam[size_t(x)]));
                const double expected = test::tabularF(cs, cd).back();
                const int32_t node = g.nodeOf(x);
                ASSERT_NEAR(an.dog(node, depth).f, expected, 1e-12)
                    << "seed " << seed << " dog " << x << " depth " << depth;
                ASSERT_NEAR(an.dog(node, depth, false).f, expected, 1e-12);
                inbredWithin += depth <= 4 && expected > 0;
                limitMatters += std::abs(expected - an.dog(node).f) > 1e-6;
            }
        EXPECT_GT(inbredWithin, 0) << "the fixture is inbred within few generations";
        EXPECT_GT(limitMatters, 0) << "and the limit changes F";
    }
}

// F over N generations against the enumeration of Wright's paths in the tree of N
// generations, on small inbred random pedigrees; with N beyond every line it is the full F.
TEST(Kinship, DepthLimitedAgainstPathEnumeration) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        const auto ped = test::randomPedigree(70, 6, 0, seed);
        const PedigreeGraph g(ped.sire, ped.dam);
        const std::vector<int32_t> s(g.orderedSires().begin(), g.orderedSires().end());
        const std::vector<int32_t> d(g.orderedDams().begin(), g.orderedDams().end());
        const std::vector<double> full = inbreedingAll(s, d, 1);
        Analyst an(g);
        int differ = 0;
        for (int depth : {1, 2, 3, 4, 5, 6}) {
            test::PathEnumeration paths(g, depth);
            for (int32_t x = g.ordered() - 12; x < g.ordered(); ++x) {
                const KinshipResult r = an.dog(x, depth);
                ASSERT_NEAR(r.f, paths.f(x), 1e-13) << "seed " << seed << " depth " << depth;
                double sum = 0;
                for (const auto& c : r.common)
                    sum += c.contribution;
                ASSERT_NEAR(sum, r.f, 1e-13);
                differ += std::abs(r.f - full[size_t(x)]) > 1e-6;
            }
        }
        EXPECT_GT(differ, 0) << "the limit matters in this fixture";
        for (int32_t x = 0; x < g.ordered(); ++x)
            ASSERT_NEAR(an.dog(x, g.levels() + 1, false).f, full[size_t(x)], 1e-13);
    }
}

TEST(Kinship, TestMatingAndRelationshipAgainstTheRelationshipMatrix) {
    const auto ped = test::randomPedigree(600, 30, 0, 11);
    const PedigreeGraph g(ped.sire, ped.dam);
    const std::vector<int32_t> s(g.orderedSires().begin(), g.orderedSires().end());
    const std::vector<int32_t> d(g.orderedDams().begin(), g.orderedDams().end());
    std::vector<double> a;
    const std::vector<double> f = test::tabularF(s, d, &a);
    const size_t n = s.size();
    Analyst an(g);
    std::mt19937_64 rng(5);
    for (int k = 0; k < 60; ++k) {
        const int32_t x = int32_t(rng() % n), y = int32_t(rng() % n);
        const double axy = a[size_t(x) * n + size_t(y)];
        const MatingResult m = an.mating(x, y);
        ASSERT_NEAR(m.puppies.f, axy / 2, 1e-12);
        ASSERT_NEAR(m.sireF, f[size_t(x)], 1e-12);
        ASSERT_NEAR(m.damF, f[size_t(y)], 1e-12);
        const double r = axy / std::sqrt((1 + f[size_t(x)]) * (1 + f[size_t(y)]));
        ASSERT_NEAR(m.relationship, r, 1e-12);
        ASSERT_NEAR(an.relationship(x, y), r, 1e-12);
        ASSERT_NEAR(an.kinship(x, y), axy / 2, 1e-12);
        double sum = 0;
        for (const auto& c : m.puppies.common)
            sum += c.contribution;
        ASSERT_NEAR(sum, m.puppies.f, 1e-12);
    }
    EXPECT_DOUBLE_EQ(an.relationship(5, 5), 1.0);
    // With an unknown parent the puppies are not inbred.
    EXPECT_EQ(an.mating(kNone, 7).puppies.f, 0.0);
    EXPECT_EQ(an.mating(kNone, 7).relationship, 0.0);
}

} // namespace
