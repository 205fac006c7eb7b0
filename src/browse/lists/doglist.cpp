#include "browse/lists/doglist.h"

#include "browse/engine/engine.h"
#include "records/codec.h"

namespace tarvel {

namespace {

// "КОБЕЛЬ" and "СУКА" in Windows-1251.
constexpr std::string_view kMale = "\xCA\xCE\xC1\xC5\xCB\xDC";
constexpr std::string_view kFemale = "\xD1\xD3\xCA\xC0";

// The numeric value of a text field: leading blanks skipped, an optional sign, then digits;
// 0 when there are none.
int64_t numericValue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && v < 100000000000000LL)
        v = v * 10 + (text[i++] - '0');
    return negative ? -v : v;
}

} // namespace

DogList::DogList(Session& session) : session_(session) {
    Session* s = &session_;
    decl_.base = FileId::DOGS;
    decl_.orders = {{keyOf("DOG:KEY_NAME"), DistributionKind::Text},
                    {keyOf("DOG:KEY_FAM"), DistributionKind::Text}};
    decl_.range = RangeDecl{fieldOf("DOG:PORODA_"), "G_Poroda"};
    // "DOG:PORODA_ = G_Poroda AND ((l_data + DOG:REG)>0 AND flt)", with l_data and flt worked
    // out for the record being read before the rest is evaluated (the per-record check): the
    // switch that counts is the switch as it is now, never a value left behind by an older row.
    decl_.filter = [this, s] {
        lData_ = showAllValue_;
        flt_ = sexCondition() ? 1 : 0;
        return s->dog.poroda() == s->g.poroda && (int64_t(lData_) + s->dog.reg()) > 0 && flt_ != 0;
    };
    decl_.lookups = {{fieldOf("DOG:OCENKA_"), keyOf("OCE:KEY_NOCE")}};
    decl_.readAhead = true;
    decl_.distributionFromBufferWhenEmpty = true;
    decl_.locals = {
        {"l_data", FieldType::Byte, 1, &lData_, nullptr},
        {"flt", FieldType::Byte, 1, &flt_, nullptr},
        {"LOC:INI", FieldType::String, 30, localBytes(locIni_),
         [this, s] {
             const DogRec& d = s->dog;
             writeOwnerInitials(iniScratch_, d.famBytes(), d.imBytes(), d.otBytes(), 30);
             putLocal(locIni_, iniScratch_);
         }},
    };
    decl_.cells = {
        {"DOG:SVID", picture::text(15)},   {"DOG:NAME", picture::text(30)},
        {"DOG:VRKOS", picture::text()},    {"DOG:SVIDET", picture::text()},
        {"DOG:DATA_ROD", picture::date()}, {"OCE:OCENKA", picture::text(15)},
        {"DOG:DIPLOM", picture::text(30)}, {"LOC:INI", picture::text(30)},
        {"DOG:OBL", picture::text(15)},    {"DOG:TOWN", picture::text(15)},
    };
    // Every row field goes back by record from row; DOG:ID and the other unlisted fields do
    // not, which is why every button of the window takes sync record first.
    decl_.hidden = {"l_data", "DOG:POL", "flt", "DOG:PORODA_", "DOG:FAM", "OCE:NOCE"};
}

void DogList::setShowAll(bool on) {
    showAllValue_ = on ? 1 : 0;
    lData_ = showAllValue_;
}

bool DogList::sexCondition() const {
    const std::string_view pol = codec::rtrim(session_.dog.polBytes());
    return (pol == kMale && male_ != 0) || (pol == kFemale && female_ != 0);
}

void DogList::emptyPageRecord() {
    DogRec& d = session_.dog;
    d.clear();
    const int64_t breed = numericValue(d.vrkosBytes());
    d.setPoroda(breed);
    d.setNameBytes({});
    if (session_.file(FileId::DOGS).fetch(keyOf("DOG:KEY_NAME").index, d.bytes()) != kOk) d.clear();
}

void DogList::refreshWindow(const BrowseEngine& engine) {
    const int order = engine.sortOrder();
    if (order < 1) return;
    if (engine.rowCount() == 0) emptyPageRecord();
    DogRec& d = session_.dog;
    if (order == kOwnerOrder) {
        locatorText_[1] = std::string(d.famBytes());
        d.setFamBytes({});
    } else {
        locatorText_[0] = std::string(d.nameBytes());
        d.setNameBytes({});
    }
}

std::string DogList::popupText(bool hasRows) {
    return hasRows ? std::string("~&Select") : std::string("~ |-|~&Select");
}

} // namespace tarvel
