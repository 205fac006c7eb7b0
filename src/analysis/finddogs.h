// Finding dogs of every breed by any part of the name, the owner's surname, the town or one
// of the numbers (DOG:SVID, DOG:SVIDET, DOG:RKF, DOG:VRKOS, DOG:KLEYMO), in Cyrillic or Latin
// letters, through the search index the store keeps in DOGS (records/findindex.h).
//
// What a query finds: the query is spelt as the index spells the records (records/findtext.h:
// case, ё/е and the look-alike letters folded, Cyrillic transliterated) and looked for as one
// piece of text: in the name, the surname or the town as written (words one blank apart), or in
// a number with its blanks and signs left out, so "RKF 12-34", "RKF1234" and "1234" all find
// "RKF 1234". A query of three or more characters finds any part; of two, a word that begins
// with them; of one, a name that begins with it.
//
// Ranks: first the dogs whose name is the query, then those whose name begins with it, then
// any other part. Whole names in the store's order (the order of registration); beginnings in
// the order of the names as the index spells them (a query read two ways: its first reading's
// names first), then of registration; any other part in the store's order. The two name ranks
// are answered from the names' B-tree, any part from the full-text table (records/findindex.h),
// so that neither reads more of the index than the dogs it finds, whatever the registry's size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "records/store.h"

namespace tarvel::analysis {

enum class FindRank : uint8_t { ExactName, NameBegins, AnyPart };

struct FoundDog {
    DogRec dog;
    int64_t row = 0; // the record's row number (StoreFile::fetchRow)
    FindRank rank = FindRank::AnyPart;
};

struct FindOutcome {
    std::vector<FoundDog> dogs;
    bool more = false; // more dogs match than were asked for
};

// The dogs `query` (UTF-8) finds, best first, at most `limit`. An empty query, or one without
// a letter or digit, finds nothing. Reads into buffers of its own, never into a session's
// record buffer (the file's last read record, StoreFile::position, does change).
// REQUIRES: `dogs` is the open DOGS file. kOk, or the store's error (left in its error state).
int findDogs(StoreFile& dogs, std::string_view query, size_t limit, FindOutcome& out);

// What a result shows, in UTF-8.
struct FoundText {
    std::string breed;  // POR:PORODA of DOG:PORODA_ (blank when the breed is unknown)
    std::string name;   // DOG:NAME
    std::string number; // DOG:ID (blank for 0)
    std::string sex;    // DOG:POL
    std::string born;   // DOG:DATA_ROD as dd.mm.yyyy (blank when no valid day)
    std::string owner;  // surname and initials, as the dog list shows them
};

// Looks breeds up in `poroda` (open PORODA, or nullptr: no breed names), each once.
class FoundTexts {
public:
    explicit FoundTexts(StoreFile* poroda) : poroda_(poroda) {}
    FoundText of(const DogRec& dog);

private:
    StoreFile* poroda_;
    std::vector<std::pair<int64_t, std::string>> breeds_;
};

} // namespace tarvel::analysis
