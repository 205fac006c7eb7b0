// The owner password setting: created with the default when missing, read when present,
// refused when it cannot be the password; placements moved into the settings folder.
#include "records/settings.h"

#include "shell/core/warnings.h"
#include "shell/recording_presenter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tarvel {
namespace {

namespace fs = std::filesystem;

class OwnerPassword : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tarvel-settings-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string conf() const { return (dir_ / "tarvel" / "tarvel.conf").string(); }
    void write(const std::string& content) {
        fs::create_directories(dir_ / "tarvel");
        std::ofstream(conf(), std::ios::binary) << content;
    }
    std::string content() const {
        std::ifstream in(conf(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static unsigned mode(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }

    fs::path dir_;
};

TEST_F(OwnerPassword, MissingFileIsCreatedForTheOwnerOnlyWithTheDefault) {
    const mode_t old = ::umask(0); // a permissive umask must not widen the modes
    const std::string password = readOwnerPasswordSetting(dir_.string()).password;
    ::umask(old);
    EXPECT_EQ(password, "\xD1\xC2\xCE\xD0"); // "СВОР" in Windows-1251
    EXPECT_EQ(content(), "OwnerPassword=СВОР\n");
    EXPECT_EQ(mode(conf()), 0600u);
    EXPECT_EQ(mode((dir_ / "tarvel").string()), 0700u);
    // The created file is read back the same way.
    EXPECT_EQ(readOwnerPasswordSetting(dir_.string()).password, password);
}

TEST_F(OwnerPassword, RestrictiveUmaskStillLeavesTheFileReadableAndWritable) {
    const mode_t old = ::umask(0277);
    readOwnerPasswordSetting(dir_.string());
    ::umask(old);
    EXPECT_EQ(mode(conf()), 0600u);
    EXPECT_EQ(mode((dir_ / "tarvel").string()), 0700u);
}

struct FileCase {
    const char* name;
    std::string content;
    std::string password; // Windows-1251 bytes
};

TEST_F(OwnerPassword, ExistingFileIsReadAndLeftAsItIs) {
    const std::string ab = "abcd";
    const FileCase cases[] = {
        {"own value", "OwnerPassword=Ключ\n", "\xCA\xEB\xFE\xF7"},
        {"among other lines", "Other=1\nOwnerPassword=abcd\nOwnerPassword=zzzz\n", ab},
        {"line ends CR LF", "OwnerPassword=abcd\r\n", ab},
        {"no final line end", "OwnerPassword=ab d", "ab d"},
        {"no password line", "Other=1\n", "\xD1\xC2\xCE\xD0"},
        {"byte order mark", "\xEF\xBB\xBFOwnerPassword=abcd\n", ab},
        {"blanks around the sign and the value", "  OwnerPassword \t=  abcd \t\r\n", ab},
        {"key in another case", "ownerpassword=abcd\nOWNERPASSWORD=zzzz\n", ab},
        {"quotes keep blanks", "OwnerPassword=\" ab \"\n", " ab "},
        {"comments, sections, a longer key",
         "; OwnerPassword=x\n# OwnerPassword=y\n[main]\nOwnerPasswordOld=z\nOwnerPassword=abcd\n",
         ab},
        {"a refusable value after the first", "OwnerPassword=abcd\nOwnerPassword=日本\n", ab},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.content);
        const OwnerPasswordSetting s = readOwnerPasswordSetting(dir_.string());
        EXPECT_FALSE(s.refused()) << s.message();
        EXPECT_EQ(s.password, c.password);
        EXPECT_EQ(content(), c.content);
    }
}

// A value that cannot be the password is refused, naming file and line and where in the value
// it went wrong, and is never replaced by another password (the empty one or the default).
TEST_F(OwnerPassword, ValueWithoutAWindows1251FormIsRefused) {
    const struct {
        const char* name;
        std::string content;
        int line;
        std::string reason;
    } cases[] = {
        {"Japanese", "Other=1\nOwnerPassword=日本語\n", 2,
         "the value of OwnerPassword has a character that Windows-1251 cannot hold (character 1)"},
        {"a check mark at the end", "OwnerPassword=Пароль✓\n", 1,
         "the value of OwnerPassword has a character that Windows-1251 cannot hold (character 7)"},
        {"malformed UTF-8", "\n\nOwnerPassword = ab\xC3(d\n", 3,
         "the value of OwnerPassword is not valid UTF-8 (at character 3)"},
        {"Windows-1251 bytes instead of UTF-8", "\xEF\xBB\xBFownerpassword=\xD1\xC2\xCE\xD0\n", 1,
         "the value of OwnerPassword is not valid UTF-8 (at character 1)"},
        // Saved as UTF-16 no line reads as the key: this is no file without the setting.
        {"UTF-16 with its byte order mark",
         std::string("\xFF\xFEO\0w\0n\0e\0r\0P\0a\0s\0s\0w\0o\0r\0d\0=\0a\0b\0\n\0", 32), 1,
         "the settings file is in UTF-16; it must be saved as UTF-8"},
        {"UTF-16 big-endian", std::string("\xFE\xFF\0O\0w\0n", 8), 1,
         "the settings file is in UTF-16; it must be saved as UTF-8"},
        {"UTF-16 without a byte order mark", std::string("; x\nO\0w\0n\0=\0a\0\n\0", 16), 2,
         "the settings file holds a NUL byte: it is not text (it must be saved as UTF-8)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.content);
        const OwnerPasswordSetting s = readOwnerPasswordSetting(dir_.string());
        EXPECT_TRUE(s.refused());
        EXPECT_EQ(s.password, "");
        EXPECT_EQ(s.line, c.line);
        EXPECT_EQ(s.reason, c.reason);
        EXPECT_EQ(s.message(), conf() + ", line " + std::to_string(c.line) + ": " + c.reason);
        EXPECT_EQ(content(), c.content);
    }
}

TEST_F(OwnerPassword, UnreadableFileIsRefusedNotTakenAsMissing) {
    fs::create_directories(conf()); // a folder where the file should be
    const OwnerPasswordSetting s = readOwnerPasswordSetting(dir_.string());
    EXPECT_TRUE(s.refused());
    EXPECT_EQ(s.message(), conf() + ": the settings file cannot be read: it is a folder");
    EXPECT_TRUE(fs::is_directory(conf()));
}

// The program shows a refused setting as a file that cannot be opened, then stops.
TEST_F(OwnerPassword, TheProgramStopsOnARefusedSetting) {
    write("OwnerPassword=日本語\n");
    testing::RecordingPresenter presenter;
    Warnings warnings(presenter);
    EXPECT_THROW(ownerPasswordOrStop(dir_.string(), warnings), ProgramStopped);
    ASSERT_EQ(presenter.boxes.size(), 2u);
    EXPECT_EQ(presenter.boxes[0].caption, "File Access Error");
    EXPECT_EQ(presenter.boxes[0].text,
              "File (" + conf() +
                  ") could not be opened.  Error: line 1: the value of OwnerPassword has a "
                  "character that Windows-1251 cannot hold (character 1) (86).");
    EXPECT_EQ(presenter.boxes[1], haltBox("Disk Error"));

    write("OwnerPassword=Ключ\n");
    EXPECT_EQ(ownerPasswordOrStop(dir_.string(), warnings), "\xCA\xEB\xFE\xF7");
    EXPECT_EQ(presenter.boxes.size(), 2u);
}

// tolmar.INI left beside the settings folder by earlier versions moves into it once.
TEST(OldPlacements, MoveIntoTheSettingsFolderOnce) {
    const fs::path dir =
        fs::temp_directory_path() / ("tarvel-old-ini-" + std::to_string(::getpid()));
    const fs::path old = dir / "tolmar.INI", now = dir / "tarvel" / "tolmar.INI";
    auto put = [](const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    };
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return in ? ss.str() : std::string("<none>");
    };
    const std::string text = "[ApplWindow]\r\nXPosit=5\r\n";
    {
        SCOPED_TRACE("only the old file: it moves, with its bytes");
        fs::remove_all(dir);
        put(old, text);
        moveOldPlacements(dir.string());
        EXPECT_FALSE(fs::exists(old));
        EXPECT_EQ(read(now), text);
        EXPECT_EQ(fs::status(now.parent_path()).permissions() & fs::perms::all,
                  fs::perms::owner_all);
        moveOldPlacements(dir.string()); // nothing left to move
        EXPECT_EQ(read(now), text);
    }
    {
        SCOPED_TRACE("both: the settings folder's own file wins, the old one is left alone");
        fs::remove_all(dir);
        put(old, "[old]\n");
        put(now, text);
        moveOldPlacements(dir.string());
        EXPECT_EQ(read(old), "[old]\n");
        EXPECT_EQ(read(now), text);
    }
    {
        SCOPED_TRACE("neither: nothing is made");
        fs::remove_all(dir);
        fs::create_directories(dir);
        moveOldPlacements(dir.string());
        EXPECT_FALSE(fs::exists(dir / "tarvel"));
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace tarvel
