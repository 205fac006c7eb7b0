#include "browse/engine/display.h"

#include <array>
#include <cstring>

#include "records/codec.h"

namespace tarvel {

namespace {

// The UTF-8 form of every Windows-1251 byte as a list shows it (control bytes as blanks),
// kept in four bytes so that a character is copied with one move (the fourth is never used).
struct Utf8Of {
    std::array<std::array<char, 4>, 256> bytes{};
    std::array<uint8_t, 256> size{};
    std::array<bool, 256> blank{}; // shown as a blank: a blank or a control byte
    Utf8Of() {
        for (int b = 0; b < 256; ++b) {
            const bool control = b < 0x20 || b == 0x7F || b == 0x98;
            blank[size_t(b)] = control || b == ' ';
            const char32_t c = control ? U' ' : codec::cp1251ToUnicode(uint8_t(b));
            auto& o = bytes[size_t(b)];
            if (c < 0x80) {
                o[0] = char(c);
                size[size_t(b)] = 1;
            } else if (c < 0x800) {
                o[0] = char(0xC0 | (c >> 6));
                o[1] = char(0x80 | (c & 0x3F));
                size[size_t(b)] = 2;
            } else {
                o[0] = char(0xE0 | (c >> 12));
                o[1] = char(0x80 | ((c >> 6) & 0x3F));
                o[2] = char(0x80 | (c & 0x3F));
                size[size_t(b)] = 3;
            }
        }
    }
};
const Utf8Of kUtf8;

} // namespace

void writeDayD5(std::string& out, int32_t day) {
    out.clear();
    if (!codec::isValidDay(day)) return;
    const codec::Date d = codec::dayToDate(day);
    // "dd.mm.yy" written digit by digit, without printf: this runs for every date cell.
    const auto two = [](char* at, int v) {
        at[0] = char('0' + v / 10 % 10);
        at[1] = char('0' + v % 10);
    };
    char buf[8];
    two(buf, d.day);
    buf[2] = '.';
    two(buf + 3, d.month);
    buf[5] = '.';
    two(buf + 6, d.year % 100);
    out.assign(buf, sizeof buf);
}

std::string formatDayD5(int32_t day) {
    std::string s;
    writeDayD5(s, day);
    return s;
}

void writeNumber(std::string& out, int64_t value, int positions) {
    // The digits from the last one back, without printf: this runs for every number cell.
    char buf[24];
    char* end = buf + sizeof buf;
    char* at = end;
    uint64_t v = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    do {
        *--at = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (value < 0) *--at = '-';
    const size_t n = size_t(end - at);
    out.clear();
    if (positions > int(n)) out.append(size_t(positions) - n, ' ');
    out.append(at, n);
}

std::string formatNumber(int64_t value, int positions) {
    std::string s;
    writeNumber(s, value, positions);
    return s;
}

void writeDecimal(std::string& out, const uint8_t* field, int width, int positions) {
    bool valid = true;
    const int64_t value = codec::getDecimal(field, width, &valid);
    if (valid) {
        writeNumber(out, value, positions);
        return;
    }
    std::string digits;
    auto put = [&](int nibble) {
        if (digits.empty() && nibble == 0) return; // a leading zero
        digits += nibble > 9 ? '?' : char('0' + nibble);
    };
    put(field[0] & 0x0F);
    for (int i = 1; i < width; ++i) {
        put(field[i] >> 4);
        put(field[i] & 0x0F);
    }
    if (field[0] >> 4) digits.insert(0, 1, '-');
    if (positions > 0 && digits.size() < size_t(positions))
        digits.insert(0, size_t(positions) - digits.size(), ' ');
    out = std::move(digits);
}

std::string formatDecimal(const uint8_t* field, int width, int positions) {
    std::string s;
    writeDecimal(s, field, width, positions);
    return s;
}

void writeDisplayText(std::string& out, std::string_view raw1251, size_t maxChars) {
    const std::string_view cut = raw1251.substr(0, maxChars);
    size_t n = cut.size();
    // A field is mostly padded with blanks: eight of them are passed at a time, then the
    // last few (and the other bytes shown as blanks) one by one.
    static constexpr char kEightBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    while (n >= 8 && std::memcmp(cut.data() + n - 8, kEightBlanks, 8) == 0)
        n -= 8;
    while (n > 0 && kUtf8.blank[uint8_t(cut[n - 1])])
        --n;
    // Written in one pass into room for the longest form (three bytes a character, and the
    // fourth the last copy writes past it), then handed over in one copy: this runs for every
    // cell of every row a list reads, and a string that has held the cell before allocates
    // nothing.
    constexpr size_t kShort = 128;
    char local[3 * kShort + 1];
    std::string longer;
    char* const start = n <= kShort ? local : (longer.resize(3 * n + 1), longer.data());
    char* at = start;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = uint8_t(cut[i]);
        std::memcpy(at, kUtf8.bytes[b].data(), 4);
        at += kUtf8.size[b];
    }
    out.assign(start, size_t(at - start));
}

std::string displayText(std::string_view raw1251, size_t maxChars) {
    std::string s;
    writeDisplayText(s, raw1251, maxChars);
    return s;
}

} // namespace tarvel
