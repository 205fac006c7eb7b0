// UTF-8 that is not well formed never turns into Windows-1251 text: every character has one
// spelling only, so a name cannot slip past a comparison or a check in a second form.
#include <gtest/gtest.h>

#include "records/codec.h"

using namespace tarvel::codec;

namespace {

TEST(Utf8ToCp1251, RefusesOverlongAndOtherMalformedForms) {
    struct Case {
        const char* what;
        std::string bytes;
        size_t offset;
    };
    const Case cases[] = {
        {"NUL in two bytes", "\xC0\x80", 0},
        {"'A' in two bytes", "x\xC1\x81", 1},
        {"'/' in three bytes", "ab\xE0\x80\xAF", 2},
        {"'.' in four bytes", "\xF0\x80\x80\xAE", 0},
        {"'Ж' in three bytes", "\xE0\x90\x96", 0},
        {"lone continuation byte", "\x80", 0},
        {"cut-off sequence", "\xD0", 0},
        {"byte that starts nothing", "\xFF", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EncodeError err;
        EXPECT_FALSE(utf8ToCp1251(c.bytes, &err).has_value());
        EXPECT_EQ(err.offset, c.offset);
        EXPECT_EQ(err.ch, 0u);
        EXPECT_NE(err.message.find("malformed UTF-8"), std::string::npos);
    }
    // The shortest forms of the same characters are taken.
    EXPECT_EQ(utf8ToCp1251(std::string("\0", 1)), std::string("\0", 1));
    EXPECT_EQ(utf8ToCp1251("A/.\xD0\x96"), "A/.\xC6");
}

} // namespace
