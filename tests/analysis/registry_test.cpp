// The pedigree of a registry read from DOGS: which parent numbers lead to a dog (as the
// pedigree page's reads by DOG:KEY_ID do) and which are unknown ancestors.
#include <gtest/gtest.h>

#include "analysis/registry.h"
#include "records/store.h"
#include "support/fixture.h"

using namespace tarvel;
using namespace tarvel::analysis;

namespace {

DogRec dog(int64_t id, int64_t father, int64_t mother, const std::string& pol = "КОБЕЛЬ") {
    DogRec d = test::dog(id, 1, "Пёс " + std::to_string(id), pol);
    d.setFather(father);
    d.setMother(mother);
    return d;
}

TEST(Registry, ParentNumbersLeadWhereThePedigreePageLeads) {
    test::TempDir dir;
    std::vector<DogRec> dogs{
        dog(10, 0, 0),                        // no parents recorded
        dog(11, 0, 0, "СУКА"), dog(-7, 0, 0), // a negative number is read by the key like any other
        dog(20, 10, 11),                      // both parents
        dog(21, 99, 11),                      // the sire's number names no dog
        dog(22, 10, 11),                      // the sire's number has a damaged digit (below)
        dog(0, 10, 11), // numbered 0: nobody's parent, but its own parents are known
        dog(23, -7, 20),       dog(24, 0, 0, "кобель"),
    };
    // DOG:FATHER_ of dog 22: digits 0, 1, 0xA, 0, 1 - not a number.
    uint8_t* father = dogs[5].data() + 366;
    father[0] = 0x00, father[1] = 0x1A, father[2] = 0x01;
    test::writeStore(dir.path(), dogs);

    ErrorState err;
    StoreFile f(FileId::DOGS, err, dir.path());
    ASSERT_EQ(f.open(kModeShared, test::kTestPassword), kOk);
    Registry reg;
    ASSERT_EQ(loadRegistry(f, reg), kOk);
    ASSERT_EQ(reg.size(), 9);
    const PedigreeGraph& g = reg.graph();
    EXPECT_EQ(g.ordered(), 9);

    auto node = [&](int64_t id) { return reg.nodeOfId(id); };
    auto idOf = [&](int32_t v) { return v == kNone ? int64_t(-1) : int64_t(reg.dog(v).id); };
    EXPECT_EQ(idOf(g.sire(node(20))), 10);
    EXPECT_EQ(idOf(g.dam(node(20))), 11);
    EXPECT_EQ(g.sire(node(21)), kNone) << "a number no dog has";
    EXPECT_EQ(idOf(g.dam(node(21))), 11);
    EXPECT_EQ(g.sire(node(22)), kNone) << "a damaged digit";
    EXPECT_TRUE(reg.dog(node(22)).fatherDamaged);
    EXPECT_EQ(idOf(g.sire(node(23))), -7);
    EXPECT_EQ(idOf(g.dam(node(23))), 20);
    EXPECT_EQ(node(0), kNone) << "0 names no dog";
    EXPECT_EQ(node(99), kNone);
    EXPECT_EQ(node(123456), kNone);

    // The dog numbered 0 is there, with its parents.
    int32_t unnumbered = kNone;
    for (int32_t v = 0; v < g.size(); ++v)
        if (reg.dog(v).id == 0) unnumbered = v;
    ASSERT_NE(unnumbered, kNone);
    EXPECT_EQ(idOf(g.sire(unnumbered)), 10);

    EXPECT_EQ(reg.name(node(20)), "Пёс 20");
    EXPECT_TRUE(reg.isMaleWord(node(20)));
    EXPECT_FALSE(reg.isMaleWord(node(11)));
    EXPECT_FALSE(reg.isMaleWord(node(24))) << "the lists take only the upper-case word";
    EXPECT_TRUE(reg.isMale(node(24)));
    EXPECT_FALSE(reg.isMale(node(11)));
}

} // namespace
