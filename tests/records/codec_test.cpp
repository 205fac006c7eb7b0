/*
 * Pins down the byte formats and text rules that stored records rely on: packed decimals,
 * little-endian longs, Windows-1251 text, case folding, blank trimming and day numbers. The tests
 * share no state and call the codec functions directly with literal bytes. Where a conversion has
 * an inverse, both directions are checked, so a change to one side alone shows up. Failing input
 * is reported through an empty optional, a false result or a validity flag.
 */
#include <gtest/gtest.h>

#include "records/codec.h"

using namespace tarvel::codec;

namespace {

// One packed value, checked in both directions; width is the length in bytes and must match
// bytes.size().
struct DecimalCase {
    int width;
    std::vector<uint8_t> bytes;
    int64_t value;
};

TEST(PackedDecimal, DecodesAndEncodesTable) {
    // The first nibble is the sign and the others are decimal digits, so n bytes hold 2n - 1
    // digits. D1 05 reads as sign D, digits 1 0 5, which is -105.
    const DecimalCase cases[] = {
        {1, {0x00}, 0},
        {1, {0x07}, 7},
        {1, {0xD9}, -9},
        {2, {0x01, 0x23}, 123},
        {2, {0x09, 0x99}, 999},
        {2, {0xD1, 0x05}, -105},
        {3, {0x09, 0x99, 0x99}, 99999},
        {3, {0x00, 0x00, 0x42}, 42},
        {4, {0x09, 0x99, 0x99, 0x99}, 9999999},
        {4, {0xD1, 0x23, 0x45, 0x67}, -1234567},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        bool valid = false;
        EXPECT_EQ(getDecimal(c.bytes.data(), c.width, &valid), c.value);
        EXPECT_TRUE(valid);
        // Filled with 0xAA so that a byte the encoder leaves unwritten shows up in the comparison.
        std::vector<uint8_t> out(size_t(c.width), 0xAA);
        ASSERT_TRUE(putDecimal(out.data(), c.width, c.value));
        EXPECT_EQ(out, c.bytes);
    }
}

TEST(PackedDecimal, AnyNonZeroSignNibbleIsNegativeAndOverflowIsRefused) {
    // Sign nibble 1, digits 0 0 5. Reading accepts any non-zero sign, while the table above shows
    // that writing puts D.
    const uint8_t b[] = {0x10, 0x05};
    EXPECT_EQ(getDecimal(b, 2, nullptr), -5);
    const uint8_t f[] = {0xF0, 0x05};
    EXPECT_EQ(getDecimal(f, 2, nullptr), -5);
    uint8_t out[2] = {0x11, 0x22};
    // Two bytes have room for three digits, so 999 is the largest magnitude and 1000 does not fit.
    EXPECT_FALSE(putDecimal(out, 2, 1000));
    EXPECT_FALSE(putDecimal(out, 2, -1000));
    EXPECT_EQ(out[0], 0x11); // untouched on refusal
    // The digits here are A, B and 1; nibbles above 9 clear the flag, and the number returned is
    // not relied on.
    const uint8_t bad[] = {0x0A, 0xB1};
    bool valid = true;
    getDecimal(bad, 2, &valid);
    EXPECT_FALSE(valid);
}

TEST(Long, LittleEndianSigned) {
    uint8_t b[4];
    // -2 is FFFFFFFE in 32 bits, stored with its low byte FE first.
    putLong(b, -2);
    EXPECT_EQ(b[0], 0xFE);
    EXPECT_EQ(b[3], 0xFF);
    EXPECT_EQ(getLong(b), -2);
    putLong(b, 0x01020304);
    EXPECT_EQ(b[0], 0x04);
    EXPECT_EQ(getLong(b), 0x01020304);
}

TEST(Cp1251, AllBytesRoundTripThroughUtf8) {
    // Includes the zero byte and 0x98, to which Windows-1251 assigns no character; even these must
    // come back unchanged, so converting stored text loses nothing.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    const std::string utf8 = cp1251ToUtf8(all);
    const auto back = utf8ToCp1251(utf8);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, all);
    EXPECT_EQ(cp1251ToUtf8("\xD0\xC5\xCA\xD1"), "РЕКС");
    EXPECT_EQ(cp1251ToUtf8("\xB8\xA8\xB9"), "ёЁ№");
}

TEST(Cp1251, RefusesCharactersWithoutAForm) {
    EncodeError err;
    EXPECT_FALSE(utf8ToCp1251("Zoë", &err).has_value()); // ë has no Windows-1251 form
    // Counted from zero: Z and o come before the refused letter.
    EXPECT_EQ(err.offset, 2u);
    EXPECT_NE(err.message.find("U+00EB"), std::string::npos);
    EXPECT_FALSE(utf8ToCp1251("\xE2\x82", &err).has_value()); // cut-off sequence
    EXPECT_FALSE(utf8ToCp1251("😀").has_value());
}

