// The field codecs and the display helpers on arbitrary bytes, checked as properties:
//  - packed decimal: any bytes decode within the field's range; a value whose digits are all
//    valid encodes back and decodes to itself;
//  - day numbers: every valid day goes to a date and back to the same day, with a weekday in
//    0..6, and shows as DD.MM.YY; an invalid one shows blank;
//  - Windows-1251: every byte string goes to UTF-8 and back unchanged; UTF-8 that converts
//    converts back to the same UTF-8 (nothing malformed or overlong gets through);
//  - folding is idempotent; a displayed text holds no control characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "browse/engine/display.h"
#include "records/codec.h"

using namespace tarvel;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool validUtf8WithoutControls(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const uint8_t b = uint8_t(s[i]);
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : -1;
        if (extra < 0 || i + size_t(extra) >= s.size() + (extra == 0 ? 1 : 0)) return false;
        if (b < 0x20) return false;
        for (int k = 1; k <= extra; ++k)
            if ((uint8_t(s[i + size_t(k)]) & 0xC0) != 0x80) return false;
        i += size_t(extra) + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Packed decimal of every width over the first bytes.
    for (int width = 1; width <= 4 && size_t(width) <= size; ++width) {
        bool valid = true;
        const int64_t v = codec::getDecimal(data, width, &valid);
        check(v >= -codec::decimalMax(width) && v <= codec::decimalMax(width));
        uint8_t back[4] = {};
        check(codec::putDecimal(back, width, v));
        if (valid) {
            bool again = false;
            check(codec::getDecimal(back, width, &again) == v && again);
        }
        (void)formatNumber(v, width * 2 - 1);
    }

    // A day number from the first four bytes.
    if (size >= 4) {
        const int32_t day = codec::getLong(data);
        const std::string shown = formatDayD5(day);
        if (codec::isValidDay(day)) {
            const codec::Date d = codec::dayToDate(day);
            check(codec::dateToDay(d.year, d.month, d.day) == day);
            const int wd = codec::weekday(day);
            check(wd >= 0 && wd <= 6);
            check(shown.size() == 8 && shown[2] == '.' && shown[5] == '.');
        } else {
            check(shown.empty());
        }
        (void)codec::weekday(day);
    }

    // Windows-1251 text and UTF-8.
    const std::string utf8 = codec::cp1251ToUtf8(bytes);
    const auto round = codec::utf8ToCp1251(utf8);
    check(round && *round == bytes);
    if (const auto enc = codec::utf8ToCp1251(bytes)) check(codec::cp1251ToUtf8(*enc) == bytes);

    const std::string folded = codec::foldText(bytes);
    check(codec::foldText(folded) == folded);
    for (unsigned char c : folded)
        if (codec::isUpperLetter(c)) check(codec::fold(c) == c);

    const std::string shown = displayText(bytes, size / 2);
    check(validUtf8WithoutControls(shown));
    check(shown.empty() || shown.back() != ' ');
    return 0;
}
