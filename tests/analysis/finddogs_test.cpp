#include <gtest/gtest.h>

#include "analysis/finddogs.h"
#include "records/records.h"
#include "support/fixture.h"

using namespace tarvel;
using namespace tarvel::analysis;
using tarvel::test::TempDir;

namespace {

struct Dog {
    int64_t id;
    const char* name;
    const char* fam;
    const char* town;
    const char* svidet = "";
    const char* rkf = "";
    const char* kleymo = "";
    const char* vrkos = "";
};

// In the store's order; the ranks are not the order of registration.
const Dog kDogs[] = {
    {1, "Уласка", "Shestakov", "London", "", "", "ВЯТ 12"},
    {2, "Ласка из Вятки", "Иванов", "Киров", "Г-100123"},
    {3, "Ласка-2", "Орлов", "Пермь"},
    {4, "Ласка", "Шестаков", "Пермь", "", "RKF 1234567"},
    {5, "Ёлка", "Фёдоров", "Вологда", "", "", "", "123/85"},
    {6, "Max", "Петров", "Киров"},
    {7, "TОПАЗ", "Смирнов", "Москва"}, // a Latin T
    {8, "Буран", "Зайцев", "Омск"},
    {9, "Ь Пурга ъ", "Зуев", "Тверь", "Г-555", "RKF 777"}, // words of signs alone, spelt as nothing
    {10, "Гром 123456", "Зуев", "Тверь"},                  // a number in the name
};

std::vector<DogRec> records() {
    std::vector<DogRec> out;
    for (const auto& d : kDogs) {
        DogRec r = test::dog(d.id, 1 + d.id % 3, d.name, d.id % 2 ? "КОБЕЛЬ" : "СУКА", d.fam);
        r.setTown(d.town);
        r.setSvidet(d.svidet);
        r.setRkf(d.rkf);
        r.setKleymo(d.kleymo);
        r.setVrkos(d.vrkos);
        out.push_back(r);
    }
    return out;
}

// The registry written by single inserts, or by one bulk load: both keep the index.
void writeDogs(const std::string& dir, bool bulk, const std::vector<DogRec>& dogs = records()) {
    if (!bulk) return test::writeStore(dir, dogs);
    ErrorState err;
    StoreFile f(FileId::DOGS, err, dir);
    ASSERT_EQ(f.create(test::kTestPassword), kOk);
    ASSERT_EQ(f.open(kModeExclusive, test::kTestPassword), kOk);
    ASSERT_EQ(f.beginBulk(), kOk);
    for (const auto& r : dogs)
        ASSERT_EQ(f.insert(r.bytes()), kOk);
    ASSERT_EQ(f.commitBulk(), kOk) << err.text << " " << err.lowText;
}

// Dog numbers found, in order, with the rank of each: "4= 3< 2< 1~" (= exact name,
// < beginning of the name, ~ any other part).
std::string found(StoreFile& f, std::string_view query, size_t limit = 50, bool* more = nullptr) {
    FindOutcome out;
    EXPECT_EQ(findDogs(f, query, limit, out), kOk) << f.error().text << " " << f.error().lowText;
    std::string s;
    for (const auto& d : out.dogs) {
        if (!s.empty()) s += ' ';
        s += std::to_string(d.dog.id()) + "=<~"[int(d.rank)];
    }
    if (more) *more = out.more;
    return s;
}

struct QueryCase {
    const char* query;
    const char* dogs; // every dog the query finds, in order; any other it must not find
};

const QueryCase kQueries[] = {
    // Ranks: the exact name, then names that begin with it (in the order of the names as
    // spelt: "laska 2" before "laska iz vyatki"), then any part (in the store's order).
    {"ласка", "4= 3< 2< 1~"},
    {"ЛACKA", "4= 3< 2< 1~"}, // Latin A C K A in a Cyrillic word
    {"Ласка из Вятки", "2="},
    // A kennel suffix, and a part that spans two words of the name.
    {"из Вятки", "2~"},
    {"ка из", "2~"},
    // Numbers, with and without their blanks and signs.
    {"100123", "2~"},
    {"Г-100123", "2~"},
    {"г 100123", "2~"},
    {"RKF 1234567", "4~"},
    {"rkf1234567", "4~"},
    {"123 4567", "4~"},
    {"123/85", "5~"},
    {"12385", "5~"},
    {"ВЯТ 12", "1~"},
    // Six digits and more are looked up by their windows, in a name too; a dog that holds the
    // windows but not the piece is not found.
    {"123456", "4~ 10~"},
    {"234567", "4~"},
    {"12345", "4~ 10~"},
    {"г 123456", ""},
    {"гром 1234", "10<"},
    {"вят", "1~ 2~"}, // the brand mark, and "Вятки" in a name
    // Latin for Cyrillic and back; look-alikes.
    {"Shestakov", "1~ 4~"},
    {"Шестаков", "1~ 4~"},
    {"Макс", "6="},
    {"Max", "6="},
    {"Buran", "8="},
    {"топаз", "7="},
    {"TOПAЗ", "7="}, // twins the other way round
    // ё and е.
    {"елка", "5="},
    {"Федоров", "5~"},
    {"фёдоров", "5~"},
    // Town, surname.
    {"Киров", "2~ 6~"},
    {"Зайц", "8~"},
    // Only a number is compared without its blanks: a surname or a town is not.
    {"ива нов", ""},
    {"Шест Аков", ""},
    {"Кир ов", ""},
    // Nor is a piece found across two numbers.
    {"555 RKF", ""},
    {"55 rkf77", ""},
    {"г555", "9~"},
    {"rkf 777", "9~"},
    // A name with words of signs alone is the name of its letters.
    {"Пурга", "9="},
    {"Ь Пурга ъ", "9="},
    {"пу", "9<"},
    // One letter: names that begin with it; two: words that begin with them.
    {"л", "4< 3< 2<"},
    {"Б", "8<"},
    {"ч", ""},
    {"ла", "4< 3< 2<"},
    {"ки", "2~ 6~"}, // "Киров", not the end of "Вятки"
    // Nothing to look for, or more than any field holds.
    {"", ""},
    {"   ", ""},
    {"-- ,", ""},
    {"Ласка из Вятки Ласка из Вятки Ласка", ""},
    {"Ласка Ласка Ласка Ласка Ласка Ласка Ласка Ласка Ласка Ласка Ласка Ласка Ласка Ласка Ласка "
     "Ласка Ласка Ласка Ласка Ласка Ласка Ласка Ласка Ласка Ласка",
     ""},
    {"Ласкаиз", ""},
    {"Шарик", ""},
};

class FindDogs : public ::testing::TestWithParam<bool> {};

TEST_P(FindDogs, QueriesFindTheirDogsAndNoOthers) {
    TempDir dir;
    writeDogs(dir.path(), GetParam());
    ErrorState err;
    StoreFile f(FileId::DOGS, err, dir.path());
    ASSERT_EQ(f.open(kModeShared, test::kTestPassword), kOk) << err.text;
    for (const auto& c : kQueries)
        EXPECT_EQ(found(f, c.query), c.dogs) << "query \"" << c.query << "\"";
}

INSTANTIATE_TEST_SUITE_P(SingleInsertsAndBulkLoad, FindDogs, ::testing::Bool());

TEST(FindDogsLimit, StopsAtTheLimitAndSaysThereIsMore) {
    TempDir dir;
    test::writeStore(dir.path(), records());
    ErrorState err;
    StoreFile f(FileId::DOGS, err, dir.path());
    ASSERT_EQ(f.open(kModeShared, test::kTestPassword), kOk);
    bool more = false;
    EXPECT_EQ(found(f, "ласка", 2, &more), "4= 3<");
    EXPECT_TRUE(more);
    EXPECT_EQ(found(f, "ласка", 4, &more), "4= 3< 2< 1~");
    EXPECT_FALSE(more);
    EXPECT_EQ(found(f, "ласка", 0, &more), "");
}

// More dogs match than are asked for, and the best of them come last in the store's order:
// the whole name and the beginnings still come first.
TEST(FindDogsLimit, TheBestComeFirstWhenManyMatch) {
    TempDir dir;
    std::vector<DogRec> dogs;
    for (int i = 1; i <= 300; ++i)
        dogs.push_back(test::dog(i, 1, "Уласка " + std::to_string(i), "СУКА"));
    dogs.push_back(test::dog(301, 1, "Ласка Вторая", "СУКА"));
    dogs.push_back(test::dog(302, 1, "Ласка", "СУКА"));
    dogs.push_back(test::dog(303, 1, "Ласка-3", "СУКА"));
    writeDogs(dir.path(), true, dogs);
    ErrorState err;
    StoreFile f(FileId::DOGS, err, dir.path());
    ASSERT_EQ(f.open(kModeShared, test::kTestPassword), kOk);
    bool more = false;
    EXPECT_EQ(found(f, "ласка", 5, &more), "302= 303< 301< 1~ 2~");
    EXPECT_TRUE(more);
    EXPECT_EQ(found(f, "л", 2, &more), "302< 303<");
    EXPECT_TRUE(more);
}

// A query of twins alone reads two ways ("НОРА" or Latin "HOPA"): whole names of both
// readings come in the order of registration, even when one reading alone fills the limit.
TEST(FindDogsLimit, WholeNamesOfBothReadingsInTheStoresOrder) {
    TempDir dir;
    std::vector<DogRec> dogs{test::dog(1, 1, "HOPA", "СУКА")}; // Latin letters
    for (int i = 2; i <= 6; ++i)
        dogs.push_back(test::dog(i, 1, "НОРА", "СУКА"));
    dogs.push_back(test::dog(7, 1, "HOPA", "СУКА"));
    writeDogs(dir.path(), true, dogs);
    ErrorState err;
    StoreFile f(FileId::DOGS, err, dir.path());
    ASSERT_EQ(f.open(kModeShared, test::kTestPassword), kOk);
    bool more = false;
    for (const char* query : {"нора", "HOPA"}) {
        EXPECT_EQ(found(f, query, 3, &more), "1= 2= 3=") << query;
        EXPECT_TRUE(more);
        EXPECT_EQ(found(f, query, 7, &more), "1= 2= 3= 4= 5= 6= 7=") << query;
        EXPECT_FALSE(more);
    }
}

TEST(FindDogsTexts, WhatAResultShows) {
    TempDir dir;
    DogRec d = test::dog(17, 2, "Ласка", "СУКА", "Шестаков");
    d.setIm("Иван");
    d.setOt("Петрович");
    d.setDataRod(*codec::dateToDay(1999, 10, 3));
    DogRec unknown = test::dog(0, 9, "Пурга", "СУКА");
    test::writeStore(dir.path(), std::vector<DogRec>{d, unknown});
    PorodaRec p;
    p.setNpor(2);
    p.setPoroda("Русская гончая");
    test::writeStore(dir.path(), std::vector<PorodaRec>{p});
    ErrorState err;
    StoreFile dogs(FileId::DOGS, err, dir.path()), poroda(FileId::PORODA, err, dir.path());
    ASSERT_EQ(dogs.open(kModeShared, test::kTestPassword), kOk);
    ASSERT_EQ(poroda.open(kModeShared), kOk);
    FoundTexts texts(&poroda);
    const FoundText t = texts.of(d);
    EXPECT_EQ(t.breed, "Русская гончая");
    EXPECT_EQ(t.name, "Ласка");
    EXPECT_EQ(t.number, "17");
    EXPECT_EQ(t.sex, "СУКА");
    EXPECT_EQ(t.born, "03.10.1999");
    EXPECT_EQ(t.owner, "Шестаков И.П.");
    // A breed that is not in PORODA, number 0, no birth date, no owner: blank.
    const FoundText u = texts.of(unknown);
    EXPECT_EQ(u.breed + u.number + u.born + u.owner, "");
}

} // namespace
