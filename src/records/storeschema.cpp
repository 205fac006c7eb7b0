#include "records/storeschema.h"

#include <algorithm>
#include <iterator>

#include "records/codec.h"
#include "records/error.h"
#include "records/findindex.h"

namespace tarvel::store {
namespace {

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

} // namespace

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

void bindBlob(sqlite3_stmt* s, int i, std::string_view b) {
    // An empty blob must stay a blob (not NULL): bind a zero-length blob explicitly.
    if (b.empty())
        sqlite3_bind_zeroblob(s, i, 0);
    else
        sqlite3_bind_blob(s, i, b.data(), int(b.size()), SQLITE_TRANSIENT);
}

void bindBlobInPlace(sqlite3_stmt* s, int i, std::string_view b) {
    if (b.empty())
        sqlite3_bind_zeroblob(s, i, 0);
    else
        sqlite3_bind_blob(s, i, b.data(), int(b.size()), SQLITE_STATIC);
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

namespace {

// Whether the record table is made as the store makes it: `id` its row number (INTEGER
// PRIMARY KEY of a table with row numbers: ids unique, whole numbers), no generated column,
// and the columns in the store's order (its inserts name none). A table made another way
// could hold two rows of one id, or ids that are no whole numbers, which no key rebuild can
// mend (47); columns in another order or of another set, as in a file of an earlier layout,
// are made anew by the key rebuild (46).
int recordTableShape(sqlite3* db, const FileDef& def) {
    std::vector<std::string> want = {"id", "img", "ck"};
    for (size_t k = 0; k < def.keys.size(); ++k)
        want.push_back(keyColumnName(int(k)));
    for (size_t j = 0; j < internalIndexes(def).size(); ++j)
        want.push_back(internalColumnName(int(j)));
    Stmt cols, pkIndex;
    if (sqlite3_prepare_v2(db, "SELECT name, type, pk, hidden FROM pragma_table_xinfo('rec')", -1,
                           &cols.s, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_index_list('rec') WHERE origin = 'pk'", -1,
                           &pkIndex.s, nullptr) != SQLITE_OK)
        return kBadDeclaration;
    std::vector<std::string> got;
    bool rowNumber = false;
    int keyColumns = 0;
    while (sqlite3_step(cols.s) == SQLITE_ROW) {
        const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(cols.s, 0));
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(cols.s, 1));
        const std::string name = n ? n : "", type = t ? t : "";
        if (sqlite3_column_int(cols.s, 3) != 0) return kBadDeclaration; // generated, hidden
        if (sqlite3_column_int(cols.s, 2) != 0) {
            ++keyColumns;
            rowNumber = name == "id" && sqlite3_stricmp(type.c_str(), "INTEGER") == 0;
        }
        got.push_back(name);
    }
    // A primary key of its own index (INTEGER PRIMARY KEY DESC, WITHOUT ROWID) is no row number.
    if (!rowNumber || keyColumns != 1 || sqlite3_step(pkIndex.s) == SQLITE_ROW)
        return kBadDeclaration;
    if (got == want) return kOk;
    want.erase(want.begin() + 2); // a file of the earlier format has no checksums
    return got == want ? kOk : kKeyRebuild;
}

} // namespace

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
        if (type == "table" && name == "meta") continue;
        if (type == "table" && name == "rec") {
            const int shape = recordTableShape(db, def);
            if (shape == kBadDeclaration) return kBadDeclaration;
            verdict = std::max(verdict, shape);
            continue;
        }
        if (type == "index" && table == "rec") {
            bool ours = false;
            for (size_t i = 0; i < names.size(); ++i)
                if (name == names[i] && sql == sqls[i]) ours = true;
            if (!ours) verdict = std::max(verdict, int(kKeyRebuild));
            continue;
        }
        // The search index's own tables: whether they are as the store makes them is the
        // index's matter (findindex::present, 46 otherwise, and the key rebuild makes it anew).
        if (findindex::kept(def) && type == "table" && findindex::isIndexTable(name)) continue;
        return kBadDeclaration;
    }
    if (*rc != SQLITE_DONE) return -1;
    *rc = SQLITE_OK;
    return verdict;
}

bool checksumsKept(sqlite3* db, std::string_view format) {
    if (format == kFormat) return true;
    Stmt q;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_table_info('rec') WHERE name = 'ck'", -1, &q.s,
                           nullptr) != SQLITE_OK)
        return true; // a schema that cannot be read: the reads that follow say so
    return sqlite3_step(q.s) != SQLITE_DONE;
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

} // namespace tarvel::store
