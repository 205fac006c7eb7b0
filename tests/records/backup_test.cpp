/*
 * Checks backing up a folder of registry files into one archive, restoring it, and the automatic
 * backup made on exit. Each test builds registries in temporary folders, passes through the backup
 * calls and then judges the result by folder listings, the manifest and the reopened store. The
 * calls return an empty optional on success and a text with the reason on failure, so std::nullopt
 * is the passing answer throughout. The exit tests write the settings file before calling, since
 * it decides how many backups stay and where.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "records/backup.h"
#include "support/fixture.h"

using namespace tarvel;
namespace fs = std::filesystem;

namespace {

// Given to the backup calls as a callback that is asked per file definition; files without an
// owner password get an empty string.
std::string password(const FileDef& def) {
    return def.ownerPassword ? test::kTestPassword : "";
}

// Sorted because directory_iterator promises no order, and callers compare the result with a
// literal list or index into it.
std::vector<std::string> backupsIn(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A registry of two files: the rest are absent and stay absent after a restore.
void smallRegistry(const std::string& dir) {
    test::writeStore<DogRec>(dir, {test::dog(1, 1, "Буран"), test::dog(2, 1, "Лада", "СУКА")});
    PorodaRec p;
    p.setNpor(1);
    p.setPoroda("Русская гончая");
    test::writeStore<PorodaRec>(dir, {p});
}

TEST(Backup, RestoresTheRegistryAsItWasAndRemovesWhatTheBackupLacks) {
    test::TempDir dir;
    smallRegistry(dir.path());
    backup::Manifest made;
    ASSERT_EQ(backup::writeBackup(dir.path(), dir.file("b.tar.gz"), password, &made), std::nullopt);
    // The manifest has an entry for every file kind, absent ones too, marked by present being
    // false.
    ASSERT_EQ(made.files.size(), size_t(kFileCount));
    for (const auto& e : made.files) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.present, e.name == "DOGS.TPS" || e.name == "PORODA.TPS");
        if (e.name == "DOGS.TPS") {
            EXPECT_EQ(e.records, 2);
        }
        if (e.present) {
            // 256 bits written as hex digits of 4 bits each give 64 characters.
            EXPECT_EQ(e.sha256.size(), 64u);
        }
    }
    // Into a folder holding another registry: it becomes the backed-up one.
    test::TempDir other;
    // Dog 7 and the KlassRec store are not in the backup: the first must be replaced along with
    // its file, the second must be deleted.
    test::writeStore<DogRec>(other.path(), {test::dog(7, 3, "Чужой")});
    test::writeStore<KlassRec>(other.path(), {});
    backup::Manifest restored;
    ASSERT_EQ(backup::restoreBackup(dir.file("b.tar.gz"), other.path(), password, &restored),
              std::nullopt);
    EXPECT_EQ(backupsIn(other.path()), (std::vector<std::string>{"DOGS.TPS", "PORODA.TPS"}));
    ErrorState err;
    StoreFile dogs(FileId::DOGS, err, other.path());
    ASSERT_EQ(dogs.open(0x20, test::kTestPassword), kOk) << err.text;
    EXPECT_EQ(dogs.recordCount(), 2);
    // Only the key field is set before the fetch, which fills in the rest of the record; the name
    // therefore comes from the restored file.
    DogRec d;
    d.setId(2);
    ASSERT_EQ(dogs.fetch(keyIndex(DogRec::def(), "DOG:KEY_ID"), d.bytes()), kOk);
    EXPECT_EQ(d.name(), "Лада");
}

TEST(Backup, AFolderWithoutRegistryFilesIsRefused) {
    test::TempDir dir;
    const auto why = backup::writeBackup(dir.path(), dir.file("b.tar.gz"), password);
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find("holds none of the seven"), std::string::npos) << *why;
    // A refusal must not leave an empty or partial archive behind.
    EXPECT_FALSE(fs::exists(dir.file("b.tar.gz")));
}

TEST(Backup, OnExitKeepsTheNewestBackupsTheSettingAsksFor) {
    test::TempDir dir, config;
    smallRegistry(dir.path());
    // An ofstream does not create folders, so without this the settings would silently never be
    // written.
    fs::create_directories(config.file("tarvel"));
    const fs::path folder = dir.file("backups");
    // Each call replaces the whole file, and the temporary stream closes at the end of the
    // statement, so the text is on disk before the next backup reads it.
    auto setting = [&](const std::string& text) {
        std::ofstream(config.file("tarvel/tarvel.conf")) << text;
    };
    // No setting, or 0: nothing is written.
    setting("OwnerPassword=x\n");
    EXPECT_EQ(backup::backupOnExit(config.path(), dir.path(), password), std::nullopt);
    EXPECT_FALSE(fs::exists(folder));
    setting("backups = 0\n");
    EXPECT_EQ(backup::backupOnExit(config.path(), dir.path(), password), std::nullopt);
    EXPECT_FALSE(fs::exists(folder));
    // Two kept: after three exits the two newest are there.
    setting("\xEF\xBB\xBF; kept on exit\nBackups = 2\n");
    std::vector<std::vector<std::string>> seen;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(backup::backupOnExit(config.path(), dir.path(), password), std::nullopt);
        // seen[i] is the listing after exit i + 1, so seen[0] holds just the first backup's name.
        seen.push_back(backupsIn(folder));
    }
    ASSERT_EQ(seen[2].size(), 2u);
    // The oldest went: the first one is no longer there, the second still is.
    EXPECT_EQ(std::count(seen[2].begin(), seen[2].end(), seen[0][0]), 0);
    for (const auto& name : seen[2])
        EXPECT_TRUE(name.starts_with("tarvel-") && name.ends_with(".tar.gz")) << name;
    // Another folder by setting; a value that is no count is refused with its reason.
    setting("Backups=1\nBackupFolder=" + config.file("elsewhere") + "\n");
    ASSERT_EQ(backup::backupOnExit(config.path(), dir.path(), password), std::nullopt);
    EXPECT_EQ(backupsIn(config.file("elsewhere")).size(), 1u);
    setting("Backups=many\n");
    const auto why = backup::backupOnExit(config.path(), dir.path(), password);
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find("Backups=many"), std::string::npos) << *why;
}

// Two registries keeping their backups in one folder (one BackupFolder= for both): each
// exit keeps the newest backups of its own registry and removes none of the other's, nor any
// other file whose name starts like a backup's.
TEST(Backup, OnExitRemovesOnlyItsOwnRegistrysBackups) {
    test::TempDir a, b, config, shared;
    smallRegistry(a.path());
    smallRegistry(b.path());
    fs::create_directories(config.file("tarvel"));
    std::ofstream(config.file("tarvel/tarvel.conf"))
        << "Backups=2\nBackupFolder=" << shared.path() << "\n";
    // These share the prefix and suffix of real backups, and the last even looks like a date and
    // time, so a name alone cannot mark a file for removal.
    const std::vector<std::string> foreign = {"tarvel-2.0.tar.gz", "tarvel-notes.tar.gz",
                                              "tarvel-20200101-000000.tar.gz"};
    for (const auto& n : foreign)
        std::ofstream(shared.file(n)) << "not ours";
    // Counts the archives of one registry by restoring each into a fresh folder and comparing the
    // registry id in its manifest. An archive that fails to restore is not counted, which makes
    // the totals below fall short.
    auto ofRegistry = [&](const test::TempDir& reg) {
        size_t n = 0;
        for (const auto& name : backupsIn(shared.path())) {
            backup::Manifest m;
            test::TempDir into;
            if (std::find(foreign.begin(), foreign.end(), name) != foreign.end()) continue;
            if (backup::restoreBackup(shared.file(name), into.path(), password, &m)) continue;
            n += m.registry == backup::registryId(reg.path());
        }
        return n;
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(backup::backupOnExit(config.path(), a.path(), password), std::nullopt);
    // By now the backups of a are the oldest in the folder, so pruning by age without regard to
    // the registry would remove them here.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(backup::backupOnExit(config.path(), b.path(), password), std::nullopt);
    EXPECT_EQ(ofRegistry(a), 2u);
    EXPECT_EQ(ofRegistry(b), 2u);
    for (const auto& n : foreign)
        EXPECT_TRUE(fs::exists(shared.file(n))) << n;
    // Two for each registry plus the three foreign files make 7, so nothing else was left in the
    // folder.
    EXPECT_EQ(backupsIn(shared.path()).size(), 4 + foreign.size());
    // Both registries hold the same records, so the id has to depend on more than their content.
    EXPECT_NE(backup::registryId(a.path()), backup::registryId(b.path()));
}

} // namespace
