// Reads of a store file: by key, by position, by row number, all in the store's order, and
// the check of every record; each record checked against its checksum and its key entries
// before it is handed out.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "records/records.h"
#include "records/storeencoding.h"
#include "records/storeimpl.h"

namespace tarvel {

using namespace store;

void StoreFile::noteRead(int64_t rowid, const uint8_t* img) {
    lastRowid_ = rowid;
    lastImage_.assign(reinterpret_cast<const char*>(img), def_.length);
}

int StoreFile::checkImage(sqlite3_stmt* s, int ck, int64_t id, const void* img, int n) {
    if (!img || n != int(def_.length))
        return damaged("record " + std::to_string(id) + " has the wrong length");
    if (checksums_) {
        sqlite3_value* v = sqlite3_column_value(s, ck);
        if (sqlite3_value_type(v) != SQLITE_INTEGER ||
            sqlite3_value_int64(v) != recordChecksum(id, img, size_t(n)))
            return damaged("record " + std::to_string(id) +
                           " is damaged: its checksum does not match its contents");
    }
    return kOk;
}

int StoreFile::checkEntry(int key, int64_t id, const uint8_t* rec, sqlite3_stmt* s, int column) {
    const KeyDef& k = def_.keys[size_t(key)];
    bool isNull = false;
    scratch_.clear();
    appendKeyValue(key, rec, scratch_, &isNull);
    if (!k.unique) appendBe64(scratch_, id);
    sqlite3_value* v = sqlite3_column_value(s, column);
    if (isNull || sqlite3_value_type(v) != SQLITE_BLOB || valueView(v) != scratch_)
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
    // The column's types are asked once per open; every lookup of a list comes here.
    if (impl_->keyTypes[size_t(key)] != ColumnState::Sound && checkColumnTypes(key) != kOk)
        return err_.code;
    bool isNull = false;
    std::string& kv = impl_->fetchValue;
    kv.clear();
    appendKeyValue(key, buf.data(), kv, &isNull);
    if (isNull) return fail(kRecordNotFound);
    // Every fetch resets its statement once it has stepped: it is bound here as it was left.
    sqlite3_stmt* s = impl_->fetch[size_t(key)]->s;
    impl_->fetchEnd.assign(kv);
    impl_->fetchEnd.append(9, '\xFF');
    bindBlobInPlace(s, 1, kv);
    bindBlobInPlace(s, 2, impl_->fetchEnd);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        const int64_t id = sqlite3_column_int64(s, 0);
        sqlite3_value* image = sqlite3_column_value(s, 1);
        const void* img = sqlite3_value_blob(image);
        const int n = sqlite3_value_bytes(image);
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
    return readRow(fromBe64(pos.bytes), uint8_t(pos.bytes[8]),
                   std::string_view(pos.bytes).substr(9), buf);
}

int StoreFile::readRow(int64_t id, int key, std::string_view column, std::span<uint8_t> buf) {
    sqlite3_stmt* s = impl_->fetchPos.s;
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, id);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
        sqlite3_reset(s);
        return notFoundOr(rc);
    }
    if (checkImage(s, 1, id, sqlite3_column_blob(s, 0), sqlite3_column_bytes(s, 0)) != kOk) {
        sqlite3_reset(s);
        return err_.code;
    }
    const std::string img = columnBlob(s, 0);
    sqlite3_reset(s);
    // The row number alone could name another record after the file was rewritten: the key
    // value kept in a position must still match.
    if (!column.empty() && key < int(def_.keys.size())) {
        bool isNull = false;
        const auto* rec = reinterpret_cast<const uint8_t*>(img.data());
        const std::string kv = keyValue(key, rec, &isNull);
        if (isNull || columnValue(def_.keys[size_t(key)], kv, id) != column)
            return fail(kRecordNotFound);
    }
    return deliver(id, img, buf);
}

namespace {

// Prepares a search's statement the first time it is asked for; it is kept for the
// connection's life. SQLite result code.
int prepareOnce(sqlite3* db, Stmt& st, const char* sql) {
    return st.s ? SQLITE_OK
                : sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st.s, nullptr);
}

// Steps a bound statement to its end, the first column of each row into `rows`, and resets
// it. SQLITE_DONE, or the error that stopped it.
int collectRows(sqlite3_stmt* s, std::vector<int64_t>& rows) {
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        rows.push_back(sqlite3_column_int64(s, 0));
    sqlite3_reset(s);
    return rc;
}

constexpr const char* kMatchRowsSql = "SELECT rowid FROM find_index WHERE find_index MATCH ?1 "
                                      "AND rowid > ?2 ORDER BY rowid LIMIT ?3";

} // namespace

bool StoreFile::searchable(bool asked) {
    if (!db_) {
        fail(kNotOpen);
        return false;
    }
    if (!findindex::kept(def_) || !asked) {
        err_.clear();
        return false;
    }
    return true;
}

int StoreFile::searchRows(sqlite3_stmt* s, std::vector<int64_t>& rows) {
    if (const int rc = collectRows(s, rows); rc != SQLITE_DONE) return engineError(rc);
    err_.clear();
    return kOk;
}

