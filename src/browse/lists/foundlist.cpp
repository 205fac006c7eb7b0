/*
 * Shows search results held in memory as text cells. setRows replaces the rows and resets the
 * view, the locals format the view's current row, and rowAt leads from a position back to its row.
 */
#include "browse/lists/foundlist.h"

#include "records/codec.h"

namespace tarvel {

namespace {

// UTF-8 text as the list's Windows-1251 bytes (what a record holds always converts; "?" for
// anything else).
std::string cp1251(const std::string& utf8) {
    if (auto bytes = codec::utf8ToCp1251(utf8)) return *bytes;
    // One character that does not convert replaces the whole text, not just itself.
    return "?";
}

} // namespace

FoundList::FoundList(FileSet& files) : view_(files) {
    decl_.base = FileId::DOGS;
    decl_.orders = {{keyOf("DOG:KEY_ID"), DistributionKind::None}};
    auto row = [this]() -> const FoundRow& { return rows_[view_.current()]; };
    // The width is the storage's present size, so each string must already have its full blank
    // length here. The storage is captured by reference, the rest by value, because the function
    // outlives this constructor.
    auto local = [row](const char* name, std::string& storage, std::string FoundRow::*field) {
        return LocalDecl{name, FieldType::String, uint16_t(storage.size()), localBytes(storage),
                         [&storage, row, field] { putLocal(storage, cp1251(row().*field)); }};
    };
    decl_.locals = {
        local("l_breed", breed_, &FoundRow::breed),    local("l_name", name_, &FoundRow::name),
        local("l_number", number_, &FoundRow::number), local("l_sex", sex_, &FoundRow::sex),
        local("l_born", born_, &FoundRow::born),       local("l_owner", owner_, &FoundRow::owner),
    };
    decl_.cells = {{"l_breed", picture::text()},  {"l_name", picture::text()},
                   {"l_number", picture::text()}, {"l_sex", picture::text()},
                   {"l_born", picture::text()},   {"l_owner", picture::text()}};
}

void FoundList::setRows(std::vector<FoundRow> rows) {
    rows_ = std::move(rows);
    view_.setCount(rows_.size());
}

// The pointer leads into rows_ and holds only until the next setRows.
const FoundRow* FoundList::rowAt(const Position& pos) const {
    size_t i = 0;
    return view_.rowOf(pos, i) && i < rows_.size() ? &rows_[i] : nullptr;
}

} // namespace tarvel