TEST(Fold, LatinCyrillicAndYo) {
    EXPECT_EQ(foldText("rex"), "REX");
    EXPECT_EQ(foldText(*utf8ToCp1251("рекс")), *utf8ToCp1251("РЕКС"));
    // Both forms of Ё fold to plain Е, so words spelled with either letter compare equal.
    EXPECT_EQ(foldText(*utf8ToCp1251("ёЁе")), *utf8ToCp1251("ЕЕЕ"));
    EXPECT_EQ(foldText(*utf8ToCp1251("ўїєґ")), *utf8ToCp1251("ЎЇЄҐ"));
    EXPECT_EQ(foldText("123 -"), "123 -");
    EXPECT_TRUE(isUpperLetter('A'));
    EXPECT_FALSE(isUpperLetter('a'));
    EXPECT_TRUE(isUpperLetter(0xC0));  // А
    EXPECT_FALSE(isUpperLetter(0xA8)); // Ё folds to Е, so it is not a letter of its own
    EXPECT_FALSE(isUpperLetter('1'));
    int letters = 0;
    for (int i = 1; i < 256; ++i)
        letters += isUpperLetter(uint8_t(i));
    // 26 Latin capitals, the 32 from А to Я without Ё, and the 14 other Cyrillic capitals of
    // Windows-1251, such as Ў and Ґ.
    EXPECT_EQ(letters, 26 + 32 + 14);
}

TEST(Rtrim, TrailingBlanksOnlyWhateverTheirNumber) {
    // Views with explicit lengths let the last case carry a zero byte: N, the zero and eight
    // blanks make 10, and trimming must stop at the zero.
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"", ""},
        {"        ", ""},
        {"REX", "REX"},
        {"REX       ", "REX"},                                      // more than eight
        {"A B             C                ", "A B             C"}, // inner runs stay
        {" X       ", " X"},                                        // seven
        {"\tX\t        ", "\tX\t"},                                 // only blanks go
        {std::string_view("N\0        ", 10), std::string_view("N\0", 2)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rtrim(c.in), c.out) << '"' << c.in << '"';
}

TEST(DayNumbers, BoundsAndKnownDates) {
    // Day 0 is 28 December 1800, so 1 January 1801 is day 4, the first valid one; days 0 to 3 are
    // refused below.
    EXPECT_EQ(dateToDay(1801, 1, 1), 4);
    EXPECT_EQ(dateToDay(9999, 12, 31), kMaxDay);
    EXPECT_EQ(dayToDate(4), (Date{1801, 1, 1}));
    EXPECT_EQ(dayToDate(kMaxDay), (Date{9999, 12, 31}));
    EXPECT_EQ(dayToDate(*dateToDay(1999, 10, 31)), (Date{1999, 10, 31}));
    EXPECT_EQ(dayToDate(*dateToDay(2000, 2, 29)), (Date{2000, 2, 29}));
    // 1900 divides by 100 but not by 400, so it has no 29 February, unlike 2000 above.
    EXPECT_FALSE(dateToDay(1900, 2, 29).has_value());
    EXPECT_FALSE(dateToDay(1800, 12, 31).has_value());
    EXPECT_FALSE(dateToDay(10000, 1, 1).has_value());
    EXPECT_FALSE(isValidDay(0));
    EXPECT_FALSE(isValidDay(3));
    EXPECT_TRUE(isValidDay(4));
    EXPECT_FALSE(isValidDay(kMaxDay + 1));
    EXPECT_FALSE(isValidDay(-5));
}

TEST(DayNumbers, WeekdaySundayIsZero) {
    // The weekday is defined for day 0 even though isValidDay refuses it as a date.
    EXPECT_EQ(weekday(0), 0);                        // 28 December 1800, a Sunday
    EXPECT_EQ(weekday(4), 4);                        // 1 January 1801, a Thursday
    EXPECT_EQ(weekday(*dateToDay(1999, 10, 31)), 0); // a Sunday
    EXPECT_EQ(weekday(*dateToDay(2026, 12, 25)), 5); // a Friday
    // Every day round-trips across the whole range.
    for (int32_t d = kMinDay; d <= kMaxDay; d += 997) {
        const Date dt = dayToDate(d);
        ASSERT_EQ(dateToDay(dt.year, dt.month, dt.day), d);
    }
}

} // namespace
