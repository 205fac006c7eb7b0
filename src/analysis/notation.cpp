/*
 * Turns generation numbers into Roman-numeral text: each side's list is sorted as a copy, its
 * numerals are joined by commas, and a dash joins the two sides.
 */
#include "analysis/notation.h"

#include <algorithm>

namespace tarvel::analysis {

std::string romanNumeral(int n) {
    if (n < 1 || n > 3999) return {};
    static constexpr struct {
        int value;
        const char* digits;
    } kDigits[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"},
                   {90, "XC"},  {50, "L"},   {40, "XL"}, {10, "X"},   {9, "IX"},
                   {5, "V"},    {4, "IV"},   {1, "I"}};
    std::string out;
    // Values fall from largest to smallest and the subtractive pairs have entries of their own, so
    // taking the largest that fits is enough: 14 takes X, skips IX and V, then takes IV.
    for (const auto& d : kDigits)
        for (; n >= d.value; n -= d.value)
            out += d.digits;
    return out;
}

std::string generationNumeral(int g) {
    return g > 3999 ? std::to_string(g) : romanNumeral(g);
}

namespace {

std::string side(std::vector<int> generations) {
    std::sort(generations.begin(), generations.end());
    std::string out;
    for (int g : generations) {
        if (!out.empty()) out += ',';
        out += generationNumeral(g);
    }
    return out;
}

} // namespace

std::string occurrenceNotation(std::vector<int> sireSide, std::vector<int> damSide) {
    return side(std::move(sireSide)) + "\u2013" + side(std::move(damSide));
}

} // namespace tarvel::analysis
