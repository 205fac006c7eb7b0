/*
 * Turns computed rows into the fixed-width cells of two lists. setRows stores the rows and gives
 * the view their count; each local's function then takes the row at the view's current index,
 * formats it and writes it into the member the declaration points at. The view knows only indices,
 * so rows and count must change together.
 */
#include "browse/lists/analysislists.h"

#include <cstdio>

#include "records/codec.h"

namespace tarvel {

namespace {

// UTF-8 text as the list's Windows-1251 bytes; a character the code page lacks shows as "?".
std::string cp1251(const std::string& utf8) {
    if (auto bytes = codec::utf8ToCp1251(utf8)) return *bytes;
    std::string out;
    // Reached when the text as a whole does not convert: it is retried character by character, so
    // the convertible ones survive. The lead byte gives the length, 0xD0 for instance two bytes; a
    // stray continuation byte counts as one.
    for (size_t i = 0; i < utf8.size();) {
        size_t n = 1;
        const auto c = uint8_t(utf8[i]);
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        // substr stops at the end of the text, so a sequence cut short there is tried with the
        // bytes it has, and i then passes the end.
        auto one = codec::utf8ToCp1251(utf8.substr(i, n));
        out += one ? *one : "?";
        i += n;
    }
    return out;
}

} // namespace

std::string percentCell(double share, int decimals) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f %%", decimals, 100.0 * share);
    for (char& c : buf)
        if (c == '.') c = ',';
    return buf;
}

AncestorList::AncestorList(FileSet& files) : view_(files) {
    decl_.base = FileId::DOGS;
    decl_.orders = {{keyOf("DOG:KEY_ID"), DistributionKind::None}};
    // Looked up at every call, so the cells follow the view; current() must be an index within
    // rows_.
    auto row = [this]() -> const AncestorRow& { return rows_[view_.current()]; };
    decl_.locals = {
        {"l_id", FieldType::Decimal, 3, id_.data(),
         [this, row] { codec::putDecimal(id_.data(), 3, row().id); }},
        {"l_name", FieldType::String, 30, localBytes(name_),
         [this, row] { putLocal(name_, cp1251(row().name)); }},
        {"l_generations", FieldType::String, 80, localBytes(generations_),
         [this, row] { putLocal(generations_, cp1251(row().generations)); }},
        {"l_ownF", FieldType::String, 10, localBytes(ownF_),
         [this, row] { putLocal(ownF_, percentCell(row().ownF, 3)); }},
        {"l_contribution", FieldType::String, 10, localBytes(contribution_),
         [this, row] { putLocal(contribution_, percentCell(row().contribution, 3)); }},
    };
    decl_.cells = {{"l_id", picture::number(5)},
                   {"l_name", picture::text(30)},
                   {"l_generations", picture::text()},
                   {"l_ownF", picture::text()},
                   {"l_contribution", picture::text()}};
}

void AncestorList::setRows(std::vector<AncestorRow> rows) {
    rows_ = std::move(rows);
    // setCount also closes the view, so a read without new positioning starts from the new rows'
    // beginning or end.
    view_.setCount(rows_.size());
}

YearList::YearList(FileSet& files) : view_(files) {
    decl_.base = FileId::PORODA;
    decl_.orders = {{keyOf("POR:KEY_NPOR"), DistributionKind::None}};
    auto row = [this]() -> const YearRow& { return rows_[view_.current()]; };
    auto number = [](int64_t v) { return std::to_string(v); };
    decl_.locals = {
        {"l_year", FieldType::String, 12, localBytes(year_),
         [this, row, number] {
             // Year 0 gives the words, converted because the literal is not in the list's code
             // page; digits have the same bytes in both.
             putLocal(year_, row().year ? number(row().year) : cp1251("без даты"));
         }},
        {"l_dogs", FieldType::String, 8, localBytes(dogs_),
         [this, row, number] { putLocal(dogs_, number(row().dogs)); }},
        {"l_mean", FieldType::String, 10, localBytes(mean_),
         [this, row] { putLocal(mean_, percentCell(row().meanF, 2)); }},
        {"l_max", FieldType::String, 10, localBytes(max_),
         [this, row] { putLocal(max_, percentCell(row().maxF, 2)); }},
        {"l_inbred", FieldType::String, 8, localBytes(inbred_),
         [this, row, number] { putLocal(inbred_, number(row().inbred)); }},
    };
    decl_.cells = {{"l_year", picture::text()},
                   {"l_dogs", picture::text()},
                   {"l_mean", picture::text()},
                   {"l_max", picture::text()},
                   {"l_inbred", picture::text()}};
}

void YearList::setRows(std::vector<YearRow> rows) {
    rows_ = std::move(rows);
    view_.setCount(rows_.size());
}

} // namespace tarvel
