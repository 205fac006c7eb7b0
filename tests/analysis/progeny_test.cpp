// Progeny evaluation on the small registry of tests/data/progeny, whose answers are worked out
// by hand: the figures of a sire, of a dam, of one mating and of the grandchildren, the ranking
// of a breed, the sort keys, and the values that lead nowhere (damaged digits, dates that are
// no day numbers, grade and class numbers without their records).
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "analysis/progeny.h"
#include "analysis/progeny_fixture.h"
#include "records/records.h"
#include "records/store.h"
#include "support/rawfile.h"

using namespace tarvel;
using namespace tarvel::analysis;

namespace {

// Blanks around the numeral are ignored, either letter case passes, and only what comes first in
// the text counts, so "д. I" is Unknown although it holds a numeral. An empty or blank text is
// None, which is kept apart from Unknown: nothing was written, against something that cannot be
// read as 1 to 3.
TEST(ProgenyWords, DegreesOfTheDiplomaText) {
    const struct {
        const char* text;
        Degree degree;
    } cases[] = {
        {"I ст.", Degree::I},      {"II ст.", Degree::II},      {"III ст.", Degree::III},
        {"III", Degree::III},      {"  II  ", Degree::II},      {"ii", Degree::II},
        {"1", Degree::I},          {"3-й", Degree::III},        {"2ст", Degree::II},
        {"І ст.", Degree::I},      {"іі", Degree::II},          {"", Degree::None},
        {"       ", Degree::None}, {"IV ст.", Degree::Unknown}, {"IIII", Degree::Unknown},
        {"VI", Degree::Unknown},   {"4", Degree::Unknown},      {"12", Degree::Unknown},
        {"0", Degree::Unknown},    {"Диплом", Degree::Unknown}, {"д. I", Degree::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(degreeOf(test::cp(c.text)), c.degree) << c.text;
}

// The sex needs the exact capital word, while the role has no unknown: whatever is not exactly
// КОБЕЛЬ takes the part of a dam.
TEST(ProgenyWords, SexWordsAndRoles) {
    const struct {
        const char* pol;
        Sex sex;
        Role role;
    } cases[] = {
        {"КОБЕЛЬ", Sex::Male, Role::Sire},    {"СУКА  ", Sex::Female, Role::Dam},
        {"кобель", Sex::Unknown, Role::Dam},  {"Кобель", Sex::Unknown, Role::Dam},
        {"", Sex::Unknown, Role::Dam},        {"сука", Sex::Unknown, Role::Dam},
        {" КОБЕЛЬ", Sex::Unknown, Role::Dam},
    };
    for (const auto& c : cases) {
        // The word is padded and cut to six bytes, so the empty case reaches both functions as six
        // blanks.
        const std::string pol = (test::cp(c.pol) + "      ").substr(0, 6);
        EXPECT_EQ(sexOf(pol), c.sex) << c.pol;
        EXPECT_EQ(roleOf(pol), c.role) << c.pol;
    }
}

// The fixture's files, open as the program opens them.
class Progeny : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for every test, so each test gets its own freshly
    // written folder. The store members are constructed before this runs, when the folder holds no
    // registry yet; that is why opening waits for open().
    void SetUp() override { test::writeProgenyRegistry(dir.path()); }

    // Called by every helper, so a second call must do nothing; whether the dogs file is open
    // stands for all five. A failed ASSERT leaves only this function, and the calling helper still
    // goes on.
    void open() {
        if (dogs.isOpen()) return;
        ASSERT_EQ(dogs.open(kModeShared, test::kTestPassword), kOk) << err.text;
        for (StoreFile* f : {&trials, &shows, &grades, &classes})
            ASSERT_EQ(f->open(kModeShared), kOk) << f->path() << err.text;
    }
    // The order is fixed by the aggregate: dogs, trials, shows, grades, classes. It holds pointers
    // to the fixture's members, so it must not outlive the test.
    ProgenyFiles files() { return {&dogs, &trials, &shows, &grades, &classes}; }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a
    // failure the figures come back as progenyOf left them.
    ProgenyFigures of(int64_t id, ProgenyOptions o = {}) {
        open();
        ProgenyFigures f;
        EXPECT_EQ(progenyOf(files(), id, f, o), kOk) << id;
        return f;
    }
    // `min` is the least number of offspring a parent needs to be listed.
    std::vector<ProgenyFigures> rank(int64_t breed, Role role, uint64_t min) {
        open();
        std::vector<ProgenyFigures> r;
        EXPECT_EQ(rankBreed(files(), breed, role, min, r), kOk);
        return r;
    }

    // Declaration order matters: the store files below take the folder's path and the shared error
    // state in their initializers, so both must be constructed first, and they are destroyed after
    // the files.
    test::TempDir dir;
    ErrorState err;
    StoreFile dogs{FileId::DOGS, err, dir.path()}, trials{FileId::ISPYT, err, dir.path()},
        shows{FileId::VYSTAV, err, dir.path()}, grades{FileId::OCENKA, err, dir.path()},
        classes{FileId::KLASS, err, dir.path()};
};

std::vector<int64_t> ids(const std::vector<ProgenyFigures>& r) {
    std::vector<int64_t> out;
    for (const auto& f : r)
        out.push_back(f.id);
    return out;
}

// The arguments stand in the order of the array's entries, so a row reads as I, II, III, unknown,
// none.
std::array<uint64_t, kDegrees> degrees(uint64_t i, uint64_t ii, uint64_t iii, uint64_t unknown,
                                       uint64_t none) {
    return {i, ii, iii, unknown, none};
}

// The figures are checked against each other as well as by value: offspring by sex, by birth year
// and by mate each add up to 9, and trials by year, by awarded degree and by mate each add up to
// 7.
TEST_F(Progeny, SireWithLittersByTwoDams) {
    const ProgenyFigures f = of(1);
    EXPECT_EQ(f.name, "Буран");
    EXPECT_EQ(f.role, Role::Sire);
    EXPECT_EQ(f.breed, 1);
    // Nine offspring in the sire's breed (dog 17 of breed 2 is left out), the one numbered 0
    // among them; "сука" in small letters is no sex word.
    EXPECT_EQ(f.offspring, 9u);
    EXPECT_EQ(f.males, 4u);
    EXPECT_EQ(f.females, 4u);
    EXPECT_EQ(f.sexUnknown, 1u);
    // Dog 12 is the one not registered, as its line shows further down.
    EXPECT_EQ(f.registered, 8u);
    // By dam 2 on two days, by dam 3 on one of the same days and without a date, by an
    // unknown dam.
    EXPECT_EQ(f.litters, 5u);
    // Years ascend, and year 0 collects the offspring without a birth date: 1 + 3 + 4 + 1 = 9.
    const std::vector<std::pair<int, uint64_t>> years = {{0, 1}, {1993, 3}, {1994, 4}, {1995, 1}};
    EXPECT_EQ(f.birthYears, years);

    // Trials: the one of the dog numbered 0 (total 99) belongs to nobody.
    EXPECT_EQ(f.tried, 5u);
    // The share is of tried dogs among all offspring, 5 of 9; the seven trials do not enter into
    // it.
    EXPECT_DOUBLE_EQ(f.triedShare(), 5.0 / 9);
    EXPECT_EQ(f.trials, 7u);
    // Each tried dog counts once here, under its best degree, so the entries add up to 5. The
    // awarded degrees below count each trial and add up to 7.
    EXPECT_EQ(f.bestDegree, degrees(1, 1, 1, 1, 1));
    // Degree shares are taken of the tried dogs, 1 of 5, not of all nine offspring.
    EXPECT_DOUBLE_EQ(f.degreeShare(Degree::I), 0.2);
    EXPECT_EQ(f.awarded, degrees(1, 2, 1, 2, 1));
    // The stored totals: 66 for the trial whose scores add up to 60.
    EXPECT_EQ(f.total, (Mean{85 + 70 + 66 + 40 + 72 + 55 + 50, 7}));
    EXPECT_EQ(f.bestTotal, 85);
    EXPECT_EQ(f.totalsUnknown, 0u);
    // Elements are indexed from 0, so entry 0 is the score R1 and entry 12 is R13. A Mean keeps
    // the sum and the count, here 72 over 7 trials, and so compares exactly.
    EXPECT_EQ(f.elements[0], (Mean{15 + 12 + 10 + 5 + 12 + 10 + 8, 7}));
    EXPECT_EQ(f.elements[12], (Mean{3 + 2 + 2 + 1 + 2 + 2 + 1, 7}));
    ASSERT_EQ(f.trialYears.size(), 3u);
    // Year, number of trials, then the mean of their totals. The three sums 151, 182 and 105 make
    // up the 438 of all seven trials.
    EXPECT_EQ(f.trialYears[0], (YearTrials{1995, 2, {85 + 66, 2}}));
    EXPECT_EQ(f.trialYears[1], (YearTrials{1996, 3, {70 + 40 + 72, 3}}));
    EXPECT_EQ(f.trialYears[2], (YearTrials{1997, 2, {55 + 50, 2}}));

    // Shows: grade 4 and class 5 have no records (unknown); 0 without a record is none.
    EXPECT_EQ(f.shown, 4u);
    EXPECT_EQ(f.shows, 5u);
    // Named entries come first by number, then None, then Unknown. The counts add up to the five
    // shows, so one dog shown twice counts twice.
    const std::vector<Tally> grades = {{Tally::Named, 1, "отлично", 2},
                                       {Tally::Named, 2, "очень хорошо", 1},
                                       {Tally::None, 0, "", 1},
                                       {Tally::Unknown, 0, "", 1}};
    EXPECT_EQ(f.grades, grades);
    const std::vector<Tally> classes = {{Tally::Named, 1, "элита", 2},
                                        {Tally::Named, 2, "1 класс", 1},
                                        {Tally::None, 0, "", 1},
                                        {Tally::Unknown, 0, "", 1}};
    EXPECT_EQ(f.classes, classes);
    // A show with 0 points is a value like any other: it adds nothing to the sum but is one of the
    // five counted.
    EXPECT_EQ(f.points, (Mean{10 + 11 + 8 + 6 + 0, 5}));

    // By mate: the unknown dam, dam 2, dam 3.
    ASSERT_EQ(f.groups.size(), 3u);
    // Offspring without a known dam still form a group, numbered 0 and marked as not known, which
    // sorts before the numbered dams.
    EXPECT_EQ(f.groups[0].id, 0);
    EXPECT_FALSE(f.groups[0].known);
    EXPECT_EQ(f.groups[0].offspring, 1u);
    EXPECT_EQ(f.groups[0].bestDegree, degrees(0, 0, 0, 1, 0));
    EXPECT_EQ(f.groups[1].name, "Дина");
    EXPECT_EQ(f.groups[1].offspring, 4u);
    EXPECT_EQ(f.groups[1].litters, 2u);
    EXPECT_EQ(f.groups[1].tried, 3u);
    // One entry for each of the group's three tried dogs. Added over the three groups, the best
    // degrees give the sire's own 1, 1, 1, 1, 1.
    EXPECT_EQ(f.groups[1].bestDegree, degrees(1, 0, 1, 0, 1));
    EXPECT_EQ(f.groups[1].total, (Mean{85 + 70 + 66 + 40, 4}));
    EXPECT_EQ(f.groups[2].name, "Гроза");
    EXPECT_EQ(f.groups[2].litters, 2u);
    // With 261 over 4 trials from dam 2 and the single total of 50 from the unknown dam, these 127
    // over 2 complete the sire's 438 over 7.
    EXPECT_EQ(f.groups[2].total, (Mean{72 + 55, 2}));

    // The offspring in the order of DOG:KEY_DATAR: the one without a date first.
    ASSERT_EQ(f.lines.size(), 9u);
    EXPECT_EQ(f.lines[0].id, 19);
    // Looks a line up by dog number. A missing line is reported as a failure and an empty one
    // returned, so the checks after it still run.
    const auto line = [&](int64_t id) {
        for (const auto& l : f.lines)
            if (l.id == id) return l;
        ADD_FAILURE() << "no line of " << id;
        return OffspringLine{};
    };
    const OffspringLine azart = line(10);
    EXPECT_EQ(azart.trials, 2u);
    EXPECT_EQ(azart.best, Degree::I);
    // Best values are taken over all of the dog's trials, and over all its shows for the points:
    // 11 here, the higher of its two shows.
    EXPECT_EQ(azart.bestTotal, 85);
    EXPECT_EQ(azart.shows, 2u);
    EXPECT_EQ(azart.bestPoints, 11);
    EXPECT_EQ(azart.groupId, 2);
    // The stored total is used, not the 60 its scores add up to.
    EXPECT_EQ(line(11).bestTotal, 66);
    EXPECT_EQ(line(12).registered, false);
    EXPECT_EQ(line(14).best, Degree::II) << "II beats an unknown degree";
    EXPECT_EQ(line(0).trials, 0u);
    // -1 means no total at all, which a real total of 0 could not express. The trial stored under
    // number 0 is not joined to this dog, so 99 does not appear.
    EXPECT_EQ(line(0).bestTotal, -1);
}

TEST_F(Progeny, DamMatingAndGrandchildren) {
    // Dam 3 by her sex: offspring of sires 1 and 4.
    const ProgenyFigures dam = of(3);
    EXPECT_EQ(dam.role, Role::Dam);
    // Six offspring over two sires: four by sire 1, which leaves two for sire 4.
    EXPECT_EQ(dam.offspring, 6u);
    EXPECT_EQ(dam.litters, 3u);
    ASSERT_EQ(dam.groups.size(), 2u);
    EXPECT_EQ(dam.groups[0].id, 1);
    EXPECT_EQ(dam.groups[0].offspring, 4u);
    EXPECT_EQ(dam.groups[1].id, 4);
    EXPECT_EQ(dam.groups[1].bestDegree, degrees(1, 0, 0, 0, 0));

    ProgenyOptions mating;
    // Naming a mate narrows every figure to that pair. The values must equal those of the group of
    // dam 3 in the sire's full figures: two litters, and 127 over two trials.
    mating.mate = 3;
    const ProgenyFigures pair = of(1, mating);
    EXPECT_EQ(pair.mate, 3);
    EXPECT_EQ(pair.offspring, 4u);
    EXPECT_EQ(pair.litters, 2u);
    EXPECT_EQ(pair.tried, 1u);
    EXPECT_EQ(pair.bestDegree, degrees(0, 1, 0, 0, 0));
    EXPECT_EQ(pair.total, (Mean{72 + 55, 2}));
    // The same pair seen from the dam.
    mating.mate = 1;
    ProgenyFigures fromDam = of(3, mating);
    EXPECT_EQ(fromDam.offspring, pair.offspring);
    EXPECT_EQ(fromDam.total, pair.total);

    // Grandchildren through sons and daughters; 32, whose parents are both offspring of 1,
    // counted once.
    ProgenyOptions grand;
    grand.grandchildren = true;
    const ProgenyFigures g = of(1, grand);
    EXPECT_TRUE(g.grandchildren);
    EXPECT_EQ(g.offspring, 3u);
    EXPECT_EQ(g.litters, 3u);
    EXPECT_EQ(g.tried, 1u);
    EXPECT_EQ(g.bestDegree, degrees(1, 0, 0, 0, 0));
    EXPECT_EQ(g.bestTotal, 81);
    std::vector<int64_t> through;
    for (const auto& gr : g.groups)
        through.push_back(gr.id);
    // Here a group is the offspring a grandchild comes through, not a mate. Dog 14 is also an
    // offspring of 1 and a dam in the ranking, yet has no group: a grandchild with both parents
    // among the offspring is put under one of them only.
    EXPECT_EQ(through, (std::vector<int64_t>{10, 11, 13}));

    // A role given overrides the sex: sire 1 as a dam has no offspring.
    ProgenyOptions asDam;
    // A role without offspring is still a success with empty figures, since of() expects kOk; only
    // a dog that cannot be looked up gives kRecordNotFound.
    asDam.role = Role::Dam;
    EXPECT_EQ(of(1, asDam).offspring, 0u);
    // No dog of that number, or the number 0.
    ProgenyFigures none;
    // The calls below go to progenyOf directly, not through of(), so the files must be opened
    // here.
    open();
    EXPECT_EQ(progenyOf(files(), 999, none), kRecordNotFound);
    // Number 0 is refused although the fixture does hold a dog numbered 0, because 0 in a parent
    // field means unknown.
    EXPECT_EQ(progenyOf(files(), 0, none), kRecordNotFound);
}

TEST_F(Progeny, RankingAgreesWithEachParentsFigures) {
    // Sires 10, 13 and 20 have one offspring each and drop out at a minimum of two. A minimum of 0
    // below brings in the same five sires as a minimum of 1 does in the sorting test.
    EXPECT_EQ(ids(rank(1, Role::Sire, 2)), (std::vector<int64_t>{1, 4}));
    const auto sires = rank(1, Role::Sire, 0);
    EXPECT_EQ(ids(sires), (std::vector<int64_t>{1, 4, 10, 13, 20}));
    EXPECT_EQ(ids(rank(1, Role::Dam, 1)), (std::vector<int64_t>{2, 3, 11, 14, 21}));
    EXPECT_TRUE(rank(2, Role::Sire, 1).empty()) << "dog 17's sire is of breed 1";

    ProgenyOptions plain;
    // Without detail the groups and lines are left out, as they are in a ranking, so whole figures
    // can be compared with ==.
    plain.detail = false;
    for (const auto& r : sires)
        EXPECT_EQ(r, of(r.id, plain)) << r.id;
    for (const auto& r : rank(1, Role::Dam, 1))
        EXPECT_EQ(r, of(r.id, plain)) << r.id;
}

TEST_F(Progeny, SortingByAnyFigure) {
    // Ranks afresh for each key, so no order carries over from the sort before. An unknown key
    // fails the check and returns the unsorted ranking instead of dereferencing an empty result.
    auto sorted = [&](std::string_view key, bool ascending) {
        auto r = rank(1, Role::Sire, 1);
        const auto field = figureField(key);
        EXPECT_TRUE(field) << key;
        if (field) sortRanking(r, *field, ascending);
        return ids(r);
    };
    // Sires 10 and 13 have no tried offspring: last either way, by number.
    EXPECT_EQ(sorted("mean_total", false), (std::vector<int64_t>{4, 20, 1, 10, 13}));
    EXPECT_EQ(sorted("mean_total", true), (std::vector<int64_t>{1, 20, 4, 10, 13}));
    // Sires 10, 13 and 20 tie with one offspring each and stay in ascending number, even though
    // the sort is descending.
    EXPECT_EQ(sorted("offspring", false), (std::vector<int64_t>{1, 4, 10, 13, 20}));
    EXPECT_EQ(sorted("tried_share", false), (std::vector<int64_t>{20, 1, 4, 10, 13}));
    EXPECT_EQ(sorted("grade:1", false), (std::vector<int64_t>{1, 4, 10, 13, 20}));
    // The number after the colon is the grade's number. Sire 1 has no grade 3 among its offspring
    // and falls behind 4, level with the rest.
    EXPECT_EQ(sorted("grade:3", false), (std::vector<int64_t>{4, 1, 10, 13, 20}));

    const ProgenyFigures f = of(1);
    EXPECT_EQ(figureField("dip3")->value(f), 1.0);
    // Three of the five tried dogs have a best degree of I, II or III; an unknown degree and none
    // do not count as a diploma.
    EXPECT_EQ(figureField("diploma_share")->value(f), 0.6);
    EXPECT_EQ(figureField("class:2")->value(f), 1.0);
    EXPECT_EQ(figureField("mean_r13")->value(f), 13.0 / 7);
    // A key with a colon needs a whole, acceptable number after it: nothing, a letter, 10, or a
    // digit followed by a letter are all refused.
    for (const char* bad : {"", "nosuch", "grade:", "grade:x", "grade:10", "class:1x"})
        EXPECT_FALSE(figureField(bad)) << bad;
    // Every key that is listed must also be found by lookup.
    for (const FigureField& field : figureFields())
        EXPECT_EQ(figureField(field.key)->key, field.key);
}

// Records put after the fixture's own, each showing one value that leads nowhere.
struct Damage {
    const char* what;
    FileId file;
    // A function, not ready bytes, so that the record is built while the test runs and not during
    // static initialization.
    std::function<std::vector<uint8_t>()> record;
    // Gets the figures of a dog by number through a function that also holds them against the
    // ranking, so each check tests both ways of reading.
    std::function<void(const std::function<ProgenyFigures(int64_t)>& of)> check;
};

// Copies the bytes out, because the records built below are locals that end with their lambda.
std::vector<uint8_t> bytesOf(std::span<const uint8_t> b) {
    return {b.begin(), b.end()};
}

// A trial with every score 1 and degree I. The total is passed on its own and need not agree with
// the scores.
IspytRec trial(int64_t dog, int32_t date, int64_t total) {
    IspytRec r;
    r.setNsob(dog);
    r.setDate(date);
    for (int e = 1; e <= kElements; ++e)
        r.setR(e, 1);
    r.setSumma(total);
    r.setStepen("I ст.");
    return r;
}

// The date must exist in the calendar: the optional result is dereferenced without a test.
int32_t day(int y, int m, int d) {
    return *codec::dateToDay(y, m, d);
}

// The expected values are those of the undamaged fixture plus one record. For sire 1 that means
// starting from 9 offspring, 5 litters, 7 trials with totals of 438, and 5 shows with 35 points.
const Damage kDamages[] = {
    {"a parent number with a damaged digit names nobody", FileId::DOGS,
     [] {
         DogRec d = test::dog(40, 1, "Сбитый", "СУКА");
         d.setMother(3);
         d.setDataRod(day(1996, 1, 1));
         // DOG:FATHER_: digits 0, 0, 0, 1, 0xA: read as 19, but no number.
         uint8_t* father = d.data() + fieldOf("DOG:FATHER_").def().offset;
         father[0] = 0x00, father[1] = 0x00, father[2] = 0x1A;
         return bytesOf(d.bytes());
     },
     [](const auto& of) {
         EXPECT_EQ(of(19).offspring, 0u) << "dog 19 is no sire";
         // Dam 3 goes from 6 offspring to 7 and from 3 litters to 4.
         EXPECT_EQ(of(3).offspring, 7u) << "the dam is known";
         EXPECT_EQ(of(3).litters, 4u) << "an unknown sire is a sire of its own";
     }},
    {"a total with a damaged digit is unknown, its scores count", FileId::ISPYT,
     [] {
         IspytRec r = trial(10, day(1998, 9, 1), 0);
         // The low half of this byte becomes 0xB, which is no decimal digit.
         r.data()[fieldOf("ISP:SUMMA").def().offset + 1] = 0x0B;
         return bytesOf(r.bytes());
     },
     [](const auto& of) {
         const ProgenyFigures f = of(1);
         EXPECT_EQ(f.trials, 8u);
         EXPECT_EQ(f.totalsUnknown, 1u);
         // Still seven totals although there are eight trials: the unreadable one is left out of
         // both sum and count, not taken as 0.
         EXPECT_EQ(f.total, (Mean{438, 7}));
         EXPECT_EQ(f.elements[0], (Mean{72 + 1, 8}));
         EXPECT_EQ(f.awarded[size_t(Degree::I)], 2u);
     }},
    {"a score with a damaged digit is left out of its element alone", FileId::ISPYT,
     [] {
         IspytRec r = trial(10, day(1998, 9, 1), 13);
         r.data()[fieldOf("ISP:R1").def().offset] = 0x0C;
         return bytesOf(r.bytes());
     },
     [](const auto& of) {
         const ProgenyFigures f = of(1);
         EXPECT_EQ(f.elements[0], (Mean{72, 7}));
         EXPECT_EQ(f.elements[1], (Mean{51 + 1, 8}));
         // The total is stored apart from the scores, so it still counts: 438 + 13 = 451 over 8.
         EXPECT_EQ(f.total, (Mean{438 + 13, 8}));
     }},
    {"a trial date that is no day number is a year unknown", FileId::ISPYT,
     [] { return bytesOf(trial(13, 2, 30).bytes()); },
     [](const auto& of) {
         const ProgenyFigures f = of(1);
         ASSERT_FALSE(f.trialYears.empty());
         // Year 0 sorts before 1995, and the trial keeps its total of 30; only its year is lost.
         EXPECT_EQ(f.trialYears[0], (YearTrials{0, 1, {30, 1}}));
     }},
    {"a grade or class digit damaged is unknown, and so is the points' digit", FileId::VYSTAV,
     [] {
         VystavRec v;
         v.setNsob(10);
         v.setDate(day(1996, 6, 1));
         v.setKlass(1);
         v.data()[fieldOf("VYS:OCENKA_").def().offset] = 0x0A;
         // Both halves of the second byte are no digits, so the points cannot be read, while the
         // class set above stays sound.
         v.data()[fieldOf("VYS:KOCEN").def().offset + 1] = 0xAA;
         return bytesOf(v.bytes());
     },
     [](const auto& of) {
         const ProgenyFigures f = of(1);
         EXPECT_EQ(f.shows, 6u);
         // The fixture's one unknown grade and this one make 2, while the sound class 1 rises from
         // 2 to 3. The points stay at 35 over 5, although there are now six shows.
         EXPECT_EQ(f.grades.back(), (Tally{Tally::Unknown, 0, "", 2}));
         EXPECT_EQ(f.classes.front(), (Tally{Tally::Named, 1, "элита", 3}));
         EXPECT_EQ(f.points, (Mean{35, 5}));
     }},
    {"a birth day below 4 is as unknown as 0", FileId::DOGS,
     [] {
         DogRec d = test::dog(41, 1, "Ранний", "КОБЕЛЬ");
         d.setFather(1);
         d.setMother(3);
         d.setDataRod(3);
         return bytesOf(d.bytes());
     },
     [](const auto& of) {
         const ProgenyFigures f = of(1);
         EXPECT_EQ(f.offspring, 10u);
         // The dog joins the undated litter of dam 3 that the fixture already has, so offspring
         // rise to 10 but litters stay at 5.
         EXPECT_EQ(f.litters, 5u) << "one litter of dam 3 without a date";
         EXPECT_EQ(f.birthYears.front(), (std::pair<int, uint64_t>{0, 2}));
     }},
};

TEST(ProgenyDamage, ValuesThatLeadNowhereAreUnknown) {
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.what);
        test::TempDir dir;
        for (FileId id : {FileId::PORODA, FileId::OCENKA, FileId::KLASS, FileId::DOGS,
                          FileId::ISPYT, FileId::VYSTAV}) {
            std::vector<std::vector<uint8_t>> extra;
            // Only the file the case names gets the extra record; the others are written as they
            // are in the fixture.
            if (id == d.file) extra.push_back(d.record());
            test::writeProgenyFile(dir.path(), id, extra);
        }
        ErrorState err;
        StoreFile dogs(FileId::DOGS, err, dir.path()), trials(FileId::ISPYT, err, dir.path()),
            shows(FileId::VYSTAV, err, dir.path()), grades(FileId::OCENKA, err, dir.path()),
            classes(FileId::KLASS, err, dir.path());
        ASSERT_EQ(dogs.open(kModeShared, test::kTestPassword), kOk);
        for (StoreFile* f : {&trials, &shows, &grades, &classes})
            ASSERT_EQ(f->open(kModeShared), kOk);
        const ProgenyFiles files{&dogs, &trials, &shows, &grades, &classes};
        d.check([&](int64_t id) {
            ProgenyFigures f;
            EXPECT_EQ(progenyOf(files, id, f), kOk);
            // The ranking reads the same records another way and must agree.
            std::vector<ProgenyFigures> ranking;
            EXPECT_EQ(rankBreed(files, 1, f.role, 1, ranking), kOk);
            ProgenyFigures plain = f;
            // A ranking carries neither groups nor lines, so they are removed before the
            // comparison; everything else must be equal.
            plain.groups.clear();
            plain.lines.clear();
            bool found = false;
            for (const auto& r : ranking)
                if (r.id == id) {
                    found = true;
                    EXPECT_EQ(r, plain);
                }
            // A dog without offspring must be missing from the ranking, as dog 19 is in the first
            // case.
            EXPECT_EQ(found, f.offspring > 0);
            return f;
        });
    }
}

