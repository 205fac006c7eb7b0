/*
 * Presents rows of computed text as a browse list. The constructor builds a declaration whose
 * locals refill from the current row, and setRows supplies the table and tells the view how many
 * rows there are. As the view moves, each local's function reads rows_ at view_.current() and
 * writes the value into storage this object owns. The declaration points into that storage, so the
 * object must outlive a list that uses it.
 */
#include "browse/lists/texttable.h"

#include "records/codec.h"

namespace tarvel {

namespace {

// The cells by name, as the declaration's tables want them: names known while compiling.
constexpr CellDecl kCells[kTextColumns] = {
    {"l_c1", picture::text()},  {"l_c2", picture::text()},  {"l_c3", picture::text()},
    {"l_c4", picture::text()},  {"l_c5", picture::text()},  {"l_c6", picture::text()},
    {"l_c7", picture::text()},  {"l_c8", picture::text()},  {"l_c9", picture::text()},
    {"l_c10", picture::text()}, {"l_c11", picture::text()}, {"l_c12", picture::text()},
    {"l_c13", picture::text()}, {"l_c14", picture::text()}, {"l_c15", picture::text()},
    {"l_c16", picture::text()}, {"l_c17", picture::text()}, {"l_c18", picture::text()},
    {"l_c19", picture::text()}, {"l_c20", picture::text()}, {"l_c21", picture::text()},
    {"l_c22", picture::text()}, {"l_c23", picture::text()}, {"l_c24", picture::text()},
};

// UTF-8 as Windows-1251 bytes, a character the code page lacks as "?".
std::string cp1251(const std::string& utf8) {
    if (auto bytes = codec::utf8ToCp1251(utf8)) return *bytes;
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = uint8_t(utf8[i]);
        // The lead byte gives the length of the UTF-8 sequence, so a character the code page lacks
        // costs one "?" and not one per byte: "5Ω" is 35 CE A9, CE means two bytes, and the result
        // is "5?".
        const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        const auto one = codec::utf8ToCp1251(utf8.substr(i, n));
        out += one ? *one : "?";
        i += n;
    }
    return out;
}

} // namespace

TextTableList::TextTableList(FileSet& files, size_t columns, bool showId) : view_(files) {
    decl_.base = FileId::DOGS;
    decl_.orders = {{keyOf("DOG:KEY_ID"), DistributionKind::None}};
    auto row = [this]() -> const TextRow& { return rows_[view_.current()]; };
    decl_.locals.push_back({"l_id", FieldType::Decimal, 3, id_.data(),
                            [this, row] { codec::putDecimal(id_.data(), 3, row().id); }});
    if (showId) decl_.cells.push_back({"l_id", picture::number(5)});
    columns = std::min(columns, kTextColumns);
    for (size_t c = 0; c < columns; ++c) {
        // The string takes its full 40 bytes before localBytes is asked for them; giving it a new
        // buffer later would leave the declaration pointing at the old one.
        cells_[c] = std::string(kTextCellBytes, ' ');
        decl_.locals.push_back({kCells[c].source.text(), FieldType::String,
                                uint16_t(kTextCellBytes), localBytes(cells_[c]), [this, row, c] {
                                    const TextRow& r = row();
                                    // A row may hold fewer texts than the list has columns; the
                                    // remaining cells come out blank.
                                    putLocal(cells_[c],
                                             c < r.cells.size() ? cp1251(r.cells[c]) : "");
                                }});
        decl_.cells.push_back(kCells[c]);
    }
    if (!showId) decl_.hidden.push_back("l_id");
}

void TextTableList::setRows(std::vector<TextRow> rows) {
    rows_ = std::move(rows);
    view_.setCount(rows_.size());
}

std::optional<size_t> TextTableList::rowOf(const Row& pageRow) const {
    size_t row = 0;
    if (!view_.rowOf(pageRow.position, row) || row >= rows_.size()) return std::nullopt;
    return row;
}

} // namespace tarvel
