#include "records/findindex.h"

#include <sqlite3.h>

#include <utility>

#include "records/findtext.h"

namespace tarvel::findindex {
namespace {

// SQLite's own tables behind the full-text table (no _content and no _docsize: the table keeps
// no copy of the text and no lengths, only where each trigram stands in which record). Removed
// with it, and before making it anew, so that leftovers of a damaged file cannot stand in the
// way.
constexpr const char* kShadows[] = {"find_index_data", "find_index_idx", "find_index_content",
                                    "find_index_docsize", "find_index_config"};

struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt() = default;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt() { sqlite3_finalize(s); }
};

int exec(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

int drop(sqlite3* db) {
    int rc = exec(db, "DROP TABLE IF EXISTS find_index");
    for (const char* t : kShadows)
        if (rc == SQLITE_OK) rc = exec(db, std::string("DROP TABLE IF EXISTS ") + t);
    return rc;
}

// One entry of the index: a trigram at a place of a record's text. Summed over every entry,
// the digest shows an index that holds other entries than the records spell.
uint64_t entryHash(const unsigned char* term, size_t n, int64_t rowid, int64_t offset) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ uint64_t(rowid) * 0xD6E8FEB86659FD93ull;
    h ^= uint64_t(offset) * 0xA0761D6478BD642Full;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ term[i]) * 0x100000001B3ull;
    h ^= h >> 32;
    h *= 0xE7037ED1A0B428DBull;
    return h ^ (h >> 29);
}

int insertText(sqlite3_stmt* ins, int64_t rowid, const std::string& text) {
    sqlite3_reset(ins);
    sqlite3_bind_int64(ins, 1, rowid);
    sqlite3_bind_text(ins, 2, text.data(), int(text.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(ins);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

constexpr const char* kInsert = "INSERT INTO find_index(rowid, doc) VALUES(?1, ?2)";
constexpr size_t kBatch = 4096;      // records handed to the thread at a time
constexpr size_t kInFlight = 8;      // batches waiting at most
constexpr int kHashSize = 256 << 20; // pending index data the thread keeps before writing it:
                                     // a million dogs fit, and need no merging at the end

} // namespace

bool kept(const FileDef& def) {
    return def.id == FileId::DOGS;
}

std::string signature(const FileDef& def) {
    return kept(def) ? "|find" + std::to_string(findtext::kVersion) : std::string();
}

const std::string& createSql() {
    static const std::string sql =
        "CREATE VIRTUAL TABLE find_index USING fts5(doc, tokenize = 'trigram case_sensitive 1', "
        "content = '', columnsize = 0, detail = full)";
    return sql;
}

int create(sqlite3* db) {
    const int rc = drop(db);
    return rc == SQLITE_OK ? exec(db, createSql()) : rc;
}

int add(sqlite3* db, int64_t rowid, const uint8_t* image) {
    Stmt ins;
    const int rc = sqlite3_prepare_v2(db, kInsert, -1, &ins.s, nullptr);
    return rc == SQLITE_OK ? insertText(ins.s, rowid, findtext::dogText(image)) : rc;
}

int rebuild(sqlite3* db) {
    int rc = create(db);
    if (rc != SQLITE_OK) return rc;
    const size_t length = fileDef(FileId::DOGS).length;
    {
        Stmt sel, ins;
        if ((rc = sqlite3_prepare_v2(db, "SELECT id, img FROM rec ORDER BY id", -1, &sel.s,
                                     nullptr)) != SQLITE_OK ||
            (rc = sqlite3_prepare_v2(db, kInsert, -1, &ins.s, nullptr)) != SQLITE_OK)
            return rc;
        while ((rc = sqlite3_step(sel.s)) == SQLITE_ROW) {
            const void* img = sqlite3_column_blob(sel.s, 1);
            // A row of the wrong length is the store's to report; the index leaves it out.
            if (!img || size_t(sqlite3_column_bytes(sel.s, 1)) != length) continue;
            rc = insertText(ins.s, sqlite3_column_int64(sel.s, 0),
                            findtext::dogText(static_cast<const uint8_t*>(img)));
            if (rc != SQLITE_OK) return rc;
        }
        if (rc != SQLITE_DONE) return rc;
    }
    // One segment: the smallest file and the fewest pages a search reads.
    return exec(db, "INSERT INTO find_index(find_index) VALUES('optimize')");
}

// ---- Builder -------------------------------------------------------------------------------

Builder::Builder() {
    // A private database in a temporary file, removed when it closes: the table it grows to
    // (about a tenth of the records' size) stays out of memory.
    int rc = sqlite3_open_v2(
        "", &work_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) rc = exec(work_, "PRAGMA journal_mode = OFF");
    if (rc == SQLITE_OK) rc = exec(work_, "PRAGMA synchronous = OFF");
    if (rc == SQLITE_OK) rc = exec(work_, createSql());
    if (rc == SQLITE_OK)
        rc = exec(work_, "INSERT INTO find_index(find_index, rank) VALUES('hashsize', " +
                             std::to_string(kHashSize) + ")");
    if (rc == SQLITE_OK) rc = exec(work_, "BEGIN");
    rc_ = rc;
    thread_ = std::thread([this] { run(); });
}

Builder::~Builder() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
            queue_.clear();
        }
        cv_.notify_all();
        thread_.join();
    }
    sqlite3_close_v2(work_);
}

