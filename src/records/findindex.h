// The search index the store keeps in DOGS beside the key indexes, four tables:
// - `find_index`: full text (SQLite FTS5, trigram tokenizer, no copy of the text) holding for
//   each record, under its row number, the text findtext::dogText spells from the record image;
// - `find_name`: every record's name as that text spells it, beside its row number, in a
//   B-tree: whole names and beginnings of names are found in it by a range, whatever the size
//   of the registry;
// - `find_gram`: for every trigram of those texts, how many records hold it, so that a search
//   asks the full-text table for a piece's rarest trigrams only;
// - `find_win`: full text (FTS5, records only, no places) of each record's windows: every
//   kWindow digits of a run of digits. A digit trigram is in about one dog in a hundred
//   whatever the size of the registry, so that a number asked of trigrams alone reads lists
//   that grow with the registry; a window of six digits is in a few dogs.
// The store builds them with the keys (bulk commit, key rebuild), adds to them on a single
// insert, and treats a missing or altered one like a missing key index (46). Changes no
// record image.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "records/layout.h"

struct sqlite3;

namespace tarvel::findindex {

constexpr const char* kTable = "find_index";
constexpr const char* kNameTable = "find_name";
constexpr const char* kGramTable = "find_gram";
constexpr const char* kWindowTable = "find_win";

// The length of a window: six digits, the length of a certificate number.
constexpr size_t kWindow = 6;

// The term of a window (kWindow digits) in find_win.
std::string windowTerm(std::string_view window);

// Row numbers of the records whose spelled name lies in [?1, ?2), by name then row, at most ?3.
constexpr const char* kNameRowsSql =
    "SELECT row FROM find_name WHERE name >= ?1 AND name < ?2 ORDER BY name, row LIMIT ?3";
// How many records hold the trigram ?1 (no row: none).
constexpr const char* kGramDocsSql = "SELECT docs FROM find_gram WHERE gram = ?1";
// Row numbers above ?2 of at most ?3 records answering the expression ?1 of a Question, with
// its trigrams where the question's places ?4 say.
constexpr const char* kPiecesSql =
    "SELECT rowid FROM find_index WHERE find_index MATCH ?1 AND rowid > ?2 AND "
    "find_at(find_index, ?4) ORDER BY rowid LIMIT ?3";
// Row numbers above ?2 of at most ?3 records holding the windows of the expression ?1.
constexpr const char* kWindowsSql = "SELECT rowid FROM find_win WHERE find_win MATCH ?1 AND "
                                    "rowid > ?2 ORDER BY rowid LIMIT ?3";

// What the full-text table is asked for the records holding one of some pieces of text: for
// each piece, trigrams that cover every one of its characters, chosen so that their records
// together are the fewest (the table reads every entry of each trigram up to the answer), and
// where each stands in the piece. A record answers when, for one piece, every trigram stands
// at its place after one start: then the record's text holds the piece itself.
// A piece with a window (six digits in a row) is asked of find_win instead, for the records
// holding four of its windows spread over it (the first and the last among them); the reader
// compares the piece in each record's text.
struct Question {
    std::string match;   // the full-text expression; empty: no piece is asked of the trigrams
    std::string places;  // per piece: the number of its trigrams, then each one's place
    std::string windows; // find_win's expression; empty: no piece is asked of the windows
    bool empty() const { return match.empty() && windows.empty(); }
};
// `docs(gram)` tells how many records hold a trigram; a piece with a trigram no record holds,
// or shorter than three, is left out.
Question askWith(const std::vector<std::string>& pieces,
                 const std::vector<std::pair<std::string, int64_t>>& docs);

// Makes the function find_at(find_index, places) of kPiecesSql known to `db`.
int addFunctions(sqlite3* db);

// Whether `name` is one of the index's tables or of those SQLite keeps behind them.
bool isIndexTable(std::string_view name);

// Whether the file keeps a search index (DOGS only).
bool kept(const FileDef& def);
// What the index adds to the keys signature of a file that keeps one ("" otherwise): a
// change of the spelling then makes the keys to be rebuilt.
std::string signature(const FileDef& def);

// The statements that make the full-text table and the two B-tree tables. An index made by
// anything else is not ours.
const std::string& createSql();
const std::string& nameTableSql();
const std::string& gramTableSql();
const std::string& windowTableSql();

// Each returns an SQLite result code; the caller holds the transaction.
// Makes the tables empty (dropping those there were).
int create(sqlite3* db);
// Makes the tables anew from every record of `rec` (the full text merged into one segment).
int rebuild(sqlite3* db);
// Adds one record.
int add(sqlite3* db, int64_t rowid, const uint8_t* image);

// Builds the index of a bulk load beside it: the records are handed over as they are
// inserted; one thread spells them and gathers names and trigrams, two others fill the two
// full-text tables, each in a private temporary database, so that the load does not wait for
// the index. finish() then puts the finished tables into the store file in one go (their SQLite
// tables copied row by row),
// and writes the names and the trigram counts the thread gathered.
class Builder {
public:
    Builder();
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // One record (a DOGS image) under its row number; row numbers ascending.
    void add(int64_t rowid, const uint8_t* image);
    // No more records: the threads finish their work while the caller does its own (the key
    // indexes). finish() closes too.
    void close();
    // Waits for every record added, then makes `db`'s index tables anew holding them. REQUIRES:
    // `db` is in a write transaction. SQLite result code.
    int finish(sqlite3* db);

private:
    struct Batch {
        std::vector<int64_t> rows;
        std::string images;
    };
    struct Texts {
        std::vector<int64_t> rows;
        std::string texts;        // one after the other
        std::vector<size_t> ends; // where each ends
        std::string windows;      // their windows (windowDoc), one after the other
        std::vector<size_t> windowEnds;
    };
    struct Gathered; // names and trigram counts, filled by the speller
    void spell();
    void fill(bool windows);
    void hand(Batch batch);
    int copyInto(sqlite3* db);

    sqlite3* work_ = nullptr;       // the trigrams' table
    sqlite3* windowWork_ = nullptr; // the windows' table
    int rc_ = 0, windowRc_ = 0;     // the first error of each filling thread
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Batch> queue_; // records for the speller
    // Texts for the full-text tables, each batch for both.
    std::deque<std::shared_ptr<const Texts>> texts_, windowTexts_;
    bool closing_ = false;   // no more records
    bool spelled_ = false;   // every record spelt
    bool abandoned_ = false; // the load is given up
    bool closed_ = false;
    Batch filling_;
    int64_t firstRow_ = 0;
    std::string firstText_, firstWindows_;
    std::unique_ptr<Gathered> gathered_;
    std::thread speller_, thread_, windowThread_;
};

// Whether the four tables are there, each made by its statement.
bool present(sqlite3* db);

// Compares what the index holds with what the records spell: the findings in `problems`
// (empty when the index agrees). Reads the whole index; SQLite result code. A table of the
// index that cannot be read ends the check, its finding ("find_win cannot be read") the last;
// records that cannot be read end it with none.
int verify(sqlite3* db, std::vector<std::string>& problems);

} // namespace tarvel::findindex
