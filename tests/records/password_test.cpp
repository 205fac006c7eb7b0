// The owner password's hash: Argon2id texts made by the library, the earlier PBKDF2 form still
// checked, forged work factors refused before any hashing, and one slow check per pair and
// process.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "records/password.h"

using namespace tarvel;
using password::Check;

namespace {

const std::string kPw = "\xD1\xC2\xCE\xD0"; // "СВОР" in Windows-1251
// Made elsewhere (libsodium, one pass over 8 KiB) for kPw, so this process has never checked it.
const std::string kForeignHash =
    "$argon2id$v=19$m=8,t=1,p=1$Tm97uupqp1uv5Bixsw0qzg$5luRIvZgVG+dPLqh8KpG9FoMQOa0pWaOeQnqRzxxZIc";

std::string hex(std::string_view s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

TEST(OwnerPasswordHash, NewHashIsArgon2idAtTheLibrarysInteractiveCostAndMatchesItsPasswordOnly) {
    const std::string a = password::hash(kPw), b = password::hash(kPw);
    EXPECT_EQ(a.rfind("$argon2id$v=19$m=65536,t=2,p=1$", 0), 0u) << a;
    EXPECT_NE(a, b); // a salt of its own each time
    EXPECT_EQ(a.find(kPw), std::string::npos);
    EXPECT_FALSE(password::needsRehash(a));
    EXPECT_TRUE(password::needsRehash(kForeignHash));
    EXPECT_EQ(password::verify(a, kPw), Check::Match);
    for (const std::string& other : {std::string("\xD1\xC2\xCE\xC0"), std::string(),
                                     kPw + std::string(1, '\0'), kPw.substr(0, 3)})
        EXPECT_EQ(password::verify(a, other), Check::Mismatch) << hex(other);
    // No password at all, as an empty view that points nowhere (a store opened without one).
    EXPECT_EQ(password::verify(a, std::string_view()), Check::Mismatch);
    const std::string none = password::hash(std::string_view());
    EXPECT_EQ(password::verify(none, std::string_view()), Check::Match);
    EXPECT_EQ(password::verify(none, kPw), Check::Mismatch);
    EXPECT_EQ(password::verify(kForeignHash, "СВОР"), Check::Mismatch); // UTF-8 is other bytes
}

TEST(OwnerPasswordHash, ForgedTextsAreDamagedBeforeAnyHashing) {
    const uint64_t before = password::slowChecks();
    const std::string tail = "$Tm97uupqp1uv5Bixsw0qzg$5luRIvZgVG+dPLqh8KpG9FoMQOa0pWaOeQnqRzxxZIc";
    for (const std::string& forged : {
             "$argon2id$v=19$m=4194304,t=1,p=1" + tail, // 4 GiB
             "$argon2id$v=19$m=262145,t=1,p=1" + tail,  // just over 256 MiB
             "$argon2id$v=19$m=8,t=17,p=1" + tail,      // more passes than allowed
             "$argon2id$v=19$m=8,t=0,p=1" + tail,
             "$argon2id$v=19$m=8,t=1,p=4" + tail, // lanes
             "$argon2id$v=19$m=99999999999999999999,t=1,p=1" + tail,
             "$argon2id$v=19$m=+8,t=1,p=1" + tail,
             "$argon2i$v=19$m=8,t=1,p=1" + tail,
             "$argon2id$v=16$m=8,t=1,p=1" + tail,
             "$argon2id$v=19$m=8,t=1,p=1" + std::string(1, '\0') + tail,
             std::string(32, 'x'),
             std::string(),
             // Texts the library cannot read, or below its least memory: it would answer them
             // as a wrong password.
             "$argon2id$v=19$m=0,t=1,p=1" + tail,
             "$argon2id$v=19$m=7,t=1,p=1" + tail,
             std::string(
                 "$argon2id$v=19$m=8,t=1,p=1$!!!!$5luRIvZgVG+dPLqh8KpG9FoMQOa0pWaOeQnqRzxxZIc"),
             std::string(
                 "$argon2id$v=19$m=8,t=1,p=1$AAAAAA$5luRIvZgVG+dPLqh8KpG9FoMQOa0pWaOeQnqRzxxZIc"),
             std::string("$argon2id$v=19$m=8,t=1,p=1$Tm97uupqp1uv5Bixsw0qzg$5luRIvZgVG+dPLqh"),
             std::string("$argon2id$v=19$m=8,t=1,p=1$Tm97uupqp1uv5Bixsw0qzg"),
             std::string("$argon2id$v=19$m=8,t=1,p=1$Tm97uupqp1uv5Bixsw0qzg$"),
             "$argon2id$v=19$m=8,t=1,p=1" + tail + "$x",
             "$argon2id$v=19$m=8,t=1,p=1" + tail + "=",
         })
        EXPECT_EQ(password::verify(forged, kPw), Check::Damaged) << forged;
    EXPECT_EQ(password::slowChecks(), before);
}

TEST(OwnerPasswordHash, EarlierPbkdf2FormIsStillChecked) {
    // Published PBKDF2-HMAC-SHA-256 vectors.
    EXPECT_EQ(hex(password::legacyHash("password", "salt", 1)),
              "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    const std::string v4096 = password::legacyHash("password", "salt", 4096);
    EXPECT_EQ(hex(v4096), "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    EXPECT_EQ(password::verifyLegacy(v4096, "salt", "4096", "password"), Check::Match);
    EXPECT_EQ(password::verifyLegacy(v4096, "salt", "4096", "passwore"), Check::Mismatch);
    EXPECT_EQ(password::verifyLegacy(v4096, "salt", "4095", "password"), Check::Mismatch);
    // A hash of another length than 32 bytes was never written: a damaged record.
    for (const std::string& cut : {v4096.substr(1), v4096 + "x", std::string()})
        EXPECT_EQ(password::verifyLegacy(cut, "salt", "4096", "password"), Check::Damaged);
    // A count that would keep an open busy for hours, or no count at all.
    const uint64_t before = password::slowChecks();
    for (const char* count :
         {"2000000000", "1000001", "99999999999999999999", "-5", "0", "12x", " 12", ""})
        EXPECT_EQ(password::verifyLegacy(v4096, "salt", count, "password"), Check::Damaged)
            << count;
    EXPECT_EQ(password::slowChecks(), before);
}

TEST(OwnerPasswordHash, APairThatMatchedIsHashedOncePerProcessAndAMismatchEveryTime) {
    const std::string legacy = password::legacyHash(kPw, "pepper", 3);
    struct Case {
        const char* what;
        std::function<Check(std::string_view pw)> check;
    };
    const std::vector<Case> cases = {
        {"Argon2id", [&](std::string_view pw) { return password::verify(kForeignHash, pw); }},
        {"PBKDF2",
         [&](std::string_view pw) { return password::verifyLegacy(legacy, "pepper", "3", pw); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t n = password::slowChecks();
        EXPECT_EQ(c.check("XXXX"), Check::Mismatch);
        EXPECT_EQ(c.check("XXXX"), Check::Mismatch);
        EXPECT_EQ(password::slowChecks(), n + 2);
        n = password::slowChecks();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.check(kPw), Check::Match);
        EXPECT_EQ(password::slowChecks(), n + 1);
    }
    // A hash made here is known to match already.
    const uint64_t n = password::slowChecks();
    EXPECT_EQ(password::verify(password::hash(kPw, {1, 8192}), kPw), Check::Match);
    EXPECT_EQ(password::slowChecks(), n);
}

} // namespace
