#include "shell/core/statustext.h"

#include <cstdio>
#include <string_view>

#include "records/codec.h"

namespace tarvel {

std::string weekdayName(int32_t day) {
    const int index = codec::weekday(day); // day modulo 7, 0 for Sunday
    std::string_view field = std::string_view(kWeekdayFields).substr(size_t(index) * 9, 9);
    while (!field.empty() && field.back() == ' ')
        field.remove_suffix(1);
    return std::string(field);
}

std::string frameDateText(int32_t day) {
    static const char* const kMonths[12] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
    const codec::Date date = codec::dayToDate(day);
    return weekdayName(day) + ", " + kMonths[date.month - 1] + " " + std::to_string(date.day) +
           ", " + std::to_string(date.year);
}

std::string frameTimeText(int hour, int minute) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
    return text;
}

int frameTimerInterval(int definedHundredths) {
    return (definedHundredths >= 1 && definedHundredths <= 100) ? definedHundredths : 100;
}

} // namespace tarvel
