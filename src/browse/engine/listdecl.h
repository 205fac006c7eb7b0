// What a list is, declared once as tables: the file it reads and its sort orders, the range,
// filter and joined files of its view, its own values (locals and computed values), the
// cells it shows and the hidden fields it keeps. The engine resolves the tables against the
// record layouts when it is built (rowbinding.h) and from then on copies the bytes between
// the record buffers and the page rows itself.
//
// A name in these tables is a field label ("DOG:NAME", checked while compiling: a misspelt
// field does not build), one of the list's own values ("LOC:INI", "l_data": checked when the
// engine is built, which stops the program with a message naming it), or the global
// "G_Poroda" (a range source only).
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/layout.h"

namespace tarvel {

// A name of a value a list binds.
class Name {
public:
    // A label "PREFIX:NAME" whose prefix is a file's is a field of that file and must exist;
    // anything else names a value the list declares itself.
    consteval Name(const char* text) : text_(text) {
        const size_t colon = text_.find(':');
        const bool fieldLike = colon != std::string_view::npos &&
                               text_.find(':', colon + 1) == std::string_view::npos &&
                               fileOfLabel(text_).has_value();
        if (fieldLike && !findField(text_)) throw "no field has this label";
    }
    constexpr std::string_view text() const { return text_; }

private:
    std::string_view text_;
};

// How a cell shows its value (the display pictures of the lists).
struct Picture {
    enum Kind : uint8_t { Text, Date, Number };
    Kind kind;
    uint16_t width; // Text: characters shown (0: all of them); Number: positions
};
namespace picture {
// A text cut to its first `chars` characters (0: the whole field), trailing blanks dropped.
constexpr Picture text(int chars = 0) {
    return {Picture::Text, uint16_t(chars)};
}
// A day number as day.month.two-digit year; 0 or no valid day shows blank.
constexpr Picture date() {
    return {Picture::Date, 0};
}
// A whole number right-aligned in `positions`; a DECIMAL with a damaged digit shows "?" for it.
constexpr Picture number(int positions) {
    return {Picture::Number, uint16_t(positions)};
}
} // namespace picture

// A value of the list's own, `width` bytes of type `type` that the list keeps at `storage`
// (which must outlive the engine). A computed value has `compute`: the engine runs it when
// it builds a row (row from record), before copying, with the record just read in the
// buffers; it writes the value into `storage`. A local without `compute` is set by the list
// (its filter, its controls) and, like every row field, put back by record from row.
struct LocalDecl {
    std::string_view name;
    FieldType type;
    uint16_t width;
    uint8_t* storage;
    std::function<void()> compute;
};

// A column of the list: the row field it shows and how.
struct CellDecl {
    Name source;
    Picture picture;
};

enum class DistributionKind { None, Numeric, Text };

// A sort order: the key the view reads by and the thumb's stops on its sort field (the first
// key component after the range field; the range field itself in a key that holds nothing
// else).
struct OrderDecl {
    KeyRef key;
    DistributionKind distribution = DistributionKind::None;
};

// The range: a field of the base record set from `source` (the global "G_Poroda" or a field
// of another buffer) before the view is positioned, and put back when a fill reaches the end.
// It is the first component of every order's key.
struct RangeDecl {
    FieldRef field;
    Name source;
};

// An outer join: reading a base record reads the record of `key`'s file whose key equals
// the base field `link` into that file's buffer, or clears that buffer when there is none.
struct LookupDecl {
    FieldRef link;
    KeyRef key; // a key of one component
};

struct ListDecl {
    FileId base = FileId::PORODA;
    std::vector<OrderDecl> orders; // sort order 1 first
    std::optional<RangeDecl> range;
    // Evaluated afresh for every record the view reads, with that record in the buffers;
    // null admits every record.
    std::function<bool()> filter;
    std::vector<LookupDecl> lookups;
    // Optional: a field the filter requires to equal a value, so that the store may read
    // through an internal index holding only such records (field index of the base file).
    std::function<std::optional<std::pair<int, int64_t>>()> equalHint;
    // Runs of more than one read are made with "QUICKSCAN=on".
    bool readAhead = false;
    // When the view is empty while the distribution is built: keep the old one (false) or
    // build it from the record buffer as it stands (true).
    bool distributionFromBufferWhenEmpty = false;

    std::vector<LocalDecl> locals;
    // The row fields: the shown ones in column order, then the hidden ones. Record from row
    // puts every one of them back, computed values included.
    std::vector<CellDecl> cells;
    std::vector<Name> hidden;
};

// A text local kept in a std::string of fixed size: its bytes, the storage of its LocalDecl.
// The string must keep its size (and so its storage) while the list lives: write it with
// putLocal, never by assigning another string.
inline uint8_t* localBytes(std::string& s) {
    return reinterpret_cast<uint8_t*>(s.data());
}
// Writes `value` into such a local, cut or blank-padded to its size.
inline void putLocal(std::string& local, std::string_view value) {
    const size_t n = value.size() < local.size() ? value.size() : local.size();
    if (n) std::memcpy(local.data(), value.data(), n);
    if (local.size() > n) std::memset(local.data() + n, ' ', local.size() - n);
}

} // namespace tarvel
