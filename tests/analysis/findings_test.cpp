// A parent born too late for its offspring: after it, or less than six calendar months before.
#include <gtest/gtest.h>

#include "analysis/findings.h"
#include "records/codec.h"

using namespace tarvel;

namespace {

int32_t day(int y, int m, int d) {
    return *codec::dateToDay(y, m, d);
}

TEST(Findings, ParentBornTooLate) {
    const struct {
        int32_t parent, dog;
        bool late;
    } cases[] = {
        {day(1992, 3, 1), day(1992, 9, 1), false},   // six months to the day
        {day(1992, 3, 1), day(1992, 8, 31), true},   // a day short
        {day(1992, 3, 1), day(1992, 1, 1), true},    // born before the parent
        {day(1992, 3, 1), day(1992, 3, 1), true},    // the same day
        {day(1992, 8, 31), day(1993, 2, 28), false}, // the month is shorter: its last day
        {day(1992, 8, 31), day(1993, 2, 27), true},
        {day(1991, 8, 31), day(1992, 2, 29), false}, // a leap year
        {day(1991, 8, 31), day(1992, 2, 28), true},
        {day(1999, 10, 15), day(2000, 4, 15), false}, // across the year
        {day(1999, 10, 15), day(2000, 4, 14), true},
        {0, day(1992, 1, 1), false}, // an unknown date decides nothing
        {day(1992, 1, 1), 3, false},
        {day(9999, 12, 31), day(9999, 12, 31), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(analysis::bornTooLate(c.parent, c.dog), c.late) << c.parent << " " << c.dog;
}

} // namespace
