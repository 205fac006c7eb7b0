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

std::string displayText(std::string_view raw1251, size_t maxChars) {
    std::string cut(raw1251.substr(0, maxChars));
    for (char& c : cut)
        if (uint8_t(c) < 0x20) c = ' ';
    return codec::cp1251ToUtf8(codec::rtrim(cut));
}

} // namespace tarvel
