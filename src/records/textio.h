// Record images as text and back: the CSV and JSON forms the data tool reads and writes.
//
// The parsers work on a whole buffer and hand over one record or object at a time, so that
// large files need no table in memory and a fuzz target can call them on any bytes.
// Conversions between a field and its text:
//   DECIMAL, BYTE, LONG   a whole number ("-12"); an empty cell is 0
//   LONG holding a date   ISO 8601 "1999-10-31"; empty for 0; a value that is no valid day
//                         number is written as that number and read back from it
//   STRING                UTF-8 without trailing blanks; read back it must fit the field in
//                         Windows-1251 (trailing blanks beyond the width are not counted)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/layout.h"

namespace tarvel::textio {

// Where a text is malformed: 1-based line and column (column counts bytes).
struct SyntaxError {
    size_t line = 0;
    size_t column = 0;
    std::string message;
};

// ---- CSV (RFC 4180) ----------------------------------------------------------------------
// Fields are separated by commas and records end with CRLF or LF; a field holding a comma, a
// quote, CR or LF is enclosed in double quotes, a quote inside doubled. A UTF-8 byte order
// mark at the start is skipped, and so is a line with nothing on it.
struct CsvRecord {
    std::vector<std::string> fields;
    size_t line = 0; // line on which the record starts
};
// Calls `onRecord` for every record in order, the header included. Returns false when the
// text is malformed (`err` says where) or when `onRecord` returned false.
bool parseCsv(std::string_view text, const std::function<bool(const CsvRecord&)>& onRecord,
              SyntaxError* err = nullptr);
// Appends one field, quoted when it has to be.
void appendCsvField(std::string& out, std::string_view utf8);

// ---- JSON (RFC 8259), an array of flat objects --------------------------------------------
struct JsonValue {
    enum class Kind : uint8_t { String, Number, Null };
    Kind kind = Kind::Null;
    std::string text; // the decoded string, or the number as written
};
struct JsonObject {
    std::vector<std::pair<std::string, JsonValue>> members; // in the order written
    size_t line = 0;                                        // line of the opening brace
};
// The whole text must be one array whose elements are objects whose values are strings,
// numbers or null. Calls `onObject` for every element in order; returns false as parseCsv.
bool parseJsonArray(std::string_view text, const std::function<bool(const JsonObject&)>& onObject,
                    SyntaxError* err = nullptr);
// Appends a JSON string literal (quotes included) for valid UTF-8 text.
void appendJsonString(std::string& out, std::string_view utf8);

// ---- one field -------------------------------------------------------------------------
// A value as it comes from a file: a CSV cell has no type of its own, a JSON value has.
struct Cell {
    enum class Kind : uint8_t { Untyped, String, Number, Null };
    Kind kind = Kind::Untyped;
    std::string_view text;
};

struct FieldText {
    std::string text; // UTF-8
    bool number;      // written as a JSON number (false: a JSON string)
};
FieldText formatField(const FieldDef& f, const uint8_t* rec);

// Sets field `f` of `rec` from `cell`. Returns nothing on success, else the reason (the
// field is then left as it was).
std::optional<std::string> parseField(const FieldDef& f, const Cell& cell, uint8_t* rec);

// ---- whole tables ----------------------------------------------------------------------
enum class Format : uint8_t { Csv, Json };

// A refused table: `row` is the 1-based data row (0 for the header or the structure),
// `line` the line it starts on, `column` the field label concerned (may be empty).
struct TableError {
    size_t row = 0;
    size_t line = 0;
    std::string column;
    std::string reason;
    std::string describe() const; // "row 3 (line 4), column DOG:NAME: reason"
};

// Reads every row of a table into a record image of file `def` (columns left out are blank
// or zero) and hands it to `onRecord` with its row number, in order. Returns false at the
// first refused row (`err` filled in) or when `onRecord` returns false.
bool readTable(const FileDef& def, Format format, std::string_view text,
               const std::function<bool(std::span<const uint8_t> rec, size_t row)>& onRecord,
               TableError* err = nullptr);

// Writers: a CSV header line, a CSV record line (both ended with CRLF), and a JSON object
// (one line, no separator; the caller writes "[", the commas and "]").
void appendCsvHeader(const FileDef& def, std::string& out);
void appendCsvRecord(const FileDef& def, const uint8_t* rec, std::string& out);
void appendJsonRecord(const FileDef& def, const uint8_t* rec, std::string& out);

} // namespace tarvel::textio
