// The store's schema text: the tables, indexes and meta rows of a store file, the statements
// that make and read them, the settings of every connection, and the check for objects in a
// file that the store did not make. Internal to the store (records/store*.cpp, keycursor.cpp).
// The encoding itself is written down in docs/store-format.md.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "records/layout.h"

namespace tarvel::store {

// Every record carries a checksum of its image (column ck). Files written before checksums
// were kept say "tarvel-store 1"; they are read unchecked until a key rebuild adds them.
constexpr const char* kFormat = "tarvel-store 2";
constexpr const char* kFormatUnchecked = "tarvel-store 1";

// A prepared statement, finalized when it goes.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt() = default;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt() { sqlite3_finalize(s); }
};

// An internal index: records of one field value, in the order of one key (field and key by
// their numbers in the declaration).
struct Internal {
    int field;
    int key;
};
std::vector<Internal> internalIndexes(const FileDef& def);

// A column number as cursors and the type checks name them: a key's number, or 1000 plus an
// internal index's.
constexpr int kInternalColumn = 1000;
std::string keyColumnName(int k);
std::string internalColumnName(int j);
std::string columnName(int column);

// The meta rows that tie a file to its declaration: the record layout (47 when it differs) and
// the keys with the folding table's version (46).
std::string recordSignature(const FileDef& def);
std::string keySignature(const FileDef& def);

// Binds a BLOB (an empty one stays a BLOB, never NULL).
void bindBlob(sqlite3_stmt* s, int i, std::string_view b);
// The same without a copy: SQLite reads `b` where it lies, so its bytes must stay as they are
// until the statement is reset or bound again (the reads bind their bounds this way, from
// strings kept beside the statement).
void bindBlobInPlace(sqlite3_stmt* s, int i, std::string_view b);
std::string columnBlob(sqlite3_stmt* s, int i);
// The bytes of column `i`, valid until the statement steps or resets.
std::string_view columnView(sqlite3_stmt* s, int i);
// The bytes of a column's value as sqlite3_column_value gives it (valid until the statement
// steps or resets). The reads that run for every record a list meets take each column once
// this way, and its type, number or bytes from the value, without a call per question. The
// store uses each connection from one thread at a time (it opens them without the engine's
// mutex), which is what reading such a value asks.
inline std::string_view valueView(sqlite3_value* v) {
    const void* p = sqlite3_value_blob(v);
    const int n = sqlite3_value_bytes(v);
    return p ? std::string_view(static_cast<const char*>(p), size_t(n)) : std::string_view();
}
// "a TEXT", "an INTEGER", ... for a value of another type than a key value.
const char* typeName(int type);

// Extended result codes, an untrusted schema, no triggers, no views.
void configure(sqlite3* db);
int execSql(sqlite3* db, const std::string& sql);
// The value of meta row `name`; *rc is SQLITE_NOTFOUND when there is none.
std::string readMeta(sqlite3* db, const char* name, int* rc);
int writeMeta(sqlite3* db, const char* name, std::string_view value);

std::string tableSql(const FileDef& def, const char* table);
// The names of the record table's indexes, and the statements that make them, in one order.
std::vector<std::string> indexNames(const FileDef& def);
std::vector<std::string> indexSql(const FileDef& def);
// INSERT of one row: id, img, ck, every key column, every internal index column.
std::string insertSql(const FileDef& def, const char* table);

// What the schema holds besides the store's own objects: kOk, kKeyRebuild (only indexes of the
// record table that are not the store's) or kBadDeclaration (anything else); -1 when the
// schema cannot be read (the engine's code in *rc).
int foreignObjects(sqlite3* db, const FileDef& def, int* rc);

// Whether the records of a file of this `format` carry checksums to be checked. A file of the
// earlier format has no checksum column; one whose format row says so while its records carry
// checksums was changed after the store wrote it (one row, and every check would be off, and
// a key rebuild would give a changed record a new checksum): its checksums are checked.
bool checksumsKept(sqlite3* db, std::string_view format);

} // namespace tarvel::store
