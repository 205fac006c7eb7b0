// Writes to a store file (the data tool and tests only): bulk loads and single inserts.
#include <string>

#include "records/records.h"
#include "records/storeencoding.h"
#include "records/storeimpl.h"

namespace tarvel {

using namespace store;

namespace store {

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

} // namespace store

int StoreFile::refuseUnchecked() {
    // Records added to a file without checksums would stay unchecked: its keys are to be
    // rebuilt first (which adds the checksums).
    err_.setFileSystem(SQLITE_READONLY, "the file's keys must be rebuilt before it is written");
    return err_.code;
}

int StoreFile::beginBulk() {
    if (!db_) return fail(kNotOpen);
    if (!checksums_) return refuseUnchecked();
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
    // Any failure rolls the whole load back, keeping the error that ended it.
    auto failBulk = [&](int rc) {
        if ((rc & 0xFF) == SQLITE_CONSTRAINT)
            err_.set(kDuplicateKey);
        else
            engineError(rc);
        const ErrorState keep = err_;
        rollbackBulk();
        err_ = keep;
        return err_.code;
    };
    // The search index's threads finish their work while the key indexes are made.
    if (impl_->builder) impl_->builder->close();
    for (const auto& s : indexSql(def_))
        if (const int rc = execSql(db_, s); rc != SQLITE_OK) return failBulk(rc);
    // The search index, built beside the load from the records as they came.
    if (impl_->builder) {
        const int rc = impl_->builder->finish(db_);
        impl_->builder.reset();
        if (rc != SQLITE_OK) return failBulk(rc);
    }
    if (const int rc = execSql(db_, "COMMIT"); rc != SQLITE_OK) return failBulk(rc);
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
    if (!checksums_) return refuseUnchecked();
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

} // namespace tarvel
