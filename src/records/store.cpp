#include "records/store.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include "records/codec.h"
#include "records/findindex.h"
#include "records/password.h"
#include "records/records.h"

namespace tarvel {
namespace {

// Every record carries a checksum of its image (column ck). Files written before checksums
// were kept say "tarvel-store 1"; they are read unchecked until a key rebuild adds them.
constexpr const char* kFormat = "tarvel-store 2";
constexpr const char* kFormatUnchecked = "tarvel-store 1";

// The checksum a record carries: XXH3 (64 bits) of its image, seeded with its row number so
// that an image moved to another row with its checksum does not pass either.
int64_t recordChecksum(int64_t id, const void* img, size_t n) {
    return int64_t(XXH3_64bits_withSeed(img, n, uint64_t(id)));
}

// Extra indexes the store keeps to answer a view's filter without scanning: records of one
// field value, in the order of one key. A cursor uses them only when asked through
// setEqualHint, and the caller still applies its own filter, so results never change.
struct InternalIndex {
    FileId file;
    std::string_view field;
    std::string_view key;
};
constexpr InternalIndex kInternal[] = {
    {FileId::DOGS, "DOG:FATHER_", "DOG:KEY_DATAR"},
    {FileId::DOGS, "DOG:MOTHER_", "DOG:KEY_DATAR"},
};

struct Internal {
    int field;
    int key;
};

std::vector<Internal> internalIndexes(const FileDef& def) {
    std::vector<Internal> out;
    for (const auto& ii : kInternal)
        if (ii.file == def.id) out.push_back({fieldIndex(def, ii.field), keyIndex(def, ii.key)});
    return out;
}

// A column number as cursors and the type checks name them: a key's number, or 1000 plus an
// internal index's.
constexpr int kInternalColumn = 1000;

std::string recordSignature(const FileDef& def) {
    std::string s = std::string(def.label) + "|" + std::to_string(def.length);
    for (const auto& f : def.fields)
        s += "|" + std::string(f.label) + ":" + std::to_string(int(f.type)) + ":" +
             std::to_string(f.offset) + ":" + std::to_string(f.width);
    return s;
}

std::string keySignature(const FileDef& def) {
    std::string s = "fold" + std::to_string(codec::kFoldVersion);
    for (const auto& k : def.keys) {
        s += "|" + std::string(k.label) + ":";
        for (int i = 0; i < k.componentCount; ++i)
            s += std::to_string(k.components[i]) + ",";
        s += k.unique ? "u" : "d";
        s += k.optional ? "o" : "r";
    }
    for (const auto& ii : internalIndexes(def))
        s += "|x" + std::to_string(ii.field) + ":" + std::to_string(ii.key);
    return s + findindex::signature(def);
}

std::string be64(int64_t v) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[size_t(i)] = char(uint64_t(v) >> (56 - 8 * i));
    return s;
}

void appendBe64(std::string& out, int64_t v) {
    for (int i = 0; i < 8; ++i)
        out += char(uint64_t(v) >> (56 - 8 * i));
}

int64_t fromBe64(std::string_view s) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | uint8_t(s[size_t(i)]);
    return int64_t(v);
}

// A numeric component as 4 bytes that compare like the number: big-endian, sign bit flipped.
void appendNumber(std::string& out, int64_t v) {
    const uint32_t u = uint32_t(int32_t(v)) ^ 0x80000000u;
    out += char(u >> 24);
    out += char(u >> 16);
    out += char(u >> 8);
    out += char(u);
}

std::string encodeNumber(int64_t v) {
    std::string s;
    appendNumber(s, v);
    return s;
}

std::string keyColumnName(int k) {
    return "k" + std::to_string(k);
}
std::string internalColumnName(int j) {
    return "x" + std::to_string(j);
}
std::string columnName(int column) {
    return column >= kInternalColumn ? internalColumnName(column - kInternalColumn)
                                     : keyColumnName(column);
}

// Compares `prefix` followed by `rest` with `s`, as the joined string would compare.
int compareJoined(std::string_view prefix, std::string_view rest, std::string_view s) {
    const size_t p = std::min(prefix.size(), s.size());
    if (const int c = prefix.substr(0, p).compare(s.substr(0, p)); c != 0) return c;
    if (s.size() < prefix.size()) return 1;
    return rest.compare(s.substr(prefix.size()));
}

std::string sentinelHigh(std::string prefix) {
    prefix.append(64, '\xFF');
    return prefix;
}

struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt() = default;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt() { sqlite3_finalize(s); }
};

void bindBlob(sqlite3_stmt* s, int i, std::string_view b) {
    // An empty blob must stay a blob (not NULL): bind a zero-length blob explicitly.
    if (b.empty())
        sqlite3_bind_zeroblob(s, i, 0);
    else
        sqlite3_bind_blob(s, i, b.data(), int(b.size()), SQLITE_TRANSIENT);
}

std::string columnBlob(sqlite3_stmt* s, int i) {
    const void* p = sqlite3_column_blob(s, i);
    const int n = sqlite3_column_bytes(s, i);
    return p ? std::string(static_cast<const char*>(p), size_t(n)) : std::string();
}

std::string_view columnView(sqlite3_stmt* s, int i) {
    const void* p = sqlite3_column_blob(s, i);
    const int n = sqlite3_column_bytes(s, i);
    return p ? std::string_view(static_cast<const char*>(p), size_t(n)) : std::string_view();
}

const char* typeName(int type) {
    switch (type) {
    case SQLITE_INTEGER:
        return "an INTEGER";
    case SQLITE_FLOAT:
        return "a REAL";
    case SQLITE_TEXT:
        return "a TEXT";
    case SQLITE_NULL:
        return "no";
    default:
        return "a BLOB";
    }
}

} // namespace

// The four statements a cursor reads one column with, and the file's pool of statements that
// cursors gave back (they outlive a view's cursor, so a list that opens again reuses them).
struct CursorStatements {
    int key = -1;
    int column = -1;
    uint64_t generation = 0; // of the open the statements were prepared for
    Stmt fge, fgt, ble, blt;
};

struct CursorStatementPool {
    uint64_t generation = 0;
    std::vector<std::unique_ptr<CursorStatements>> spare;
};

// Column types a read through a column was found to hold: unknown until asked, then sound or
// not (an entry of another type than a key value sorts outside every range and would be
// skipped without a word).
enum class ColumnState : uint8_t { Unknown, Sound, Damaged };

struct StoreFile::Impl {
    std::vector<std::unique_ptr<Stmt>> fetch; // per key
    Stmt fetchPos;
    Stmt findRows;                               // prepared at the first search
    std::unique_ptr<findindex::Builder> builder; // the search index of a bulk load
    Stmt insert;
    std::vector<Internal> internal;
    std::vector<ColumnState> keyTypes, internalTypes;
};

StoreFile::StoreFile(FileId id, ErrorState& err, std::string directory)
    : def_(fileDef(id)), err_(err), dir_(std::move(directory)) {}

StoreFile::~StoreFile() {
    close();
}

std::string StoreFile::path() const {
    std::string name = std::string(def_.label) + ".TPS";
    if (dir_.empty()) return name;
    return dir_ + "/" + name;
}

int StoreFile::fail(int code) {
    err_.set(code);
    return err_.code;
}

int StoreFile::damaged(const std::string& what) {
    err_.setFileSystem(SQLITE_CORRUPT, what);
    return err_.code;
}

