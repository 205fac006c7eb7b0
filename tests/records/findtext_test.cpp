#include <gtest/gtest.h>

#include "records/findtext.h"
#include "records/records.h"
#include "support/fixture.h"

using namespace tarvel;
using namespace tarvel::findtext;
using tarvel::test::cp;

namespace {

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v)
        s += (s.empty() ? "" : " / ") + x;
    return s;
}

// How a query (UTF-8) reads: every reading, the index's first, "/" between.
struct QueryCase {
    const char* query;
    const char* readings;
};

const QueryCase kQueryCases[] = {
    // Case, ё/е, and the transliteration table with its common variants.
    {"Шестаков", "SHESTAKOV"},
    {"shestakov", "SHESTAKOV"},
    {"Ёлка ёлка ЕЛКА", "ELKA ELKA ELKA"},
    {"Щука Юла Цапля Хлыст Жучка Чара Ягода", "SHCHUKA YULA TSAPLYA KHLYST ZHUCHKA CHARA YAGODA"},
    {"Подъезд Наталья Рыжий Эра Йод", "PODEZD NATALYA RYZHIY ERA YOD"},
    {"Wolkow Jakovlev", "VOLKOV YAKOVLEV"},
    {"Max", "MAKS / MAKH"}, // Latin x reads ks; as Х's twin, kh
    {"Макс Мах", "MAKS MAKH / MAKC MAKH / MAKS MAKS / MAKC MAKS"},
    // Look-alikes: a letter without a twin decides its word's alphabet, whatever the twins.
    {"ЛACKA", "LASKA"},         // Л and Latin A C K A
    {"Shеstаkоv", "SHESTAKOV"}, // Cyrillic е а о in a Latin word
    {"TОПАЗ", "TOPAZ"},         // Latin T
    // A word of twins alone: read as written first, the other alphabet second.
    {"НОРА", "NORA / HOPA"},
    {"HOPA", "HOPA / NORA"},
    {"НОPA", "NORA / HOPA"}, // twins of both alphabets: Cyrillic first
    {"Том", "TOM"},          // both readings spell alike: one
    // Words: signs and what Windows-1251 cannot hold separate them; apostrophes do not.
    {"Йошкар-Ола", "YOSHKAR OLA"},
    {"d'Artagnan", "DARTAGNAN"},
    {"Ласка★из\x01Вятки", "LASKA IZ VYATKI"},
    {"  Г-100123  ", "G 100123"},
    {"ъ Ласка", "LASKA"},
    // Nothing to look for.
    {"", ""},
    {"  -- ,, ", ""},
    {"\xFF\xFE", ""}, // malformed UTF-8
};

TEST(FindText, QueryReadings) {
    for (const auto& c : kQueryCases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(joined(queryReadings(c.query)), c.readings);
    }
}

TEST(FindText, AtMostEightReadings) {
    // Five words of twins alone: three of them double the readings, the rest read as written.
    const auto r = queryReadings("НОРА НОРА НОРА НОРА НОРА");
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r.front(), "NORA NORA NORA NORA NORA");
    EXPECT_EQ(r.back(), "HOPA HOPA HOPA NORA NORA");
}

TEST(FindText, NumbersCompactAndTextWords) {
    EXPECT_EQ(joined(spell(cp("RKF 12-34"), true)), "RKF1234");
    EXPECT_EQ(joined(spell(cp("ВЯТ 12"), true)), "VYAT12");
    EXPECT_EQ(joined(spell(cp("Г-100123"), true)), "G100123");
    EXPECT_EQ(joined(spell(cp("Ласка  из   Вятки"), false)), "LASKA IZ VYATKI");
    // The index reads a word of twins as written, one reading only.
    EXPECT_EQ(joined(spell("HOPA", false)), "HOPA");
    EXPECT_EQ(joined(spell(cp("НОРА"), false)), "NORA");
}

TEST(FindText, DogTextLayout) {
    DogRec d;
    d.setName("Ласка из Вятки");
    d.setFam("Шестаков");
    d.setTown("Киров");
    d.setSvid("Ч");
    d.setSvidet("Г-100123");
    d.setRkf("RKF 1234567");
    d.setKleymo("ВЯТ 12");
    // Fields the search does not look at stay out.
    d.setIm("Иван");
    d.setObl("Кировская обл.");
    EXPECT_EQ(dogText(d.data()), "\x01\x01laska iz vyatki\x02 SHESTAKOV | KIROV | CH G100123 "
                                 "RKF1234567  VYAT12 ");
    // A blank record keeps the marks, so that a blank name is never "the beginning" of one.
    EXPECT_EQ(dogText(DogRec().data()), "\x01\x01\x02  |  |      ");
}

} // namespace
