// The statements a cursor reads one column with, and the file's pool of statements that
// cursors gave back: they outlive a view's cursor, so a list that opens again reuses them.
// Internal to the store.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "records/storeschema.h"

namespace tarvel {

// The four reads of one column (a key's, or an internal index's in that key's order): forward
// from a bound inclusive or not, backward the same, each limited by the other end of the range.
// Each row: id, img, ck, the key's column, and the internal index's column when one is read.
struct CursorStatements {
    int key = -1;
    int column = -1;         // store::columnName's numbering
    uint64_t generation = 0; // of the open the statements were prepared for
    store::Stmt fge, fgt, ble, blt;

    // Prepared on `db` for the open `generation`; `checksums`: whether the file has them.
    static std::unique_ptr<CursorStatements> prepare(sqlite3* db, int key, int column,
                                                     uint64_t generation, bool checksums);
};

struct CursorStatementPool {
    uint64_t generation = 0;
    std::vector<std::unique_ptr<CursorStatements>> spare;

    // Spare statements of `key` and `column` for this open, or null.
    std::unique_ptr<CursorStatements> take(int key, int column);
    // Keeps `slot`'s statements, reset, when they belong to this open and there is room;
    // `slot` is empty afterwards either way.
    void give(std::unique_ptr<CursorStatements>& slot);
};

} // namespace tarvel