int StoreFile::engineError(int rc) {
    if (db_)
        err_.setFileSystem(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
    else
        err_.setFileSystem(rc, sqlite3_errstr(rc));
    return err_.code;
}

void StoreFile::appendKeyValue(int key, const uint8_t* rec, std::string& out, bool* isNull) const {
    const KeyDef& k = def_.keys[size_t(key)];
    bool allBlank = true;
    for (int i = 0; i < k.componentCount; ++i) {
        const FieldDef& f = def_.fields[k.components[i]];
        if (!field::isBlankOrZero(f, rec)) allBlank = false;
        switch (f.type) {
        case FieldType::String:
            for (int b = 0; b < f.width; ++b)
                out += char(codec::fold(rec[f.offset + b]));
            break;
        case FieldType::Byte:
            out += char(rec[f.offset]);
            break;
        case FieldType::Decimal:
        case FieldType::Long:
            appendNumber(out, field::getNumber(f, rec));
            break;
        }
    }
    if (isNull) *isNull = k.optional && allBlank;
}

std::string StoreFile::keyValue(int key, const uint8_t* rec, bool* isNull) const {
    std::string out;
    appendKeyValue(key, rec, out, isNull);
    return out;
}

std::string StoreFile::keyText(int key, std::string_view column) const {
    const KeyDef& k = def_.keys[size_t(key)];
    size_t width = 0;
    for (int i = 0; i < k.componentCount; ++i) {
        const FieldDef& f = def_.fields[k.components[i]];
        width += f.type == FieldType::String ? size_t(f.width) : f.type == FieldType::Byte ? 1 : 4;
    }
    const size_t suffix = k.unique ? 0 : 8;
    if (column.size() != width + suffix) {
        static const char* digits = "0123456789abcdef";
        std::string hex = "x'";
        for (size_t i = 0; i < column.size() && i < 48; ++i) {
            hex += digits[uint8_t(column[i]) >> 4];
            hex += digits[uint8_t(column[i]) & 15];
        }
        return hex + (column.size() > 48 ? "...'" : "'");
    }
    std::string out;
    size_t at = 0;
    for (int i = 0; i < k.componentCount; ++i) {
        const FieldDef& f = def_.fields[k.components[i]];
        if (i) out += ", ";
        if (f.type == FieldType::String) {
            out +=
                "\"" + codec::cp1251ToUtf8(codec::rtrim(column.substr(at, size_t(f.width)))) + "\"";
            at += size_t(f.width);
        } else if (f.type == FieldType::Byte) {
            out += std::to_string(uint8_t(column[at]));
            at += 1;
        } else {
            uint32_t u = 0;
            for (int b = 0; b < 4; ++b)
                u = u << 8 | uint8_t(column[at + size_t(b)]);
            out += std::to_string(int32_t(u ^ 0x80000000u));
            at += 4;
        }
    }
    if (suffix) out += " (record " + std::to_string(fromBe64(column.substr(at))) + ")";
    return out;
}

namespace {

// The value stored in a key's column: the key value, made unique by the row number for keys
// that allow duplicates (so equal values keep the order of insertion).
std::string columnValue(const KeyDef& k, const std::string& kv, int64_t rowid) {
    return k.unique ? kv : kv + be64(rowid);
}

bool lockFile(int fd, int mode, int waitSeconds) {
    const int share = mode & 0xF0;
    int op;
    if (share == 0x40) return true;     // deny none: no lock
    if (share == 0x20 || share == 0x30) // deny write / deny read: readers share
        op = LOCK_SH;
    else
        op = LOCK_EX; // deny all
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    for (;;) {
        if (flock(fd, op | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// A store file comes from outside and may be forged: SQL kept in its schema may not call
// functions with side effects, the schema may not be written through the connection, and
// triggers and views never run (a file that holds any is refused at open besides).
void configure(sqlite3* db) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
}

int execSql(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

std::string readMeta(sqlite3* db, const char* name, int* rc) {
    Stmt st;
    *rc = sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE name = ?1", -1, &st.s, nullptr);
    if (*rc != SQLITE_OK) return {};
    sqlite3_bind_text(st.s, 1, name, -1, SQLITE_STATIC);
    const int step = sqlite3_step(st.s);
    if (step == SQLITE_ROW) {
        *rc = SQLITE_OK;
        return columnBlob(st.s, 0);
    }
    *rc = step == SQLITE_DONE ? SQLITE_NOTFOUND : step;
    return {};
}

int writeMeta(sqlite3* db, const char* name, std::string_view value) {
    Stmt st;
    int rc = sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO meta(name, value) VALUES(?1, ?2)", -1,
                                &st.s, nullptr);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_text(st.s, 1, name, -1, SQLITE_STATIC);
    bindBlob(st.s, 2, value);
    rc = sqlite3_step(st.s);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::string tableSql(const FileDef& def, const char* table) {
    std::string sql = std::string("CREATE TABLE ") + table +
                      "(id INTEGER PRIMARY KEY, img BLOB NOT NULL, ck INTEGER";
    for (size_t k = 0; k < def.keys.size(); ++k)
        sql += ", " + keyColumnName(int(k)) + " BLOB";
    const auto internal = internalIndexes(def);
    for (size_t j = 0; j < internal.size(); ++j)
        sql += ", " + internalColumnName(int(j)) + " BLOB";
    return sql + ")";
}

std::vector<std::string> indexNames(const FileDef& def) {
    std::vector<std::string> out;
    for (size_t k = 0; k < def.keys.size(); ++k)
        out.push_back("rec_" + keyColumnName(int(k)));
    const auto internal = internalIndexes(def);
    for (size_t j = 0; j < internal.size(); ++j)
        out.push_back("rec_" + internalColumnName(int(j)));
    return out;
}

// The statements that make the indexes, in the order of indexNames.
std::vector<std::string> indexSql(const FileDef& def) {
    std::vector<std::string> out;
    for (size_t k = 0; k < def.keys.size(); ++k) {
        const std::string c = keyColumnName(int(k));
        std::string sql = "CREATE UNIQUE INDEX rec_" + c + " ON rec(" + c + ")";
        if (def.keys[k].optional) sql += " WHERE " + c + " IS NOT NULL";
        out.push_back(sql);
    }
    const auto internal = internalIndexes(def);
    for (size_t j = 0; j < internal.size(); ++j) {
        const std::string c = internalColumnName(int(j));
        out.push_back("CREATE UNIQUE INDEX rec_" + c + " ON rec(" + c + ")");
    }
    return out;
}

// The search index that DOGS keeps beside the records: one full-text table and the tables
// the full-text engine keeps for it.
constexpr std::string_view kSearchTables[] = {"find_index",         "find_index_data",
                                              "find_index_idx",     "find_index_content",
                                              "find_index_docsize", "find_index_config"};

// What the file's schema holds besides the store's own objects: kOk when nothing; kKeyRebuild
// when only indexes of the record table that the declaration does not make (a key rebuild
// drops them); kBadDeclaration for anything else (a trigger, a view, another table). -1 when
// the schema cannot be read (the engine's code in *rc).
int foreignObjects(sqlite3* db, const FileDef& def, int* rc) {
    const std::vector<std::string> names = indexNames(def);
    const std::vector<std::string> sqls = indexSql(def);
    Stmt q;
    *rc = sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema", -1, &q.s,
                             nullptr);
    if (*rc != SQLITE_OK) return -1;
    int verdict = kOk;
    while ((*rc = sqlite3_step(q.s)) == SQLITE_ROW) {
        auto text = [&](int i) {
            const auto* p = sqlite3_column_text(q.s, i);
            return p ? std::string_view(reinterpret_cast<const char*>(p)) : std::string_view();
        };
        const std::string_view type = text(0), name = text(1), table = text(2), sql = text(3);
        if (type == "table" && (name == "meta" || name == "rec")) continue;
        if (type == "index" && table == "rec") {
            bool ours = false;
            for (size_t i = 0; i < names.size(); ++i)
                if (name == names[i] && sql == sqls[i]) ours = true;
            if (!ours) verdict = std::max(verdict, int(kKeyRebuild));
            continue;
        }
        // The search index's own tables: whether they are as the store makes them is the
        // index's matter (findindex::present, 46 otherwise, and the key rebuild makes it anew).
        if (findindex::kept(def) && type == "table" &&
            std::find(std::begin(kSearchTables), std::end(kSearchTables), name) !=
                std::end(kSearchTables))
            continue;
        return kBadDeclaration;
    }
    if (*rc != SQLITE_DONE) return -1;
    *rc = SQLITE_OK;
    return verdict;
}

// The owner password against the hash the file keeps: an Argon2id text in `pwhash`, or, in a
// file written before, PBKDF2 of `pwiter` rounds with `pwsalt`. A record that is neither is a
// damaged file, refused at once rather than hashed for as long as a forged one asks.
// `*weak` is set when the hash should be made again with today's work factor.
int checkPassword(sqlite3* db, std::string_view pw, ErrorState& err, bool* weak) {
    int rc = SQLITE_OK;
    const std::string hash = readMeta(db, "pwhash", &rc);
    const std::string iter = readMeta(db, "pwiter", &rc);
    const bool legacy = rc == SQLITE_OK;
    password::Check check;
    if (legacy) {
        const std::string salt = readMeta(db, "pwsalt", &rc);
        check = password::verifyLegacy(hash, salt, iter, pw);
    } else {
        check = password::verify(hash, pw);
    }
    if (check == password::Check::Damaged) {
        err.setFileSystem(SQLITE_CORRUPT, "damaged owner password record");
        return err.code;
    }
    if (check == password::Check::Mismatch) {
        err.set(kBadPassword);
        return err.code;
    }
    *weak = legacy || password::needsRehash(hash);
    return kOk;
}

// Replaces the hash the file keeps by one made now (inside the caller's transaction).
int writePassword(sqlite3* db, std::string_view pw) {
    std::string hash;
    try {
        hash = password::hash(pw);
    } catch (const std::exception&) {
        return SQLITE_NOMEM;
    }
    int rc = writeMeta(db, "pwhash", hash);
    if (rc == SQLITE_OK)
        rc = execSql(db, "DELETE FROM meta WHERE name IN ('pwsalt', 'pwiter')") == SQLITE_OK
                 ? SQLITE_OK
                 : sqlite3_errcode(db);
    return rc;
}

// The columns a row is written with, in this order: id, img, ck, every key column, every
// internal index column.
std::string insertSql(const FileDef& def, const char* table) {
    const size_t cols = def.keys.size() + internalIndexes(def).size();
    std::string sql = std::string("INSERT INTO ") + table + " VALUES(?1, ?2, ?3";
    for (size_t i = 0; i < cols; ++i)
        sql += ", ?" + std::to_string(i + 4);
    return sql + ")";
}

// Binds one row of insertSql: the record, its checksum and every key value computed from it.
void bindRow(sqlite3_stmt* s, const StoreFile& file, const std::vector<Internal>& internal,
             int64_t id, const uint8_t* rec) {
    const FileDef& def = file.def();
    sqlite3_bind_int64(s, 1, id);
    bindBlob(s, 2, {reinterpret_cast<const char*>(rec), def.length});
    sqlite3_bind_int64(s, 3, recordChecksum(id, rec, def.length));
    std::vector<std::string> cols(def.keys.size());
    for (size_t k = 0; k < def.keys.size(); ++k) {
        bool isNull = false;
        const std::string kv = file.keyValue(int(k), rec, &isNull);
        if (isNull) {
            sqlite3_bind_null(s, int(k) + 4);
        } else {
            cols[k] = columnValue(def.keys[k], kv, id);
            bindBlob(s, int(k) + 4, cols[k]);
        }
    }
    for (size_t j = 0; j < internal.size(); ++j) {
        const std::string x =
            encodeNumber(field::getNumber(def.fields[size_t(internal[j].field)], rec)) +
            cols[size_t(internal[j].key)];
        bindBlob(s, int(def.keys.size() + j) + 4, x);
    }
}

// Ends a reading of a read-only connection that an interrupted write left with its journal
// (SQLite must roll the journal back before anyone reads): where the file and its folder may
// be written, a read-write connection of its own rolls it back, and true is returned.
bool rollBackJournal(const std::string& path, const std::string& dir) {
    if (::access(dir.c_str(), W_OK) != 0 || ::access(path.c_str(), W_OK) != 0) return false;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    configure(db);
    const bool ok = execSql(db, "SELECT count(*) FROM sqlite_schema") == SQLITE_OK;
    sqlite3_close_v2(db);
    return ok;
}

} // namespace

void StoreFile::send(std::string_view instruction) {
    std::string s(instruction);
    std::string upper = s;
    for (char& c : upper)
        c = char(std::toupper(uint8_t(c)));
    if (upper.rfind("RECOVER=", 0) == 0) {
        recoverSeconds_ = std::max(0, std::atoi(s.c_str() + 8));
    } else if (upper == "QUICKSCAN=ON") {
        quickScan_ = true;
        ++quickScanSwitches_;
    } else if (upper == "QUICKSCAN=OFF") {
        quickScan_ = false;
        ++quickScanSwitches_;
    }
    // Anything else is not an instruction this store knows; it is ignored.
}

int StoreFile::open(int mode, std::string_view password) {
    if (db_) return fail(kAlreadyOpen);
    const std::string p = path();
    const std::string dir = dir_.empty() ? std::string(".") : dir_;
    const int waitSeconds = recoverSeconds_;
    recoverSeconds_ = 0;

    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return fail(errno == ENOENT ? kFileNotFound : kAccessDenied);
    if (!S_ISREG(st.st_mode)) return fail(kAccessDenied);
    const int access = mode & 0x0F;
    const int fd = ::open(p.c_str(), (access == 0 ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM || errno == EROFS) return fail(kAccessDenied);
        err_.setFileSystem(errno, std::strerror(errno));
        return err_.code;
    }
    if (access != 0) {
        // Writing (a key rebuild, the data tool) needs the folder too, for the journal.
        if (::access(dir.c_str(), W_OK) != 0) {
            ::close(fd);
            return fail(kAccessDenied);
        }
    }
    if (!lockFile(fd, mode, waitSeconds)) {
        ::close(fd);
        return fail(kLocked);
    }
    lockFd_ = fd;
    mode_ = mode;

    const int flags = (access == 0 ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
    auto failOpen = [&](int code) {
        close();
        return code;
    };
    auto connect = [&] {
        const int rc = sqlite3_open_v2(p.c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) return rc;
        configure(db_);
        // Read through the engine's page cache, never through a memory map of the file: a
        // file that another program cuts short while a reading is under way would leave
        // mapped pages that fault (SIGBUS) and end the program; read this way, the reading
        // ends with an error. A page read costs a little more (well under a millisecond for a
        // page of a list).
        execSql(db_, "PRAGMA mmap_size = 0");
        return rc;
    };
    int rc = connect();
    if (rc != SQLITE_OK) return failOpen(engineError(rc));

    std::string format = readMeta(db_, "format", &rc);
    if (rc == SQLITE_READONLY_ROLLBACK) {
        // A write was interrupted (a process killed, the power gone) and left its journal: the
        // file must be rolled back before it can be read, which a read-only open cannot do.
        sqlite3_close_v2(db_);
        db_ = nullptr;
        if (!rollBackJournal(p, dir)) {
            err_.setFileSystem(SQLITE_READONLY_ROLLBACK,
                               "an interrupted write left " + std::string(def_.label) +
                                   ".TPS-journal to be rolled back, which needs the file and "
                                   "its folder to be writable; opening it once where they can "
                                   "be written mends it");
            return failOpen(err_.code);
        }
        if ((rc = connect()) != SQLITE_OK) return failOpen(engineError(rc));
        format = readMeta(db_, "format", &rc);
    }
    if (rc == SQLITE_NOTFOUND || (rc == SQLITE_ERROR && format.empty())) {
        // A database of some other kind: not one of our store files.
        err_.setFileSystem(SQLITE_NOTADB, "file is not a store file");
        return failOpen(err_.code);
    }
    if (rc != SQLITE_OK) return failOpen(engineError(rc));
    if (format != kFormat && format != kFormatUnchecked) {
        err_.setFileSystem(SQLITE_NOTADB, "unknown store format");
        return failOpen(err_.code);
    }
    checksums_ = format == kFormat;
    const int foreign = foreignObjects(db_, def_, &rc);
    if (foreign < 0) return failOpen(engineError(rc));
    if (foreign == kBadDeclaration) return failOpen(fail(kBadDeclaration));
    if (readMeta(db_, "record", &rc) != recordSignature(def_))
        return failOpen(fail(kBadDeclaration));
    if (def_.ownerPassword) {
        bool weak = false;
        if (checkPassword(db_, password, err_, &weak) != kOk) return failOpen(err_.code);
        // A writer that has the file to itself puts today's hash in place of an older one.
        if (weak && access != 0 && (mode & 0xF0) == 0x10) {
            if ((rc = execSql(db_, "BEGIN IMMEDIATE")) != SQLITE_OK ||
                (rc = writePassword(db_, password)) != SQLITE_OK ||
                (rc = execSql(db_, "COMMIT")) != SQLITE_OK) {
                engineError(rc);
                execSql(db_, "ROLLBACK");
                return failOpen(err_.code);
            }
        }
    }
    bool keysOk = foreign == kOk && readMeta(db_, "keys", &rc) == keySignature(def_);
    if (keysOk) {
        Stmt q;
        sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = ?1",
                           -1, &q.s, nullptr);
        for (const auto& name : indexNames(def_)) {
            sqlite3_reset(q.s);
            sqlite3_bind_text(q.s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(q.s) != SQLITE_ROW) keysOk = false;
        }
        // The search index is one of the file's indexes: missing or not ours, it is rebuilt.
        if (findindex::kept(def_) && !findindex::present(db_)) keysOk = false;
    }
    if (!keysOk) return failOpen(fail(kKeyRebuild));

    // Row numbers outside those the store hands out are no file of ours (and the next number
    // after the largest must still be one).
    {
        Stmt q;
        rc = sqlite3_prepare_v2(db_, "SELECT (SELECT min(id) FROM rec), (SELECT max(id) FROM rec)",
                                -1, &q.s, nullptr);
        if (rc != SQLITE_OK) return failOpen(engineError(rc));
        rc = sqlite3_step(q.s);
        if (rc != SQLITE_ROW) return failOpen(engineError(rc));
        const bool empty = sqlite3_column_type(q.s, 0) == SQLITE_NULL;
        const int64_t lo = sqlite3_column_int64(q.s, 0), hi = sqlite3_column_int64(q.s, 1);
        if (!empty && (lo < 1 || hi > kMaxRowNumber))
            return failOpen(damaged("row number " + std::to_string(lo < 1 ? lo : hi) +
                                    " is outside those the store hands out"));
        nextId_ = empty ? 1 : hi + 1;
    }

    impl_ = std::make_unique<Impl>();
    impl_->internal = internalIndexes(def_);
    impl_->keyTypes.assign(def_.keys.size(), ColumnState::Unknown);
    impl_->internalTypes.assign(impl_->internal.size(), ColumnState::Unknown);
    const std::string ck = checksums_ ? "ck" : "NULL";
    for (size_t k = 0; k < def_.keys.size(); ++k) {
        auto s = std::make_unique<Stmt>();
        const std::string c = keyColumnName(int(k));
        const std::string sql = "SELECT id, img, " + ck + ", " + c + " FROM rec WHERE " + c +
                                " >= ?1 AND " + c + " <= ?2 ORDER BY " + c + " LIMIT 1";
        rc = sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s->s, nullptr);
        if (rc != SQLITE_OK) return failOpen(engineError(rc));
        impl_->fetch.push_back(std::move(s));
    }
    rc = sqlite3_prepare_v3(db_, ("SELECT img, " + ck + " FROM rec WHERE id = ?1").c_str(), -1,
                            SQLITE_PREPARE_PERSISTENT, &impl_->fetchPos.s, nullptr);
    if (rc != SQLITE_OK) return failOpen(engineError(rc));
    lastRowid_ = 0;
    lastImage_.clear();
    ++generation_;
    pool_ = std::make_shared<CursorStatementPool>();
    pool_->generation = generation_;
    err_.clear();
    return kOk;
}

void StoreFile::close() {
    if (bulk_) rollbackBulk();
    pool_.reset();
    impl_.reset();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
    quickScan_ = false;
}

int StoreFile::create(std::string_view password) {
    const std::string p = path();
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return fail(kAccessDenied);
    // Built under a temporary name and renamed into place, so that a failed creation
    // leaves nothing behind and nobody opens a half-made file.
    const std::string tmp = p + ".new" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(tmp.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto failCreate = [&](int rcFail) {
        if (db) {
            err_.setFileSystem(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
            sqlite3_close_v2(db);
        } else {
            err_.setFileSystem(rcFail, sqlite3_errstr(rcFail));
        }
        ::unlink(tmp.c_str());
        if (rcFail == SQLITE_CANTOPEN || rcFail == SQLITE_READONLY || rcFail == SQLITE_PERM)
            err_.set(kAccessDenied);
        return err_.code;
    };
    if (rc != SQLITE_OK) return failCreate(rc);
    configure(db);
    const std::string sql[] = {
        "PRAGMA page_size = 4096",
        "BEGIN",
        "CREATE TABLE meta(name TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID",
        tableSql(def_, "rec"),
    };
    for (const auto& s : sql)
        if ((rc = execSql(db, s)) != SQLITE_OK) return failCreate(rc);
    for (const auto& s : indexSql(def_))
        if ((rc = execSql(db, s)) != SQLITE_OK) return failCreate(rc);
    if (findindex::kept(def_) && (rc = findindex::create(db)) != SQLITE_OK) return failCreate(rc);
    if ((rc = writeMeta(db, "format", kFormat)) != SQLITE_OK) return failCreate(rc);
    if ((rc = writeMeta(db, "label", def_.label)) != SQLITE_OK) return failCreate(rc);
    if ((rc = writeMeta(db, "record", recordSignature(def_))) != SQLITE_OK) return failCreate(rc);
    if ((rc = writeMeta(db, "keys", keySignature(def_))) != SQLITE_OK) return failCreate(rc);
    if (def_.ownerPassword && (rc = writePassword(db, password)) != SQLITE_OK)
        return failCreate(rc);
    if ((rc = execSql(db, "COMMIT")) != SQLITE_OK) return failCreate(rc);
    sqlite3_close_v2(db);
    db = nullptr;
    if (::rename(tmp.c_str(), p.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        if (e == EACCES || e == EPERM || e == EROFS) return fail(kAccessDenied);
        err_.setFileSystem(e, std::strerror(e));
        return err_.code;
    }
    err_.clear();
    return kOk;
}

int StoreFile::rebuildKeys(std::string_view password) {
    if (db_) return fail(kAlreadyOpen);
    const std::string p = path();
    const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return fail(errno == ENOENT ? kFileNotFound : kAccessDenied);
    if (!lockFile(fd, kModeExclusive, 0)) {
        ::close(fd);
        return fail(kLocked);
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // kErrSet: the error state has been filled in already.
    constexpr int kErrSet = -1;
    std::unique_ptr<findindex::Builder> builder; // the search index, made beside the copy
    auto finish = [&](int code) {
        if (code != kOk && db) {
            if (code == kFileSystem)
                err_.setFileSystem(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
            execSql(db, "ROLLBACK");
        }
        if (db) sqlite3_close_v2(db);
        ::close(fd);
        if (code == kOk) err_.clear();
        return code == kOk ? kOk : err_.code;
    };
    if (rc != SQLITE_OK) return finish(kFileSystem);
    configure(db);
    const std::string format = readMeta(db, "format", &rc);
    if (rc != SQLITE_OK || (format != kFormat && format != kFormatUnchecked)) {
        err_.setFileSystem(SQLITE_NOTADB, "file is not a store file");
        return finish(kErrSet);
    }
    const bool checked = format == kFormat;
    if (foreignObjects(db, def_, &rc) == kBadDeclaration ||
        readMeta(db, "record", &rc) != recordSignature(def_)) {
        err_.set(kBadDeclaration);
        return finish(kErrSet);
    }
    bool weakPassword = false;
    if (def_.ownerPassword && checkPassword(db, password, err_, &weakPassword) != kOk)
        return finish(kErrSet);
    if (execSql(db, "BEGIN IMMEDIATE") != SQLITE_OK) return finish(kFileSystem);
    // Drop every index of the record table, whatever names it had.
    {
        std::vector<std::string> names;
        Stmt q;
        sqlite3_prepare_v2(db,
                           "SELECT name FROM sqlite_schema WHERE type = 'index' AND "
                           "tbl_name = 'rec' AND sql IS NOT NULL",
                           -1, &q.s, nullptr);
        while (sqlite3_step(q.s) == SQLITE_ROW)
            if (const auto* name = sqlite3_column_text(q.s, 0))
                names.emplace_back(reinterpret_cast<const char*>(name));
        // The names come from the file, which may be forged: each is quoted as an identifier
        // (a quote doubled) and the statement is prepared alone, so a name is never run as SQL.
        for (const auto& n : names) {
            std::string quoted = "\"";
            for (char c : n)
                quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            quoted += '"';
            Stmt drop;
            const char* tail = nullptr;
            const std::string sql = "DROP INDEX " + quoted;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &drop.s, &tail) != SQLITE_OK ||
                (tail && *tail) || sqlite3_step(drop.s) != SQLITE_DONE)
                return finish(kFileSystem);
        }
    }
    if (execSql(db, "DROP TABLE IF EXISTS rec_new") != SQLITE_OK ||
        execSql(db, tableSql(def_, "rec_new")) != SQLITE_OK)
        return finish(kFileSystem);
    {
        // A file written before records carried checksums gets them now; in any other file a
        // record whose checksum does not match is damaged, and a rebuild must not bless it.
        Stmt sel, ins;
        const std::string select =
            std::string("SELECT id, img, ") + (checked ? "ck" : "NULL") + " FROM rec ORDER BY id";
        if (sqlite3_prepare_v2(db, select.c_str(), -1, &sel.s, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db, insertSql(def_, "rec_new").c_str(), -1, &ins.s, nullptr) !=
                SQLITE_OK)
            return finish(kFileSystem);
        const auto internal = internalIndexes(def_);
        if (findindex::kept(def_)) builder = std::make_unique<findindex::Builder>();
        while ((rc = sqlite3_step(sel.s)) == SQLITE_ROW) {
            const int64_t id = sqlite3_column_int64(sel.s, 0);
            const std::string img = columnBlob(sel.s, 1);
            if (img.size() != def_.length || id < 1 || id > kMaxRowNumber) {
                err_.setFileSystem(SQLITE_CORRUPT, "record " + std::to_string(id) +
                                                       (img.size() != def_.length
                                                            ? " has the wrong length"
                                                            : " has a row number out of range"));
                return finish(kErrSet);
            }
            if (checked &&
                (sqlite3_column_type(sel.s, 2) != SQLITE_INTEGER ||
                 sqlite3_column_int64(sel.s, 2) != recordChecksum(id, img.data(), img.size()))) {
                err_.setFileSystem(SQLITE_CORRUPT, "record " + std::to_string(id) +
                                                       " is damaged: its checksum does not "
                                                       "match its contents");
                return finish(kErrSet);
            }
            const auto* rec = reinterpret_cast<const uint8_t*>(img.data());
            sqlite3_reset(ins.s);
            bindRow(ins.s, *this, internal, id, rec);
            if (sqlite3_step(ins.s) != SQLITE_DONE) return finish(kFileSystem);
            if (builder) builder->add(id, rec);
        }
        if (rc != SQLITE_DONE) return finish(kFileSystem);
    }
    if (execSql(db, "DROP TABLE rec") != SQLITE_OK ||
        execSql(db, "ALTER TABLE rec_new RENAME TO rec") != SQLITE_OK)
        return finish(kFileSystem);
    for (const auto& s : indexSql(def_)) {
        rc = execSql(db, s);
        if ((rc & 0xFF) == SQLITE_CONSTRAINT) {
            err_.set(kDuplicateKey);
            return finish(kErrSet);
        }
        if (rc != SQLITE_OK) return finish(kFileSystem);
    }
    if (builder && builder->finish(db) != SQLITE_OK) return finish(kFileSystem);
    if (writeMeta(db, "keys", keySignature(def_)) != SQLITE_OK ||
        writeMeta(db, "format", kFormat) != SQLITE_OK ||
        (weakPassword && writePassword(db, password) != SQLITE_OK) ||
        execSql(db, "COMMIT") != SQLITE_OK)
        return finish(kFileSystem);
    return finish(kOk);
}

int StoreFile::beginBulk() {
    if (!db_) return fail(kNotOpen);
    if (execSql(db_, "BEGIN IMMEDIATE") != SQLITE_OK) return engineError(SQLITE_ERROR);
    for (const auto& name : indexNames(def_))
        if (execSql(db_, "DROP INDEX IF EXISTS " + name) != SQLITE_OK) {
            const int code = engineError(SQLITE_ERROR);
            execSql(db_, "ROLLBACK");
            return code;
        }
    if (findindex::kept(def_)) impl_->builder = std::make_unique<findindex::Builder>();
    bulk_ = true;
    err_.clear();
    return kOk;
}

int StoreFile::commitBulk() {
    if (!bulk_) return fail(kNotOpen);
    for (const auto& s : indexSql(def_)) {
        const int rc = execSql(db_, s);
        if (rc != SQLITE_OK) {
            if ((rc & 0xFF) == SQLITE_CONSTRAINT)
                err_.set(kDuplicateKey);
            else
                engineError(rc);
            const ErrorState keep = err_;
            rollbackBulk();
            err_ = keep;
            return err_.code;
        }
    }
    // The search index, built beside the load from the records as they came.
    if (impl_->builder) {
        const int rc = impl_->builder->finish(db_);
        impl_->builder.reset();
        if (rc != SQLITE_OK) {
            engineError(rc);
            const ErrorState keep = err_;
            rollbackBulk();
            err_ = keep;
            return err_.code;
        }
    }
    const int rc = execSql(db_, "COMMIT");
    if (rc != SQLITE_OK) {
        engineError(rc);
        const ErrorState keep = err_;
        rollbackBulk();
        err_ = keep;
        return err_.code;
    }
    bulk_ = false;
    err_.clear();
    return kOk;
}

void StoreFile::rollbackBulk() {
    if (!bulk_) return;
    bulk_ = false;
    impl_->builder.reset();
    execSql(db_, "ROLLBACK");
    // Recount: the rolled-back rows' numbers may be handed out again.
    Stmt mx;
    sqlite3_prepare_v2(db_, "SELECT coalesce(max(id), 0) FROM rec", -1, &mx.s, nullptr);
    if (sqlite3_step(mx.s) == SQLITE_ROW) nextId_ = sqlite3_column_int64(mx.s, 0) + 1;
}

int StoreFile::insert(std::span<const uint8_t> rec) {
    if (!db_) return fail(kNotOpen);
    if (rec.size() != def_.length || (mode_ & 0x0F) == 0) return fail(kBadValue);
    if (!checksums_) {
        // Records added to a file without checksums would stay unchecked: its keys are to be
        // rebuilt first (which adds the checksums).
        err_.setFileSystem(SQLITE_READONLY, "the file's keys must be rebuilt before it is written");
        return err_.code;
    }
    if (nextId_ > kMaxRowNumber) {
        err_.setFileSystem(SQLITE_FULL, "the file holds as many records as it can number");
        return err_.code;
    }
    if (!impl_->insert.s) {
        const int rc = sqlite3_prepare_v3(db_, insertSql(def_, "rec").c_str(), -1,
                                          SQLITE_PREPARE_PERSISTENT, &impl_->insert.s, nullptr);
        if (rc != SQLITE_OK) return engineError(rc);
    }
    sqlite3_stmt* s = impl_->insert.s;
    sqlite3_reset(s);
    const int64_t id = nextId_;
    bindRow(s, *this, impl_->internal, id, rec.data());
    // Outside a bulk load the search index takes the record in the same savepoint, so that
    // the two never disagree; a bulk load builds the index at its commit.
    const bool indexed = !bulk_ && findindex::kept(def_);
    if (indexed && execSql(db_, "SAVEPOINT one_insert") != SQLITE_OK)
        return engineError(SQLITE_ERROR);
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc == SQLITE_DONE && indexed)
        rc = findindex::add(db_, id, rec.data()) == SQLITE_OK ? SQLITE_DONE
                                                              : sqlite3_extended_errcode(db_);
    if (rc == SQLITE_DONE && impl_->builder) impl_->builder->add(id, rec.data());
    if (rc != SQLITE_DONE) {
        if ((rc & 0xFF) == SQLITE_CONSTRAINT)
            err_.set(kDuplicateKey);
        else
            engineError(rc);
        if (indexed) {
            const ErrorState keep = err_;
            execSql(db_, "ROLLBACK TO one_insert");
            execSql(db_, "RELEASE one_insert");
            err_ = keep;
        }
        return err_.code;
    }
    if (indexed && execSql(db_, "RELEASE one_insert") != SQLITE_OK)
        return engineError(SQLITE_ERROR);
    ++nextId_;
    err_.clear();
    return kOk;
}

void StoreFile::noteRead(int64_t rowid, const uint8_t* img) {
    lastRowid_ = rowid;
    lastImage_.assign(reinterpret_cast<const char*>(img), def_.length);
}

int StoreFile::checkImage(sqlite3_stmt* s, int ck, int64_t id, const void* img, int n) {
    if (!img || n != int(def_.length))
        return damaged("record " + std::to_string(id) + " has the wrong length");
    if (checksums_ && (sqlite3_column_type(s, ck) != SQLITE_INTEGER ||
                       sqlite3_column_int64(s, ck) != recordChecksum(id, img, size_t(n))))
        return damaged("record " + std::to_string(id) +
                       " is damaged: its checksum does not match its contents");
    return kOk;
}

int StoreFile::checkEntry(int key, int64_t id, const uint8_t* rec, sqlite3_stmt* s, int column) {
    const KeyDef& k = def_.keys[size_t(key)];
    bool isNull = false;
    scratch_.clear();
    appendKeyValue(key, rec, scratch_, &isNull);
    if (!k.unique) appendBe64(scratch_, id);
    if (isNull || sqlite3_column_type(s, column) != SQLITE_BLOB ||
        columnView(s, column) != scratch_)
        return damaged("key " + std::string(k.label) + " disagrees with record " +
                       std::to_string(id));
    return kOk;
}

int StoreFile::checkColumnTypes(int column) {
    const bool internal = column >= kInternalColumn;
    auto& states = internal ? impl_->internalTypes : impl_->keyTypes;
    const size_t i = size_t(internal ? column - kInternalColumn : column);
    if (states[i] == ColumnState::Unknown) {
        // Every entry is a BLOB; a value of another type sorts before all of them (NULL too,
        // which only an optional key may hold), so one seek at the front finds any.
        const std::string c = columnName(column);
        const bool optional = !internal && def_.keys[i].optional;
        std::string sql = "SELECT id FROM rec WHERE " + c + " < x''";
        if (!optional) sql += " UNION ALL SELECT id FROM rec WHERE " + c + " IS NULL";
        Stmt q;
        int rc = sqlite3_prepare_v2(db_, (sql + " LIMIT 1").c_str(), -1, &q.s, nullptr);
        if (rc != SQLITE_OK) return engineError(rc);
        rc = sqlite3_step(q.s);
        if (rc == SQLITE_ROW) {
            states[i] = ColumnState::Damaged;
        } else if (rc == SQLITE_DONE) {
            states[i] = ColumnState::Sound;
        } else {
            return engineError(rc);
        }
    }
    if (states[i] == ColumnState::Damaged) {
        const std::string what =
            internal ? "an internal index" : "key " + std::string(def_.keys[i].label);
        return damaged(what + " holds entries that are no key values");
    }
    return kOk;
}

int StoreFile::fetch(int key, std::span<uint8_t> buf) {
    if (!db_) return fail(kNotOpen);
    if (checkColumnTypes(key) != kOk) return err_.code;
    bool isNull = false;
    const std::string kv = keyValue(key, buf.data(), &isNull);
    if (isNull) return fail(kRecordNotFound);
    sqlite3_stmt* s = impl_->fetch[size_t(key)]->s;
    sqlite3_reset(s);
    bindBlob(s, 1, kv);
    bindBlob(s, 2, kv + std::string(9, '\xFF'));
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        const int64_t id = sqlite3_column_int64(s, 0);
        const void* img = sqlite3_column_blob(s, 1);
        const int n = sqlite3_column_bytes(s, 1);
        // The record found must have the key asked for, as its own image gives it: an entry
        // that names another record is a damaged file, never an answer.
        int code = checkImage(s, 2, id, img, n);
        if (code == kOk) code = checkEntry(key, id, static_cast<const uint8_t*>(img), s, 3);
        if (code == kOk && scratch_.compare(0, kv.size(), kv) != 0)
            code = damaged("key " + std::string(def_.keys[size_t(key)].label) +
                           " disagrees with record " + std::to_string(id));
        if (code != kOk) {
            sqlite3_reset(s);
            return code;
        }
        std::memcpy(buf.data(), img, def_.length);
        sqlite3_reset(s);
        noteRead(id, buf.data());
        err_.clear();
        return kOk;
    }
    sqlite3_reset(s);
    return notFoundOr(rc);
}

int StoreFile::deliver(int64_t id, const std::string& img, std::span<uint8_t> buf) {
    if (img.size() != def_.length) return damaged("record has the wrong length");
    std::memcpy(buf.data(), img.data(), def_.length);
    noteRead(id, buf.data());
    err_.clear();
    return kOk;
}

int StoreFile::notFoundOr(int rc) {
    if (rc == SQLITE_DONE) return fail(kRecordNotFound);
    return engineError(rc);
}

int StoreFile::fetchPosition(const Position& pos, std::span<uint8_t> buf) {
    if (!db_) return fail(kNotOpen);
    if (pos.bytes.size() < 9) return fail(kRecordNotFound);
    const int64_t id = fromBe64(pos.bytes);
    const int key = uint8_t(pos.bytes[8]);
    const std::string_view col = std::string_view(pos.bytes).substr(9);
    sqlite3_stmt* s = impl_->fetchPos.s;
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, id);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        if (checkImage(s, 1, id, sqlite3_column_blob(s, 0), sqlite3_column_bytes(s, 0)) != kOk) {
            sqlite3_reset(s);
            return err_.code;
        }
        const std::string img = columnBlob(s, 0);
        sqlite3_reset(s);
        // The row number alone could name another record after the file was rewritten: the
        // key value kept in the position must still match.
        if (!col.empty() && key < int(def_.keys.size())) {
            bool isNull = false;
            const auto* rec = reinterpret_cast<const uint8_t*>(img.data());
            const std::string kv = keyValue(key, rec, &isNull);
            if (isNull || columnValue(def_.keys[size_t(key)], kv, id) != col)
                return fail(kRecordNotFound);
        }
        return deliver(id, img, buf);
    }
    sqlite3_reset(s);
    return notFoundOr(rc);
}

int StoreFile::findRows(const std::string& match, int64_t after, int limit,
                        std::vector<int64_t>& rows) {
    rows.clear();
    if (!db_) return fail(kNotOpen);
    if (!findindex::kept(def_)) {
        err_.clear();
        return kOk;
    }
    Stmt& st = impl_->findRows;
    if (!st.s) {
        const int rc = sqlite3_prepare_v3(db_,
                                          "SELECT rowid FROM find_index WHERE find_index MATCH ?1 "
                                          "AND rowid > ?2 ORDER BY rowid LIMIT ?3",
                                          -1, SQLITE_PREPARE_PERSISTENT, &st.s, nullptr);
        if (rc != SQLITE_OK) return engineError(rc);
    }
    sqlite3_reset(st.s);
    sqlite3_bind_text(st.s, 1, match.data(), int(match.size()), SQLITE_STATIC);
    sqlite3_bind_int64(st.s, 2, after);
    sqlite3_bind_int(st.s, 3, limit);
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW)
        rows.push_back(sqlite3_column_int64(st.s, 0));
    sqlite3_reset(st.s);
    if (rc != SQLITE_DONE) return engineError(rc);
    err_.clear();
    return kOk;
}

int StoreFile::fetchRow(int64_t row, std::span<uint8_t> buf) {
    if (!db_) return fail(kNotOpen);
    sqlite3_stmt* s = impl_->fetchPos.s;
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, row);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        // A row found through the search index is a record like any other: whole or refused.
        if (checkImage(s, 1, row, sqlite3_column_blob(s, 0), sqlite3_column_bytes(s, 0)) != kOk) {
            sqlite3_reset(s);
            return err_.code;
        }
        const std::string img = columnBlob(s, 0);
        sqlite3_reset(s);
        return deliver(row, img, buf);
    }
    sqlite3_reset(s);
    return notFoundOr(rc);
}

