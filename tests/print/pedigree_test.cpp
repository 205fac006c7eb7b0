// The pedigree's assembly over small stores: the generation walk into the thirty slots, the
// look-ups beside each ancestor, the owner's initials, the sex word and the dog put back.

#include <gtest/gtest.h>

#include <set>

#include "print/core/pedigree.h"
#include "records/fileset.h"
#include "support/fixture.h"

namespace tarvel {
namespace {

using test::cp;
using test::TempDir;

constexpr int64_t kBreed = 7;

// The dog of slot s in the trees below has number 100 + s; slots past 30 are the ancestors
// the report must not read.
constexpr int64_t idOf(int slot) {
    return 100 + slot;
}

DogRec ancestor(int64_t id, int64_t father, int64_t mother, int64_t breed = kBreed) {
    DogRec d;
    d.setId(id);
    d.setPoroda(breed);
    d.setName("Пёс " + std::to_string(id));
    d.setPol(id % 2 ? "КОБЕЛЬ" : "СУКА");
    d.setFather(father);
    d.setMother(mother);
    d.setOcenka(1 + id % 3);
    d.setOkras(1 + id % 2);
    d.setKlass(1 + id % 2);
    d.setFam("Фам" + std::to_string(id));
    d.setIm("Иван");
    d.setOt("Петрович");
    return d;
}

// The dog 1000 and the ancestors of slots 1..62 (five generations), all of breed 7.
std::vector<DogRec> fullTree() {
    std::vector<DogRec> dogs;
    DogRec dog = ancestor(1000, idOf(1), idOf(2));
    dog.setName("Главный");
    dog.setPol("КОБЕЛЬ");
    dogs.push_back(dog);
    for (int s = 1; s <= 62; ++s)
        dogs.push_back(
            ancestor(idOf(s), s <= 30 ? idOf(2 * s + 1) : 0, s <= 30 ? idOf(2 * s + 2) : 0));
    return dogs;
}

OcenkaRec grade(int64_t n, const char* text) {
    OcenkaRec r;
    r.setNoce(n);
    r.setOcenka(text);
    return r;
}
OkrasRec colour(int64_t breed, int64_t n, const char* text) {
    OkrasRec r;
    r.setPoroda(breed);
    r.setNokr(n);
    r.setOkras(text);
    return r;
}
KlassRec klass(int64_t n, const char* text) {
    KlassRec r;
    r.setNkla(n);
    r.setKlass(text);
    return r;
}

// A session over the four files in a temporary folder, with the dog read into the DOGS buffer
// as the dog list leaves it (by name).
class Registry {
public:
    explicit Registry(const std::vector<DogRec>& dogs,
                      std::vector<OkrasRec> colours = {colour(kBreed, 1, "рыжий"),
                                                       colour(kBreed, 2, "чепрачный")}) {
        test::writeStore(dir_.path(), dogs);
        test::writeStore(dir_.path(),
                         std::vector<OcenkaRec>{grade(1, "отлично"), grade(2, "очень хорошо"),
                                                grade(3, "хорошо")});
        test::writeStore(dir_.path(), colours);
        test::writeStore(dir_.path(), std::vector<KlassRec>{klass(1, "элита"), klass(2, "I")});
        fs_ = std::make_unique<FileSet>(dir_.path(), test::kTestPassword);
        for (FileId id : {FileId::DOGS, FileId::KLASS, FileId::OCENKA, FileId::OKRAS})
            EXPECT_EQ(fs_->file(id).open(kModeShared, fs_->ownerPassword()), kOk);
    }
    FileSet& fs() { return *fs_; }
    // Reads the dog of that breed and name into the DOGS buffer through DOG:KEY_NAME.
    void readDog(const char* name, int64_t breed = kBreed) {
        fs_->dog.clear();
        fs_->dog.setPoroda(breed);
        fs_->dog.setName(name);
        ASSERT_EQ(fs_->file(FileId::DOGS)
                      .fetch(keyIndex(fileDef(FileId::DOGS), "DOG:KEY_NAME"), fs_->dog.bytes()),
                  kOk);
    }

private:
    TempDir dir_;
    std::unique_ptr<FileSet> fs_;
};

std::string trimmed(std::string_view raw) {
    return std::string(codec::rtrim(raw));
}

TEST(PedigreeAssembly, FillsTheThirtySlotsGenerationByGenerationAndReadsNoFurther) {
    Registry r(fullTree());
    r.readDog("Главный");
    Pedigree p;
    AssemblyStats st;
    ASSERT_EQ(assemblePedigree(r.fs(), cp("Русская гончая"), 1, p, &st), kOk);
    for (int s = 1; s <= kSlots; ++s) {
        SCOPED_TRACE(s);
        const int64_t id = idOf(s);
        EXPECT_EQ(p.db(s).id(), id);
        EXPECT_EQ(p.db(s).name(), "Пёс " + std::to_string(id));
        EXPECT_EQ(p.ek(s).noce(), 1 + id % 3);
        EXPECT_EQ(p.ok(s).nokr(), 1 + id % 2);
        EXPECT_EQ(p.ok(s).poroda(), kBreed);
        EXPECT_EQ(p.kl(s).nkla(), 1 + id % 2);
        EXPECT_EQ(p.db(s).fam(), "Фам" + std::to_string(id) + " И.П.");
    }
    EXPECT_EQ(st.dogReads, 30);
    EXPECT_EQ(st.dogsFound, 30);
    EXPECT_EQ(st.lookups, 90);
    EXPECT_EQ(st.restoreReads, 1);
    EXPECT_EQ(p.sexWord, "выжлец");
    EXPECT_EQ(trimmed(p.porodaName), cp("Русская гончая"));
    EXPECT_EQ(p.porodaName.size(), 30u);
}

TEST(PedigreeAssembly, ADogWithoutParentsLeavesEverySlotClearAndReadsNothing) {
    DogRec dog = ancestor(1000, 0, 0);
    dog.setName("Сирота");
    Registry r({dog, ancestor(idOf(1), 0, 0)});
    r.readDog("Сирота");
    Pedigree p;
    p.db(1) = ancestor(5, 6, 7); // left over from an earlier run: cleared
    p.ek(30).setOcenka("старое");
    AssemblyStats st;
    ASSERT_EQ(assemblePedigree(r.fs(), {}, 0, p, &st), kOk);
    for (int s = 1; s <= kSlots; ++s) {
        EXPECT_EQ(p.db(s), DogRec{}) << s;
        EXPECT_EQ(p.ok(s), OkrasRec{}) << s;
        EXPECT_EQ(p.ek(s), OcenkaRec{}) << s;
        EXPECT_EQ(p.kl(s), KlassRec{}) << s;
    }
    EXPECT_EQ(st.dogReads + st.lookups, 0);
    EXPECT_EQ(r.fs().dog, dog);
}

TEST(PedigreeAssembly, AMissingFatherLeavesHisWholeLineBlankThoughHisParentsExist) {
    // The father's number names no dog; dogs with the numbers his parents would have exist.
    std::vector<DogRec> dogs = fullTree();
    dogs.erase(dogs.begin() + 1); // slot 1
    Registry r(dogs);
    r.readDog("Главный");
    Pedigree p;
    AssemblyStats st;
    ASSERT_EQ(assemblePedigree(r.fs(), {}, 0, p, &st), kOk);
    const std::set<int> fathersLine = {1, 3, 4, 7, 8, 9, 10, 15, 16, 17, 18, 19, 20, 21, 22};
    for (int s = 1; s <= kSlots; ++s) {
        SCOPED_TRACE(s);
        if (fathersLine.count(s)) {
            EXPECT_EQ(p.db(s), DogRec{});
            EXPECT_EQ(p.ok(s), OkrasRec{});
            EXPECT_EQ(p.ek(s), OcenkaRec{});
            EXPECT_EQ(p.kl(s), KlassRec{});
        } else {
            EXPECT_EQ(p.db(s).id(), idOf(s));
            EXPECT_EQ(p.ek(s).noce(), 1 + idOf(s) % 3);
        }
    }
    EXPECT_EQ(st.dogReads, 16); // the father tried, the mother's fifteen found
    EXPECT_EQ(st.dogsFound, 15);
    EXPECT_EQ(st.lookups, 45);
}

TEST(PedigreeAssembly, TheSameDogInTwoSlotsFillsBothWithTheirForebears) {
    // The mother's father (slot 5) is the dog's father (slot 1).
    std::vector<DogRec> dogs = {ancestor(1000, 11, 12), ancestor(11, 21, 22), ancestor(12, 11, 23),
                                ancestor(21, 0, 0),     ancestor(22, 0, 0),   ancestor(23, 0, 0)};
    dogs[0].setName("Главный");
    Registry r(dogs);
    r.readDog("Главный");
    Pedigree p;
    AssemblyStats st;
    ASSERT_EQ(assemblePedigree(r.fs(), {}, 0, p, &st), kOk);
    const std::pair<int, int64_t> slots[] = {{1, 11}, {2, 12}, {3, 21},  {4, 22},
                                             {5, 11}, {6, 23}, {11, 21}, {12, 22}};
    std::set<int> filled;
    for (auto [s, id] : slots) {
        EXPECT_EQ(p.db(s).id(), id) << s;
        filled.insert(s);
    }
    EXPECT_EQ(p.db(1), p.db(5));
    EXPECT_EQ(p.ek(1), p.ek(5));
    for (int s = 1; s <= kSlots; ++s) {
        if (!filled.count(s)) {
            EXPECT_EQ(p.db(s), DogRec{}) << s;
        }
    }
    EXPECT_EQ(st.dogReads, 8);
}

TEST(PedigreeAssembly, ColourIsLookedUpUnderTheAncestorsOwnBreed) {
    // Dog of breed 7; its father of breed 8 with colour 2, which only breed 7 has; its mother
    // of breed 8 with colour 1, which breed 8 has.
    std::vector<DogRec> dogs = {ancestor(1000, 11, 12), ancestor(11, 0, 0, 8),
                                ancestor(12, 0, 0, 8)};
    dogs[0].setName("Главный");
    dogs[0].setOkras(2);
    dogs[1].setOkras(2);
    dogs[2].setOkras(1);
    Registry r(dogs, {colour(kBreed, 2, "рыжий"), colour(8, 1, "чёрный")});
    r.readDog("Главный");
    Pedigree p;
    ASSERT_EQ(assemblePedigree(r.fs(), {}, 0, p), kOk);
    EXPECT_EQ(p.ok(1), OkrasRec{});
    EXPECT_EQ(p.ok(2).okras(), "чёрный");
    lookupDogDetails(r.fs(), p);
    EXPECT_EQ(p.okras.okras(), "рыжий"); // the dog's own colour, under its breed
}

TEST(PedigreeAssembly, GradeColourOrClassThatNoRecordHasStaysClearAndZeroIsNotLookedUp) {
    std::vector<DogRec> dogs = {ancestor(1000, 11, 12), ancestor(11, 0, 0), ancestor(12, 0, 0)};
    dogs[0].setName("Главный");
    dogs[1].setOcenka(9); // no such grade
    dogs[1].setKlass(7);  // no such class
    dogs[2].setOcenka(0);
    dogs[2].setOkras(0);
    dogs[2].setKlass(0);
    Registry r(dogs);
    r.readDog("Главный");
    Pedigree p;
    AssemblyStats st;
    ASSERT_EQ(assemblePedigree(r.fs(), {}, 0, p, &st), kOk);
    EXPECT_EQ(p.db(1).id(), 11);
    EXPECT_EQ(p.ek(1), OcenkaRec{});
    EXPECT_EQ(p.kl(1), KlassRec{});
    EXPECT_EQ(p.ok(1).okras(), "чепрачный"); // 1 + 11 % 2: the look-ups do not depend on each other
    EXPECT_EQ(p.db(2).id(), 12);
    EXPECT_EQ(st.lookups, 3); // the father's three; the mother has nothing to look up
}

TEST(PedigreeAssembly, OwnerBecomesSurnameAndInitialsCutToThirty) {
    struct Case {
        const char* fam;
        const char* im;
        const char* ot;
        const char* shown;
    } const cases[] = {
        {"Иванов", "Пётр", "Сидорович", "Иванов П.С."},
        {"Иванов", "", "", "Иванов  . ."},
        {"Иванов", "", "Сидорович", "Иванов  .С."},
        {"", "Пётр", "Сидорович", " П.С."},
        {"Константинопольский-Заозерский", "Пётр", "Сидорович",
         "Константинопольский-Заозерский"}, // 30 characters: the initials fall off
        {"Римский-Корсаков-Заозерский", "Пётр", "Сидорович", "Римский-Корсаков-Заозерский П."},
    };
    std::vector<DogRec> dogs = {ancestor(1000, 11, 0)};
    dogs[0].setName("Главный");
    dogs[0].setFam("Хозяинов");
    for (size_t i = 0; i < std::size(cases); ++i) {
        DogRec a = ancestor(int64_t(11 + i), 0, 0);
        a.setFam(cases[i].fam);
        a.setIm(cases[i].im);
        a.setOt(cases[i].ot);
        dogs.push_back(a);
    }
    Registry r(dogs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].shown);
        // the dog's father, as the buffer holds it, is the case's ancestor
        r.readDog("Главный");
        DogRec dog = r.fs().dog;
        dog.setFather(int64_t(11 + i));
        r.fs().dog = dog;
        Pedigree p;
        assemblePedigree(r.fs(), {}, 0, p);
        EXPECT_EQ(trimmed(p.db(1).famBytes()), cp(cases[i].shown));
        EXPECT_EQ(p.db(1).imBytes(), dogs[1 + i].imBytes()); // the names themselves stay
        EXPECT_EQ(r.fs().dog.fam(), "Хозяинов");             // the dog's own owner is not touched
    }
}

