// The demo registry that tarvel-data writes, read back through the store the way the program
// reads it: lookups by key, the owner password from the settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "records/records.h"
#include "records/settings.h"
#include "records/store.h"
#include "support/fixture.h"

using namespace tarvel;
using tarvel::test::TempDir;

namespace {

class DemoRegistry : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* binDir = std::getenv("TARVEL_BINARY_DIR");
        ASSERT_NE(binDir, nullptr) << "TARVEL_BINARY_DIR names the build folder";
        dir_ = new TempDir;
        const std::string config = dir_->file("config");
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        const std::string cmd =
            std::string(binDir) + "/bin/tarvel-data demo " + dir_->file("reg") + " > /dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        password_ = new std::string(readOwnerPasswordSetting(config).password);
    }
    static void TearDownTestSuite() {
        delete dir_;
        delete password_;
        dir_ = nullptr;
    }

    // Opens a file as the program does (shared, with the owner password for DOGS).
    struct Open {
        ErrorState err;
        StoreFile file;
        explicit Open(FileId id) : file(id, err, dir_->file("reg")) {
            EXPECT_EQ(file.open(kModeShared, fileDef(id).ownerPassword ? *password_ : ""), kOk)
                << fileDef(id).label << ": " << err.text << " " << err.lowText;
        }
    };

    template <class Rec> static std::vector<Rec> all(StoreFile& f) {
        std::vector<Rec> out;
        f.readAll([&](std::span<const uint8_t> img) {
            Rec r;
            std::copy(img.begin(), img.end(), r.data());
            out.push_back(r);
            return true;
        });
        return out;
    }

    static TempDir* dir_;
    static std::string* password_;
};

TempDir* DemoRegistry::dir_ = nullptr;
std::string* DemoRegistry::password_ = nullptr;

TEST_F(DemoRegistry, ReferenceTablesHoldBreedsColoursGradesAndClasses) {
    Open por(FileId::PORODA), okr(FileId::OKRAS), oce(FileId::OCENKA), kla(FileId::KLASS);
    const auto breeds = all<PorodaRec>(por.file);
    ASSERT_GE(breeds.size(), 10u);
    int hounds = 0;
    for (const auto& b : breeds) {
        hounds += b.tip() == 1;
        // Every breed has colours numbered 1, 2, ... within it, found by breed and number.
        OkrasRec o;
        o.setPoroda(b.npor());
        o.setNokr(1);
        EXPECT_EQ(okr.file.fetch(keyIndex(o.def(), "OKR:KEY_NOKR"), o.bytes()), kOk) << b.poroda();
    }
    EXPECT_GE(hounds, 2);
    std::set<std::string> names;
    for (const auto& b : breeds)
        names.insert(b.poroda());
    EXPECT_TRUE(names.count("Русская гончая") && names.count("Западносибирская лайка"));
    std::vector<std::string> grades, classes;
    for (const auto& g : all<OcenkaRec>(oce.file))
        grades.push_back(g.ocenka());
    for (const auto& k : all<KlassRec>(kla.file))
        classes.push_back(k.klass());
    EXPECT_EQ(grades,
              (std::vector<std::string>{"отлично", "очень хорошо", "хорошо", "удовлетворит."}));
    EXPECT_EQ(classes, (std::vector<std::string>{"элита", "1 класс", "2 класс", "3 класс"}));
}