int StoreFile::checkFindIndex(std::vector<std::string>& problems) {
    if (!db_) return fail(kNotOpen);
    if (findindex::kept(def_)) {
        if (const int rc = findindex::verify(db_, problems); rc != SQLITE_OK)
            return engineError(rc);
    }
    err_.clear();
    return kOk;
}

StoreFile::ReadScope::ReadScope(StoreFile& file) : file_(file) {
    if (file_.db_ && sqlite3_get_autocommit(file_.db_))
        began_ = execSql(file_.db_, "BEGIN") == SQLITE_OK;
}

StoreFile::ReadScope::~ReadScope() {
    if (began_ && file_.db_ && !sqlite3_get_autocommit(file_.db_)) execSql(file_.db_, "COMMIT");
}

Position StoreFile::position(int key) const {
    if (lastImage_.empty()) return {};
    const auto* rec = reinterpret_cast<const uint8_t*>(lastImage_.data());
    bool isNull = false;
    const std::string kv = keyValue(key, rec, &isNull);
    // A record left out of an optional key still has a row number to be found by.
    return Position{be64(lastRowid_) + char(key) +
                    (isNull ? std::string() : columnValue(def_.keys[size_t(key)], kv, lastRowid_))};
}

int64_t StoreFile::recordCount() {
    if (!db_) return 0;
    Stmt s;
    sqlite3_prepare_v2(db_, "SELECT count(*) FROM rec", -1, &s.s, nullptr);
    return sqlite3_step(s.s) == SQLITE_ROW ? sqlite3_column_int64(s.s, 0) : 0;
}

