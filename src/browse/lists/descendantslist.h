// The descendants list without its window: the offspring of one dog within the chosen
// breed (the dogs whose father, for a male, or whose mother, otherwise, is that dog), in
// order of birth date, each with the other parent of its litter and that parent's owner,
// found by dogParent for every row built.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "browse/engine/listdecl.h"
#include "records/fileset.h"
#include "records/session.h"

namespace tarvel {

// The names the list binds while it is open. The text values are fixed-size strings that
// the list's declaration points at (see putLocal).
struct DescendantsLocals {
    std::string lPol = std::string(6, ' ');    // l_pol, STRING(6), raw Windows-1251
    std::array<uint8_t, 3> lId{};              // l_id, DECIMAL(5,0), as the row keeps it
    uint8_t lRod = 1;                          // l_rod: 1 the mate is the father, 2 the mother
    int lSob = -1;                             // l_sob: the DOGS field it stands for
    std::string lKl = std::string(20, ' ');    // l_kl, the mate's name of the row being built
    std::string lFm = std::string(20, ' ');    // l_fm, the mate's owner
    std::string locIni = std::string(30, ' '); // LOC:INI, the offspring's own owner
    std::string scratch; // a computed value's text, its storage kept from row to row

    int64_t id() const;
};

// l_pol and l_id from the parameters; l_sob and l_rod chosen by the sex: DOG:FATHER_ and 2
// when l_pol is "КОБЕЛЬ" (exact letters, trailing blanks ignored), DOG:MOTHER_ and 1 for any
// other text.
DescendantsLocals descendantsLocals(std::string_view pol, int64_t id);

// DOGS in DOG:KEY_DATAR limited to the breed in G_Poroda, the filter
// "DOG:PORODA_ = G_Poroda AND (l_sob = l_id)" tested on every record read, the store's
// internal index on l_sob's field hinted with l_id, OCENKA outer-joined; one sort order (step
// locator on DOG:DATA_ROD, no thumb stops), read-ahead; LOC:INI, l_kl and l_fm computed for
// every row built. `files`, `g` and `l` must outlive the list.
ListDecl descendantsList(FileSet& files, const Globals& g, DescendantsLocals& l);

} // namespace tarvel
