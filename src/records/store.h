// The keyed file store: one file per label ("DOGS" -> DOGS.TPS) holding fixed-length record
// images and the keys of its declaration. Every operation returns an error code (0 for
// success) and leaves code and text in the ErrorState the file was built with.
// The on-disk encoding is written down in docs/store-format.md.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/error.h"
#include "records/layout.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarvel {

// Identifies one record read through a key: the record's row number, the key's number and
// the key's value. At most 512 bytes (a key value here is at most 50 bytes). Empty means
// "no record".
struct Position {
    std::string bytes;
    bool empty() const { return bytes.empty(); }
    friend bool operator==(const Position&, const Position&) = default;
};
constexpr size_t kPositionSize = 512;

// Open modes: the low nibble is the access asked for (0 read, 1 write, 2 read and write),
// the high nibble what others may do (0x10 deny all, 0x20 deny write, 0x40 deny none).
constexpr int kModeShared = 0x22;    // what every procedure of the program opens with
constexpr int kModeExclusive = 0x12; // what a writer (data tool, key rebuild) opens with

class KeyCursor;
namespace findindex {
struct Question;
}
struct CursorStatements;
struct CursorStatementPool;

// The row numbers the store hands out: 1 for the first record, one more for each next one, up
// to this. A file holding another row number is damaged.
constexpr int64_t kMaxRowNumber = (int64_t(1) << 48) - 1;

// One disagreement that checkRecords found.
struct RecordFinding {
    static constexpr int kImage = -1;     // the record's own image (its length or checksum)
    static constexpr int kStructure = -2; // the file's pages, as the engine checks them
    int64_t record = 0;                   // the record's row number (0 for kStructure)
    int key = kImage;                     // the key whose entry disagrees, or one of the above
    std::string what;                     // what was found, in words
};

class StoreFile {
public:
    // `directory` empty means the working directory.
    StoreFile(FileId id, ErrorState& err, std::string directory = {});
    ~StoreFile();
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;

    const FileDef& def() const { return def_; }
    std::string path() const;
    ErrorState& error() { return err_; }

    // Opens the file; `password` is checked for files declared with an owner password.
    int open(int mode, std::string_view password = {});
    // Creates an empty file with the declaration (keys included), replacing none: fails
    // with kAccessDenied when a file of that name exists already. Leaves the file closed.
    int create(std::string_view password = {});
    void close();
    bool isOpen() const { return db_ != nullptr; }

    // Rebuilds every key from the record images. REQUIRES: the file is closed; it stays
    // closed. Needs the file to itself (kLocked otherwise).
    int rebuildKeys(std::string_view password = {});

    // Driver instructions: "Recover=N" (the next open waits up to N seconds for a lock to
    // clear), "QUICKSCAN=on", "QUICKSCAN=off" (read-ahead hint; results never change).
    void send(std::string_view instruction);
    bool quickScan() const { return quickScan_; }
    int quickScanSwitches() const { return quickScanSwitches_; }

    // ---- writes: the data tool and tests only. REQUIRES: open in kModeExclusive. ----
    // A bulk load drops the key indexes, takes inserts in one transaction and builds the
    // indexes at commit (a duplicate on a unique key fails the commit with kDuplicateKey
    // and rolls everything back).
    int beginBulk();
    int commitBulk();
    void rollbackBulk();
    int insert(std::span<const uint8_t> rec);

    // ---- reads ----
    // Fetches the first record whose key `key` equals the key fields set in `buf`.
    // kRecordNotFound when none (an optional key never finds all-blank values).
    int fetch(int key, std::span<uint8_t> buf);
    // Re-reads the record a position names. kRecordNotFound when it is gone.
    int fetchPosition(const Position& pos, std::span<uint8_t> buf);
    // The file's last read (what position() works from), taken and put back as it was
    // without reading: a lookup between two reads of a view leaves the file where it stood.
    struct LastRead {
        int64_t rowid = 0;
        std::string image;
    };
    LastRead lastRead() const { return {lastRowid_, lastImage_}; }
    void restoreLastRead(LastRead r) {
        lastRowid_ = r.rowid;
        lastImage_ = std::move(r.image);
    }
    // Exchanges the file's last read with `r`: taken aside before a lookup and exchanged back
    // after it, without a copy of an image, and the storage of both kept for the next time.
    void swapLastRead(LastRead& r) {
        std::swap(lastRowid_, r.rowid);
        lastImage_.swap(r.image);
    }
    // The position in `key` of the record last read from this file (by any read); empty
    // when none has been read since the open.
    Position position(int key) const;
    int64_t recordCount();
    // Hands every record to `onRecord` in the store's own order (the order of insertion)
    // until it returns false; the record last read stays as it was. kOk, or the error that
    // stopped the reading.
    int readAll(const std::function<bool(std::span<const uint8_t> rec)>& onRecord);

