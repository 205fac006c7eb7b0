/*
 * Turns a list's declaration into a flat table of byte ranges and copies those ranges between the
 * record buffers and the page rows. The constructor checks the declaration and resolves each name
 * once; rowFromRecord and recordFromRow then walk the same slots in opposite directions. The slots
 * hold raw pointers into the file buffers and the list's own storage, so both must stay in place
 * while the binding lives. That is also why const methods here can change records.
 */
#include "browse/engine/rowbinding.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "browse/engine/display.h"
#include "records/records.h"

namespace tarvel {

namespace {

constexpr std::string_view kGlobalPoroda = "G_Poroda";

// Date takes a Long alone because rowFromRecord draws it with getLong from the row's bytes.
bool suits(Picture p, FieldType t) {
    switch (p.kind) {
    case Picture::Text:
        return t == FieldType::String;
    case Picture::Date:
        return t == FieldType::Long;
    case Picture::Number:
        return t != FieldType::String;
    }
    return false;
}

} // namespace

void RowBinding::fail(std::string_view what, std::string_view name) const {
    std::fprintf(stderr, "tarvel: the list of %.*s: %.*s: \"%.*s\"\n",
                 int(fileDef(base_).label.size()), fileDef(base_).label.data(), int(what.size()),
                 what.data(), int(name.size()), name.data());
    // abort does not promise to flush streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

// Fields are tried before the list's own values; the constructor refuses a value with a field's
// label, so neither can hide the other. Only the range source may be a global: it has no bytes at
// `base` for a slot to copy.
RowBinding::Target RowBinding::resolve(std::string_view name, bool globalsToo) const {
    Target t;
    if (const auto f = findField(name)) {
        t.base = files_.buffer(f->file).data();
        t.def = f->def();
        return t;
    }
    for (const LocalDecl& l : locals_)
        if (l.name == name) {
            t.base = l.storage;
            // Offset 0, since the storage starts at the value itself; base plus offset then works
            // alike for fields and locals.
            t.def = FieldDef{l.name, l.type, 0, l.width};
            return t;
        }
    if (globalsToo && name == kGlobalPoroda) {
        t.global = &globals_.poroda;
        return t;
    }
    fail("names no field, no value of the list and no global", name);
}

RowBinding::RowBinding(FileSet& files, Globals& globals, const ListDecl& decl)
    : files_(files), globals_(globals), base_(decl.base), locals_(decl.locals) {
    for (size_t i = 0; i < locals_.size(); ++i) {
        const LocalDecl& l = locals_[i];
        if (findField(l.name)) fail("a value of the list has a field's label", l.name);
        for (size_t j = 0; j < i; ++j)
            if (locals_[j].name == l.name) fail("two values of the list have one name", l.name);
        if (!l.storage || l.width == 0) fail("a value of the list has no storage", l.name);
        const bool width = l.type == FieldType::Long      ? l.width == 4
                           : l.type == FieldType::Byte    ? l.width == 1
                           : l.type == FieldType::Decimal ? l.width <= 4
                                                          : true;
        if (!width) fail("a value of the list is not as wide as its type", l.name);
        // The pointer goes into locals_, the binding's own copy, so it does not depend on the
        // caller's declaration.
        if (l.compute) computes_.push_back(&l.compute);
    }
    slots_.reserve(decl.cells.size() + decl.hidden.size());
    slotNames_.reserve(slots_.capacity());
    cells_.reserve(decl.cells.size());
    // Each slot starts where the previous one ended: widths 4, 20 and 1 give offsets 0, 4 and 24
    // and a row of 25 bytes.
    auto addSlot = [&](std::string_view name) {
        const Target t = resolve(name, false);
        slots_.push_back({t, uint16_t(rowSize_)});
        slotNames_.push_back(name);
        rowSize_ += t.def.width;
        return uint16_t(slots_.size() - 1);
    };
    for (const CellDecl& c : decl.cells) {
        const uint16_t s = addSlot(c.source.text());
        if (!suits(c.picture, slots_[s].target.def.type))
            fail("a cell's picture does not suit its value", c.source.text());
        cells_.push_back({s, c.picture});
    }
    for (const Name& h : decl.hidden)
        addSlot(h.text());

    for (const OrderDecl& o : decl.orders)
        if (o.key.file != decl.base) fail("a sort order reads another file", o.key.def().label);
    for (const LookupDecl& l : decl.lookups) {
        if (l.link.file != decl.base) fail("a lookup links from another file", l.link.def().label);
        if (l.key.def().componentCount != 1)
            fail("a lookup reads by a key of more than one component", l.key.def().label);
    }
    if (decl.range) {
        const FieldRef f = decl.range->field;
        if (f.file != decl.base) fail("the range field is not in the base file", f.def().label);
        // viewSpecOf fixes the first component of every order's key when there is a range, so that
        // component has to be this field.
        for (const OrderDecl& o : decl.orders)
            if (!(o.key.component(0) == f))
                fail("the range field does not lead a sort order's key", o.key.def().label);
        range_.base = files_.buffer(decl.base).data();
        // A non-null field is what marks the list as having a range.
        range_.field = &f.def();
        range_.source = resolve(decl.range->source.text(), true);
        if (!range_.source.global && range_.source.def.type == FieldType::String)
            fail("the range source is not a number", decl.range->source.text());
    }
}

void RowBinding::rowFromRecord(Row& row) const {
    // Run before the copy, or the row would take the values computed for the record before. They
    // run in declaration order, so one may use the result of an earlier one.
    for (const auto* compute : computes_)
        (*compute)();
    row.values.resize(rowSize_);
    char* out = row.values.data();
    for (const Slot& s : slots_)
        std::memcpy(out + s.rowOffset, s.target.base + s.target.def.offset, s.target.def.width);
    row.cells.resize(cells_.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(row.values.data());
    for (size_t i = 0; i < cells_.size(); ++i) {
        const Cell& c = cells_[i];
        const Slot& s = slots_[c.slot];
        const FieldDef& f = s.target.def;
        const uint8_t* v = bytes + s.rowOffset;
        std::string& cell = row.cells[i];
        switch (c.picture.kind) {
        case Picture::Text:
            writeDisplayText(cell, {reinterpret_cast<const char*>(v), f.width},
                             c.picture.width ? c.picture.width : std::string_view::npos);
            break;
        case Picture::Date:
            writeDayD5(cell, codec::getLong(v));
            break;
        case Picture::Number:
            // A DECIMAL is drawn from its bytes, not from a number, so that a damaged digit can
            // still be seen.
            if (f.type == FieldType::Decimal)
                writeDecimal(cell, v, f.width, c.picture.width);
            else
                writeNumber(cell, field::getNumber(FieldDef{{}, f.type, 0, f.width}, v),
                            c.picture.width);
            break;
        }
    }
}

// Computed values come back from the row and are not run again. Buffer bytes outside the slots
// keep what they held.
void RowBinding::recordFromRow(const Row& row) const {
    if (row.values.size() != rowSize_) return; // a row that was never built
    const char* in = row.values.data();
    for (const Slot& s : slots_)
        std::memcpy(s.target.base + s.target.def.offset, in + s.rowOffset, s.target.def.width);
}

const RowBinding::Slot* RowBinding::slot(std::string_view name) const {
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slotNames_[i] == name) return &slots_[i];
    return nullptr;
}

// The view points into the row's bytes and holds until the row is rebuilt. An unbuilt row gives an
// empty view, but an unknown name still stops the program.
std::string_view RowBinding::value(const Row& row, std::string_view name) const {
    const Slot* s = slot(name);
    if (!s) fail("the row holds no such field", name);
    if (row.values.size() != rowSize_) return {};
    return std::string_view(row.values).substr(s->rowOffset, s->target.def.width);
}

int64_t RowBinding::number(const Row& row, std::string_view name) const {
    const Slot* s = slot(name);
    if (!s) fail("the row holds no such field", name);
    if (row.values.size() != rowSize_) return 0;
    // Offset 0, because the pointer passed already stands on the value; the field's own offset
    // counts from its record buffer, not from the row.
    const FieldDef f{{}, s->target.def.type, 0, s->target.def.width};
    return field::getNumber(f, reinterpret_cast<const uint8_t*>(row.values.data()) + s->rowOffset);
}

// Needs a list with a range, as setRangeSource does: without one the source has neither a global
// nor bytes.
int64_t RowBinding::rangeSource() const {
    const Target& t = range_.source;
    if (t.global) return *t.global;
    return field::getNumber(t.def, t.base);
}

void RowBinding::setRangeSource(int64_t v) const {
    const Target& t = range_.source;
    if (t.global)
        *t.global = v;
    else
        field::setNumber(t.def, t.base, v);
}

// Must run before the view is positioned, since StoreView::prepare takes the range from the base
// record's buffer. Without a range it does nothing.
void RowBinding::setRangeFieldFromSource() const {
    if (range_.field) field::setNumber(*range_.field, range_.base, rangeSource());
}

} // namespace tarvel
