// A store file's life: open (with its checks), close, creation and the rebuilding of its keys.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "records/filelock.h"
#include "records/journalfiles.h"
#include "records/ownerpassword.h"
#include "records/statementpool.h"
#include "records/storeencoding.h"
#include "records/storeimpl.h"

namespace tarvel {

using namespace store;

namespace {

// The engine keeps no count of the memory it uses: that count is kept under one lock of the
// whole process, which a bulk load's index threads and the load would otherwise take turns
// at for every allocation. Set before the engine's first use (which refuses it afterwards).
[[maybe_unused]] const int kEngineConfigured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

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

// One rebuild of a closed file's keys on a descriptor (the lock) and a connection of its own,
// in one transaction that is rolled back unless the last step commits it. Each step returns
// kOk, or leaves the error in the error state and returns its code.
class KeyRebuild {
public:
    KeyRebuild(const StoreFile& file, ErrorState& err) : file_(file), def_(file.def()), err_(err) {}
    ~KeyRebuild() {
        if (db_) {
            if (!committed_) execSql(db_, "ROLLBACK");
            sqlite3_close_v2(db_);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    KeyRebuild(const KeyRebuild&) = delete;
    KeyRebuild& operator=(const KeyRebuild&) = delete;

    // The file to itself, at once (no wait), and the connection.
    int connect(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) return fail(errno == ENOENT ? kFileNotFound : kAccessDenied);
        if (!lockFile(fd_, kModeExclusive, 0)) return fail(kLocked);
        if (journalfiles::strayLog(path)) {
            err_.setFileSystem(SQLITE_CANTOPEN,
                               journalfiles::strayLogText(std::string(def_.label)));
            return err_.code;
        }
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            return engineFailed();
        configure(db_);
        return kOk;
    }

    // A store file of this declaration, with nothing in it that is not the store's (indexes
    // aside: those go), opened with its password.
    int check(std::string_view password) {
        int rc = SQLITE_OK;
        const std::string format = readMeta(db_, "format", &rc);
        if (rc != SQLITE_OK || (format != kFormat && format != kFormatUnchecked)) {
            err_.setFileSystem(SQLITE_NOTADB, "file is not a store file");
            return err_.code;
        }
        checked_ = checksumsKept(db_, format);
        if (foreignObjects(db_, def_, &rc) == kBadDeclaration ||
            readMeta(db_, "record", &rc) != recordSignature(def_))
            return fail(kBadDeclaration);
        if (def_.ownerPassword && checkPassword(db_, password, err_, &weakPassword_) != kOk)
            return err_.code;
        return execSql(db_, "BEGIN IMMEDIATE") == SQLITE_OK ? kOk : engineFailed();
    }

    // Every index of the record table, whatever names it had.
    int dropIndexes() {
        std::vector<std::string> names;
        Stmt q;
        sqlite3_prepare_v2(db_,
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
            if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &drop.s, &tail) != SQLITE_OK ||
                (tail && *tail) || sqlite3_step(drop.s) != SQLITE_DONE)
                return engineFailed();
        }
        return kOk;
    }

    // Every record into a fresh table with its checksum and every key column computed from its
    // image, the search index made beside; the fresh table then takes the old one's place.
    int copyRecords() {
        if (execSql(db_, "DROP TABLE IF EXISTS rec_new") != SQLITE_OK ||
            execSql(db_, tableSql(def_, "rec_new")) != SQLITE_OK)
            return engineFailed();
        // A file written before records carried checksums gets them now; in any other file a
        // record whose checksum does not match is damaged, and a rebuild must not bless it.
        Stmt sel, ins;
        const std::string select =
            std::string("SELECT id, img, ") + (checked_ ? "ck" : "NULL") + " FROM rec ORDER BY id";
        if (sqlite3_prepare_v2(db_, select.c_str(), -1, &sel.s, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_, insertSql(def_, "rec_new").c_str(), -1, &ins.s, nullptr) !=
                SQLITE_OK)
            return engineFailed();
        const auto internal = internalIndexes(def_);
        if (findindex::kept(def_)) builder_ = std::make_unique<findindex::Builder>();
        int rc;
        while ((rc = sqlite3_step(sel.s)) == SQLITE_ROW) {
            const int64_t id = sqlite3_column_int64(sel.s, 0);
            const std::string img = columnBlob(sel.s, 1);
            if (img.size() != def_.length || id < 1 || id > kMaxRowNumber) {
                err_.setFileSystem(SQLITE_CORRUPT, "record " + std::to_string(id) +
                                                       (img.size() != def_.length
                                                            ? " has the wrong length"
                                                            : " has a row number out of range"));
                return err_.code;
            }
            if (checked_ &&
                (sqlite3_column_type(sel.s, 2) != SQLITE_INTEGER ||
                 sqlite3_column_int64(sel.s, 2) != recordChecksum(id, img.data(), img.size()))) {
                err_.setFileSystem(SQLITE_CORRUPT, "record " + std::to_string(id) +
                                                       " is damaged: its checksum does not "
                                                       "match its contents");
                return err_.code;
            }
            const auto* rec = reinterpret_cast<const uint8_t*>(img.data());
            sqlite3_reset(ins.s);
            bindRow(ins.s, file_, internal, id, rec);
            if (sqlite3_step(ins.s) != SQLITE_DONE) return engineFailed();
            if (builder_) builder_->add(id, rec);
        }
        if (rc != SQLITE_DONE) return engineFailed();
        if (execSql(db_, "DROP TABLE rec") != SQLITE_OK ||
            execSql(db_, "ALTER TABLE rec_new RENAME TO rec") != SQLITE_OK)
            return engineFailed();
        return kOk;
    }

