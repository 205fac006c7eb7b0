/*
 * A cursor over row indices, with no row data of its own. next_ and prev_ are the indices the next
 * read in each direction will try, and current_ is the row last read; each successful read moves
 * all three. Reads open a closed view themselves.
 */
#include "browse/lists/orderedview.h"

#include <cstring>

namespace tarvel {

void OrderedView::setCount(size_t count) {
    count_ = count;
    close();
}

void OrderedView::close() {
    open_ = false;
    read_ = false;
}

int OrderedView::positionStart() {
    next_ = 0;
    // With no rows this is -1 and next_ is 0, so both directions report the end at once.
    prev_ = ptrdiff_t(count_) - 1;
    open_ = true;
    fs_.error().clear();
    return kOk;
}

int OrderedView::positionOn(const Position& pos) {
    size_t row = 0;
    if (!rowOf(pos, row)) return positionStart();
    // Both directions return this row first; a position that names no row starts over instead.
    next_ = prev_ = ptrdiff_t(row);
    open_ = true;
    fs_.error().clear();
    return kOk;
}

int OrderedView::positionPast(const Position& pos) {
    size_t row = 0;
    if (!rowOf(pos, row)) return positionStart();
    // Past row 3, forward gives 4 and backward 2.
    next_ = ptrdiff_t(row) + 1;
    prev_ = ptrdiff_t(row) - 1;
    open_ = true;
    fs_.error().clear();
    return kOk;
}

int OrderedView::open() {
    if (!open_) positionStart();
    return kOk;
}

int OrderedView::next() {
    if (!open_) positionStart();
    // Failing here leaves the indices alone: after the last of 3 rows, previous() still returns
    // row 1.
    if (next_ < 0 || next_ >= ptrdiff_t(count_)) {
        fs_.error().set(kRecordNotAvailable);
        return kRecordNotAvailable;
    }
    current_ = size_t(next_);
    read_ = true;
    prev_ = next_ - 1;
    ++next_;
    fs_.error().clear();
    return kOk;
}

int OrderedView::previous() {
    if (!open_) positionStart();
    if (prev_ < 0 || prev_ >= ptrdiff_t(count_)) {
        fs_.error().set(kRecordNotAvailable);
        return kRecordNotAvailable;
    }
    current_ = size_t(prev_);
    read_ = true;
    next_ = prev_ + 1;
    --prev_;
    fs_.error().clear();
    return kOk;
}

Position OrderedView::position() const {
    return read_ ? positionOf(current_) : Position{};
}

int OrderedView::reget(const Position& pos) {
    size_t row = 0;
    if (!rowOf(pos, row)) {
        fs_.error().set(kRecordNotFound);
        return kRecordNotFound;
    }
    current_ = row;
    read_ = true;
    fs_.error().clear();
    return kOk;
}

Position OrderedView::positionOf(size_t row) {
    Position p;
    // A tag byte, then the index's raw bytes, which rowOf checks and reads back.
    p.bytes.assign(1 + sizeof row, '\0');
    p.bytes[0] = 'R';
    std::memcpy(p.bytes.data() + 1, &row, sizeof row);
    return p;
}

bool OrderedView::rowOf(const Position& pos, size_t& row) const {
    // An empty Position fails on its size, before any byte is read.
    if (pos.bytes.size() != 1 + sizeof row || pos.bytes[0] != 'R') return false;
    std::memcpy(&row, pos.bytes.data() + 1, sizeof row);
    return row < count_;
}

} // namespace tarvel
