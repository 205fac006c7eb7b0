// The notation of a repeated ancestor's occurrences, and the Roman numerals it is made of.
#include <gtest/gtest.h>

#include "analysis/notation.h"

using namespace tarvel::analysis;

TEST(Notation, RomanNumerals) {
    const struct {
        int n;
        const char* roman;
    } cases[] = {{1, "I"},  {2, "II"}, {3, "III"},          {4, "IV"},  {5, "V"},   {6, "VI"},
                 {9, "IX"}, {10, "X"}, {14, "XIV"},         {40, "XL"}, {60, "LX"}, {99, "XCIX"},
                 {0, ""},   {-1, ""},  {3999, "MMMCMXCIX"}, {4000, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(romanNumeral(c.n), c.roman) << c.n;
}

// Past 3999, where Roman numerals end, a generation is written in digits.
TEST(Notation, GenerationsPastTheRomanNumerals) {
    EXPECT_EQ(generationNumeral(4), "IV");
    EXPECT_EQ(generationNumeral(3999), "MMMCMXCIX");
    EXPECT_EQ(generationNumeral(4000), "4000");
    EXPECT_EQ(generationNumeral(48900), "48900");
    EXPECT_EQ(occurrenceNotation({48900}, {1}), "48900\u2013I");
}

TEST(Notation, OccurrencesOnBothSides) {
    const struct {
        std::vector<int> sire, dam;
        const char* text;
    } cases[] = {
        {{3}, {4}, "III\u2013IV"},       {{4, 3}, {4}, "III,IV\u2013IV"}, // each side sorted
        {{2, 2}, {3}, "II,II\u2013III"}, // repeats on one side kept
        {{}, {2, 5}, "\u2013II,V"},      {{1}, {}, "I\u2013"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(occurrenceNotation(c.sire, c.dam), c.text);
}
