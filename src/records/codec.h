// Field codecs of the record images: packed decimal, LONG, BYTE, Windows-1251 fixed strings,
// day numbers, and the one case-folding table used wherever text is compared or upper-cased.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel::codec {

// ---- packed decimal --------------------------------------------------------------------
// w bytes hold 2w-1 digits; the high nibble of byte 0 is the sign (0 positive, anything else
// negative), then the digits most significant first. All-zero bytes are 0.

// Largest magnitude a packed decimal of `width` bytes can hold (9, 999, 99999, 9999999).
int64_t decimalMax(int width);

// Decodes; `valid` (when given) is cleared when a digit nibble is above 9. Such a nibble is
// read as 9 so that the result stays within the field's range.
int64_t getDecimal(const uint8_t* p, int width, bool* valid = nullptr);

// Encodes; returns false (and leaves the bytes untouched) when |v| does not fit the digits.
// Negative values are written with the sign nibble 0xD.
bool putDecimal(uint8_t* p, int width, int64_t v);

// ---- LONG and BYTE ---------------------------------------------------------------------
int32_t getLong(const uint8_t* p);
void putLong(uint8_t* p, int32_t v);

// ---- Windows-1251 ----------------------------------------------------------------------
// Every byte maps to one Unicode character (0x98, unassigned in the code page, maps to
// U+0098), so all 256 byte values round-trip.
char32_t cp1251ToUnicode(uint8_t b);
// Returns the byte for a Unicode character, or nothing when the code page cannot hold it.
std::optional<uint8_t> unicodeToCp1251(char32_t c);

std::string cp1251ToUtf8(std::string_view bytes);

struct EncodeError {
    size_t offset = 0;   // byte offset in the UTF-8 input
    char32_t ch = 0;     // the offending character (0 for malformed UTF-8)
    std::string message; // readable explanation, in English
};
// Converts UTF-8 to Windows-1251. Refuses (returns nothing and fills `err`) a character
// without a Windows-1251 form or malformed UTF-8; never substitutes.
std::optional<std::string> utf8ToCp1251(std::string_view utf8, EncodeError* err = nullptr);

// Trailing blanks removed.
std::string_view rtrim(std::string_view s);

// ---- case folding ----------------------------------------------------------------------
// Latin a-z and every Cyrillic small letter of Windows-1251 fold to their capitals; ё and Ё
// fold to Е. All other bytes fold to themselves.
uint8_t fold(uint8_t b);
// The same as a table of 256 bytes (fold(b) == foldTable()[b]), for loops over many bytes.
const uint8_t* foldTable();
std::string foldText(std::string_view bytes);
// A character that is its own fold and has a lower-case partner (A-Z, А-Я, the other
// Cyrillic capitals of the code page; not Ё, which folds to Е).
bool isUpperLetter(uint8_t b);
// Version of the folding table; stored with the keys so that a change forces a rebuild.
constexpr int kFoldVersion = 1;

// ---- day numbers -----------------------------------------------------------------------
// Day 0 is 28 December 1800, day 4 is 1 January 1801, day 2994626 is 31 December 9999.
constexpr int32_t kMinDay = 4;
constexpr int32_t kMaxDay = 2994626;

struct Date {
    int year = 0;
    int month = 0; // 1..12
    int day = 0;   // 1..31
    friend bool operator==(const Date&, const Date&) = default;
};

bool isValidDay(int32_t day);
// REQUIRES: isValidDay(day).
Date dayToDate(int32_t day);
// Returns nothing for a date that does not exist or lies outside 1801..9999.
std::optional<int32_t> dateToDay(int year, int month, int day);
// 0 is Sunday. Defined for every valid day.
int weekday(int32_t day);

} // namespace tarvel::codec