TEST(PedigreeAssembly, SexWordTable) {
    struct Case {
        uint8_t tip;
        std::string pol; // raw DOG:POL, 6 bytes
        const char* word;
    } const cases[] = {
        {1, cp("КОБЕЛЬ"), "выжлец"},   {1, cp("СУКА  "), "выжловка"},
        {1, cp("кобель"), "выжловка"}, {1, "      ", "выжловка"},
        {0, cp("КОБЕЛЬ"), "кобель"},   {2, cp("КОБЕЛЬ"), "кобель"},
        {0, cp("кобель"), "сука"},     {0, cp("Кобель"), "сука"},
        {0, cp("СУКА  "), "сука"},     {0, cp(" КОБЕЛ"), "сука"},
        {255, cp("КОБЕЛЬ"), "кобель"}, {0, cp("КОБЕЛЬ  "), "кобель"}, // trailing blanks
    };
    for (const Case& c : cases)
        EXPECT_EQ(sexWord(c.pol, c.tip), c.word) << c.word;

    // through the assembly: the dog's own DOG:POL and the breed's type
    DogRec dog = ancestor(1000, 0, 0);
    dog.setName("Главный");
    dog.setPol("кобель");
    Registry r({dog});
    r.readDog("Главный");
    Pedigree p;
    assemblePedigree(r.fs(), {}, 1, p);
    EXPECT_EQ(p.sexWord, "выжловка");
}

