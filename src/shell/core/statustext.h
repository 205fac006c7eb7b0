// The texts of the frame's status bar and the rule for the frame's timer.
#pragma once

#include <cstdint>
#include <string>

namespace tarvel {

// The weekday names, Sunday first, one field of nine characters each.
inline constexpr const char* kWeekdayFields =
    "Sunday   Monday   Tuesday  WednesdayThursday Friday   Saturday ";

// The name of day number `day`: the field with index day modulo 7, trailing blanks removed.
std::string weekdayName(int32_t day);

// Zone 1: the weekday name, ", ", then the full English month name, the day of the month
// without a leading zero, a comma and the four-digit year: "Sunday, October 31, 1999".
// REQUIRES: codec::isValidDay(day).
std::string frameDateText(int32_t day);

// Zone 2: the time of day as "hh:mm" with leading zeros.
std::string frameTimeText(int hour, int minute);

// The timer interval in hundredths of a second that the frame runs with, given the value
// of its definition: anything outside 1..100 becomes 100, one tick a second.
int frameTimerInterval(int definedHundredths);

} // namespace tarvel