void Builder::add(int64_t rowid, const uint8_t* image) {
    const size_t length = fileDef(FileId::DOGS).length;
    if (firstRow_ == 0) {
        firstRow_ = rowid;
        firstText_ = findtext::dogText(image);
    }
    filling_.rows.push_back(rowid);
    filling_.images.append(reinterpret_cast<const char*>(image), length);
    if (filling_.rows.size() == kBatch) hand(std::exchange(filling_, {}));
}

void Builder::hand(Batch batch) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return queue_.size() < kInFlight; });
    queue_.push_back(std::move(batch));
    lock.unlock();
    cv_.notify_all();
}

void Builder::run() {
    const size_t length = fileDef(FileId::DOGS).length;
    Stmt ins;
    if (rc_ == SQLITE_OK) rc_ = sqlite3_prepare_v2(work_, kInsert, -1, &ins.s, nullptr);
    for (;;) {
        Batch b;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [&] { return !queue_.empty() || closing_; });
            if (queue_.empty()) break;
            b = std::move(queue_.front());
            queue_.pop_front();
        }
        cv_.notify_all();
        for (size_t i = 0; i < b.rows.size() && rc_ == SQLITE_OK; ++i)
            rc_ = insertText(
                ins.s, b.rows[i],
                findtext::dogText(reinterpret_cast<const uint8_t*>(b.images.data()) + i * length));
    }
    if (rc_ == SQLITE_OK) rc_ = exec(work_, "COMMIT");
    if (rc_ == SQLITE_OK)
        rc_ = exec(work_, "INSERT INTO find_index(find_index) VALUES('optimize')");
}

int Builder::copyInto(sqlite3* db) {
    // The full-text table's own tables are written directly, which a connection guarding
    // against a forged schema refuses: that guard is lifted for these statements only.
    int defensive = 1;
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
    int rc = SQLITE_OK;
    for (const char* t : {"find_index_data", "find_index_idx"}) {
        Stmt sel, ins;
        rc = exec(db, std::string("DELETE FROM main.") + t);
        if (rc == SQLITE_OK)
            rc = sqlite3_prepare_v2(work_, (std::string("SELECT * FROM ") + t).c_str(), -1, &sel.s,
                                    nullptr);
        if (rc != SQLITE_OK) break;
        const int n = sqlite3_column_count(sel.s);
        std::string sql = std::string("INSERT INTO main.") + t + " VALUES(";
        for (int i = 0; i < n; ++i)
            sql += i ? ", ?" : "?";
        if ((rc = sqlite3_prepare_v2(db, (sql + ")").c_str(), -1, &ins.s, nullptr)) != SQLITE_OK)
            break;
        while ((rc = sqlite3_step(sel.s)) == SQLITE_ROW) {
            sqlite3_reset(ins.s);
            for (int i = 0; i < n; ++i)
                sqlite3_bind_value(ins.s, i + 1, sqlite3_column_value(sel.s, i));
            if ((rc = sqlite3_step(ins.s)) != SQLITE_DONE) break;
        }
        if (rc != SQLITE_DONE) break;
        rc = SQLITE_OK;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, defensive, nullptr);
    return rc;
}