TEST(PedigreeAssembly, PutsTheDogBackInItsBufferByPosition) {
    DogRec zero = ancestor(0, idOf(1), idOf(2)); // number 0: outside DOG:KEY_ID
    zero.setName("Нулевой");
    std::vector<DogRec> dogs = fullTree();
    dogs.push_back(zero);
    Registry r(dogs);
    StoreFile& file = r.fs().file(FileId::DOGS);
    const int keyId = keyIndex(fileDef(FileId::DOGS), "DOG:KEY_ID");
    for (const char* name : {"Главный", "Нулевой"}) {
        SCOPED_TRACE(name);
        r.readDog(name);
        const DogRec before = r.fs().dog;
        const Position pos = file.position(keyId);
        Pedigree p;
        EXPECT_EQ(assemblePedigree(r.fs(), {}, 0, p), kOk);
        EXPECT_EQ(r.fs().dog, before);
        EXPECT_EQ(file.position(keyId), pos); // re-read: the file's last record is the dog
        EXPECT_EQ(p.db(30).id(), idOf(30));
    }
}

TEST(PedigreeAssembly, TheDogIsTheBufferNotTheFilesLastRecord) {
    // The file's last read is another dog (as after a list read records its filter refused);
    // the buffer holds a dog filled by hand, or is cleared as an empty dog list leaves it.
    const DogRec byHand = ancestor(5000, idOf(1), idOf(2)); // not in the file
    const DogRec cleared;
    for (const DogRec* dog : {&byHand, &cleared}) {
        SCOPED_TRACE(dog->id());
        Registry r(fullTree());
        r.readDog("Главный");
        r.fs().dog = *dog;
        Pedigree p;
        assemblePedigree(r.fs(), {}, 0, p);
        EXPECT_EQ(r.fs().dog, *dog);
        EXPECT_EQ(p.db(1).id(), dog->father());
    }
}

TEST(PedigreeAssembly, TheDogsOwnLookupsClearTheBufferOfWhatIsNotFound) {
    DogRec dog = ancestor(1000, 0, 0);
    dog.setName("Главный");
    dog.setOcenka(2);
    dog.setOkras(1);
    dog.setKlass(5); // no such class
    Registry r({dog});
    r.readDog("Главный");
    r.fs().klass.setKlass("мусор");
    Pedigree p;
    lookupDogDetails(r.fs(), p);
    EXPECT_EQ(p.dog, dog);
    EXPECT_EQ(p.ocenka.ocenka(), "очень хорошо");
    EXPECT_EQ(p.okras.okras(), "рыжий");
    EXPECT_EQ(r.fs().klass, KlassRec{});
    EXPECT_EQ(r.fs().ocenka, p.ocenka);
}

} // namespace
} // namespace tarvel
