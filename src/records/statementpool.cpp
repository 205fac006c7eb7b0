/*
 * Builds the four range reads for one column and keeps finished sets for reuse. A set carries its
 * key, column and generation; taking and giving back both compare the generation with the pool's,
 * so statements of an earlier open are not handed out.
 */
#include "records/statementpool.h"

#include <string>

namespace tarvel {

using namespace store;

std::unique_ptr<CursorStatements> CursorStatements::prepare(sqlite3* db, int key, int column,
                                                            uint64_t generation, bool checksums) {
    auto st = std::make_unique<CursorStatements>();
    st->key = key;
    st->column = column;
    st->generation = generation;
    const std::string c = columnName(column);
    // NULL stands in for a missing checksum column, so later columns keep their positions.
    std::string sel =
        "SELECT id, img, " + std::string(checksums ? "ck" : "NULL") + ", " + keyColumnName(key);
    if (column >= kInternalColumn) sel += ", " + c;
    sel += " FROM rec WHERE ";
    auto prep = [&](Stmt& s, const std::string& where, const char* order) {
        const std::string sql = sel + where + " ORDER BY " + c + order;
        sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s.s, nullptr);
    };
    // Forward reads exclude the far bound ?2, while backward reads include it.
    prep(st->fge, c + " >= ?1 AND " + c + " < ?2", " ASC");
    prep(st->fgt, c + " > ?1 AND " + c + " < ?2", " ASC");
    prep(st->ble, c + " <= ?1 AND " + c + " >= ?2", " DESC");
    prep(st->blt, c + " < ?1 AND " + c + " >= ?2", " DESC");
    return st;
}

std::unique_ptr<CursorStatements> CursorStatementPool::take(int key, int column) {
    for (auto it = spare.begin(); it != spare.end(); ++it)
        if ((*it)->key == key && (*it)->column == column && (*it)->generation == generation) {
            std::unique_ptr<CursorStatements> st = std::move(*it);
            // Ownership has already moved to st, so this removes just an empty pointer.
            spare.erase(it);
            return st;
        }
    return nullptr;
}

void CursorStatementPool::give(std::unique_ptr<CursorStatements>& slot) {
    if (slot && slot->generation == generation && spare.size() < 16) {
        // A statement left in mid-read would hold its read transaction open while it lies in the
        // pool.
        for (Stmt* st : {&slot->fge, &slot->fgt, &slot->ble, &slot->blt})
            if (st->s) sqlite3_reset(st->s);
        spare.push_back(std::move(slot));
    }
    // Frees a set that was not kept: wrong generation, or 16 spares already.
    slot.reset();
}

} // namespace tarvel
