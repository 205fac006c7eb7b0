// The breeders' notation of where a repeated ancestor stands in a pedigree: the generations
// of its occurrences on the sire's side, a dash, those on the dam's side, in Roman numerals
// counted from the parents (I: the parents, II: the grandparents, ...), e.g. "III,IV–IV".
#pragma once

#include <string>
#include <vector>

namespace tarvel::analysis {

// The Roman numeral of `n` (1..3999); empty outside that range.
std::string romanNumeral(int n);

// Generation `g` (from 1) as the notation writes it: its Roman numeral, and past 3999, where
// Roman numerals end, its number in digits.
std::string generationNumeral(int g);

// "III,IV–IV" for occurrences in generations {3, 4} on the sire's side and {4} on the dam's,
// in UTF-8 with an en dash (U+2013). Each side is sorted and keeps repeats ("III,III" for two
// occurrences in the third generation); an empty side is left empty ("–IV").
std::string occurrenceNotation(std::vector<int> sireSide, std::vector<int> damSide);

} // namespace tarvel::analysis
