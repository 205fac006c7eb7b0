#include <gtest/gtest.h>

#include "records/store.h"
#include "support/fixture.h"

using namespace tarvel;
using tarvel::test::dog;
using tarvel::test::kTestPassword;
using tarvel::test::TempDir;
using tarvel::test::writeStore;

namespace {

// Names read back in the store's own order, stopping after `limit` records.
std::vector<std::string> namesInStoreOrder(const std::string& dir, size_t limit) {
    ErrorState err;
    StoreFile f(FileId::DOGS, err, dir);
    EXPECT_EQ(f.open(kModeShared, kTestPassword), kOk) << err.text;
    std::vector<std::string> names;
    DogRec d;
    EXPECT_EQ(f.readAll([&](std::span<const uint8_t> rec) {
        std::copy(rec.begin(), rec.end(), d.data());
        names.push_back(d.name());
        return names.size() < limit;
    }),
              kOk);
    return names;
}

TEST(StoreReadAll, FollowsInsertionOrderNotAnyKey) {
    TempDir dir;
    // Neither number, breed nor name order matches the order of insertion.
    writeStore<DogRec>(dir.path(), {dog(5, 2, "Пурга"), dog(1, 1, "Буран"), dog(0, 3, "Азарт"),
                                    dog(3, 1, "буран"), dog(2, 2, "Лада")});
    const std::vector<std::string> all = {"Пурга", "Буран", "Азарт", "буран", "Лада"};
    EXPECT_EQ(namesInStoreOrder(dir.path(), 100), all);
    EXPECT_EQ(namesInStoreOrder(dir.path(), 2),
              std::vector<std::string>(all.begin(), all.begin() + 2));
}

TEST(StoreReadAll, RefusedOnAClosedFile) {
    ErrorState err;
    StoreFile f(FileId::DOGS, err, "/nonexistent");
    EXPECT_EQ(f.readAll([](std::span<const uint8_t>) { return true; }), kNotOpen);
}

} // namespace
