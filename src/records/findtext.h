// The spelling the dog search compares in: the text the search index keeps for a dog and the
// text a query is turned into. Both are written in one Latin alphabet (A-Z, 0-9, a blank
// between words), so that case, ё/е, the Latin/Cyrillic look-alike letters and the
// transliteration of Cyrillic all compare equal. The table is written down in
// docs/store-format.md ("The search index").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::findtext {

// Version of the spelling; stored with the keys so that a change forces a rebuild.
constexpr int kVersion = 4;

// Marks in a dog's index text: the name stands between them, so that a whole name and the
// beginning of a name can be asked for. The start is two characters, so that the first
// trigram of a name holds its first letter and the second its first two.
constexpr std::string_view kNameStart = "\x01\x01";
constexpr char kNameEnd = '\x02';

// The longest text a search can find: no field of the index spells longer (30 characters of
// the longest transliteration, 4 letters each). A longer needle finds nothing.
constexpr size_t kLongestField = 120;

// How a word reads when every letter in it has a twin in the other alphabet ("НОРА" could be
// Latin "HOPA"): the index reads it in the alphabet it is written in (Cyrillic when its
// letters are of both), a query asks for both readings.
enum class Twins : uint8_t { AsWritten, Both };

// Words of Windows-1251 text in the search spelling, joined by one blank. `compact` leaves the
// blanks out (numbers: "RKF 12-34" and "RKF1234" spell alike). With Twins::Both, every word of
// twins alone doubles the readings returned (up to 8; later words then read as written);
// otherwise exactly one reading is returned. No reading (an empty vector) when the text has
// no letter or digit.
std::vector<std::string> spell(std::string_view cp1251, bool compact,
                               Twins twins = Twins::AsWritten);

// The index text of one DOGS record image:
//   kNameStart name kNameEnd " " SURNAME " | " TOWN " | " SVID " " SVIDET " " RKF " " VRKOS " "
//   KLEYMO " "
// NAME, SURNAME and TOWN as words; the numbers compact. Every word but the name's first is
// preceded by a blank. The name is written in small letters (nameCase), the rest in capitals:
// a piece of a name and the same piece of a surname are then different trigrams, so that what
// is asked of names only is answered from the names' entries alone.
std::string dogText(const uint8_t* image);

// A reading as the name is written in the index text: its letters small.
std::string nameCase(std::string_view reading);

// A query typed by the user (UTF-8) in the search spelling: its readings (see spell), each as
// words. Characters Windows-1251 cannot hold separate words.
std::vector<std::string> queryReadings(std::string_view utf8);

} // namespace tarvel::findtext