TEST_F(DemoRegistry, PedigreesAreSoundDeepAndFull) {
    Open dogsFile(FileId::DOGS);
    StoreFile& f = dogsFile.file;
    const auto dogs = all<DogRec>(f);
    ASSERT_EQ(dogs.size(), 2000u);
    const int keyId = keyIndex(DogRec::def(), "DOG:KEY_ID");
    std::map<int64_t, DogRec> byId;
    for (const auto& d : dogs)
        byId[d.id()] = d;
    auto fetch = [&](int64_t id, DogRec& out) {
        if (id == 0) return false;
        out.clear();
        out.setId(id);
        return f.fetch(keyId, out.bytes()) == kOk;
    };
    // Generations of known ancestors along the shortest line (0: the dog is unknown).
    std::map<int64_t, int> depthMemo;
    std::function<int(int64_t)> depth = [&](int64_t id) -> int {
        if (auto it = depthMemo.find(id); it != depthMemo.end()) return it->second;
        DogRec d;
        if (!fetch(id, d)) return depthMemo[id] = 0;
        return depthMemo[id] = 1 + std::min(depth(d.father()), depth(d.mother()));
    };
    std::map<int64_t, int> offspring;
    int fullPedigrees = 0, deepest = 0, otherSex = 0, unregistered = 0;
    for (const auto& d : dogs) {
        ASSERT_TRUE(codec::isValidDay(d.dataRod())) << d.name();
        const std::string pol = d.pol();
        otherSex += pol != "КОБЕЛЬ" && pol != "СУКА";
        unregistered += d.reg() <= 0;
        DogRec sire, dam;
        if (fetch(d.father(), sire)) {
            ++offspring[d.father()];
            EXPECT_EQ(sire.pol(), "КОБЕЛЬ");
            EXPECT_EQ(sire.poroda(), d.poroda());
            EXPECT_LT(sire.dataRod() + 365, d.dataRod());
        }
        if (fetch(d.mother(), dam)) {
            EXPECT_EQ(dam.pol(), "СУКА");
            EXPECT_EQ(dam.poroda(), d.poroda());
            EXPECT_LT(dam.dataRod() + 365, d.dataRod());
        }
        // The printed pedigree: parents and three generations more, thirty ancestors.
        const int generations = depth(d.id()) - 1;
        fullPedigrees += generations >= 4;
        deepest = std::max(deepest, generations + 1);
    }
    EXPECT_GE(fullPedigrees, 100);
    EXPECT_GE(deepest, 6) << "generations in the deepest line";
    int most = 0;
    for (const auto& [id, n] : offspring)
        most = std::max(most, n);
    EXPECT_GE(most, 50) << "offspring of the most popular sire";
    // A few dogs are left out of the dog list by its filter, most are not.
    EXPECT_GT(otherSex, 0);
    EXPECT_LT(otherSex, 100);
    EXPECT_GT(unregistered, 0);
    EXPECT_LT(unregistered, 200);
}

TEST_F(DemoRegistry, ShowsAndTrialsBelongToDogsAndScoreSensibly) {
    Open dogs(FileId::DOGS), vys(FileId::VYSTAV), isp(FileId::ISPYT), oce(FileId::OCENKA);
    const int keyId = keyIndex(DogRec::def(), "DOG:KEY_ID");
    auto known = [&](int64_t id) {
        DogRec d;
        d.setId(id);
        return dogs.file.fetch(keyId, d.bytes()) == kOk ? d.dataRod() : 0;
    };
    const auto shows = all<VystavRec>(vys.file);
    ASSERT_GT(shows.size(), 500u);
    for (const auto& s : shows) {
        const int32_t born = known(s.nsob());
        ASSERT_NE(born, 0) << "show of an unknown dog " << s.nsob();
        EXPECT_GT(s.date(), born);
        OcenkaRec g;
        g.setNoce(s.ocenka());
        EXPECT_EQ(oce.file.fetch(0, g.bytes()), kOk);
    }
    const auto trials = all<IspytRec>(isp.file);
    ASSERT_GT(trials.size(), 300u);
    size_t totalsThatAdd = 0;
    const std::set<std::string> diplomas = {"I ст.", "II ст.", "III ст.", ""};
    for (const auto& t : trials) {
        ASSERT_GT(t.date(), known(t.nsob()));
        int64_t sum = 0;
        for (int i = 1; i <= 13; ++i) {
            EXPECT_GE(t.r(i), 0);
            EXPECT_LE(t.r(i), 15);
            sum += t.r(i);
        }
        totalsThatAdd += t.summa() == sum;
        EXPECT_TRUE(diplomas.count(t.stepen())) << t.stepen();
    }
    // Most totals are the sum of the thirteen scores; a few carry a slip, as real ones do.
    EXPECT_GT(totalsThatAdd, trials.size() * 9 / 10);
    EXPECT_LT(totalsThatAdd, trials.size());
}

} // namespace