int StoreFile::readAll(const std::function<bool(std::span<const uint8_t> rec)>& onRecord) {
    if (!db_) return fail(kNotOpen);
    Stmt s;
    const std::string sql =
        std::string("SELECT id, img, ") + (checksums_ ? "ck" : "NULL") + " FROM rec ORDER BY id";
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s.s, nullptr);
    if (rc != SQLITE_OK) return engineError(rc);
    while ((rc = sqlite3_step(s.s)) == SQLITE_ROW) {
        const int64_t id = sqlite3_column_int64(s.s, 0);
        const void* img = sqlite3_column_blob(s.s, 1);
        const int n = sqlite3_column_bytes(s.s, 1);
        if (checkImage(s.s, 2, id, img, n) != kOk) return err_.code;
        if (!onRecord({static_cast<const uint8_t*>(img), size_t(n)})) break;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return engineError(rc);
    err_.clear();
    return kOk;
}

int StoreFile::checkRecords(const std::function<void(const RecordFinding&)>& onFinding) {
    if (!db_) return fail(kNotOpen);
    const auto& internal = impl_->internal;
    std::string sql = std::string("SELECT id, img, ") + (checksums_ ? "ck" : "NULL");
    for (size_t k = 0; k < def_.keys.size(); ++k)
        sql += ", " + keyColumnName(int(k));
    for (size_t j = 0; j < internal.size(); ++j)
        sql += ", " + internalColumnName(int(j));
    sql += " FROM rec ORDER BY id";
    {
        // Damaged pages can drop or repeat records, or end a reading of a key early, without
        // any record looking damaged (seen: one byte of an index page changed, and a reading
        // of the key stopped half way as if at its end; the quick check found nothing there).
        // The engine's full check of the pages and of every index against the table finds them.
        Stmt q;
        int rc = sqlite3_prepare_v2(db_, "PRAGMA integrity_check", -1, &q.s, nullptr);
        if (rc != SQLITE_OK) return engineError(rc);
        while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
            const auto* line = reinterpret_cast<const char*>(sqlite3_column_text(q.s, 0));
            const std::string text = line ? line : "";
            if (text != "ok") onFinding({0, RecordFinding::kStructure, text});
        }
        if (rc != SQLITE_DONE) return engineError(rc);
    }
    Stmt s;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s.s, nullptr);
    if (rc != SQLITE_OK) return engineError(rc);
    const int firstKey = 3;
    const int firstInternal = firstKey + int(def_.keys.size());
    std::vector<std::string> expected(def_.keys.size());
    while ((rc = sqlite3_step(s.s)) == SQLITE_ROW) {
        const int64_t id = sqlite3_column_int64(s.s, 0);
        const void* img = sqlite3_column_blob(s.s, 1);
        const int n = sqlite3_column_bytes(s.s, 1);
        if (!img || n != int(def_.length)) {
            onFinding({id, RecordFinding::kImage,
                       std::to_string(n) + " bytes, not " + std::to_string(def_.length)});
            continue;
        }
        if (checksums_ && sqlite3_column_type(s.s, 2) != SQLITE_INTEGER)
            onFinding({id, RecordFinding::kImage, "no checksum"});
        else if (checksums_ && sqlite3_column_int64(s.s, 2) != recordChecksum(id, img, size_t(n)))
            onFinding({id, RecordFinding::kImage, "its checksum does not match its contents"});
        const auto* rec = static_cast<const uint8_t*>(img);
        for (size_t k = 0; k < def_.keys.size(); ++k) {
            const KeyDef& kd = def_.keys[k];
            const int col = firstKey + int(k);
            bool isNull = false;
            const std::string kv = keyValue(int(k), rec, &isNull);
            expected[k] = isNull ? std::string() : columnValue(kd, kv, id);
            const int type = sqlite3_column_type(s.s, col);
            if (type != SQLITE_BLOB && type != SQLITE_NULL) {
                onFinding({id, int(k),
                           std::string("the entry is ") + typeName(type) +
                               " value, not a key value; the record gives " +
                               (isNull ? "none" : keyText(int(k), expected[k]))});
                continue;
            }
            if (type == SQLITE_NULL) {
                if (!isNull)
                    onFinding(
                        {id, int(k), "no entry; the record gives " + keyText(int(k), expected[k])});
                continue;
            }
            const std::string_view found = columnView(s.s, col);
            if (isNull)
                onFinding({id, int(k),
                           "an entry (" + keyText(int(k), found) +
                               ") for a record whose key fields are blank"});
            else if (found != expected[k])
                onFinding({id, int(k),
                           "the entry holds " + keyText(int(k), found) + "; the record gives " +
                               keyText(int(k), expected[k])});
        }
        for (size_t j = 0; j < internal.size(); ++j) {
            const int col = firstInternal + int(j);
            const std::string want =
                encodeNumber(field::getNumber(def_.fields[size_t(internal[j].field)], rec)) +
                expected[size_t(internal[j].key)];
            if (sqlite3_column_type(s.s, col) != SQLITE_BLOB || columnView(s.s, col) != want)
                onFinding({id, int(internal[j].key),
                           "the internal index by " +
                               std::string(def_.fields[size_t(internal[j].field)].label) +
                               " disagrees with the record"});
        }
    }
    if (rc != SQLITE_DONE) return engineError(rc);
    err_.clear();
    return kOk;
}

