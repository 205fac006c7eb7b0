// Wright's F at full depth: worked textbook cases by every method the program has, and the
// whole-registry computation against the tabular method on random pedigrees.
#include <gtest/gtest.h>

#include "analysis/inbreeding.h"
#include "analysis/kinship.h"
#include "analysis/pedigree_fixture.h"

using namespace tarvel;
using namespace tarvel::analysis;
using test::Pedigree;

namespace {

// Textbook pedigrees; the animal "X" is the one whose F is known.
struct Case {
    const char* what;
    Pedigree ped;
    double f;
};

std::vector<Case> textbook() {
    std::vector<Case> cases;
    {
        Pedigree p; // offspring of full siblings
        p.add("S"), p.add("D"), p.add("B1", "S", "D"), p.add("B2", "S", "D");
        p.add("X", "B1", "B2");
        cases.push_back({"full siblings", p, 0.25});
    }
    {
        Pedigree p; // offspring of half siblings
        p.add("S"), p.add("D1"), p.add("D2"), p.add("H1", "S", "D1"), p.add("H2", "S", "D2");
        p.add("X", "H1", "H2");
        cases.push_back({"half siblings", p, 0.125});
    }
    {
        Pedigree p; // a sire mated to his daughter
        p.add("S"), p.add("D"), p.add("C", "S", "D"), p.add("X", "S", "C");
        cases.push_back({"parent x offspring", p, 0.25});
    }
    {
        Pedigree p; // offspring of first cousins
        p.add("G1"), p.add("G2"), p.add("P1", "G1", "G2"), p.add("P2", "G1", "G2");
        p.add("M1"), p.add("M2"), p.add("C1", "P1", "M1"), p.add("C2", "M2", "P2");
        p.add("X", "C1", "C2");
        cases.push_back({"first cousins", p, 0.0625});
    }
    {
        Pedigree p; // half siblings through a sire that is himself from full siblings
        p.add("S"), p.add("D"), p.add("B1", "S", "D"), p.add("B2", "S", "D");
        p.add("A", "B1", "B2"), p.add("D1"), p.add("D2");
        p.add("H1", "A", "D1"), p.add("H2", "A", "D2"), p.add("X", "H1", "H2");
        cases.push_back({"inbred repeated ancestor", p, 0.125 * 1.25});
    }
    {
        Pedigree p; // offspring of double first cousins
        p.add("A"), p.add("B"), p.add("C"), p.add("D");
        p.add("P1", "A", "B"), p.add("P2", "A", "B"), p.add("Q1", "C", "D"), p.add("Q2", "C", "D");
        p.add("C1", "P1", "Q1"), p.add("C2", "Q2", "P2"), p.add("X", "C1", "C2");
        cases.push_back({"double first cousins", p, 0.125});
    }
    {
        Pedigree p; // repeated ancestors but one parent unknown
        p.add("S"), p.add("D"), p.add("B1", "S", "D"), p.add("X", "B1", "");
        cases.push_back({"dam unknown", p, 0.0});
    }
    {
        Pedigree p; // the same animal as both parents (as a record may say)
        p.add("S"), p.add("D"), p.add("A", "S", "D"), p.add("X", "A", "A");
        cases.push_back({"one animal as both parents", p, 0.5});
    }
    return cases;
}

TEST(Inbreeding, TextbookCasesByEveryMethod) {
    for (const Case& c : textbook()) {
        SCOPED_TRACE(c.what);
        const PedigreeGraph g = c.ped.graph();
        ASSERT_EQ(g.ordered(), g.size());
        const int32_t x = g.nodeOf(c.ped.input("X"));
        const std::vector<int32_t> s(g.orderedSires().begin(), g.orderedSires().end());
        const std::vector<int32_t> d(g.orderedDams().begin(), g.orderedDams().end());

        EXPECT_NEAR(inbreedingAll(s, d, 1)[size_t(x)], c.f, 1e-15);
        EXPECT_NEAR(inbreedingAll(s, d, 3)[size_t(x)], c.f, 1e-15);
        EXPECT_NEAR(test::tabularF(s, d)[size_t(x)], c.f, 1e-15);
        Analyst an(g);
        const KinshipResult r = an.dog(x);
        EXPECT_NEAR(r.f, c.f, 1e-15);
        double sum = 0;
        for (const auto& a : r.common)
            sum += a.contribution;
        EXPECT_NEAR(sum, c.f, 1e-15) << "contributions add up to F";
        EXPECT_NEAR(test::PathEnumeration(g, 64).f(x), c.f, 1e-15);
    }
}

TEST(Inbreeding, MendelianVariance) {
    const std::vector<double> f{0.0, 0.5};
    EXPECT_DOUBLE_EQ(mendelianVariance(kNone, kNone, f), 1.0);
    EXPECT_DOUBLE_EQ(mendelianVariance(1, kNone, f), 0.75 - 0.125);
    EXPECT_DOUBLE_EQ(mendelianVariance(kNone, 0, f), 0.75);
    EXPECT_DOUBLE_EQ(mendelianVariance(0, 1, f), 0.5 - 0.125);
}

// Random pedigrees of a few thousand animals with some loops: the animals the graph keeps apart
// are exactly those in or below a loop, and every other animal's F agrees with the tabular
// method to 1e-12, on one thread and on several.
TEST(Inbreeding, AgreesWithTabularMethodOnRandomPedigrees) {
    const struct {
        int32_t n, window;
        int loops;
        uint64_t seed;
    } runs[] = {{3000, 60, 5, 1}, {2500, 400, 0, 2}, {3000, 25, 40, 3}, {1500, 8, 2, 4}};
    for (const auto& run : runs) {
        SCOPED_TRACE("seed " + std::to_string(run.seed));
        const auto ped = test::randomPedigree(run.n, run.window, run.loops, run.seed);
        const PedigreeGraph g(ped.sire, ped.dam);
        const std::vector<bool> looped = test::inOrBelowLoops(ped.sire, ped.dam);
        int32_t expectLooped = 0;
        for (int32_t i = 0; i < run.n; ++i) {
            EXPECT_EQ(g.inOrBelowLoop(g.nodeOf(i)), looped[size_t(i)]) << i;
            expectLooped += looped[size_t(i)];
        }
        EXPECT_EQ(g.size() - g.ordered(), expectLooped);
        if (run.loops > 0) {
            EXPECT_GT(expectLooped, 0) << "the fixture makes loops";
        }

        const std::vector<int32_t> s(g.orderedSires().begin(), g.orderedSires().end());
        const std::vector<int32_t> d(g.orderedDams().begin(), g.orderedDams().end());
        for (size_t k = 0; k < s.size(); ++k) {
            ASSERT_LT(s[k], int32_t(k));
            ASSERT_LT(d[k], int32_t(k));
        }
        const std::vector<double> slow = test::tabularF(s, d);
        double maxF = 0;
        for (double v : slow)
            maxF = std::max(maxF, v);
        EXPECT_GT(maxF, 0.2) << "the fixture is inbred enough to mean something";
        for (int threads : {1, 4}) {
            const std::vector<double> fast = inbreedingAll(s, d, threads);
            for (size_t k = 0; k < s.size(); ++k)
                ASSERT_NEAR(fast[k], slow[k], 1e-12) << "node " << k << ", threads " << threads;
        }
    }
}

} // namespace