    // ---- the search index (the files that keep one: DOGS; records/findindex.h) ----
    // Row numbers, ascending and above `after`, of at most `limit` records whose index text
    // matches the full-text expression `match`. kOk, or the engine's error.
    int findRows(const std::string& match, int64_t after, int limit, std::vector<int64_t>& rows);
    // Row numbers of at most `limit` records whose name, as the index spells it, lies in
    // [lo, hi) (bytes compared), in order of that name, then of row number. kOk, or the
    // engine's error.
    int findNames(std::string_view lo, std::string_view hi, int limit, std::vector<int64_t>& rows);
    // What the full-text table is to be asked for the records holding one of `pieces`
    // (findindex::Question), from how many records hold each of their trigrams.
    int askFor(const std::vector<std::string>& pieces, findindex::Question& question);
    // Row numbers, ascending and above `after`, of at most `limit` records answering
    // `question`: their index texts hold one of its pieces (a piece of a number: its windows,
    // the caller compares the piece). kOk, or the engine's error.
    int findRows(const findindex::Question& question, int64_t after, int limit,
                 std::vector<int64_t>& rows);
    // Reads the record with row number `row`, as findRows names it; kRecordNotFound when gone.
    int fetchRow(int64_t row, std::span<uint8_t> buf);
    // Compares the search index with the records: what disagrees goes into `problems` (on an
    // error, a table of the index that could not be read is the last).
    int checkFindIndex(std::vector<std::string>& problems);
    // Holds the reads of a search in one read transaction, so that its many short reads take
    // the file's lock once and keep the engine's page cache between them. Nests: only the
    // outermost begins and ends it. A file that is not open, or already in a transaction of
    // its own, is left as it is.
    class ReadScope {
    public:
        explicit ReadScope(StoreFile& file);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        StoreFile& file_;
        bool began_ = false;
    };

    // Runs the engine's full check of the file's pages, then reads every record with the entries
    // its keys keep for it and its checksum, and hands each disagreement to `onFinding`: a
    // damaged page, an image whose checksum or length is wrong, a key entry that is missing,
    // not a key value, or another than the image gives. kOk when the reading went to the end
    // (whatever it found), else the error that stopped it.
    int checkRecords(const std::function<void(const RecordFinding&)>& onFinding);
    // Whether the records carry checksums (files written before they did are read unchecked
    // until their keys are rebuilt). REQUIRES: open.
    bool hasChecksums() const { return checksums_; }

    // Encoded key value of `rec` for key `key` (without the row suffix); `isNull` is set for
    // an optional key whose components are all blank or zero.
    std::string keyValue(int key, const uint8_t* rec, bool* isNull = nullptr) const;
    // The same, appended to `out` (which keeps its storage from one record to the next).
    void appendKeyValue(int key, const uint8_t* rec, std::string& out, bool* isNull) const;
    // A key column's bytes in words: each component ("12", "REX"), then the row number the
    // entry carries for a key that allows duplicates; bytes that are no such value in hex.
    std::string keyText(int key, std::string_view column) const;

private:
    friend class KeyCursor;
    struct Impl;
    // The steps of open: each kOk, or the error left in the error state and returned.
    int takeLock(int mode, int waitSeconds); // the file, the folder for a writer, the flock
    int connect();                           // the connection, configured
    int readFormat();                        // the format (a left journal rolled back first)
    void keepReadLock();                     // a reader's shared lock kept from here to close
    int checkDeclaration(std::string_view password); // schema, record, password, keys
    int checkRowNumbers();                           // and the next row number
    int prepareReads();
    // The folder the file is in ("." for the working directory).
    std::string folder() const;
    void noteRead(int64_t rowid, const uint8_t* img);
    // A fetched record image into `buf` (refused when its length is not the record's);
    // kRecordNotFound for a read that found nothing, else the engine's error.
    int deliver(int64_t id, const std::string& img, std::span<uint8_t> buf);
    // Reads row `id` into `buf`; with a `column` (a position's), the row's entry in key `key`
    // must still be that one, else kRecordNotFound.
    int readRow(int64_t id, int key, std::string_view column, std::span<uint8_t> buf);
    int notFoundOr(int rc);
    int engineError(int rc);
    // Whether a search is to be run: the file open (else kNotOpen is set), keeping the search
    // index and `asked` something (else nothing is found: the error state is cleared).
    bool searchable(bool asked);
    // The row numbers a bound search statement gives, into `rows`; kOk or the engine's error.
    int searchRows(sqlite3_stmt* s, std::vector<int64_t>& rows);
    // Sets the error state to `code` with the store's text and returns it.
    int fail(int code);
    // Sets the error state to a damaged file (90, the engine's code for a malformed database)
    // with `what` and returns it.
    int damaged(const std::string& what);
    // kOk when column `ck` of `s`'s row holds the checksum of the image (id, img, n); else
    // the damage, in the error state.
    int checkImage(sqlite3_stmt* s, int ck, int64_t id, const void* img, int n);
    // kOk when the entry `column` of key `key` read with record (id, rec) is the one the image
    // gives, else the damage.
    int checkEntry(int key, int64_t id, const uint8_t* rec, sqlite3_stmt* s, int column);
    // kOk when no entry of column `column` (a key's number, or 1000 + an internal index's) is
    // of another type than a key value; asked once per column and open.
    int checkColumnTypes(int column);
    // The refusal of a write to a file whose records carry no checksums.
    int refuseUnchecked();

