// Reading a store file in key order.
#include <algorithm>
#include <cstring>
#include <string>

#include "records/codec.h"
#include "records/records.h"
#include "records/statementpool.h"
#include "records/storeencoding.h"
#include "records/storeimpl.h"

namespace tarvel {

using namespace store;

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
    if (auto pool = pool_.lock())
        pool->give(slot);
    else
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
        if (file_.pool_) st = file_.pool_->take(key_, column);
        if (!st)
            st = CursorStatements::prepare(file_.db_, key_, column, file_.generation_,
                                           file_.checksums_);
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
    fromLast_ = false;
    pos_ = {};
    posBuilt_ = true;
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
    setBounds(pos, true);
}

void KeyCursor::setPast(const Position& pos) {
    setBounds(pos, false);
}

void KeyCursor::setBounds(const Position& pos, bool inclusive) {
    setStart();
    // A position taken in another key, or of a record outside this key, says nothing about
    // where to stand in this one.
    if (pos.bytes.size() <= 9 || uint8_t(pos.bytes[8]) != key_) return;
    const std::string v = colPrefix_ + pos.bytes.substr(9);
    if (v >= lo_) {
        fwdBound_ = v;
        fwdInclusive_ = inclusive;
    }
    if (v <= hi_) {
        bwdBound_ = v;
        bwdInclusive_ = inclusive;
    }
}

void KeyCursor::writePosition(Position& out) const {
    out.bytes.resize(9 + last_.size());
    writeBe64(out.bytes.data(), lastId_);
    out.bytes[8] = char(key_);
    if (!last_.empty()) std::memcpy(out.bytes.data() + 9, last_.data(), last_.size());
}

const Position& KeyCursor::position() const {
    if (!posBuilt_) {
        writePosition(pos_);
        posBuilt_ = true;
    }
    return pos_;
}

void KeyCursor::copyPosition(Position& out) const {
    if (posBuilt_)
        out.bytes.assign(pos_.bytes);
    else
        writePosition(out);
}

int KeyCursor::next(std::span<uint8_t> buf) {
    return read(true, buf);
}

int KeyCursor::previous(std::span<uint8_t> buf) {
    return read(false, buf);
}

int KeyCursor::read(bool forward, std::span<uint8_t> buf) {
    ErrorState& err = file_.err_;
    if (!file_.db_) return file_.fail(kNotOpen);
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
        // Bound in place: the start is copied into a string of its own that no read changes
        // while the statement runs (the bounds move with every record), and lo_ / hi_ change
        // only once the statement has been reset.
        // After a read, either way starts just past the record read.
        const bool inclusive = !fromLast_ && (forward ? fwdInclusive_ : bwdInclusive_);
        if (fromLast_) {
            activeStart_.assign(colPrefix_);
            activeStart_.append(last_);
        } else {
            activeStart_.assign(forward ? fwdBound_ : bwdBound_);
        }
        sqlite3_stmt* s;
        if (forward) {
            s = inclusive ? st.fge.s : st.fgt.s;
            bindBlobInPlace(s, 1, activeStart_);
            bindBlobInPlace(s, 2, hi_);
        } else {
            s = inclusive ? st.ble.s : st.blt.s;
            bindBlobInPlace(s, 1, activeStart_);
            bindBlobInPlace(s, 2, lo_);
        }
        active_ = s;
        activeForward_ = forward;
        activeGeneration_ = file_.generation_;
    }
    const int rc = sqlite3_step(active_);
    if (rc == SQLITE_ROW) {
        const int64_t id = sqlite3_column_int64(active_, 0);
        sqlite3_value* image = sqlite3_column_value(active_, 1);
        const void* img = sqlite3_value_blob(image);
        const int n = sqlite3_value_bytes(image);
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
            sqlite3_value* entry = sqlite3_column_value(active_, 4);
            const std::string_view x = valueView(entry);
            if (sqlite3_value_type(entry) != SQLITE_BLOB || x.size() != 4 + kcol.size() ||
                x.substr(0, 4) !=
                    encodeNumber(field::getNumber(file_.def_.fields[size_t(ii.field)], rec)) ||
                x.substr(4) != kcol) {
                resetActive();
                return file_.damaged("an internal index disagrees with record " +
                                     std::to_string(id));
            }
        }
        // Against the record read before (the same prefix, so its entry alone), or against
        // where the cursor was put.
        const int order = fromLast_
                              ? kcol.compare(last_)
                              : compareJoined(colPrefix_, kcol, forward ? fwdBound_ : bwdBound_);
        const bool inclusive = !fromLast_ && (forward ? fwdInclusive_ : bwdInclusive_);
        if (order == 0 ? !inclusive : forward ? order < 0 : order > 0) {
            resetActive();
            return file_.damaged("key " + std::string(file_.def_.keys[size_t(key_)].label) +
                                 " is out of order at record " + std::to_string(id));
        }
        std::memcpy(buf.data(), img, size_t(n));
        // The entry is kept, copied into a string that keeps its storage: this runs for every
        // record a list reads. Where the next read starts and the record's position are made
        // from it when they are asked for.
        last_.assign(kcol);
        lastId_ = id;
        fromLast_ = true;
        posBuilt_ = false;
        file_.noteRead(id, buf.data());
        err.clear();
        return kOk;
    }
    resetActive();
    if (rc == SQLITE_DONE) return file_.fail(kRecordNotAvailable);
    return file_.engineError(rc);
}

} // namespace tarvel
