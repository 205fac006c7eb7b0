// Repeated ancestors of one pedigree page: which slots show the same dog, on which side and
// in which generations.
#include <gtest/gtest.h>

#include "analysis/page_repeats.h"

namespace tarvel::analysis {
namespace {

// A page whose slots hold the dogs numbered in `ids` (slot 1 first; 0: not found).
Pedigree pageOf(const std::vector<int64_t>& ids) {
    Pedigree p;
    for (size_t i = 0; i < ids.size(); ++i) {
        p.DB[i].setId(ids[i]);
        if (ids[i]) p.DB[i].setName("Пёс " + std::to_string(ids[i]));
    }
    return p;
}

TEST(PageSlots, SideAndGenerationOfEverySlot) {
    // The sire's forebears: 1; 3, 4; 7..10; 15..22. The dam's: 2; 5, 6; 11..14; 23..30.
    for (int s = 1; s <= kSlots; ++s) {
        const bool sire = s == 1 || s == 3 || s == 4 || (s >= 7 && s <= 10) || (s >= 15 && s <= 22);
        EXPECT_EQ(onSireSide(s), sire) << s;
        EXPECT_EQ(generationOfSlot(s), s <= 2 ? 1 : s <= 6 ? 2 : s <= 14 ? 3 : 4) << s;
    }
}

TEST(PageRepeats, EachDogSeenMoreThanOnceWithItsGenerationsOnBothSides) {
    std::vector<int64_t> ids(kSlots);
    for (int s = 1; s <= kSlots; ++s)
        ids[size_t(s - 1)] = 100 + s; // all different
    // Dog 7 in slot 9 (III, sire), 19 (IV, sire) and 25 (IV, dam); dog 8 in 12 and 13 (III
    // twice, dam); dog 9 in 4 (II, sire) and 28 (IV, dam).
    ids[9 - 1] = ids[19 - 1] = ids[25 - 1] = 7;
    ids[12 - 1] = ids[13 - 1] = 8;
    ids[4 - 1] = ids[28 - 1] = 9;
    const std::vector<PageRepeat> r = pageRepeats(pageOf(ids));
    ASSERT_EQ(r.size(), 3u);
    // in the order of the first slot
    EXPECT_EQ(r[0].id, 9);
    EXPECT_EQ(r[0].inSlots, (std::vector<int>{4, 28}));
    EXPECT_EQ(r[0].notation, "II\u2013IV");
    EXPECT_EQ(r[0].name, "Пёс 9");
    EXPECT_EQ(r[1].id, 7);
    EXPECT_EQ(r[1].inSlots, (std::vector<int>{9, 19, 25}));
    EXPECT_EQ(r[1].notation, "III,IV\u2013IV");
    EXPECT_EQ(r[2].id, 8);
    EXPECT_EQ(r[2].notation, "\u2013III,III");
}

TEST(PageRepeats, SlotsNotFoundAndDistinctDogsAreNoRepeats) {
    std::vector<int64_t> ids(kSlots, 0); // nobody found
    ids[0] = 5;
    ids[1] = 6;
    EXPECT_TRUE(pageRepeats(pageOf(ids)).empty());
    // Two dogs of one name are two dogs.
    Pedigree p = pageOf({1, 2, 3, 4});
    for (int s = 1; s <= 4; ++s)
        p.db(s).setName("Гром");
    EXPECT_TRUE(pageRepeats(p).empty());
}

} // namespace
} // namespace tarvel::analysis
