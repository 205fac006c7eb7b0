// The search index the store keeps in DOGS beside the key indexes: one full-text table
// `find_index` (SQLite FTS5, trigram tokenizer, no copy of the text) holding for each record,
// under its row number, the text findtext::dogText spells from the record image. The store
// builds it with the keys (bulk commit, key rebuild), adds to it on a single insert, and
// treats a missing or altered one like a missing key index (46). Changes no record image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/layout.h"

struct sqlite3;

namespace tarvel::findindex {

constexpr const char* kTable = "find_index";

// Whether the file keeps a search index (DOGS only).
bool kept(const FileDef& def);
// What the index adds to the keys signature of a file that keeps one ("" otherwise): a
// change of the spelling then makes the keys to be rebuilt.
std::string signature(const FileDef& def);

// The statement that makes the table. An index made by anything else is not ours.
const std::string& createSql();

// Each returns an SQLite result code; the caller holds the transaction.
// Makes the table empty (dropping one there was).
int create(sqlite3* db);
// Makes the table anew from every record of `rec` and merges it into one segment.
int rebuild(sqlite3* db);
// Adds one record.
int add(sqlite3* db, int64_t rowid, const uint8_t* image);

// Whether the table is there, made by createSql.
bool present(sqlite3* db);

// Compares what the index holds with what the records spell: the findings in `problems`
// (empty when the index agrees). Reads the whole index; SQLite result code.
int verify(sqlite3* db, std::vector<std::string>& problems);

} // namespace tarvel::findindex
