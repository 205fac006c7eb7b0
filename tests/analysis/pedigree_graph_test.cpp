// The pedigree graph: parents before offspring, and loops (an animal its own ancestor) found
// with their chains, of length 1, 2 and long, without deep recursion.
#include <gtest/gtest.h>

#include "analysis/pedigree_fixture.h"

using namespace tarvel;
using namespace tarvel::analysis;
using test::Pedigree;

namespace {

// The chain as input indexes, to compare with what the fixture names.
std::vector<int32_t> inputs(const PedigreeGraph& g, const Loop& loop) {
    std::vector<int32_t> out;
    for (int32_t v : loop.chain)
        out.push_back(g.inputOf(v));
    return out;
}

TEST(PedigreeGraph, ParentsComeBeforeOffspringWhateverTheInputOrder) {
    Pedigree p; // given offspring first
    p.add("X", "B1", "B2"), p.add("B2", "S", "D"), p.add("B1", "S", "D"), p.add("S"), p.add("D");
    p.add("Y", "X", "nobody"); // a parent that is not in the pedigree is unknown
    const PedigreeGraph g = p.graph();
    ASSERT_EQ(g.ordered(), 6);
    for (int32_t v = 0; v < g.size(); ++v) {
        EXPECT_EQ(g.nodeOf(g.inputOf(v)), v);
        EXPECT_TRUE(g.sire(v) == kNone || g.sire(v) < v) << v;
        EXPECT_TRUE(g.dam(v) == kNone || g.dam(v) < v) << v;
    }
    const int32_t x = g.nodeOf(p.input("X")), y = g.nodeOf(p.input("Y"));
    EXPECT_EQ(g.level(g.nodeOf(p.input("S"))), 0);
    EXPECT_EQ(g.level(x), 2);
    EXPECT_EQ(g.level(y), 3);
    EXPECT_EQ(g.levels(), 4);
    EXPECT_EQ(g.sire(y), x);
    EXPECT_EQ(g.dam(y), kNone);
    EXPECT_TRUE(g.loops().empty());
}

TEST(PedigreeGraph, LoopsOfOneAndTwoAndTheDogsBelowThem) {
    Pedigree p;
    p.add("A", "A", "M"); // 0: its own sire
    p.add("M");           // 1
    p.add("B", "M", "C"); // 2: B's dam is C ...
    p.add("C", "B", "");  // 3: ... and C's sire is B
    p.add("K", "C", "M"); // 4: below the loop of B and C
    p.add("Z", "K", "M"); // 5: further below
    p.add("Q", "M", "M"); // 6: sound
    const PedigreeGraph g = p.graph();
    EXPECT_EQ(g.ordered(), 2); // M and Q
    for (const char* name : {"A", "B", "C", "K", "Z"})
        EXPECT_TRUE(g.inOrBelowLoop(g.nodeOf(p.input(name)))) << name;
    EXPECT_FALSE(g.inOrBelowLoop(g.nodeOf(p.input("Q"))));

    ASSERT_EQ(g.loops().size(), 2u) << "each loop found once";
    EXPECT_EQ(inputs(g, g.loops()[0]), (std::vector<int32_t>{0, 0}));
    const auto two = inputs(g, g.loops()[1]);
    EXPECT_TRUE(two == (std::vector<int32_t>{2, 3, 2}) || two == (std::vector<int32_t>{3, 2, 3}));

    // A dog in a loop gets that loop; one below it the way up to the loop.
    const auto of = [&](const char* name) { return inputs(g, g.loopOf(g.nodeOf(p.input(name)))); };
    EXPECT_EQ(of("A"), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(of("B"), (std::vector<int32_t>{2, 3, 2}));
    EXPECT_EQ(of("C"), (std::vector<int32_t>{3, 2, 3}));
    EXPECT_EQ(of("K"), (std::vector<int32_t>{4, 3, 2, 3}));
    EXPECT_EQ(of("Z"), (std::vector<int32_t>{5, 4, 3, 2, 3}));
}

// Every loop is found once, also one whose animals have their sires in another loop, so that
// a walk that prefers the sire never comes to it; a loop of four, and an ancestor of a loop
// that is not in it.
TEST(PedigreeGraph, EveryLoopFoundOnceWhateverParentItRunsThrough) {
    Pedigree p;
    p.add("A", "B", ""), p.add("B", "A", "");   // 0, 1: a loop through sires
    p.add("C", "A", "D"), p.add("D", "A", "C"); // 2, 3: a loop through dams, sired from A
    p.add("W", "X", ""), p.add("X", "Y", ""), p.add("Y", "Z", ""), p.add("Z", "W", "");
    p.add("R"), p.add("P", "Q", "R"), p.add("Q", "P", ""); // 8 sound, 9 and 10 a loop above R
    p.add("S", "", "S");                                   // 11: its own dam
    const PedigreeGraph g = p.graph();
    std::vector<std::vector<int32_t>> loops;
    for (const Loop& l : g.loops())
        loops.push_back(inputs(g, l));
    EXPECT_EQ(loops, (std::vector<std::vector<int32_t>>{
                         {0, 1, 0}, {2, 3, 2}, {4, 5, 6, 7, 4}, {9, 10, 9}, {11, 11}}));
    EXPECT_FALSE(g.inOrBelowLoop(g.nodeOf(p.input("R"))));
    const auto of = [&](const char* name) { return inputs(g, g.loopOf(g.nodeOf(p.input(name)))); };
    EXPECT_EQ(of("D"), (std::vector<int32_t>{3, 2, 3}));
    EXPECT_EQ(of("Y"), (std::vector<int32_t>{6, 7, 4, 5, 6}));
}

TEST(PedigreeGraph, LongChainsAndLongLoops) {
    constexpr int32_t n = 200'000;
    // One line of descent n long: dog i's sire is dog i - 1.
    std::vector<int32_t> sire(n), dam(n, kNone);
    for (int32_t i = 0; i < n; ++i)
        sire[size_t(i)] = i - 1;
    {
        const PedigreeGraph g(sire, dam);
        EXPECT_EQ(g.ordered(), n);
        EXPECT_EQ(g.levels(), n);
    }
    // Closing it: the first dog's sire is the last; every dog is in one loop of n.
    sire[0] = n - 1;
    {
        const PedigreeGraph g(sire, dam);
        EXPECT_EQ(g.ordered(), 0);
        ASSERT_EQ(g.loops().size(), 1u);
        EXPECT_EQ(g.loops()[0].chain.size(), size_t(n) + 1);
        const Loop l = g.loopOf(g.nodeOf(n / 2));
        ASSERT_EQ(l.chain.size(), size_t(n) + 1);
        EXPECT_EQ(g.inputOf(l.chain.front()), n / 2);
        EXPECT_EQ(g.inputOf(l.chain[1]), n / 2 - 1);
        EXPECT_EQ(l.chain.back(), l.chain.front());
    }
    // A loop of two at the top of a long line: every dog of the line is below it.
    sire[0] = 1;
    sire[1] = 0;
    {
        const PedigreeGraph g(sire, dam);
        EXPECT_EQ(g.ordered(), 0);
        ASSERT_EQ(g.loops().size(), 1u);
        const Loop l = g.loopOf(g.nodeOf(n - 1));
        EXPECT_EQ(l.chain.size(), size_t(n) + 1);
        EXPECT_EQ(g.inputOf(l.chain.back()), g.inputOf(l.chain[l.chain.size() - 3]));
    }
}

} // namespace
