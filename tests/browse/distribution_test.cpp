#include <gtest/gtest.h>

#include "browse/engine/distribution.h"
#include "records/codec.h"

using namespace tarvel;

namespace {

std::string trimmed(const std::string& s) {
    return std::string(codec::rtrim(s));
}

TEST(NumericStops, WorkedExamples) {
    const auto s = numericStops(5, 104);
    EXPECT_EQ(s[0], 5);
    EXPECT_EQ(s[1], 6);
    EXPECT_EQ(s[98], 103);
    EXPECT_EQ(s[99], 104);
    const auto same = numericStops(7, 7);
    for (int64_t v : same)
        EXPECT_EQ(v, 7);
    // Rounded, not truncated: 0..1 gives stop 50 = 49/99 -> 0 and stop 51 = 50/99 -> 1.
    const auto unit = numericStops(0, 1);
    EXPECT_EQ(unit[49], 0);
    EXPECT_EQ(unit[50], 1);
    const auto neg = numericStops(-1, 0);
    EXPECT_EQ(neg[49], -1); // -1 + 49/99 = -0.505 -> -1
    EXPECT_EQ(neg[50], 0);  // -1 + 50/99 = -0.495 -> 0
}

TEST(TextStops, TheWorkedExampleOverTheLatinAlphabet) {
    const std::string az = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const auto s = textStops("ABBA", "ABCD", 30, az);
    EXPECT_EQ(trimmed(s[0]), "ABBA");
    EXPECT_EQ(trimmed(s[1]), "ABBAHL");
    EXPECT_EQ(trimmed(s[99]), "ABCDZZ");
}

TEST(TextStops, AlphabetIsTheFoldingTablesCapitals) {
    const std::string& a = stopAlphabet();
    EXPECT_EQ(a.size(), 72u);
    EXPECT_EQ(a.front(), 'A');
    EXPECT_EQ(uint8_t(a.back()), 0xDF);               // Я
    EXPECT_EQ(a.find(char(0xA8)), std::string::npos); // Ё is not a letter of its own
}

// The worked example uses the alphabet A..Z; here the alphabet is the full one (N = 72), so
// the figures differ but the rules are the same: check them against a hand computation.
TEST(TextStops, RulesOnAWorkedExample) {
    const auto s = textStops("ABBA", "ABCD");
    const int64_t base = 73;
    auto digit = [](char c) { return int64_t(stopAlphabet().find(c)) + 1; };
    const int64_t L = digit('B') * base * base * base + digit('A') * base * base;
    const char z = stopAlphabet().back();
    const int64_t H =
        digit('C') * base * base * base + digit('D') * base * base + digit(z) * base + digit(z);
    const int64_t step = (H - L) / 99;
    EXPECT_EQ(trimmed(s[0]), "ABBA");
    EXPECT_EQ(trimmed(s[99]), std::string("ABCD") + z + z);
    EXPECT_EQ(s[0].size(), 30u);
    // Stop 2 from L + step written in base 73 with the alphabet.
    int64_t v = L + step;
    std::string tail;
    for (int i = 0; i < 4; ++i) {
        const int64_t d = v % base;
        v /= base;
        if (d) tail = std::string(1, stopAlphabet()[size_t(d - 1)]) + tail;
    }
    EXPECT_EQ(trimmed(s[1]), "AB" + tail.substr(0, 4));
}

TEST(TextStops, EqualValuesAndBlankTails) {
    const std::string full(30, 'Q');
    for (const auto& stop : textStops(full, full))
        EXPECT_EQ(stop, full);
    // A single dog named REX: hi is extended with the last letter, so stops run from REX to
    // REX followed by four of it.
    const auto rex = textStops("REX", "REX");
    const char z = stopAlphabet().back();
    EXPECT_EQ(trimmed(rex[0]), "REX");
    EXPECT_EQ(trimmed(rex[99]), "REX" + std::string(4, z));
}

TEST(TextStops, ThumbPositionOfAValue) {
    const auto s = textStops("AAAA", "ZZZZ");
    EXPECT_EQ(thumbForText(s, "AAAA"), 0);
    EXPECT_EQ(thumbForText(s, "aaaa"), 0); // upper-cased first
    EXPECT_EQ(thumbForText(s, std::string(30, char(0xFF))), 100);
    const int mid = thumbForText(s, "MMMM");
    EXPECT_GT(mid, 40);
    EXPECT_LT(mid, 60);
    const auto n = numericStops(5, 104);
    EXPECT_EQ(thumbForNumber(n, 5), 0);
    EXPECT_EQ(thumbForNumber(n, 6), 2);
    EXPECT_EQ(thumbForNumber(n, 104), 100);
    EXPECT_EQ(thumbForNumber(n, 500), 100);
}

} // namespace
