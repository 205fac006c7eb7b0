// A View over rows the program holds in memory in a fixed order (a table it has computed, not
// a file read in key order), for lists whose cells are all values of their own: reading row k
// makes k the current row, whose values the list's computed cells then take. A position names
// a row by its place.
#pragma once

#include <cstddef>

#include "browse/engine/view.h"
#include "records/fileset.h"

namespace tarvel {

class OrderedView : public View {
public:
    explicit OrderedView(FileSet& files) : fs_(files) {}

    // The rows there are now: 0 .. count - 1, in order. The view is closed.
    void setCount(size_t count);
    size_t count() const { return count_; }
    // The row last read (or put back by reget).
    size_t current() const { return current_; }

    void close() override;
    void setOrder(int) override {}
    int positionStart() override;
    int positionAt() override { return positionStart(); }
    int positionOn(const Position& pos) override;
    int positionPast(const Position& pos) override;
    int open() override;
    int next() override;
    int previous() override;
    Position position() const override;
    int reget(const Position& pos) override;
    void quickScan(bool) override {}

    static Position positionOf(size_t row);
    // The row a position names; false for a position that names none of them.
    bool rowOf(const Position& pos, size_t& row) const;

private:
    FileSet& fs_;
    size_t count_ = 0;
    bool open_ = false;
    // The next read forward returns row next_, backward row prev_ (when in range).
    ptrdiff_t next_ = 0, prev_ = -1;
    size_t current_ = 0;
    bool read_ = false;
};

} // namespace tarvel
