// Thumb key distribution: 100 stops per sort order that map the scroll thumb (0..100) to key
// values, estimated from the first and the last key value of a view instead of counting.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel {

constexpr int kStops = 100;
constexpr int kTextStopSize = 30;

// Stops 1..100 between low and high: stop 1 = low, stop 100 = high, stop k = low + step*(k-1)
// with step = (high-low)/99, each rounded half away from zero to a whole number.
std::array<int64_t, kStops> numericStops(int64_t low, int64_t high);

// The characters that count as upper-case letters (codes 1..255 in increasing order).
const std::string& stopAlphabet();

// Text stops of `fieldSize` (30) characters over the upper-case alphabet, from the sort field
// of the first record (low) and of the last record (high). Each stop is blank-padded to the
// field size.
std::array<std::string, kStops> textStops(std::string_view low, std::string_view high,
                                          int fieldSize = kTextStopSize);
// The same over another alphabet (characters in increasing code order).
std::array<std::string, kStops> textStops(std::string_view low, std::string_view high,
                                          int fieldSize, const std::string& alphabet);

// Where a value lies on the thumb: the number i of the first stop (1..100) that is not less
// than it; i = 1 gives 0, and no such stop gives 100.
int thumbForNumber(const std::array<int64_t, kStops>& stops, int64_t value);
// Text values and stops are compared upper-cased (folded), blank-padded to the same width.
int thumbForText(const std::array<std::string, kStops>& stops, std::string_view value);

} // namespace tarvel
