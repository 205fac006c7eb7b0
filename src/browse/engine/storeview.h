// A View over the keyed store: a KeyCursor on the base file, the filter as a predicate over
// the session's record buffers and bound variables, and outer joins by key.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "browse/engine/listdecl.h"
#include "browse/engine/view.h"
#include "records/fileset.h"

namespace tarvel {

struct Lookup {
    FileId file;     // the lookup file
    int linkField;   // field of the base record holding the number
    int key;         // key of the lookup file fetched by
    int targetField; // the lookup's key component set from the link field
};

struct StoreViewSpec {
    FileId base;
    std::vector<int> orderKeys;       // key index per sort order (order 1 first)
    std::vector<int> rangeComponents; // leading key components fixed by the range, per order
    // Evaluated afresh for every record read; null admits every record.
    std::function<bool()> filter;
    std::vector<Lookup> lookups;
    // Optional: a field the filter requires to equal a value; lets the store read through an
    // internal index holding only such records. Evaluated at each positioning.
    std::function<std::optional<std::pair<int, int64_t>>()> equalHint;
};

// The view a list declaration describes: its orders' keys, the range as each key's leading
// component, its filter, lookups and hint.
StoreViewSpec viewSpecOf(const ListDecl& decl);

class StoreView : public View {
public:
    StoreView(FileSet& files, StoreViewSpec spec);
    StoreView(FileSet& files, const ListDecl& decl) : StoreView(files, viewSpecOf(decl)) {}
    ~StoreView() override;

    void close() override;
    void setOrder(int order) override;
    int positionStart() override;
    int positionAt() override;
    int positionOn(const Position& pos) override;
    int positionPast(const Position& pos) override;
    int open() override;
    int next() override;
    int previous() override;
    Position position() const override;
    void copyPosition(Position& out) const override;
    int reget(const Position& pos) override;
    void quickScan(bool on) override;

    // Reads of the base file made so far (for tests and benchmarks).
    int64_t baseReads() const { return baseReads_; }

private:
    KeyCursor& cursor();
    void prepare();
    int read(bool forward);
    int putOn(const Position& pos, bool inclusive);
    void joinLookups();

    FileSet& fs_;
    StoreViewSpec spec_;
    int order_ = 1;
    std::unique_ptr<KeyCursor> cursor_;
    std::unique_ptr<KeyCursor> spare_; // the cursor of a closed view, kept for reuse
    int cursorKey_ = -1;               // key of cursor_ or spare_
    int64_t baseReads_ = 0;
};

} // namespace tarvel
