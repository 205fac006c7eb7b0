// What an open store file keeps besides its members in store.h: its prepared statements and
// what it has learnt about its columns. Internal to the store.
#pragma once

#include <memory>
#include <vector>

#include "records/findindex.h"
#include "records/store.h"
#include "records/storeschema.h"

namespace tarvel {

// Column types a read through a column was found to hold: unknown until asked, then sound or
// not (an entry of another type than a key value sorts outside every range and would be
// skipped without a word).
enum class ColumnState : uint8_t { Unknown, Sound, Damaged };

struct StoreFile::Impl {
    std::vector<std::unique_ptr<store::Stmt>> fetch; // per key
    // What a fetch binds in place: the key value and the bound past its entries; they keep
    // their storage from one fetch to the next.
    std::string fetchValue, fetchEnd;
    store::Stmt fetchPos;
    store::Stmt findRows, findNames, gramDocs, findPieces, findWindows; // at the first search
    std::unique_ptr<findindex::Builder> builder; // the search index of a bulk load
    store::Stmt insert;
    std::vector<store::Internal> internal;
    std::vector<ColumnState> keyTypes, internalTypes;
};

namespace store {

// Binds one row of insertSql: the record, its checksum and every key value computed from it.
void bindRow(sqlite3_stmt* s, const StoreFile& file, const std::vector<Internal>& internal,
             int64_t id, const uint8_t* rec);

} // namespace store
} // namespace tarvel
