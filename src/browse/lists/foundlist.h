// The list of the window "Поиск собаки": the dogs a search found, best first (a table the
// program holds, read through an OrderedView), each with its breed, name, number, sex, date of
// birth and owner. Every cell is a value of the list's own; nothing is read from a file and no
// record buffer is changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browse/engine/listdecl.h"
#include "browse/lists/orderedview.h"

namespace tarvel {

struct FoundRow {
    int64_t row = 0; // the dog's row number in DOGS (StoreFile::fetchRow)
    // What the row shows, UTF-8.
    std::string breed, name, number, sex, born, owner;
};

class FoundList {
public:
    explicit FoundList(FileSet& files);
    FoundList(const FoundList&) = delete; // the declaration points into it
    FoundList& operator=(const FoundList&) = delete;

    void setRows(std::vector<FoundRow> rows);
    const std::vector<FoundRow>& rows() const { return rows_; }
    const ListDecl& decl() const { return decl_; }
    OrderedView& view() { return view_; }
    // The row a page row's position names; nullptr for none.
    const FoundRow* rowAt(const Position& pos) const;

private:
    std::vector<FoundRow> rows_;
    OrderedView view_;
    std::string breed_ = std::string(30, ' '), name_ = std::string(30, ' '),
                number_ = std::string(5, ' '), sex_ = std::string(6, ' '),
                born_ = std::string(10, ' '), owner_ = std::string(30, ' ');
    ListDecl decl_;
};

} // namespace tarvel
