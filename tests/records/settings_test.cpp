// The owner password setting: created with the default when missing, read when present.
#include "records/settings.h"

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
    const std::string password = readOwnerPassword(dir_.string());
    ::umask(old);
    EXPECT_EQ(password, "\xD1\xC2\xCE\xD0"); // "СВОР" in Windows-1251
    EXPECT_EQ(content(), "OwnerPassword=СВОР\n");
    EXPECT_EQ(mode(conf()), 0600u);
    EXPECT_EQ(mode((dir_ / "tarvel").string()), 0700u);
    // The created file is read back the same way.
    EXPECT_EQ(readOwnerPassword(dir_.string()), password);
}

TEST_F(OwnerPassword, RestrictiveUmaskStillLeavesTheFileReadableAndWritable) {
    const mode_t old = ::umask(0277);
    readOwnerPassword(dir_.string());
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
    const FileCase cases[] = {
        {"own value", "OwnerPassword=Ключ\n", "\xCA\xEB\xFE\xF7"},
        {"among other lines", "Other=1\nOwnerPassword=abcd\nOwnerPassword=zzzz\n", "abcd"},
        {"line ends CR LF", "OwnerPassword=abcd\r\n", "abcd"},
        {"no final line end", "OwnerPassword=ab d", "ab d"},
        {"no password line", "Other=1\n", "\xD1\xC2\xCE\xD0"},
        {"value outside the code page", "OwnerPassword=a\xE2\x82\xACz\xF0\x9F\x90\x95\n", ""},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.content);
        EXPECT_EQ(readOwnerPassword(dir_.string()), c.password);
        EXPECT_EQ(content(), c.content);
    }
}

} // namespace
} // namespace tarvel
