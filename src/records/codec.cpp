#include "records/codec.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace tarvel::codec {

int64_t decimalMax(int width) {
    int64_t m = 1;
    for (int i = 0; i < 2 * width - 1; ++i)
        m *= 10;
    return m - 1;
}

int64_t getDecimal(const uint8_t* p, int width, bool* valid) {
    bool ok = true;
    auto digit = [&](int nibble) -> int64_t {
        if (nibble > 9) {
            ok = false;
            return 9;
        }
        return nibble;
    };
    int64_t v = digit(p[0] & 0x0F);
    for (int i = 1; i < width; ++i) {
        v = v * 10 + digit(p[i] >> 4);
        v = v * 10 + digit(p[i] & 0x0F);
    }
    if (valid) *valid = ok;
    return (p[0] >> 4) != 0 ? -v : v;
}

bool putDecimal(uint8_t* p, int width, int64_t v) {
    const bool negative = v < 0;
    uint64_t mag = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    if (mag > uint64_t(decimalMax(width))) return false;
    for (int i = width - 1; i >= 1; --i) {
        const int lo = int(mag % 10);
        mag /= 10;
        const int hi = int(mag % 10);
        mag /= 10;
        p[i] = uint8_t(hi << 4 | lo);
    }
    const int first = int(mag % 10);
    p[0] = uint8_t(((negative && v != 0) ? 0xD0 : 0x00) | first);
    return true;
}

int32_t getLong(const uint8_t* p) {
    const uint32_t u =
        uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return int32_t(u);
}

void putLong(uint8_t* p, int32_t v) {
    const uint32_t u = uint32_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}

namespace {

constexpr std::array<char16_t, 128> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

struct FoldTable {
    std::array<uint8_t, 256> fold{};
    std::array<bool, 256> upper{};
    constexpr FoldTable() {
        for (int i = 0; i < 256; ++i)
            fold[i] = uint8_t(i);
        for (int c = 'a'; c <= 'z'; ++c)
            fold[c] = uint8_t(c - 'a' + 'A');
        for (int c = 0xE0; c <= 0xFF; ++c)
            fold[c] = uint8_t(c - 0x20); // а-я -> А-Я
        // The other Cyrillic small letters of the code page and their capitals.
        constexpr uint8_t pairs[][2] = {{0x90, 0x80}, {0x83, 0x81}, {0x9A, 0x8A}, {0x9C, 0x8C},
                                        {0x9D, 0x8D}, {0x9E, 0x8E}, {0x9F, 0x8F}, {0xA2, 0xA1},
                                        {0xBC, 0xA3}, {0xB4, 0xA5}, {0xBA, 0xAA}, {0xBF, 0xAF},
                                        {0xB3, 0xB2}, {0xBE, 0xBD}};
        for (const auto& p : pairs)
            fold[p[0]] = p[1];
        fold[0xB8] = 0xC5; // ё -> Е
        fold[0xA8] = 0xC5; // Ё -> Е
        // Upper-case letters: their own fold, with some other byte folding onto them.
        for (int i = 0; i < 256; ++i)
            if (fold[i] != i) upper[fold[i]] = true;
        for (int i = 0; i < 256; ++i)
            if (fold[i] != i) upper[i] = false;
    }
};
constexpr FoldTable kFold;

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

char32_t cp1251ToUnicode(uint8_t b) {
    return b < 0x80 ? char32_t(b) : char32_t(kHigh[b - 0x80]);
}

std::optional<uint8_t> unicodeToCp1251(char32_t c) {
    if (c < 0x80) return uint8_t(c);
    if (c >= 0x0410 && c <= 0x044F) return uint8_t(c - 0x0410 + 0xC0);
    for (int i = 0; i < 64; ++i)
        if (kHigh[i] == c) return uint8_t(0x80 + i);
    return std::nullopt;
}

std::string cp1251ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes)
        appendUtf8(out, cp1251ToUnicode(b));
    return out;
}

std::optional<std::string> utf8ToCp1251(std::string_view s, EncodeError* err) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    auto fail = [&](size_t at, char32_t ch, std::string msg) -> std::optional<std::string> {
        if (err) *err = EncodeError{at, ch, std::move(msg)};
        return std::nullopt;
    };
    while (i < s.size()) {
        const size_t start = i;
        const unsigned char b0 = s[i];
        char32_t c;
        int extra;
        if (b0 < 0x80) {
            c = b0;
            extra = 0;
        } else if ((b0 & 0xE0) == 0xC0) {
            c = b0 & 0x1F;
            extra = 1;
        } else if ((b0 & 0xF0) == 0xE0) {
            c = b0 & 0x0F;
            extra = 2;
        } else if ((b0 & 0xF8) == 0xF0) {
            c = b0 & 0x07;
            extra = 3;
        } else {
            return fail(start, 0, "malformed UTF-8 at byte " + std::to_string(start));
        }
        ++i;
        for (int k = 0; k < extra; ++k, ++i) {
            if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
                return fail(start, 0, "malformed UTF-8 at byte " + std::to_string(start));
            c = c << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
        }
        // An overlong form ("\xC0\x80" for NUL, "\xC1\x81" for 'A') is malformed: taking it
        // would let one character arrive under several spellings.
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (c < kLeast[extra])
            return fail(start, 0, "malformed UTF-8 at byte " + std::to_string(start));
        const auto b = unicodeToCp1251(c);
        if (!b) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", unsigned(c));
            return fail(start, c,
                        std::string("character ") + std::string(s.substr(start, i - start)) + " (" +
                            hex + ") has no Windows-1251 form");
        }
        out += char(*b);
    }
    return out;
}

std::string_view rtrim(std::string_view s) {
    // Fields are mostly padded with blanks: eight of them are passed at a time.
    static constexpr char kEightBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    size_t n = s.size();
    while (n >= 8 && std::memcmp(s.data() + n - 8, kEightBlanks, 8) == 0)
        n -= 8;
    while (n > 0 && s[n - 1] == ' ')
        --n;
    return s.substr(0, n);
}

uint8_t fold(uint8_t b) {
    return kFold.fold[b];
}

const uint8_t* foldTable() {
    return kFold.fold.data();
}

std::string foldText(std::string_view bytes) {
    std::string out(bytes);
    for (char& c : out)
        c = char(kFold.fold[uint8_t(c)]);
    return out;
}

bool isUpperLetter(uint8_t b) {
    return kFold.upper[b];
}

namespace {
// Days from 1970-01-01 for a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}
const int64_t kEpoch = daysFromCivil(1800, 12, 28);

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
int monthLength(int y, int m) {
    static constexpr int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : len[m - 1];
}
} // namespace

bool isValidDay(int32_t day) {
    return day >= kMinDay && day <= kMaxDay;
}

Date dayToDate(int32_t day) {
    int64_t z = day + kEpoch + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return Date{int(y + (m <= 2)), int(m), int(d)};
}

std::optional<int32_t> dateToDay(int year, int month, int day) {
    if (year < 1801 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > monthLength(year, month))
        return std::nullopt;
    return int32_t(daysFromCivil(year, unsigned(month), unsigned(day)) - kEpoch);
}

int weekday(int32_t day) {
    return int(((int64_t(day) % 7) + 7) % 7);
}

} // namespace tarvel::codec