// ---- KeyCursor ---------------------------------------------------------------------------

KeyCursor::KeyCursor(StoreFile& file, int key) : file_(file), key_(key), pool_(file.pool_) {
    setStart();
}

KeyCursor::~KeyCursor() {
    resetActive();
    release(stmts_[0]);
    release(stmts_[1]);
}

void KeyCursor::release(std::unique_ptr<CursorStatements>& slot) {
    if (!slot) return;
    if (active_) resetActive();
    auto pool = pool_.lock();
    if (pool && pool->generation == slot->generation && pool->spare.size() < 16) {
        for (Stmt* st : {&slot->fge, &slot->fgt, &slot->ble, &slot->blt})
            if (st->s) sqlite3_reset(st->s);
        pool->spare.push_back(std::move(slot));
    }
    slot.reset();
}

void KeyCursor::resetActive() {
    if (active_) sqlite3_reset(active_);
    active_ = nullptr;
}

void KeyCursor::setRange(std::span<const uint8_t> buf, int components) {
    rangePrefix_.clear();
    if (components <= 0) return;
    const FileDef& def = file_.def();
    const KeyDef& k = def.keys[size_t(key_)];
    for (int i = 0; i < components && i < k.componentCount; ++i) {
        const FieldDef& f = def.fields[k.components[i]];
        switch (f.type) {
        case FieldType::String:
            rangePrefix_ += codec::foldText(field::getBytes(f, buf.data()));
            break;
        case FieldType::Byte:
            rangePrefix_ += char(buf[f.offset]);
            break;
        default:
            rangePrefix_ += encodeNumber(field::getNumber(f, buf.data()));
            break;
        }
    }
}

