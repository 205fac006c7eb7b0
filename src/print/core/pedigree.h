// What one pedigree page prints: the dog with its own colour and grade, the sex word, the
// breed name, and the thirty ancestors with their looked-up colour, grade and class. The
// assembly fills it from a session's files by walking the father and mother numbers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/records.h"

namespace tarvel {

class FileSet;

// Ancestor slots 1..30: slot 1 is the father, slot 2 the mother; the father of slot k is
// in slot 2k+1, its mother in 2k+2. Generation g (1..4) holds slots 2^g-1 .. 2^(g+1)-2.
constexpr int kSlots = 30;
constexpr int firstSlot(int generation) {
    return (1 << generation) - 1;
}
constexpr int lastSlot(int generation) {
    return (1 << (generation + 1)) - 2;
}

struct Pedigree {
    // The dog, and its colour and grade as the printing stage looked them up (blank when
    // not found). Its class is not printed.
    DogRec dog;
    OkrasRec okras;
    OcenkaRec ocenka;
    // The sex word, UTF-8: it is one of the program's own four words, never record text,
    // so it is kept in the form the page draws.
    std::string sexWord;
    // G_PorodaName, the 30 raw Windows-1251 bytes of the chosen breed's name.
    std::string porodaName = std::string(30, ' ');

    // The ancestor tables; slot s is at index s-1 (use the accessors). An entry that no read
    // filled stays clear. In every found ancestor's DB entry, the DOG:FAM field holds the
    // owner as surname and initials instead of the surname alone.
    std::array<DogRec, kSlots> DB;
    std::array<OkrasRec, kSlots> OK;
    std::array<OcenkaRec, kSlots> EK;
    std::array<KlassRec, kSlots> KL;

    // REQUIRES: 1 <= s <= kSlots.
    DogRec& db(int s) { return DB[size_t(s - 1)]; }
    const DogRec& db(int s) const { return DB[size_t(s - 1)]; }
    OkrasRec& ok(int s) { return OK[size_t(s - 1)]; }
    const OkrasRec& ok(int s) const { return OK[size_t(s - 1)]; }
    OcenkaRec& ek(int s) { return EK[size_t(s - 1)]; }
    const OcenkaRec& ek(int s) const { return EK[size_t(s - 1)]; }
    KlassRec& kl(int s) { return KL[size_t(s - 1)]; }
    const KlassRec& kl(int s) const { return KL[size_t(s - 1)]; }

    // Clears the four ancestor tables (blank strings, zero numbers).
    void clearTables();
};

// The printed sex: for a hound breed (type 1) "выжлец" when `polBytes` (raw DOG:POL) is
// exactly the upper-case "КОБЕЛЬ" with trailing blanks ignored, else "выжловка"; for every
// other type "кобель" or "сука" by the same test. Returns UTF-8.
std::string_view sexWord(std::string_view polBytes, uint8_t porodaTip);

// Counts of the reads one assembly made.
struct AssemblyStats {
    int dogReads = 0;     // DOGS by DOG:KEY_ID, one per non-zero parent number (<= 30)
    int lookups = 0;      // OCENKA, OKRAS and KLASS reads for found ancestors (<= 90)
    int dogsFound = 0;    // ancestors filled into DB
    int restoreReads = 0; // the positional re-read of the dog (1)
};

// The assembly: clears the tables, chooses the sex word of the dog in the DOGS buffer, takes
// the position of the file's last read in DOG:KEY_ID, fills slots 1..30 by DOG:KEY_ID with
// their grade, colour (under the ancestor's own breed) and class, then re-reads by that
// position, so that the file stands where it stood, and gives the DOGS buffer back the dog
// it held on entry. The OCENKA, OKRAS and KLASS buffers are left as the lookups left them.
// Returns the code of the re-read. A read of a damaged file (any error but "Record Not Found")
// leaves its slot blank as a missing record would, and its code and text are returned instead,
// left in the error state, so that a caller can tell a pedigree from a damaged one.
// REQUIRES: DOGS, OCENKA, OKRAS and KLASS of `fs` are open.
int assemblePedigree(FileSet& fs, std::string_view porodaName, uint8_t porodaTip, Pedigree& out,
                     AssemblyStats* stats = nullptr);

// The printing stage's look-ups for the dog in the DOGS buffer (its class, grade and colour
// under its own breed; a failed read clears that file's buffer), then the dog with its colour
// and grade copied into `out`.
// REQUIRES: DOGS, OCENKA, OKRAS and KLASS of `fs` are open.
void lookupDogDetails(FileSet& fs, Pedigree& out);

} // namespace tarvel
