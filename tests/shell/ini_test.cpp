#include "shell/core/ini.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using tarvel::readProfileInt;
using tarvel::readProfileString;
using tarvel::writeProfileString;

namespace {

class IniTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            fs::path(::testing::TempDir()) /
            ("ini_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name = "t.INI") const { return (dir_ / name).string(); }
    void put(const std::string& text, const std::string& name = "t.INI") const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    std::string contents(const std::string& name = "t.INI") const {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path dir_;
};

TEST_F(IniTest, ReadsValuesByCaseInsensitiveSectionAndKey) {
    put("Top=outside\n"
        "; a comment\n"
        "[ApplWindow]\n"
        "Maximize=Yes\n"
        "  XPosit =  120  \r\n"
        "Quoted=\"a b\"\n"
        "Single='x'\n"
        "Half=\"open\n"
        "NoEquals\n"
        "Dup=first\n"
        "Dup=second\n"
        "[ dogBrowse ]\n"
        "Width=300\n"
        "[APPLWINDOW]\n"
        "Height=99\n");
    struct Case {
        const char* section;
        const char* key;
        const char* want;
    };
    const Case cases[] = {
        {"ApplWindow", "Maximize", "Yes"},
        {"applwindow", "MAXIMIZE", "Yes"}, // names compare without case
        {"ApplWindow", "XPosit", "120"},   // blanks around key and value, CR line end
        {"ApplWindow", "Quoted", "a b"},   // enclosing quotes taken off
        {"ApplWindow", "Single", "x"},
        {"ApplWindow", "Half", "\"open"}, // an unmatched quote stays
        {"ApplWindow", "NoEquals", ""},   // a line without '=' is no key
        {"ApplWindow", "Dup", "first"},   // first key of a name
        {"ApplWindow", "Width", ""},      // keys of other sections do not leak in
        {"ApplWindow", "Height", ""},     // only the first section of a name counts
        {"dogBrowse", "Width", "300"},    // blanks inside the brackets
        {"dogBrowse", "Maximize", ""},
        {"Ispyt", "Width", ""}, // no such section
        {"", "Top", ""},        // lines before any section belong to none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(readProfileString(path(), c.section, c.key), c.want);
    }
    EXPECT_EQ(readProfileString(path("absent.INI"), "ApplWindow", "Maximize"), "");
}

TEST_F(IniTest, ReadsIntegersLikeLeadingDecimalDigits) {
    struct Case {
        const char* text;
        int want;
    };
    const Case cases[] = {
        {"640", 640},
        {"", 0},
        {"abc", 0},
        {"12abc", 12},
        {"  -5", -5},
        {"+7", 7},
        {"-", 0},
        {"0x1F", 0},
        {"1 2", 1},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999999", INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        put(std::string("[S]\nN=") + c.text + "\n");
        EXPECT_EQ(readProfileInt(path(), "S", "N"), c.want);
    }
    EXPECT_EQ(readProfileInt(path(), "S", "Absent"), 0);
    EXPECT_EQ(readProfileInt(path("absent.INI"), "S", "N"), 0);
}

TEST_F(IniTest, WritingCreatesFolderFileSectionAndKey) {
    std::string p = (dir_ / "new" / "deeper" / "tolmar.INI").string();
    writeProfileString(p, "ApplWindow", "Maximize", "No");
    writeProfileString(p, "ApplWindow", "XPosit", "10");
    writeProfileString(p, "Ispyt", "Width", "300");
    EXPECT_EQ(readProfileString(p, "ApplWindow", "Maximize"), "No");
    EXPECT_EQ(readProfileInt(p, "ApplWindow", "XPosit"), 10);
    EXPECT_EQ(readProfileInt(p, "Ispyt", "Width"), 300);
    // Nothing but the file itself is left in its folder.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(dir_ / "new" / "deeper"), fs::directory_iterator()),
        1);
}

TEST_F(IniTest, WritingKeepsEverythingElseInItsOrder) {
    put("; placement\n"
        "[ApplWindow]\n"
        "Maximize=No\n"
        "XPosit=5\n"
        "\n"
        "; lists\n"
        "[dogBrowse]\n"
        "Width=300\n"
        "Other=keep me\n");
    writeProfileString(path(), "APPLWINDOW", "xposit", "77"); // replaced in place, name kept
    writeProfileString(path(), "ApplWindow", "YPosit", "8");  // after the section's last key
    writeProfileString(path(), "dogBrowse", "Height", "200"); // at the end of the last section
    writeProfileString(path(), "Ispyt", "Maximize", "Yes");   // a new section at the end
    EXPECT_EQ(contents(), "; placement\n"
                          "[ApplWindow]\n"
                          "Maximize=No\n"
                          "XPosit=77\n"
                          "YPosit=8\n"
                          "\n"
                          "; lists\n"
                          "[dogBrowse]\n"
                          "Width=300\n"
                          "Other=keep me\n"
                          "Height=200\n"
                          "\n"
                          "[Ispyt]\n"
                          "Maximize=Yes\n");
}

// The bytes the writer does not change stay as found: the byte order mark, and each line's own
// end; a new line takes the end of the file's first line.
TEST_F(IniTest, WritingKeepsByteOrderMarkAndLineEnds) {
    struct Case {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        std::string after;
    };
    const std::string bom = "\xEF\xBB\xBF";
    const Case cases[] = {
        {"CR LF, a key added", "[ApplWindow]\r\nMaximize=No\r\n; c\r\n", "ApplWindow", "XPosit",
         "[ApplWindow]\r\nMaximize=No\r\nXPosit=9\r\n; c\r\n"},
        {"CR LF, a value replaced", "[A]\r\nXPosit=1\r\nL=2\r\n", "A", "XPosit",
         "[A]\r\nXPosit=9\r\nL=2\r\n"},
        {"mixed ends, each kept", "[A]\nXPosit=1\r\nL=2\n", "A", "XPosit",
         "[A]\nXPosit=9\r\nL=2\n"},
        {"no final end, a section added", "[A]\r\nK=1", "Ispyt", "XPosit",
         "[A]\r\nK=1\r\n\r\n[Ispyt]\r\nXPosit=9\r\n"},
        {"no final end, the last value replaced", "[A]\r\nXPosit=1", "A", "XPosit",
         "[A]\r\nXPosit=9"},
        {"byte order mark before the first section", bom + "[ApplWindow]\r\nXPosit=5\r\n",
         "ApplWindow", "XPosit", bom + "[ApplWindow]\r\nXPosit=9\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.before);
        writeProfileString(path(), c.section, c.key, "9");
        EXPECT_EQ(contents(), c.after);
        EXPECT_EQ(readProfileInt(path(), c.section, c.key), 9);
    }
    // The first section of a file with a byte order mark is read like any other.
    put(bom + "[ApplWindow]\nMaximize=Yes\n");
    EXPECT_EQ(readProfileString(path(), "ApplWindow", "Maximize"), "Yes");
}

TEST_F(IniTest, WritingToAPlaceThatCannotHoldAFileChangesNothing) {
    put("not a folder", "blocker");
    std::string p = (dir_ / "blocker" / "tolmar.INI").string();
    writeProfileString(p, "ApplWindow", "Maximize", "Yes"); // must neither throw nor abort
    EXPECT_EQ(readProfileString(p, "ApplWindow", "Maximize"), "");
    EXPECT_EQ(contents("blocker"), "not a folder");
}

} // namespace