    // The store's indexes and the search index; a unique key with two equal values is 40.
    int makeIndexes() {
        if (builder_) builder_->close(); // its threads finish while the key indexes are made
        for (const auto& s : indexSql(def_)) {
            const int rc = execSql(db_, s);
            if ((rc & 0xFF) == SQLITE_CONSTRAINT) return fail(kDuplicateKey);
            if (rc != SQLITE_OK) return engineFailed();
        }
        if (builder_ && builder_->finish(db_) != SQLITE_OK) return engineFailed();
        return kOk;
    }

    // The meta rows of what the file now is (and today's password hash in place of an older
    // one), committed.
    int commit(std::string_view password) {
        if (writeMeta(db_, "keys", keySignature(def_)) != SQLITE_OK ||
            writeMeta(db_, "format", kFormat) != SQLITE_OK ||
            (weakPassword_ && writePassword(db_, password) != SQLITE_OK) ||
            execSql(db_, "COMMIT") != SQLITE_OK)
            return engineFailed();
        committed_ = true;
        return kOk;
    }

private:
    int fail(int code) {
        err_.set(code);
        return err_.code;
    }
    // The connection's own error (90 with the engine's code and message).
    int engineFailed() {
        if (db_)
            err_.setFileSystem(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
        else
            err_.set(kFileSystem);
        return err_.code;
    }

    const StoreFile& file_;
    const FileDef& def_;
    ErrorState& err_;
    int fd_ = -1;
    sqlite3* db_ = nullptr;
    bool checked_ = false; // the records carry checksums
    bool weakPassword_ = false;
    bool committed_ = false;
    std::unique_ptr<findindex::Builder> builder_; // the search index, made beside the copy
};

} // namespace

StoreFile::StoreFile(FileId id, ErrorState& err, std::string directory)
    : def_(fileDef(id)), err_(err), dir_(std::move(directory)) {}

StoreFile::~StoreFile() {
    close();
}

std::string StoreFile::folder() const {
    return dir_.empty() ? std::string(".") : dir_;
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
    const int waitSeconds = std::exchange(recoverSeconds_, 0);
    int rc = takeLock(mode, waitSeconds);
    if (rc == kOk) rc = connect();
    if (rc == kOk) rc = readFormat();
    if (rc == kOk) keepReadLock();
    if (rc == kOk) rc = checkDeclaration(password);
    if (rc == kOk) rc = checkRowNumbers();
    if (rc == kOk) rc = prepareReads();
    if (rc != kOk) {
        close();
        return rc;
    }
    lastRowid_ = 0;
    lastImage_.clear();
    ++generation_;
    pool_ = std::make_shared<CursorStatementPool>();
    pool_->generation = generation_;
    err_.clear();
    return kOk;
}

int StoreFile::takeLock(int mode, int waitSeconds) {
    const std::string p = path();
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
    // Writing (a key rebuild, the data tool) needs the folder too, for the journal.
    if (access != 0 && ::access(folder().c_str(), W_OK) != 0) {
        ::close(fd);
        return fail(kAccessDenied);
    }
    if (!lockFile(fd, mode, waitSeconds)) {
        ::close(fd);
        return fail(kLocked);
    }
    lockFd_ = fd;
    mode_ = mode;
    return kOk;
}

int StoreFile::connect() {
    if (journalfiles::strayLog(path())) {
        err_.setFileSystem(SQLITE_CANTOPEN, journalfiles::strayLogText(std::string(def_.label)));
        return err_.code;
    }
    const int flags = ((mode_ & 0x0F) == 0 ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
    const int rc = sqlite3_open_v2(path().c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) return engineError(rc);
    configure(db_);
    // Read through the engine's page cache, never through a memory map of the file: a file
    // that another program cuts short while a reading is under way would leave mapped pages
    // that fault (SIGBUS) and end the program; read this way, the reading ends with an error.
    // A page read costs a little more (well under a millisecond for a page of a list).
    execSql(db_, "PRAGMA mmap_size = 0");
    // A page cache of 16 MiB (SQLite's default is 2 MB), taken only as pages are read: a list
    // that pages through a breed of a large registry and back reads its pages once.
    execSql(db_, "PRAGMA cache_size = -16384");
    return kOk;
}

void StoreFile::keepReadLock() {
    // An open that denies writing (every list of the program, the data tool's reading
    // commands) keeps the engine's shared lock from its next read to its close, as it keeps
    // its flock: no writer of the store can come between two reads anyway, so a read need not
    // take the lock again, look for a journal and ask whether the file changed, which were
    // most of the cost of a list's page with its lookups (docs/store-format.md, "Tuning").
    // Only from here on: the first read (readFormat) has rolled back a journal an interrupted
    // write left, and a connection in this mode would have kept the exclusive lock that
    // took, shutting every other reader and the backup out until it closed. Writers, who have
    // the file to themselves, keep SQLite's usual locking.
    const int share = mode_ & 0xF0;
    if (share == 0x20 || share == 0x30) execSql(db_, "PRAGMA locking_mode = EXCLUSIVE");
}

int StoreFile::readFormat() {
    int rc = SQLITE_OK;
    std::string format = readMeta(db_, "format", &rc);
    if (rc == SQLITE_READONLY_ROLLBACK) {
        // A write was interrupted (a process killed, the power gone) and left its journal: the
        // file must be rolled back before it can be read, which a read-only open cannot do.
        sqlite3_close_v2(db_);
        db_ = nullptr;
        if (!rollBackJournal(path(), folder())) {
            err_.setFileSystem(SQLITE_READONLY_ROLLBACK,
                               journalfiles::rollbackNeededText(std::string(def_.label)));
            return err_.code;
        }
        if (connect() != kOk) return err_.code;
        format = readMeta(db_, "format", &rc);
    }
    if (rc == SQLITE_NOTFOUND || (rc == SQLITE_ERROR && format.empty())) {
        // A database of some other kind: not one of our store files.
        err_.setFileSystem(SQLITE_NOTADB, "file is not a store file");
        return err_.code;
    }
    if (rc != SQLITE_OK) return engineError(rc);
    if (format != kFormat && format != kFormatUnchecked) {
        err_.setFileSystem(SQLITE_NOTADB, "unknown store format");
        return err_.code;
    }
    checksums_ = checksumsKept(db_, format);
    return kOk;
}

int StoreFile::checkDeclaration(std::string_view password) {
    int rc = SQLITE_OK;
    const int foreign = foreignObjects(db_, def_, &rc);
    if (foreign < 0) return engineError(rc);
    if (foreign == kBadDeclaration) return fail(kBadDeclaration);
    if (readMeta(db_, "record", &rc) != recordSignature(def_)) return fail(kBadDeclaration);
    if (def_.ownerPassword) {
        bool weak = false;
        if (checkPassword(db_, password, err_, &weak) != kOk) return err_.code;
        // A writer that has the file to itself puts today's hash in place of an older one.
        if (weak && (mode_ & 0x0F) != 0 && (mode_ & 0xF0) == 0x10) {
            if ((rc = execSql(db_, "BEGIN IMMEDIATE")) != SQLITE_OK ||
                (rc = writePassword(db_, password)) != SQLITE_OK ||
                (rc = execSql(db_, "COMMIT")) != SQLITE_OK) {
                engineError(rc);
                execSql(db_, "ROLLBACK");
                return err_.code;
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
    return keysOk ? kOk : fail(kKeyRebuild);
}

int StoreFile::checkRowNumbers() {
    // Row numbers outside those the store hands out are no file of ours (and the next number
    // after the largest must still be one).
    Stmt q;
    int rc = sqlite3_prepare_v2(db_, "SELECT (SELECT min(id) FROM rec), (SELECT max(id) FROM rec)",
                                -1, &q.s, nullptr);
    if (rc != SQLITE_OK) return engineError(rc);
    rc = sqlite3_step(q.s);
    if (rc != SQLITE_ROW) return engineError(rc);
    const bool empty = sqlite3_column_type(q.s, 0) == SQLITE_NULL;
    const int64_t lo = sqlite3_column_int64(q.s, 0), hi = sqlite3_column_int64(q.s, 1);
    if (!empty && (lo < 1 || hi > kMaxRowNumber))
        return damaged("row number " + std::to_string(lo < 1 ? lo : hi) +
                       " is outside those the store hands out");
    nextId_ = empty ? 1 : hi + 1;
    return kOk;
}

int StoreFile::prepareReads() {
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
        const int rc =
            sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s->s, nullptr);
        if (rc != SQLITE_OK) return engineError(rc);
        impl_->fetch.push_back(std::move(s));
    }
    const int rc =
        sqlite3_prepare_v3(db_, ("SELECT img, " + ck + " FROM rec WHERE id = ?1").c_str(), -1,
                           SQLITE_PREPARE_PERSISTENT, &impl_->fetchPos.s, nullptr);
    return rc == SQLITE_OK ? kOk : engineError(rc);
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
    // A journal that a deleted file of this name left would be rolled into the new one.
    if (const int e = journalfiles::removeBeside(p); e != 0) {
        ::unlink(tmp.c_str());
        err_.setFileSystem(e, std::strerror(e));
        return err_.code;
    }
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
    KeyRebuild r(*this, err_);
    int rc = r.connect(path());
    if (rc == kOk) rc = r.check(password);
    if (rc == kOk) rc = r.dropIndexes();
    if (rc == kOk) rc = r.copyRecords();
    if (rc == kOk) rc = r.makeIndexes();
    if (rc == kOk) rc = r.commit(password);
    if (rc == kOk) err_.clear();
    return rc;
}

} // namespace tarvel
