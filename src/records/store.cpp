#include "records/store.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "records/codec.h"
#include "records/findindex.h"
#include "records/kdf.h"
#include "records/records.h"

namespace tarvel {
namespace {

constexpr const char* kFormat = "tarvel-store 1";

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

int64_t fromBe64(std::string_view s) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | uint8_t(s[size_t(i)]);
    return int64_t(v);
}

// A numeric component as 4 bytes that compare like the number: big-endian, sign bit flipped.
std::string encodeNumber(int64_t v) {
    const uint32_t u = uint32_t(int32_t(v)) ^ 0x80000000u;
    return {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
}

std::string keyColumnName(int k) {
    return "k" + std::to_string(k);
}
std::string internalColumnName(int j) {
    return "x" + std::to_string(j);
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

struct StoreFile::Impl {
    std::vector<std::unique_ptr<Stmt>> fetch; // per key
    Stmt fetchPos;
    Stmt findRows;                               // prepared at the first search
    std::unique_ptr<findindex::Builder> builder; // the search index of a bulk load
    Stmt insert;
    std::vector<Internal> internal;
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

int StoreFile::engineError(int rc) {
    if (db_)
        err_.setFileSystem(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
    else
        err_.setFileSystem(rc, sqlite3_errstr(rc));
    return err_.code;
}

std::string StoreFile::keyValue(int key, const uint8_t* rec, bool* isNull) const {
    const KeyDef& k = def_.keys[size_t(key)];
    std::string out;
    bool allBlank = true;
    for (int i = 0; i < k.componentCount; ++i) {
        const FieldDef& f = def_.fields[k.components[i]];
        if (!field::isBlankOrZero(f, rec)) allBlank = false;
        switch (f.type) {
        case FieldType::String:
            out += codec::foldText(field::getBytes(f, rec));
            break;
        case FieldType::Byte:
            out += char(rec[f.offset]);
            break;
        case FieldType::Decimal:
        case FieldType::Long:
            out += encodeNumber(field::getNumber(f, rec));
            break;
        }
    }
    if (isNull) *isNull = k.optional && allBlank;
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

// A store file comes from outside and may be forged: SQL kept in its schema (views,
// triggers) may not call functions with side effects, and the schema may not be written
// through the connection.
void distrustSchema(sqlite3* db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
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
    std::string sql =
        std::string("CREATE TABLE ") + table + "(id INTEGER PRIMARY KEY, img BLOB NOT NULL";
    for (size_t k = 0; k < def.keys.size(); ++k)
        sql += ", " + keyColumnName(int(k)) + " BLOB";
    const auto internal = internalIndexes(def);
    for (size_t j = 0; j < internal.size(); ++j)
        sql += ", " + internalColumnName(int(j)) + " BLOB";
    return sql + ")";
}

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

std::vector<std::string> indexNames(const FileDef& def) {
    std::vector<std::string> out;
    for (size_t k = 0; k < def.keys.size(); ++k)
        out.push_back("rec_" + keyColumnName(int(k)));
    const auto internal = internalIndexes(def);
    for (size_t j = 0; j < internal.size(); ++j)
        out.push_back("rec_" + internalColumnName(int(j)));
    return out;
}

// The owner password against the salted hash the file keeps. The iteration count is read
// as plain decimal digits within 1..kMaxIterations; anything else marks a damaged file, which
// is refused at once rather than hashed for as long as a forged count asks.
constexpr uint32_t kMaxIterations = 1000000;

int checkPassword(sqlite3* db, std::string_view password, ErrorState& err) {
    int rc = SQLITE_OK;
    const std::string salt = readMeta(db, "pwsalt", &rc);
    const std::string hash = readMeta(db, "pwhash", &rc);
    const std::string iter = readMeta(db, "pwiter", &rc);
    uint64_t n = 0;
    for (char c : iter) {
        if (c < '0' || c > '9' || n > kMaxIterations) {
            n = 0;
            break;
        }
        n = n * 10 + uint64_t(c - '0');
    }
    if (n < 1 || n > kMaxIterations) {
        err.setFileSystem(SQLITE_CORRUPT, "damaged owner password record");
        return err.code;
    }
    if (hash.empty() ||
        !kdf::constantTimeEqual(kdf::pbkdf2Sha256(password, salt, uint32_t(n)), hash)) {
        err.set(kBadPassword);
        return err.code;
    }
    return kOk;
}

std::string insertSql(const FileDef& def, const char* table) {
    const size_t cols = def.keys.size() + internalIndexes(def).size();
    std::string sql = std::string("INSERT INTO ") + table + " VALUES(?1, ?2";
    for (size_t i = 0; i < cols; ++i)
        sql += ", ?" + std::to_string(i + 3);
    return sql + ")";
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
    if (db_) {
        err_.set(kAlreadyOpen);
        return err_.code;
    }
    const std::string p = path();
    const int waitSeconds = recoverSeconds_;
    recoverSeconds_ = 0;

    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) {
        err_.set(errno == ENOENT ? kFileNotFound : kAccessDenied);
        return err_.code;
    }
    if (!S_ISREG(st.st_mode)) {
        err_.set(kAccessDenied);
        return err_.code;
    }
    const int access = mode & 0x0F;
    const int fd = ::open(p.c_str(), (access == 0 ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM || errno == EROFS) {
            err_.set(kAccessDenied);
        } else {
            err_.setFileSystem(errno, std::strerror(errno));
        }
        return err_.code;
    }
    if (access != 0) {
        // Writing (a key rebuild, the data tool) needs the folder too, for the journal.
        const std::string dir = dir_.empty() ? std::string(".") : dir_;
        if (::access(dir.c_str(), W_OK) != 0) {
            ::close(fd);
            err_.set(kAccessDenied);
            return err_.code;
        }
    }
    if (!lockFile(fd, mode, waitSeconds)) {
        ::close(fd);
        err_.set(kLocked);
        return err_.code;
    }
    lockFd_ = fd;
    mode_ = mode;

    const int flags = (access == 0 ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
    int rc = sqlite3_open_v2(p.c_str(), &db_, flags, nullptr);
    auto fail = [&](int code) {
        close();
        return code;
    };
    if (rc != SQLITE_OK) return fail(engineError(rc));
    sqlite3_extended_result_codes(db_, 1);
    distrustSchema(db_);
    // Read through the engine's page cache, never through a memory map of the file: a file
    // that another program cuts short while a reading is under way would leave mapped pages
    // that fault (SIGBUS) and end the program; read this way, the reading ends with an error.
    // A page read costs a little more (well under a millisecond for a page of a list).
    execSql(db_, "PRAGMA mmap_size = 0");

    const std::string format = readMeta(db_, "format", &rc);
    if (rc == SQLITE_NOTFOUND || (rc == SQLITE_ERROR && format.empty())) {
        // A database of some other kind: not one of our store files.
        err_.setFileSystem(SQLITE_NOTADB, "file is not a store file");
        return fail(err_.code);
    }
    if (rc != SQLITE_OK) return fail(engineError(rc));
    if (format != kFormat) {
        err_.setFileSystem(SQLITE_NOTADB, "unknown store format");
        return fail(err_.code);
    }
    if (readMeta(db_, "record", &rc) != recordSignature(def_)) {
        err_.set(kBadDeclaration);
        return fail(err_.code);
    }
    if (def_.ownerPassword && checkPassword(db_, password, err_) != kOk) return fail(err_.code);
    bool keysOk = readMeta(db_, "keys", &rc) == keySignature(def_);
    if (keysOk) {
        Stmt q;
        sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1",
                           -1, &q.s, nullptr);
        for (const auto& name : indexNames(def_)) {
            sqlite3_reset(q.s);
            sqlite3_bind_text(q.s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(q.s) != SQLITE_ROW) keysOk = false;
        }
        // The search index is one of the file's indexes: missing or not ours, it is rebuilt.
        if (findindex::kept(def_) && !findindex::present(db_)) keysOk = false;
    }
    if (!keysOk) {
        err_.set(kKeyRebuild);
        return fail(err_.code);
    }

    impl_ = std::make_unique<Impl>();
    impl_->internal = internalIndexes(def_);
    for (size_t k = 0; k < def_.keys.size(); ++k) {
        auto s = std::make_unique<Stmt>();
        const std::string c = keyColumnName(int(k));
        const std::string sql = "SELECT id, img FROM rec WHERE " + c + " >= ?1 AND " + c +
                                " <= ?2 ORDER BY " + c + " LIMIT 1";
        rc = sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s->s, nullptr);
        if (rc != SQLITE_OK) return fail(engineError(rc));
        impl_->fetch.push_back(std::move(s));
    }
    rc = sqlite3_prepare_v3(db_, "SELECT img FROM rec WHERE id = ?1", -1, SQLITE_PREPARE_PERSISTENT,
                            &impl_->fetchPos.s, nullptr);
    if (rc != SQLITE_OK) return fail(engineError(rc));
    {
        Stmt mx;
        sqlite3_prepare_v2(db_, "SELECT coalesce(max(id), 0) FROM rec", -1, &mx.s, nullptr);
        if (sqlite3_step(mx.s) == SQLITE_ROW) nextId_ = sqlite3_column_int64(mx.s, 0) + 1;
    }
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
    if (::stat(p.c_str(), &st) == 0) {
        err_.set(kAccessDenied);
        return err_.code;
    }
    // Built under a temporary name and renamed into place, so that a failed creation
    // leaves nothing behind and nobody opens a half-made file.
    const std::string tmp = p + ".new" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(tmp.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto fail = [&](int rcFail) {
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
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_extended_result_codes(db, 1);
    const std::string sql[] = {
        "PRAGMA page_size = 4096",
        "BEGIN",
        "CREATE TABLE meta(name TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID",
        tableSql(def_, "rec"),
    };
    for (const auto& s : sql)
        if ((rc = execSql(db, s)) != SQLITE_OK) return fail(rc);
    for (const auto& s : indexSql(def_))
        if ((rc = execSql(db, s)) != SQLITE_OK) return fail(rc);
    if (findindex::kept(def_) && (rc = findindex::create(db)) != SQLITE_OK) return fail(rc);
    if ((rc = writeMeta(db, "format", kFormat)) != SQLITE_OK) return fail(rc);
    if ((rc = writeMeta(db, "label", def_.label)) != SQLITE_OK) return fail(rc);
    if ((rc = writeMeta(db, "record", recordSignature(def_))) != SQLITE_OK) return fail(rc);
    if ((rc = writeMeta(db, "keys", keySignature(def_))) != SQLITE_OK) return fail(rc);
    if (def_.ownerPassword) {
        const std::string salt = kdf::randomBytes(16);
        const std::string hash = kdf::pbkdf2Sha256(password, salt, kdf::kIterations);
        if ((rc = writeMeta(db, "pwsalt", salt)) != SQLITE_OK) return fail(rc);
        if ((rc = writeMeta(db, "pwhash", hash)) != SQLITE_OK) return fail(rc);
        if ((rc = writeMeta(db, "pwiter", std::to_string(kdf::kIterations))) != SQLITE_OK)
            return fail(rc);
    }
    if ((rc = execSql(db, "COMMIT")) != SQLITE_OK) return fail(rc);
    sqlite3_close_v2(db);
    db = nullptr;
    if (::rename(tmp.c_str(), p.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        if (e == EACCES || e == EPERM || e == EROFS)
            err_.set(kAccessDenied);
        else
            err_.setFileSystem(e, std::strerror(e));
        return err_.code;
    }
    err_.clear();
    return kOk;
}

int StoreFile::rebuildKeys(std::string_view password) {
    if (db_) {
        err_.set(kAlreadyOpen);
        return err_.code;
    }
    const std::string p = path();
    const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        err_.set(errno == ENOENT ? kFileNotFound : kAccessDenied);
        return err_.code;
    }
    if (!lockFile(fd, kModeExclusive, 0)) {
        ::close(fd);
        err_.set(kLocked);
        return err_.code;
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
    sqlite3_extended_result_codes(db, 1);
    distrustSchema(db);
    if (readMeta(db, "record", &rc) != recordSignature(def_)) {
        err_.set(kBadDeclaration);
        return finish(kErrSet);
    }
    if (def_.ownerPassword && checkPassword(db, password, err_) != kOk) return finish(kErrSet);
    if (execSql(db, "BEGIN IMMEDIATE") != SQLITE_OK) return finish(kFileSystem);
    // Drop every index of the record table, whatever names it had.
    {
        std::vector<std::string> names;
        Stmt q;
        sqlite3_prepare_v2(db,
                           "SELECT name FROM sqlite_master WHERE type = 'index' AND "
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
        Stmt sel, ins;
        if (sqlite3_prepare_v2(db, "SELECT id, img FROM rec ORDER BY id", -1, &sel.s, nullptr) !=
                SQLITE_OK ||
            sqlite3_prepare_v2(db, insertSql(def_, "rec_new").c_str(), -1, &ins.s, nullptr) !=
                SQLITE_OK)
            return finish(kFileSystem);
        const auto internal = internalIndexes(def_);
        if (findindex::kept(def_)) builder = std::make_unique<findindex::Builder>();
        while ((rc = sqlite3_step(sel.s)) == SQLITE_ROW) {
            const int64_t id = sqlite3_column_int64(sel.s, 0);
            const std::string img = columnBlob(sel.s, 1);
            if (img.size() != def_.length) {
                err_.setFileSystem(SQLITE_CORRUPT,
                                   "record " + std::to_string(id) + " has the wrong length");
                return finish(kErrSet);
            }
            const auto* rec = reinterpret_cast<const uint8_t*>(img.data());
            sqlite3_reset(ins.s);
            sqlite3_bind_int64(ins.s, 1, id);
            bindBlob(ins.s, 2, img);
            std::vector<std::string> cols(def_.keys.size());
            for (size_t k = 0; k < def_.keys.size(); ++k) {
                bool isNull = false;
                const std::string kv = keyValue(int(k), rec, &isNull);
                if (isNull) {
                    sqlite3_bind_null(ins.s, int(k) + 3);
                } else {
                    cols[k] = columnValue(def_.keys[k], kv, id);
                    bindBlob(ins.s, int(k) + 3, cols[k]);
                }
            }
            for (size_t j = 0; j < internal.size(); ++j) {
                const std::string x =
                    encodeNumber(field::getNumber(def_.fields[size_t(internal[j].field)], rec)) +
                    cols[size_t(internal[j].key)];
                bindBlob(ins.s, int(def_.keys.size() + j) + 3, x);
            }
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
        execSql(db, "COMMIT") != SQLITE_OK)
        return finish(kFileSystem);
    return finish(kOk);
}

int StoreFile::beginBulk() {
    if (!db_) {
        err_.set(kNotOpen);
        return err_.code;
    }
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
    if (!bulk_) {
        err_.set(kNotOpen);
        return err_.code;
    }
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
    if (!db_) {
        err_.set(kNotOpen);
        return err_.code;
    }
    if (rec.size() != def_.length || (mode_ & 0x0F) == 0) {
        err_.set(kBadValue);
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
    sqlite3_bind_int64(s, 1, id);
    bindBlob(s, 2, {reinterpret_cast<const char*>(rec.data()), rec.size()});
    std::vector<std::string> cols(def_.keys.size());
    for (size_t k = 0; k < def_.keys.size(); ++k) {
        bool isNull = false;
        const std::string kv = keyValue(int(k), rec.data(), &isNull);
        if (isNull) {
            sqlite3_bind_null(s, int(k) + 3);
        } else {
            cols[k] = columnValue(def_.keys[k], kv, id);
            bindBlob(s, int(k) + 3, cols[k]);
        }
    }
    for (size_t j = 0; j < impl_->internal.size(); ++j) {
        const auto& ii = impl_->internal[j];
        const std::string x =
            encodeNumber(field::getNumber(def_.fields[size_t(ii.field)], rec.data())) +
            cols[size_t(ii.key)];
        bindBlob(s, int(def_.keys.size() + j) + 3, x);
    }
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

int StoreFile::fetch(int key, std::span<uint8_t> buf) {
    if (!db_) {
        err_.set(kNotOpen);
        return err_.code;
    }
    bool isNull = false;
    const std::string kv = keyValue(key, buf.data(), &isNull);
    if (isNull) {
        err_.set(kRecordNotFound);
        return err_.code;
    }
    sqlite3_stmt* s = impl_->fetch[size_t(key)]->s;
    sqlite3_reset(s);
    bindBlob(s, 1, kv);
    bindBlob(s, 2, kv + std::string(9, '\xFF'));
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        const std::string img = columnBlob(s, 1);
        const int64_t id = sqlite3_column_int64(s, 0);
        sqlite3_reset(s);
        return deliver(id, img, buf);
    }
    sqlite3_reset(s);
    return notFoundOr(rc);
}

int StoreFile::deliver(int64_t id, const std::string& img, std::span<uint8_t> buf) {
    if (img.size() != def_.length) {
        err_.setFileSystem(SQLITE_CORRUPT, "record has the wrong length");
        return err_.code;
    }
    std::memcpy(buf.data(), img.data(), def_.length);
    noteRead(id, buf.data());
    err_.clear();
    return kOk;
}

int StoreFile::notFoundOr(int rc) {
    if (rc == SQLITE_DONE) {
        err_.set(kRecordNotFound);
        return err_.code;
    }
    return engineError(rc);
}

int StoreFile::fetchPosition(const Position& pos, std::span<uint8_t> buf) {
    if (!db_) {
        err_.set(kNotOpen);
        return err_.code;
    }
    if (pos.bytes.size() < 9) {
        err_.set(kRecordNotFound);
        return err_.code;
    }
    const int64_t id = fromBe64(pos.bytes);
    const int key = uint8_t(pos.bytes[8]);
    const std::string_view col = std::string_view(pos.bytes).substr(9);
    sqlite3_stmt* s = impl_->fetchPos.s;
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, id);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        const std::string img = columnBlob(s, 0);
        sqlite3_reset(s);
        // The row number alone could name another record after the file was rewritten: the
        // key value kept in the position must still match.
        if (img.size() == def_.length && !col.empty() && key < int(def_.keys.size())) {
            bool isNull = false;
            const auto* rec = reinterpret_cast<const uint8_t*>(img.data());
            const std::string kv = keyValue(key, rec, &isNull);
            if (isNull || columnValue(def_.keys[size_t(key)], kv, id) != col) {
                err_.set(kRecordNotFound);
                return err_.code;
            }
        }
        return deliver(id, img, buf);
    }
    sqlite3_reset(s);
    return notFoundOr(rc);
}

int StoreFile::findRows(const std::string& match, int64_t after, int limit,
                        std::vector<int64_t>& rows) {
    rows.clear();
    if (!db_) {
        err_.set(kNotOpen);
        return err_.code;
    }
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
    if (!db_) {
        err_.set(kNotOpen);
        return err_.code;
    }
    sqlite3_stmt* s = impl_->fetchPos.s;
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, row);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        const std::string img = columnBlob(s, 0);
        sqlite3_reset(s);
        return deliver(row, img, buf);
    }
    sqlite3_reset(s);
    return notFoundOr(rc);
}

int StoreFile::checkFindIndex(std::vector<std::string>& problems) {
    if (!db_) {
        err_.set(kNotOpen);
        return err_.code;
    }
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
    if (!db_) {
        err_.set(kNotOpen);
        return err_.code;
    }
    Stmt s;
    int rc = sqlite3_prepare_v2(db_, "SELECT img FROM rec ORDER BY id", -1, &s.s, nullptr);
    if (rc != SQLITE_OK) return engineError(rc);
    while ((rc = sqlite3_step(s.s)) == SQLITE_ROW) {
        const void* img = sqlite3_column_blob(s.s, 0);
        const int n = sqlite3_column_bytes(s.s, 0);
        if (!img || n != int(def_.length)) {
            err_.setFileSystem(SQLITE_CORRUPT, "record has the wrong length");
            return err_.code;
        }
        if (!onRecord({static_cast<const uint8_t*>(img), size_t(n)})) break;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return engineError(rc);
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
                column = 1000 + int(j);
                colPrefix_ = encodeNumber(hintValue_);
            }
    }
    const int slot = column >= 1000 ? 1 : 0;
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
        const std::string c =
            column >= 1000 ? internalColumnName(column - 1000) : keyColumnName(key_);
        const std::string sel = "SELECT id, img, " + keyColumnName(key_) + " FROM rec WHERE ";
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
        if (n != int(file_.def_.length) || !img) {
            resetActive();
            err.setFileSystem(SQLITE_CORRUPT, "record has the wrong length");
            return err.code;
        }
        std::memcpy(buf.data(), img, size_t(n));
        // The key column's bytes, copied straight into the strings that keep them: this runs
        // for every record a list reads, so it allocates nothing once the strings have grown.
        const auto* kcol = static_cast<const char*>(sqlite3_column_blob(active_, 2));
        const size_t klen = size_t(sqlite3_column_bytes(active_, 2));
        // The next read in either direction starts just past this record.
        fwdBound_.assign(colPrefix_);
        fwdBound_.append(kcol ? kcol : "", klen);
        fwdInclusive_ = false;
        bwdBound_.assign(fwdBound_);
        bwdInclusive_ = false;
        pos_.bytes.resize(9 + klen);
        for (int i = 0; i < 8; ++i)
            pos_.bytes[size_t(i)] = char(uint64_t(id) >> (56 - 8 * i));
        pos_.bytes[8] = char(key_);
        if (klen) std::memcpy(pos_.bytes.data() + 9, kcol, klen);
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
