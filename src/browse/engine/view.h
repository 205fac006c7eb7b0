// The view a list reads through: a base file in the order of one key per sort order, limited
// to a range, filtered, with outer-joined lookup files. Every read fills the session's record
// buffers (base and lookups). Errors are returned as codes and left in the session's error
// state, as with every store operation.
#pragma once

#include <cstdint>

#include "records/store.h"

namespace tarvel {

class View {
public:
    virtual ~View() = default;

    // Closes the view (a closed view is positioned nowhere).
    virtual void close() = 0;
    // Chooses the sort order (1-based) that the following positioning uses.
    virtual void setOrder(int order) = 0;
    // Positions before the first record of the order's key, limited to the range of the
    // key fields now in the base record buffer.
    virtual int positionStart() = 0;
    // Positions at the first record whose key is not less than the key fields in the base
    // record buffer (range limited the same way).
    virtual int positionAt() = 0;
    // Puts the view back on a position: the next read in either direction returns that
    // record (or its neighbour when it is gone).
    virtual int positionOn(const Position& pos) = 0;
    // Puts the view just past a position: the next read forward returns the record after it,
    // the next read backward the record before it, and neither the record itself.
    virtual int positionPast(const Position& pos) = 0;
    // Opens the view with its filter. Returns 0 or an error.
    virtual int open() = 0;
    // Reads the next / previous record that passes the filter: 0, kRecordNotAvailable at the
    // end of the data, or another error.
    virtual int next() = 0;
    virtual int previous() = 0;
    // Position of the record last read through the view.
    virtual Position position() const = 0;
    // The same into `out`, reusing its storage (the engine does this for every row it builds).
    virtual void copyPosition(Position& out) const { out = position(); }
    // Re-reads the record at `pos` into the record buffers, lookups included.
    virtual int reget(const Position& pos) = 0;
    // The read-ahead hint to the base file.
    virtual void quickScan(bool on) = 0;
};

} // namespace tarvel
