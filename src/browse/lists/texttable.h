// A list over a table of texts the program has computed (an OrderedView): each row a number
// (DOG:ID's DECIMAL(5), shown as the first column or kept hidden) and up to kTextColumns texts.
// For the progeny evaluation's lists, whose rows are figures made ready for display; every
// cell is a value of the list's own, nothing is read from a file and no record buffer is
// changed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "browse/engine/listdecl.h"
#include "browse/engine/rowbinding.h"
#include "browse/lists/orderedview.h"

namespace tarvel {

constexpr size_t kTextColumns = 24;
constexpr size_t kTextCellBytes = 40; // a cell shows at most this many characters

struct TextRow {
    int64_t id = 0;
    std::vector<std::string> cells; // UTF-8; a character Windows-1251 lacks shows as "?"
};

class TextTableList {
public:
    // `columns` texts a row (at most kTextColumns), after the number when `showId`.
    TextTableList(FileSet& files, size_t columns, bool showId);
    TextTableList(const TextTableList&) = delete; // the declaration points into it
    TextTableList& operator=(const TextTableList&) = delete;

    void setRows(std::vector<TextRow> rows);
    const std::vector<TextRow>& rows() const { return rows_; }
    const ListDecl& decl() const { return decl_; }
    OrderedView& view() { return view_; }
    // The table's row a page row shows; nullopt for a position that names none.
    std::optional<size_t> rowOf(const Row& pageRow) const;

private:
    std::vector<TextRow> rows_;
    OrderedView view_;
    std::array<uint8_t, 3> id_{}; // DECIMAL(5), as DOG:ID
    std::array<std::string, kTextColumns> cells_;
    ListDecl decl_;
};

} // namespace tarvel
