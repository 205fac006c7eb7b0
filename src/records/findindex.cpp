#include "records/findindex.h"

#include <sqlite3.h>

#include "records/findtext.h"

namespace tarvel::findindex {
namespace {

// SQLite's own tables behind the full-text table (no _content and no _docsize: the table keeps
// no copy of the text and no lengths). Removed with it, and before making it anew, so that
// leftovers of a damaged file cannot stand in the way.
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

// One entry of the index: a trigram of a record's text at a place. Summed over every entry,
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
    int rc = sqlite3_prepare_v2(db, "INSERT INTO find_index(rowid, doc) VALUES(?1, ?2)", -1, &ins.s,
                                nullptr);
    if (rc != SQLITE_OK) return rc;
    const std::string text = findtext::dogText(image);
    sqlite3_bind_int64(ins.s, 1, rowid);
    sqlite3_bind_text(ins.s, 2, text.data(), int(text.size()), SQLITE_STATIC);
    rc = sqlite3_step(ins.s);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int rebuild(sqlite3* db) {
    int rc = create(db);
    if (rc != SQLITE_OK) return rc;
    const size_t length = fileDef(FileId::DOGS).length;
    {
        Stmt sel, ins;
        if ((rc = sqlite3_prepare_v2(db, "SELECT id, img FROM rec ORDER BY id", -1, &sel.s,
                                     nullptr)) != SQLITE_OK ||
            (rc = sqlite3_prepare_v2(db, "INSERT INTO find_index(rowid, doc) VALUES(?1, ?2)", -1,
                                     &ins.s, nullptr)) != SQLITE_OK)
            return rc;
        std::string text;
        while ((rc = sqlite3_step(sel.s)) == SQLITE_ROW) {
            const void* img = sqlite3_column_blob(sel.s, 1);
            // A row of the wrong length is the store's to report; the index leaves it out.
            if (!img || size_t(sqlite3_column_bytes(sel.s, 1)) != length) continue;
            text = findtext::dogText(static_cast<const uint8_t*>(img));
            sqlite3_reset(ins.s);
            sqlite3_bind_int64(ins.s, 1, sqlite3_column_int64(sel.s, 0));
            sqlite3_bind_text(ins.s, 2, text.data(), int(text.size()), SQLITE_STATIC);
            if ((rc = sqlite3_step(ins.s)) != SQLITE_DONE) return rc;
        }
        if (rc != SQLITE_DONE) return rc;
    }
    // One segment: the smallest file and the fewest pages a search reads.
    return exec(db, "INSERT INTO find_index(find_index) VALUES('optimize')");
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
