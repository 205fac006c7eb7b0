#include "browse/lists/descendantslist.h"

#include "browse/lists/dogparent.h"
#include "records/codec.h"
#include "records/records.h"

namespace tarvel {

namespace {
constexpr FieldDef kLId{"l_id", FieldType::Decimal, 0, 3};
} // namespace

int64_t DescendantsLocals::id() const {
    return field::getNumber(kLId, lId.data());
}

DescendantsLocals descendantsLocals(std::string_view pol, int64_t id) {
    DescendantsLocals l;
    putLocal(l.lPol, pol);
    field::setNumber(kLId, l.lId.data(), id);
    // "КОБЕЛЬ" in Windows-1251.
    const bool male = codec::rtrim(l.lPol) == "\xCA\xCE\xC1\xC5\xCB\xDC";
    l.lSob = male ? fieldOf("DOG:FATHER_").index : fieldOf("DOG:MOTHER_").index;
    l.lRod = male ? kParentMother : kParentFather;
    return l;
}

ListDecl descendantsList(FileSet& files, const Globals& g, DescendantsLocals& l) {
    FileSet* fs = &files;
    const Globals* gp = &g;
    DescendantsLocals* lp = &l;
    ListDecl d;
    d.base = FileId::DOGS;
    d.orders = {{keyOf("DOG:KEY_DATAR"), DistributionKind::None}};
    d.range = RangeDecl{fieldOf("DOG:PORODA_"), "G_Poroda"};
    // DOG:PORODA_ = G_Poroda AND (l_sob = l_id), on the record just read.
    d.filter = [fs, gp, lp] {
        const uint8_t* rec = fs->dog.data();
        return fs->dog.poroda() == gp->poroda &&
               field::getNumber(fileDef(FileId::DOGS).fields[size_t(lp->lSob)], rec) == lp->id();
    };
    // The store keeps DOGS indexed on DOG:FATHER_ and DOG:MOTHER_ in the order of
    // DOG:KEY_DATAR: only that parent's offspring are read.
    d.equalHint = [lp]() -> std::optional<std::pair<int, int64_t>> {
        return std::make_pair(lp->lSob, lp->id());
    };
    d.lookups = {{fieldOf("DOG:OCENKA_"), keyOf("OCE:KEY_NOCE")}};
    d.readAhead = true;
    // Computed in this order for every row built: dogParent puts the DOGS buffer back, so
    // each value sees the offspring's record.
    d.locals = {
        {"LOC:INI", FieldType::String, 30, localBytes(l.locIni),
         [fs, lp] {
             const DogRec& dog = fs->dog;
             writeOwnerInitials(lp->scratch, dog.famBytes(), dog.imBytes(), dog.otBytes(), 30);
             putLocal(lp->locIni, lp->scratch);
         }},
        {"l_kl", FieldType::String, 20, localBytes(l.lKl),
         [fs, lp] {
             writeDogParent(lp->scratch, *fs, lp->lRod, kParentName);
             putLocal(lp->lKl, lp->scratch);
         }},
        {"l_fm", FieldType::String, 20, localBytes(l.lFm),
         [fs, lp] {
             writeDogParent(lp->scratch, *fs, lp->lRod, kParentOwner);
             putLocal(lp->lFm, lp->scratch);
         }},
        {"l_id", FieldType::Decimal, 3, l.lId.data(), nullptr},
    };
    d.cells = {
        {"l_kl", picture::text(20)},       {"l_fm", picture::text(20)},
        {"DOG:SVID", picture::text(15)},   {"DOG:NAME", picture::text(30)},
        {"DOG:VRKOS", picture::text(12)},  {"DOG:SVIDET", picture::text(15)},
        {"DOG:DATA_ROD", picture::date()}, {"LOC:INI", picture::text(30)},
        {"OCE:OCENKA", picture::text(15)}, {"DOG:DIPLOM", picture::text(30)},
    };
    d.hidden = {"l_id", "DOG:PORODA_", "OCE:NOCE"};
    return d;
}

} // namespace tarvel