    const FileDef& def_;
    ErrorState& err_;
    std::string dir_;
    sqlite3* db_ = nullptr;
    int lockFd_ = -1;
    int mode_ = 0;
    int recoverSeconds_ = 0;
    bool quickScan_ = false;
    int quickScanSwitches_ = 0;
    bool bulk_ = false;
    bool checksums_ = false;
    int64_t nextId_ = 1;
    uint64_t generation_ = 0; // counts opens, so cursors notice a close and reopen
    // Statements that cursors of this open no longer use, kept for the next cursor of the
    // same key; a cursor holds only a weak link to it, so a file that closes first is fine.
    std::shared_ptr<CursorStatementPool> pool_;
    int64_t lastRowid_ = 0;
    std::string lastImage_;
    std::string scratch_; // a key value recomputed from an image, reused from read to read
    std::unique_ptr<Impl> impl_;
};

// Reading in key order. A cursor belongs to one open file and one key.
class KeyCursor {
public:
    // REQUIRES: `file` is open and outlives the cursor's use; 0 <= key < keys of the file.
    KeyCursor(StoreFile& file, int key);
    ~KeyCursor();
    KeyCursor(const KeyCursor&) = delete;
    KeyCursor& operator=(const KeyCursor&) = delete;

    int key() const { return key_; }
    // Limits every read to records whose first `components` key components equal those in
    // `buf` (0: no limit). Takes effect at the next set*.
    void setRange(std::span<const uint8_t> buf, int components);
    // Promises that every record wanted has field `field` equal to `value`; the cursor may
    // then read through an internal index that holds only such records, in the same key
    // order. Records with another value may or may not be returned, so the caller still
    // tests the condition. Takes effect at the next set*.
    void setEqualHint(int field, int64_t value);
    void clearHint();

    // Before the first record: next returns the first record, previous the last.
    void setStart();
    // At the key fields in `buf`: next returns the first record whose key is not less than
    // them, previous the last one less than them.
    void setAt(std::span<const uint8_t> buf);
    // On a position: next and previous both return that record first (or, when it is gone,
    // the record after / before where it was).
    void setPosition(const Position& pos);
    // Just past a position: next returns the record after it, previous the one before it;
    // the record itself is returned by neither (a list reading on from its page's edge).
    void setPast(const Position& pos);

    // Read the next / previous record into `buf`: kOk, kRecordNotAvailable at the end, or
    // another error.
    int next(std::span<uint8_t> buf);
    int previous(std::span<uint8_t> buf);
    // Position of the record last read through this cursor (empty when none); valid until
    // the cursor reads or is positioned again.
    const Position& position() const;
    // The same into `out`, which keeps its storage.
    void copyPosition(Position& out) const;

private:
    int read(bool forward, std::span<uint8_t> buf);
    void setBounds(const Position& pos, bool inclusive);
    void writePosition(Position& out) const;
    void resetActive();
    CursorStatements& stmts();
    // Gives a slot's statements back to the file's pool (or drops them when the file has
    // closed or reopened since).
    void release(std::unique_ptr<CursorStatements>& slot);

    StoreFile& file_;
    int key_;
    std::string rangePrefix_; // encoded range components
    int hintField_ = -1;
    int64_t hintValue_ = 0;
    int column_ = -1;       // column in use (key column or internal index column)
    std::string colPrefix_; // prefix of the column in use (the hint value)
    std::string lo_, hi_;   // range bounds on the column in use
    // Where the next read in each direction starts.
    std::string fwdBound_, bwdBound_;
    std::string activeStart_; // the start the active statement was bound with
    bool fwdInclusive_ = true, bwdInclusive_ = true;
    // The record last read: its entry in the column in use (without the prefix) and its row
    // number. While fromLast_, the next read in either direction starts just past it (the
    // bounds above wait for the next positioning).
    std::string last_;
    int64_t lastId_ = 0;
    bool fromLast_ = false;
    sqlite3_stmt* active_ = nullptr;
    bool activeForward_ = true;
    uint64_t activeGeneration_ = 0;
    mutable Position pos_;                       // built from last_ when asked for
    mutable bool posBuilt_ = true;               // pos_ is the last read's (or empty, before any)
    std::unique_ptr<CursorStatements> stmts_[2]; // [0] key column, [1] hint column
    std::weak_ptr<CursorStatementPool> pool_;
};

} // namespace tarvel
