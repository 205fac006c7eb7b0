// The page row, and a list declaration resolved once against the record layouts, the list's
// own values and the session's globals: the engine's copy between the record buffers and the
// rows of its page, done byte for byte from that table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "browse/engine/listdecl.h"
#include "records/session.h"
#include "records/store.h"

namespace tarvel {

// One row of the page: the displayed cell texts (UTF-8), the bytes of every row field (the
// shown ones in column order, then the hidden ones, each as wide as its field), the mark
// byte and the record's position.
struct Row {
    std::vector<std::string> cells;
    std::string values;
    uint8_t mark = 0;
    Position position;
};

class RowBinding {
public:
    // Resolves every name of `decl`. A name that is neither a field nor one of the list's
    // values, a picture that does not suit its value's type, two values of one name, a range
    // whose field is not the first component of every order's key or a lookup through a key
    // of more than one component: a mistake of the program, which stops it at once with a
    // message naming the list's base file and the name (in every build).
    RowBinding(FileSet& files, Globals& globals, const ListDecl& decl);

    // Row from record: the computed values, then every row field's bytes into the row, then
    // the cell texts from those bytes. Reuses the row's storage.
    void rowFromRecord(Row& row) const;
    // Record from row: every row field's bytes back into its buffer or local.
    void recordFromRow(const Row& row) const;

    size_t cellCount() const { return cells_.size(); }
    size_t rowSize() const { return rowSize_; }
    // The bytes, and the value as a number, of the row field `name` in `row` (stops the
    // program on a name the row does not hold, as the constructor does).
    std::string_view value(const Row& row, std::string_view name) const;
    int64_t number(const Row& row, std::string_view name) const;

    // The range: whether the list has one; its source's value; putting the source back;
    // setting the base record's range field from the source.
    bool hasRange() const { return range_.field != nullptr; }
    int64_t rangeSource() const;
    void setRangeSource(int64_t v) const;
    void setRangeFieldFromSource() const;

private:
    // Where a value lives: `def` (its offset counted from `base`) in the bytes at `base`, or
    // an int64_t global.
    struct Target {
        uint8_t* base = nullptr;
        FieldDef def{};
        int64_t* global = nullptr;
    };
    struct Slot {
        Target target;
        uint16_t rowOffset;
    };
    struct Cell {
        uint16_t slot;
        Picture picture;
    };
    struct Range {
        uint8_t* base = nullptr; // the base record
        const FieldDef* field = nullptr;
        Target source;
    };

    Target resolve(std::string_view name, bool globalsToo) const;
    [[noreturn]] void fail(std::string_view what, std::string_view name) const;
    const Slot* slot(std::string_view name) const;

    FileSet& files_;
    Globals& globals_;
    FileId base_;
    std::vector<LocalDecl> locals_;
    std::vector<std::string_view> slotNames_;
    std::vector<Slot> slots_;
    std::vector<Cell> cells_;
    std::vector<const std::function<void()>*> computes_;
    size_t rowSize_ = 0;
    Range range_;
};

} // namespace tarvel
