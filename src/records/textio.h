// Record images as text and back: the CSV and JSON forms the data tool reads and writes.
//
// The parsers read their text in pieces from a ByteSource (or from a buffer) and hand over one
// record or object at a time, so that memory stays the same whatever the size of the file:
// a field, a string, a record and an object are bounded (TextLimits) and refused beyond.
// Conversions between a field and its text:
//   DECIMAL, BYTE, LONG   a whole number ("-12"); an empty cell is 0
//   LONG holding a date   ISO 8601 "1999-10-31"; empty for 0; a value that is no valid day
//                         number is written as that number. Read back: ISO 8601 or
//                         "31.10.1999"; a day number only when it is a valid one
//   DECIMAL               read back never negative: no such field holds a negative number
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

// Where a text is malformed: 1-based line and column (column counts bytes), and the record
// (CSV: 1 for the first record, the header; JSON: 1 for the first element of the array) and
// field or member (1-based; 0 when the fault is not inside one) it lies in.
struct SyntaxError {
    size_t line = 0;
    size_t column = 0;
    size_t record = 0;
    size_t field = 0;
    std::string name; // JSON: the member whose value is malformed, once its name is read
    std::string message;
};

// Bytes handed over in pieces.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills up to `n` bytes of `buf`; returns how many, 0 at the end, or -1 on a read error
    // (then error() says why).
    virtual ptrdiff_t read(char* buf, size_t n) = 0;
    virtual std::string error() const { return {}; }
};

// A file descriptor read to its end (not closed here).
class FdSource : public ByteSource {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    ptrdiff_t read(char* buf, size_t n) override;
    std::string error() const override { return error_; }

private:
    int fd_;
    std::string error_;
};

// What one text may hold at most; beyond, it is refused as malformed.
struct TextLimits {
    size_t field = 64 * 1024;    // bytes of one CSV field or one JSON string
    size_t fields = 4096;        // fields of one CSV record, members of one JSON object
    size_t record = 1024 * 1024; // bytes of one CSV record or one JSON object
};

// ---- CSV (RFC 4180) ----------------------------------------------------------------------
// Fields are separated by commas (or semicolons, as spreadsheets of many locales write them)
// and records end with CRLF or LF; a field holding the separator, a quote, CR or LF is
// enclosed in double quotes, a quote inside doubled. A UTF-8 byte order mark at the start is
// skipped, and so is a line with nothing on it.
struct CsvRecord {
    std::vector<std::string> fields;
    size_t line = 0;      // line on which the record starts
    char separator = ','; // the one in use
};
struct CsvOptions {
    // ',' or ';'; 0: whichever of the two the first record uses first (',' when neither).
    char separator = ',';
    TextLimits limits;
};
// Calls `onRecord` for every record in order, the header included. Returns false when the
// text is malformed or cannot be read (`err` says where) or when `onRecord` returned false.
bool parseCsv(ByteSource& in, const std::function<bool(const CsvRecord&)>& onRecord,
              SyntaxError* err = nullptr, const CsvOptions& options = {});
bool parseCsv(std::string_view text, const std::function<bool(const CsvRecord&)>& onRecord,
              SyntaxError* err = nullptr, const CsvOptions& options = {});
// Appends one field, quoted when it has to be.
void appendCsvField(std::string& out, std::string_view utf8, char separator = ',');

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
bool parseJsonArray(ByteSource& in, const std::function<bool(const JsonObject&)>& onObject,
                    SyntaxError* err = nullptr, const TextLimits& limits = {});
bool parseJsonArray(std::string_view text, const std::function<bool(const JsonObject&)>& onObject,
                    SyntaxError* err = nullptr, const TextLimits& limits = {});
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
// `line` the line it starts on, `column` the field label concerned, or the column's place
// in the header ("column 3") where it has no label (may be empty).
struct TableError {
    size_t row = 0;
    size_t line = 0;
    std::string column;
    std::string reason;
    std::string describe() const; // "row 3 (line 4), column DOG:NAME: reason"
};

enum class Encoding : uint8_t { Utf8, Cp1251 };

struct TableOptions {
    // CSV: the separator, as CsvOptions; 0 takes ',' or ';' as the header has it. A table
    // separated by ';' is a spreadsheet's: a text cell that starts with an apostrophe
    // before what the spreadsheet export guards (below) loses the apostrophe. A row of
    // empty cells (";;;") holds no record, as a blank line.
    char separator = 0;
    // CSV: the encoding of the text (JSON is always UTF-8).
    Encoding encoding = Encoding::Utf8;
    // Letters that Windows-1251 cannot hold (é, ö, č) are replaced by plain ones (e, o, c)
    // instead of refusing the row; each replacement is reported to onReplaced.
    bool transliterate = false;
    std::function<void(size_t row, std::string_view column, const std::string& from,
                       const std::string& to)>
        onReplaced;
    TextLimits limits;
};

// Reads every row of a table into a record image of file `def` (columns left out are blank
// or zero) and hands it to `onRecord` with its row number, in order. Returns false at the
// first refused row (`err` filled in) or when `onRecord` returns false.
using RecordFn = std::function<bool(std::span<const uint8_t> rec, size_t row)>;
bool readTable(const FileDef& def, Format format, ByteSource& in, const RecordFn& onRecord,
               TableError* err = nullptr, const TableOptions& options = {});
bool readTable(const FileDef& def, Format format, std::string_view text, const RecordFn& onRecord,
               TableError* err = nullptr, const TableOptions& options = {});

// Whether the whole text is valid UTF-8 (a byte order mark counts as UTF-8); reads `in` to
// its end. False also on a read error (error() of the source then says why).
bool isUtf8(ByteSource& in);

// `utf8` with every letter that Windows-1251 cannot hold and that has a plain Latin form
// replaced by it ("Müller" -> "Muller", "Dvořák" -> "Dvorak", "ß" -> "ss"); other
// characters are left as they are.
std::string transliterate(std::string_view utf8);

// Writers: a CSV header line, a CSV record line (both ended with CRLF), and a JSON object
// (one line, no separator; the caller writes "[", the commas and "]").
void appendCsvHeader(const FileDef& def, std::string& out);
void appendCsvRecord(const FileDef& def, const uint8_t* rec, std::string& out);
void appendJsonRecord(const FileDef& def, const uint8_t* rec, std::string& out);

// ---- spreadsheets ----------------------------------------------------------------------
// The CSV that spreadsheets of a Russian locale open without questions: ";" between cells,
// CRLF, dates as 31.10.1999 (a value that is no valid day number as that number), and a
// text cell that starts with "=", "+", "-", "@", a tab or a CR gets an apostrophe before it,
// so that no cell is ever taken for a formula. So does a text that the spreadsheet would
// read as a number or a date and write back otherwise ("0743", "1/79", "12.05", "1 234"),
// and one that starts with an apostrophe itself: read back, each loses exactly the guard.
// (Number cells hold digits and a sign only.)
// The caller writes the UTF-8 byte order mark first (kUtf8Bom).
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
std::string spreadsheetDate(int32_t day);
// One text cell, guarded and quoted as needed.
void appendSpreadsheetText(std::string& out, std::string_view utf8);
void appendSpreadsheetField(const FieldDef& f, const uint8_t* rec, std::string& out);

} // namespace tarvel::textio
