/*
 * Builds the declaration of a list over trial records, with its range and filter tied to the dog
 * buffer and four colour locals backed by the caller's storage. The filter and the locals keep raw
 * pointers, so neither argument may be moved or copied elsewhere while the declaration is in use.
 */
#include "browse/lists/triallist.h"

#include "records/codec.h"

namespace tarvel {

ListDecl trialList(FileSet& files, TrialColours& colours) {
    FileSet* fs = &files;
    ListDecl d;
    d.base = FileId::ISPYT;
    d.orders = {{keyOf("ISP:KEY_NSOB"), DistributionKind::None}};
    d.range = RangeDecl{fieldOf("ISP:NSOB"), "DOG:ID"};
    d.filter = [fs] { return fs->ispyt.nsob() == fs->dog.id(); };
    const char* const names[] = {"ISP:SUMMA:NORMALFG", "ISP:SUMMA:NORMALBG", "ISP:SUMMA:SELECTEDFG",
                                 "ISP:SUMMA:SELECTEDBG"};
    for (size_t i = 0; i < 4; ++i) {
        // The names and colours.values run in the same order: i = 2 pairs ISP:SUMMA:SELECTEDFG
        // with values[2]. The lambda captures the pointer by value, since the variable ends with
        // each turn of the loop.
        uint8_t* at = colours.values[i].data();
        d.locals.push_back(
            {names[i], FieldType::Long, 4, at, [at] { codec::putLong(at, kNoColour); }});
    }
    d.cells = {
        {"ISP:DATE", picture::date()},     {"ISP:NAIM", picture::text(25)},
        {"ISP:EKSP", picture::text(19)},   {"ISP:R1", picture::number(2)},
        {"ISP:R2", picture::number(2)},    {"ISP:R3", picture::number(2)},
        {"ISP:R4", picture::number(2)},    {"ISP:R5", picture::number(2)},
        {"ISP:R6", picture::number(2)},    {"ISP:R7", picture::number(2)},
        {"ISP:R8", picture::number(2)},    {"ISP:R9", picture::number(2)},
        {"ISP:R10", picture::number(2)},   {"ISP:R11", picture::number(2)},
        {"ISP:R12", picture::number(2)},   {"ISP:R13", picture::number(2)},
        {"ISP:SUMMA", picture::number(4)}, {"ISP:STEPEN", picture::text(12)},
    };
    d.hidden = {"ISP:SUMMA:NORMALFG", "ISP:SUMMA:NORMALBG", "ISP:SUMMA:SELECTEDFG",
                "ISP:SUMMA:SELECTEDBG", "ISP:NSOB"};
    return d;
}

} // namespace tarvel