void KeyCursor::setEqualHint(int fieldIdx, int64_t value) {
    hintField_ = fieldIdx;
    hintValue_ = value;
}

void KeyCursor::clearHint() {
    hintField_ = -1;
}

CursorStatements& KeyCursor::stmts() {
    // Which column serves this read: an internal index for the hinted field, or the key's.
    int column = key_;
    colPrefix_.clear();
    if (hintField_ >= 0 && file_.impl_) {
        const auto& internal = file_.impl_->internal;
        for (size_t j = 0; j < internal.size(); ++j)
            if (internal[j].field == hintField_ && internal[j].key == key_) {
                column = kInternalColumn + int(j);
                colPrefix_ = encodeNumber(hintValue_);
            }
    }
    const int slot = column >= kInternalColumn ? 1 : 0;
    auto& st = stmts_[slot];
    if (!st || st->column != column || st->generation != file_.generation_) {
        resetActive();
        release(st);
        pool_ = file_.pool_;
        // A cursor of the same key that went before may have left its statements behind.
        if (file_.pool_) {
            auto& spare = file_.pool_->spare;
            for (auto it = spare.begin(); it != spare.end(); ++it)
                if ((*it)->key == key_ && (*it)->column == column &&
                    (*it)->generation == file_.generation_) {
                    st = std::move(*it);
                    spare.erase(it);
                    column_ = column;
                    return *st;
                }
        }
        st = std::make_unique<CursorStatements>();
        st->key = key_;
        st->column = column;
        st->generation = file_.generation_;
        const std::string c = columnName(column);
        // id, img, ck, the key's column, and the internal index's column when one is read.
        std::string sel = "SELECT id, img, " + std::string(file_.checksums_ ? "ck" : "NULL") +
                          ", " + keyColumnName(key_);
        if (column >= kInternalColumn) sel += ", " + c;
        sel += " FROM rec WHERE ";
        auto prep = [&](Stmt& s, const std::string& where, const char* order) {
            const std::string sql = sel + where + " ORDER BY " + c + order;
            sqlite3_prepare_v3(file_.db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s.s,
                               nullptr);
        };
        prep(st->fge, c + " >= ?1 AND " + c + " < ?2", " ASC");
        prep(st->fgt, c + " > ?1 AND " + c + " < ?2", " ASC");
        prep(st->ble, c + " <= ?1 AND " + c + " >= ?2", " DESC");
        prep(st->blt, c + " < ?1 AND " + c + " >= ?2", " DESC");
    }
    column_ = column;
    return *st;
}