int StoreFile::findRows(const std::string& match, int64_t after, int limit,
                        std::vector<int64_t>& rows) {
    rows.clear();
    if (!searchable(true)) return err_.code;
    Stmt& st = impl_->findRows;
    if (const int rc = prepareOnce(db_, st, kMatchRowsSql); rc != SQLITE_OK) return engineError(rc);
    sqlite3_bind_text(st.s, 1, match.data(), int(match.size()), SQLITE_STATIC);
    sqlite3_bind_int64(st.s, 2, after);
    sqlite3_bind_int(st.s, 3, limit);
    return searchRows(st.s, rows);
}

int StoreFile::findNames(std::string_view lo, std::string_view hi, int limit,
                         std::vector<int64_t>& rows) {
    rows.clear();
    if (!searchable(true)) return err_.code;
    Stmt& st = impl_->findNames;
    if (const int rc = prepareOnce(db_, st, findindex::kNameRowsSql); rc != SQLITE_OK)
        return engineError(rc);
    sqlite3_bind_blob(st.s, 1, lo.data(), int(lo.size()), SQLITE_STATIC);
    sqlite3_bind_blob(st.s, 2, hi.data(), int(hi.size()), SQLITE_STATIC);
    sqlite3_bind_int(st.s, 3, limit);
    return searchRows(st.s, rows);
}

int StoreFile::askFor(const std::vector<std::string>& pieces, findindex::Question& question) {
    question = {};
    if (!searchable(true)) return err_.code;
    Stmt& st = impl_->gramDocs;
    if (const int rc = prepareOnce(db_, st, findindex::kGramDocsSql); rc != SQLITE_OK)
        return engineError(rc);
    // Each trigram of the pieces looked up once (a long query read eight ways has thousands).
    std::vector<std::string> grams;
    for (const std::string& piece : pieces)
        for (size_t i = 0; i + 3 <= piece.size(); ++i)
            grams.push_back(piece.substr(i, 3));
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    std::vector<std::pair<std::string, int64_t>> docs;
    docs.reserve(grams.size());
    for (std::string& g : grams) {
        sqlite3_bind_blob(st.s, 1, g.data(), 3, SQLITE_STATIC);
        const int rc = sqlite3_step(st.s);
        const int64_t n = rc == SQLITE_ROW ? sqlite3_column_int64(st.s, 0) : 0;
        sqlite3_reset(st.s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return engineError(rc);
        docs.emplace_back(std::move(g), n);
    }
    question = findindex::askWith(pieces, docs);
    err_.clear();
    return kOk;
}

int StoreFile::findRows(const findindex::Question& question, int64_t after, int limit,
                        std::vector<int64_t>& rows) {
    rows.clear();
    if (!searchable(!question.empty())) return err_.code;
    if (!question.match.empty()) {
        Stmt& st = impl_->findPieces;
        if (!st.s) {
            int rc = findindex::addFunctions(db_);
            if (rc == SQLITE_OK) rc = prepareOnce(db_, st, findindex::kPiecesSql);
            if (rc != SQLITE_OK) return engineError(rc);
        }
        sqlite3_bind_text(st.s, 1, question.match.data(), int(question.match.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(st.s, 2, after);
        sqlite3_bind_int(st.s, 3, limit);
        sqlite3_bind_blob(st.s, 4, question.places.data(), int(question.places.size()),
                          SQLITE_STATIC);
        if (const int rc = searchRows(st.s, rows); rc != kOk) return rc;
    }
    if (question.windows.empty()) return kOk;
    Stmt& st = impl_->findWindows;
    if (const int rc = prepareOnce(db_, st, findindex::kWindowsSql); rc != SQLITE_OK)
        return engineError(rc);
    sqlite3_bind_text(st.s, 1, question.windows.data(), int(question.windows.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int64(st.s, 2, after);
    sqlite3_bind_int(st.s, 3, limit);
    std::vector<int64_t> more;
    if (const int rc = searchRows(st.s, more); rc != kOk) return rc;
    // The first `limit` of both answers, in row order, each row once: every one of them is
    // among the first `limit` of its own answer.
    std::vector<int64_t> both;
    both.reserve(rows.size() + more.size());
    std::set_union(rows.begin(), rows.end(), more.begin(), more.end(), std::back_inserter(both));
    if (both.size() > size_t(std::max(limit, 0))) both.resize(size_t(std::max(limit, 0)));
    rows = std::move(both);
    return kOk;
}

int StoreFile::fetchRow(int64_t row, std::span<uint8_t> buf) {
    if (!db_) return fail(kNotOpen);
    // A row found through the search index is a record like any other: whole or refused.
    return readRow(row, -1, {}, buf);
}

int StoreFile::checkFindIndex(std::vector<std::string>& problems) {
    if (!db_) return fail(kNotOpen);
    if (findindex::kept(def_)) {
        if (const int rc = findindex::verify(db_, problems); rc != SQLITE_OK) {
            // The check tidies up after a failed read, and that clears the connection's
            // error: the read's own code then says what went wrong.
            if (sqlite3_errcode(db_) != SQLITE_OK) return engineError(rc);
            err_.setFileSystem(rc, sqlite3_errstr(rc));
            return err_.code;
        }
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

} // namespace tarvel
