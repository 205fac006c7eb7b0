// The owner password's record in a store file's meta table: checked at every open and rebuild
// of a file declared with an owner password, and written anew by a creation and by the next
// write after an older hash. The hashing itself is records/password.h. Internal to the store.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "records/error.h"

namespace tarvel::store {

// kOk when `pw` matches the hash the file keeps (and *weak when that hash should be made again
// with today's work factor); else 86, or 90 for a record that is no hash, in `err`.
int checkPassword(sqlite3* db, std::string_view pw, ErrorState& err, bool* weak);
// Replaces the hash the file keeps by one made now (inside the caller's transaction); an
// SQLite result code.
int writePassword(sqlite3* db, std::string_view pw);

} // namespace tarvel::store