void KeyCursor::setStart() {
    resetActive();
    if (file_.db_) stmts();
    lo_ = colPrefix_ + rangePrefix_;
    hi_ = sentinelHigh(lo_);
    fwdBound_ = lo_;
    fwdInclusive_ = true;
    bwdBound_ = hi_;
    bwdInclusive_ = true;
    pos_ = {};
}

void KeyCursor::setAt(std::span<const uint8_t> buf) {
    setStart();
    const std::string v = colPrefix_ + file_.keyValue(key_, buf.data());
    fwdBound_ = std::max(v, lo_);
    fwdInclusive_ = true;
    bwdBound_ = std::min(v, hi_);
    bwdInclusive_ = v > hi_;
}

void KeyCursor::setPosition(const Position& pos) {
    setStart();
    // A position taken in another key, or of a record outside this key, says nothing about
    // where to stand in this one.
    if (pos.bytes.size() <= 9 || uint8_t(pos.bytes[8]) != key_) return;
    const std::string v = colPrefix_ + pos.bytes.substr(9);
    if (v >= lo_) {
        fwdBound_ = v;
        fwdInclusive_ = true;
    }
    if (v <= hi_) {
        bwdBound_ = v;
        bwdInclusive_ = true;
    }
}

int KeyCursor::next(std::span<uint8_t> buf) {
    return read(true, buf);
}
int KeyCursor::previous(std::span<uint8_t> buf) {
    return read(false, buf);
}

