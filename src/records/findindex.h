// The search index the store keeps in DOGS beside the key indexes: one full-text table
// `find_index` (SQLite FTS5, trigram tokenizer, no copy of the text) holding for each record,
// under its row number, the text findtext::dogText spells from the record image. The store
// builds it with the keys (bulk commit, key rebuild), adds to it on a single insert, and
// treats a missing or altered one like a missing key index (46). Changes no record image.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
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

// Builds the index of a bulk load beside it: the records are handed over as they are
// inserted, and a thread of its own spells them and fills a full-text table in a private
// temporary database, so that the load does not wait for the index. finish() then puts the
// finished table into the store file in one go (its SQLite tables copied row by row).
class Builder {
public:
    Builder();
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // One record (a DOGS image) under its row number; row numbers ascending.
    void add(int64_t rowid, const uint8_t* image);
    // Waits for every record added, then makes `db`'s find_index anew holding them. REQUIRES:
    // `db` is in a write transaction. SQLite result code.
    int finish(sqlite3* db);

private:
    struct Batch {
        std::vector<int64_t> rows;
        std::string images;
    };
    void run();
    void hand(Batch batch);
    int copyInto(sqlite3* db);

    sqlite3* work_ = nullptr;
    int rc_ = 0; // the first error of the thread
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Batch> queue_;
    bool closing_ = false;
    Batch filling_;
    int64_t firstRow_ = 0;
    std::string firstText_;
    std::thread thread_;
};

// Whether the table is there, made by createSql.
bool present(sqlite3* db);

// Compares what the index holds with what the records spell: the findings in `problems`
// (empty when the index agrees). Reads the whole index; SQLite result code.
int verify(sqlite3* db, std::vector<std::string>& problems);

} // namespace tarvel::findindex
