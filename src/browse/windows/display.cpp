#include "browse/windows/display.h"

#include <cstdio>

#include "records/codec.h"

namespace tarvel {

std::string formatDayD5(int32_t day) {
    if (!codec::isValidDay(day)) return {};
    const codec::Date d = codec::dayToDate(day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%02d", d.day, d.month, d.year % 100);
    return buf;
}

std::string formatNumber(int64_t value, int positions) {
    std::string digits = std::to_string(value);
    if (positions > 0 && digits.size() < size_t(positions))
        digits.insert(0, size_t(positions) - digits.size(), ' ');
    return digits;
}

std::string formatDecimal(const uint8_t* field, int width, int positions) {
    bool valid = true;
    const int64_t value = codec::getDecimal(field, width, &valid);
    if (valid) return formatNumber(value, positions);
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
    return digits;
}

std::string displayText(std::string_view raw1251, size_t maxChars) {
    std::string cut(raw1251.substr(0, maxChars));
    for (char& c : cut)
        if (const uint8_t b = uint8_t(c); b < 0x20 || b == 0x7F || b == 0x98) c = ' ';
    return codec::cp1251ToUtf8(codec::rtrim(cut));
}

} // namespace tarvel
