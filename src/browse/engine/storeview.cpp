#include "browse/engine/storeview.h"

namespace tarvel {

StoreViewSpec viewSpecOf(const ListDecl& decl) {
    StoreViewSpec vs;
    vs.base = decl.base;
    for (const OrderDecl& o : decl.orders) {
        vs.orderKeys.push_back(o.key.index);
        vs.rangeComponents.push_back(decl.range ? 1 : 0);
    }
    vs.filter = decl.filter;
    for (const LookupDecl& l : decl.lookups)
        vs.lookups.push_back({l.key.file, l.link.index, l.key.index, l.key.def().components[0]});
    vs.equalHint = decl.equalHint;
    return vs;
}

StoreView::StoreView(FileSet& files, StoreViewSpec spec) : fs_(files), spec_(std::move(spec)) {}

StoreView::~StoreView() = default;

// Closing ends the reading but keeps the cursor, and with it the statements it prepared, for
// the next positioning: a list closes and reopens its view on every reset view and locate.
// Once the base file is closed the cursor goes too, so that nothing outlives the open.
void StoreView::close() {
    if (!fs_.file(spec_.base).isOpen()) {
        cursor_.reset();
        spare_.reset();
        return;
    }
    if (!cursor_) return;
    cursor_->setStart(); // releases the statement in use: no read stays open
    spare_ = std::move(cursor_);
}

void StoreView::setOrder(int order) {
    order_ = order;
}

KeyCursor& StoreView::cursor() {
    const int key = spec_.orderKeys[size_t(order_ - 1)];
    if (!cursor_ && spare_ && cursorKey_ == key) cursor_ = std::move(spare_);
    spare_.reset();
    if (!cursor_ || cursorKey_ != key) {
        cursor_ = std::make_unique<KeyCursor>(fs_.file(spec_.base), key);
        cursorKey_ = key;
    }
    return *cursor_;
}

void StoreView::prepare() {
    KeyCursor& c = cursor();
    const auto buf = fs_.buffer(spec_.base);
    const size_t i = size_t(order_ - 1);
    c.setRange(buf, i < spec_.rangeComponents.size() ? spec_.rangeComponents[i] : 0);
    c.clearHint();
    if (spec_.equalHint)
        if (auto h = spec_.equalHint()) c.setEqualHint(h->first, h->second);
}

int StoreView::positionStart() {
    StoreFile& f = fs_.file(spec_.base);
    if (!f.isOpen()) {
        fs_.error().set(kNotOpen);
        return kNotOpen;
    }
    prepare();
    cursor_->setStart();
    fs_.error().clear();
    return kOk;
}

int StoreView::positionAt() {
    StoreFile& f = fs_.file(spec_.base);
    if (!f.isOpen()) {
        fs_.error().set(kNotOpen);
        return kNotOpen;
    }
    prepare();
    cursor_->setAt(fs_.buffer(spec_.base));
    fs_.error().clear();
    return kOk;
}

int StoreView::positionOn(const Position& pos) {
    return putOn(pos, true);
}

int StoreView::positionPast(const Position& pos) {
    return putOn(pos, false);
}

int StoreView::putOn(const Position& pos, bool inclusive) {
    StoreFile& f = fs_.file(spec_.base);
    if (!f.isOpen()) {
        fs_.error().set(kNotOpen);
        return kNotOpen;
    }
    if (!cursor_) prepare();
    if (inclusive)
        cursor_->setPosition(pos);
    else
        cursor_->setPast(pos);
    fs_.error().clear();
    return kOk;
}

int StoreView::open() {
    if (!fs_.file(spec_.base).isOpen()) {
        fs_.error().set(kNotOpen);
        return kNotOpen;
    }
    if (!cursor_) {
        prepare();
        cursor_->setStart();
    }
    fs_.error().clear();
    return kOk;
}

int StoreView::read(bool forward) {
    if (!cursor_) {
        fs_.error().set(kNotOpen);
        return kNotOpen;
    }
    const auto buf = fs_.buffer(spec_.base);
    for (;;) {
        const int rc = forward ? cursor_->next(buf) : cursor_->previous(buf);
        if (rc != kOk) return rc;
        ++baseReads_;
        if (!spec_.filter || spec_.filter()) break;
    }
    joinLookups();
    fs_.error().clear();
    return kOk;
}

int StoreView::next() {
    return read(true);
}
int StoreView::previous() {
    return read(false);
}

Position StoreView::position() const {
    return cursor_ ? cursor_->position() : Position{};
}

void StoreView::copyPosition(Position& out) const {
    if (cursor_)
        cursor_->copyPosition(out);
    else
        out.bytes.clear();
}

void StoreView::joinLookups() {
    // A lookup that finds nothing leaves its code in the error state; both reads that join
    // clear it once the join is done.
    if (spec_.lookups.empty()) return;
    const FileDef& baseDef = fileDef(spec_.base);
    const auto base = fs_.buffer(spec_.base);
    for (const Lookup& l : spec_.lookups) {
        const auto buf = fs_.buffer(l.file);
        const FileDef& def = fileDef(l.file);
        bool valid = true;
        const int64_t link =
            field::getNumber(baseDef.fields[size_t(l.linkField)], base.data(), &valid);
        // A link with a damaged digit names no record (read as it stands it would name
        // another one): the lookup stays blank. A lookup's key has the one field the link is
        // put in, all a fetch reads; a fetch that finds the record fills the whole buffer.
        StoreFile& f = fs_.file(l.file);
        if (!valid || !field::setNumber(def.fields[size_t(l.targetField)], buf.data(), link) ||
            !f.isOpen() || f.fetch(l.key, buf) != kOk)
            clearRecord(def, buf);
    }
}

int StoreView::reget(const Position& pos) {
    const int rc = fs_.file(spec_.base).fetchPosition(pos, fs_.buffer(spec_.base));
    if (rc != kOk) return rc;
    joinLookups();
    fs_.error().clear();
    return kOk;
}

void StoreView::quickScan(bool on) {
    fs_.file(spec_.base).send(on ? "QUICKSCAN=on" : "QUICKSCAN=off");
}

} // namespace tarvel