TEST(ProgenyDamage, WithoutTrialAndShowFilesNothingIsCounted) {
    test::TempDir dir;
    test::writeProgenyFile(dir.path(), FileId::DOGS);
    ErrorState err;
    StoreFile dogs(FileId::DOGS, err, dir.path());
    ASSERT_EQ(dogs.open(kModeShared, test::kTestPassword), kOk);
    ProgenyFigures f;
    // Only the dogs file is given and the other pointers stay null. That counts as no trials and
    // no shows, not as an error.
    ASSERT_EQ(progenyOf({&dogs}, 1, f), kOk);
    EXPECT_EQ(f.offspring, 9u);
    EXPECT_EQ(f.trials + f.shows + f.tried + f.shown, 0u);
    std::vector<ProgenyFigures> r;
    ASSERT_EQ(rankBreed({&dogs}, 1, Role::Sire, 2, r), kOk);
    EXPECT_EQ(ids(r), (std::vector<int64_t>{1, 4}));
}

// A record that fails its checksum stops the figures, and the files say which of them was
// being read (the error state they share says only why): the dog itself (DOGS), a trial of
// its offspring (ISPYT), a show (VYSTAV). A later read that goes well clears it.
TEST(ProgenyDamage, AFailedReadNamesItsFile) {
    // One byte of the first record's image is overwritten, its length unchanged, so the record no
    // longer matches its checksum.
    for (const FileId damaged : {FileId::DOGS, FileId::ISPYT, FileId::VYSTAV}) {
        const std::string label(fileDef(damaged).label);
        SCOPED_TRACE(label);
        test::TempDir dir;
        test::writeProgenyRegistry(dir.path());
        // The first record of each: dog 1 "Буран", a trial and a show of its offspring 10.
        test::sqlExec(dir.path() + "/" + label + ".TPS",
                      "UPDATE rec SET img = substr(img, 1, 10) || x'7F' || substr(img, 12) "
                      "WHERE id = 1");
        ErrorState err;
        StoreFile dogs(FileId::DOGS, err, dir.path()), trials(FileId::ISPYT, err, dir.path()),
            shows(FileId::VYSTAV, err, dir.path()), grades(FileId::OCENKA, err, dir.path()),
            classes(FileId::KLASS, err, dir.path());
        // Opening succeeds on the damaged file too; the damage comes to light only when the record
        // is read.
        ASSERT_EQ(dogs.open(kModeShared, test::kTestPassword), kOk) << err.text;
        for (StoreFile* f : {&trials, &shows, &grades, &classes})
            ASSERT_EQ(f->open(kModeShared), kOk) << f->path() << err.text;
        // Kept as a named object because `failed` is read from it after each call.
        const ProgenyFiles files{&dogs, &trials, &shows, &grades, &classes};
        ProgenyFigures f;
        EXPECT_EQ(progenyOf(files, 1, f), kFileSystem);
        ASSERT_TRUE(files.failed);
        EXPECT_EQ(files.failed->def().label, label);
        std::vector<ProgenyFigures> r;
        EXPECT_EQ(rankBreed(files, 1, Role::Sire, 1, r), kFileSystem);
        ASSERT_TRUE(files.failed);
        EXPECT_EQ(files.failed->def().label, label);
        // Sire 4's offspring hold none of the damaged records.
        EXPECT_EQ(progenyOf(files, 4, f), kOk);
        // The same object is used again, so a successful call has to reset what the failed one
        // left.
        EXPECT_FALSE(files.failed);
    }
}

} // namespace