int Builder::finish(sqlite3* db) {
    if (!filling_.rows.empty()) hand(std::exchange(filling_, {}));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    cv_.notify_all();
    thread_.join();
    if (rc_ != SQLITE_OK) return rc_;
    int rc = create(db);
    if (rc == SQLITE_OK) rc = copyInto(db);
    if (rc != SQLITE_OK || firstRow_ == 0) return rc;
    // The copy is read by the full-text table of this very connection, which must not have
    // kept what it knew of the table before: asked for the first record's text, it has to
    // name that record. Should it not, the index is made anew the slow way.
    Stmt probe;
    rc = sqlite3_prepare_v2(db,
                            "SELECT 1 FROM main.find_index WHERE find_index MATCH ?1 AND "
                            "rowid = ?2",
                            -1, &probe.s, nullptr);
    if (rc != SQLITE_OK) return rc;
    std::string term(1, '"');
    term.append(firstText_, 0, 3).push_back('"');
    sqlite3_bind_text(probe.s, 1, term.data(), int(term.size()), SQLITE_STATIC);
    sqlite3_bind_int64(probe.s, 2, firstRow_);
    rc = sqlite3_step(probe.s);
    if (rc == SQLITE_ROW) return SQLITE_OK;
    if (rc != SQLITE_DONE) return rc;
    sqlite3_finalize(std::exchange(probe.s, nullptr));
    return rebuild(db);
}

bool present(sqlite3* db) {
    Stmt q;
    if (sqlite3_prepare_v2(db,
                           "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = "
                           "'find_index'",
                           -1, &q.s, nullptr) != SQLITE_OK ||
        sqlite3_step(q.s) != SQLITE_ROW)
        return false;
    const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(q.s, 0));
    return sql && createSql() == sql;
}

int verify(sqlite3* db, std::vector<std::string>& problems) {
    // What the records spell.
    uint64_t expectSum = 0, expectCount = 0;
    const size_t length = fileDef(FileId::DOGS).length;
    int rc;
    {
        Stmt sel;
        if ((rc = sqlite3_prepare_v2(db, "SELECT id, img FROM rec", -1, &sel.s, nullptr)) !=
            SQLITE_OK)
            return rc;
        while ((rc = sqlite3_step(sel.s)) == SQLITE_ROW) {
            const void* img = sqlite3_column_blob(sel.s, 1);
            if (!img || size_t(sqlite3_column_bytes(sel.s, 1)) != length) continue;
            const int64_t id = sqlite3_column_int64(sel.s, 0);
            const std::string t = findtext::dogText(static_cast<const uint8_t*>(img));
            const auto* p = reinterpret_cast<const unsigned char*>(t.data());
            for (size_t i = 0; i + 3 <= t.size(); ++i, ++expectCount)
                expectSum += entryHash(p + i, 3, id, int64_t(i));
        }
        if (rc != SQLITE_DONE) return rc;
    }
    // What the index holds, entry by entry.
    if ((rc = exec(db, "CREATE VIRTUAL TABLE IF NOT EXISTS temp.find_entries USING "
                       "fts5vocab(main, 'find_index', 'instance')")) != SQLITE_OK)
        return rc;
    uint64_t sum = 0, count = 0;
    {
        Stmt q;
        if ((rc = sqlite3_prepare_v2(db, "SELECT term, doc, offset FROM temp.find_entries", -1,
                                     &q.s, nullptr)) != SQLITE_OK)
            return rc;
        while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
            const auto* term = sqlite3_column_text(q.s, 0);
            const size_t n = size_t(sqlite3_column_bytes(q.s, 0));
            sum += entryHash(term, n, sqlite3_column_int64(q.s, 1), sqlite3_column_int64(q.s, 2));
            ++count;
        }
    }
    exec(db, "DROP TABLE IF EXISTS temp.find_entries");
    if (rc != SQLITE_DONE) return rc;
    if (count != expectCount)
        problems.push_back("find_index: " + std::to_string(count) +
                           " entries where the records spell " + std::to_string(expectCount));
    else if (sum != expectSum)
        problems.push_back("find_index: its entries are not the text of the records");
    return SQLITE_OK;
}

} // namespace tarvel::findindex
