// Display pictures shared by the lists: day numbers as day.month.two-digit year, whole
// numbers in a fixed count of positions, and fixed Windows-1251 text cut to a count of
// characters. All results are UTF-8, ready for a list cell. Each picture comes in two forms:
// one returns a new string, the other (write...) replaces the text of `out`, reusing its
// storage, for the rows the engine builds on every page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel {

// A day number as "DD.MM.YY" (05.03.99). Day 0, and any value that is no valid day number
// (below 4 or above 2994626), shows blank: an empty string.
std::string formatDayD5(int32_t day);
void writeDayD5(std::string& out, int32_t day);

// `value` right-aligned in `positions` characters (blank-padded on the left). A value too
// wide for its positions shows in full rather than cut, so it is never shown wrong.
std::string formatNumber(int64_t value, int positions);
void writeNumber(std::string& out, int64_t value, int positions);

// A packed decimal field of `width` bytes as formatNumber shows it. A digit nibble above 9
// is no digit: it shows as "?" in its place, the other digits as they are, leading zeros
// dropped, the sign in front ("?5", "-1?3"), so a damaged number is never shown as a number
// it is not.
std::string formatDecimal(const uint8_t* field, int width, int positions);
void writeDecimal(std::string& out, const uint8_t* field, int width, int positions);

// A raw Windows-1251 field as a list shows it: cut to `maxChars` characters (one byte is one
// character; std::string_view::npos keeps them all), control bytes shown as blanks (0x00 to
// 0x1F, 0x7F, and 0x98, which the code page leaves unassigned and which decodes to a C1
// control; the pedigree page does the same), trailing blanks removed, converted to UTF-8.
std::string displayText(std::string_view raw1251, size_t maxChars);
void writeDisplayText(std::string& out, std::string_view raw1251, size_t maxChars);

} // namespace tarvel