int KeyCursor::read(bool forward, std::span<uint8_t> buf) {
    ErrorState& err = file_.err_;
    if (!file_.db_) {
        err.set(kNotOpen);
        return err.code;
    }
    if (active_ && activeGeneration_ != file_.generation_) {
        // The file was closed and opened again since: the statement belongs to the old open.
        active_ = nullptr;
        release(stmts_[0]);
        release(stmts_[1]);
    }
    if (!active_ || activeForward_ != forward) {
        resetActive();
        CursorStatements& st = stmts();
        if (file_.checkColumnTypes(key_) != kOk ||
            (column_ != key_ && file_.checkColumnTypes(column_) != kOk))
            return err.code;
        sqlite3_stmt* s;
        if (forward) {
            s = fwdInclusive_ ? st.fge.s : st.fgt.s;
            bindBlob(s, 1, fwdBound_);
            bindBlob(s, 2, hi_);
        } else {
            s = bwdInclusive_ ? st.ble.s : st.blt.s;
            bindBlob(s, 1, bwdBound_);
            bindBlob(s, 2, lo_);
        }
        active_ = s;
        activeForward_ = forward;
        activeGeneration_ = file_.generation_;
    }
    const int rc = sqlite3_step(active_);
    if (rc == SQLITE_ROW) {
        const int64_t id = sqlite3_column_int64(active_, 0);
        const void* img = sqlite3_column_blob(active_, 1);
        const int n = sqlite3_column_bytes(active_, 1);
        const auto* rec = static_cast<const uint8_t*>(img);
        // The record must be whole and the entry it was read through the one its image gives,
        // further along than the one before: anything else is a damaged file.
        if (file_.checkImage(active_, 2, id, img, n) != kOk ||
            file_.checkEntry(key_, id, rec, active_, 3) != kOk) {
            resetActive();
            return err.code;
        }
        const std::string_view kcol = file_.scratch_; // the entry, as checked
        if (column_ != key_) {
            // The internal index's entry: the hinted field's number, then the key's entry.
            const auto& ii = file_.impl_->internal[size_t(column_ - kInternalColumn)];
            const std::string_view x = columnView(active_, 4);
            if (sqlite3_column_type(active_, 4) != SQLITE_BLOB || x.size() != 4 + kcol.size() ||
                x.substr(0, 4) !=
                    encodeNumber(field::getNumber(file_.def_.fields[size_t(ii.field)], rec)) ||
                x.substr(4) != kcol) {
                resetActive();
                return file_.damaged("an internal index disagrees with record " +
                                     std::to_string(id));
            }
        }
        const int order = compareJoined(colPrefix_, kcol, forward ? fwdBound_ : bwdBound_);
        const bool inclusive = forward ? fwdInclusive_ : bwdInclusive_;
        if (order == 0 ? !inclusive : forward ? order < 0 : order > 0) {
            resetActive();
            return file_.damaged("key " + std::string(file_.def_.keys[size_t(key_)].label) +
                                 " is out of order at record " + std::to_string(id));
        }
        std::memcpy(buf.data(), img, size_t(n));
        // The key column's bytes, copied straight into the strings that keep them: this runs
        // for every record a list reads, so it allocates nothing once the strings have grown.
        const size_t klen = kcol.size();
        // The next read in either direction starts just past this record.
        fwdBound_.assign(colPrefix_);
        fwdBound_.append(kcol);
        fwdInclusive_ = false;
        bwdBound_.assign(fwdBound_);
        bwdInclusive_ = false;
        pos_.bytes.resize(9 + klen);
        for (int i = 0; i < 8; ++i)
            pos_.bytes[size_t(i)] = char(uint64_t(id) >> (56 - 8 * i));
        pos_.bytes[8] = char(key_);
        if (klen) std::memcpy(pos_.bytes.data() + 9, kcol.data(), klen);
        file_.noteRead(id, buf.data());
        err.clear();
        return kOk;
    }
    resetActive();
    if (rc == SQLITE_DONE) {
        err.set(kRecordNotAvailable);
        return err.code;
    }
    return file_.engineError(rc);
}

} // namespace tarvel
