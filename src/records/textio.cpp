/*
 * Turns outside text into fixed-layout records and back: CSV and JSON in, CSV, JSON and
 * spreadsheet cells out. Text reaches the parsers through one buffered reader, which takes it from
 * a byte source or from memory; the CSV and JSON parsers hand each finished record or object to a
 * callback, and the table reader matches labels to fields, sets each cell into a record buffer and
 * passes that on. A parser or callback stops the run by returning false, and the first error found
 * is the one kept. Records go out as they are completed, so a caller may already have taken
 * earlier rows when a later one is refused. The formatting functions append to a string the caller
 * owns.
 */
#include "records/textio.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>

#include <unistd.h>

#include "records/codec.h"
#include "records/records.h"

namespace tarvel::textio {

// Reads at most `n` bytes and gives 0 at the end of the file. A call interrupted by a signal is
// simply made again; any other failure keeps the system's message in error_ and returns -1, so the
// message must be taken from there and not from errno later.
ptrdiff_t FdSource::read(char* buf, size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd_, buf, n);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        error_ = std::strerror(errno);
        return -1;
    }
}

namespace {

// A set of bytes at which a run of plain bytes ends.
struct StopSet {
    // One flag per byte value, so a test costs a single lookup. The index goes through uint8_t
    // because char may be signed, and a byte of 0x80 or more would then index below the array.
    bool stop[256] = {};
    explicit StopSet(std::string_view bytes) {
        for (char c : bytes)
            stop[uint8_t(c)] = true;
    }
    bool has(char c) const { return stop[uint8_t(c)]; }
};

// The text being parsed, read in pieces: a look-ahead of a few bytes, the offset of the
// next byte, and a read error kept for the message.
class Input {
public:
    // Nothing is read yet: both pointers are null, so the first peek finds no bytes and calls
    // fill. The source is kept by pointer and must outlive the Input.
    explicit Input(ByteSource& src) : src_(&src), buf_(kChunk) {}
    // Parses straight from the caller's text without copying it, so the text must stay in place
    // while the Input is used. With eof_ set from the start, fill never touches the empty buffer.
    explicit Input(std::string_view text)
        : p_(text.data()), e_(text.data() + text.size()), eof_(true) {}

    // The byte `ahead` places after the next one, or -1 past the end.
    int peek(size_t ahead = 0) {
        // fill may move the buffered bytes and change p_, so p_ is read only after it returns. A
        // failed read gives -1 as well as the end of the text does: code that takes -1 for the end
        // has to ask failed() afterwards.
        if (size_t(e_ - p_) > ahead || fill(ahead + 1)) return uint8_t(p_[ahead]);
        return -1;
    }
    // There is no check against the end: only bytes that a peek has already shown may be skipped,
    // or p_ would pass e_ and the sizes computed from the two would be wrong.
    void skip(size_t n = 1) {
        p_ += n;
        offset_ += n;
    }
    // Appends the bytes up to (not including) the first of `stops`; stops at the end of
    // what is buffered, so the caller loops. Returns how many were taken.
    size_t takeUntil(std::string& out, const StopSet& stops) {
        // A result of 0 may mean that a stop byte comes next or that the text has ended or failed;
        // the caller peeks to tell them apart. Only the bytes now buffered are scanned, so one run
        // of plain bytes can take several calls.
        if (p_ == e_ && !fill(1)) return 0;
        const char* q = p_;
        while (q < e_ && !stops.has(*q))
            ++q;
        const size_t n = size_t(q - p_);
        out.append(p_, n);
        skip(n);
        return n;
    }
    uint64_t offset() const { return offset_; }
    bool failed() const { return failed_; }
    std::string error() const { return src_ ? src_->error() : std::string(); }
    // Skips a UTF-8 byte order mark at the very start.
    void skipBom() {
        if (peek() == 0xEF && peek(1) == 0xBB && peek(2) == 0xBF) skip(3);
    }

private:
    static constexpr size_t kChunk = 256 * 1024;

    // Makes at least `want` bytes available when the text has them.
    bool fill(size_t want) {
        // Loops because a source may give fewer bytes than asked for. `want` must stay far below
        // the buffer's size: with no room left, the read would ask for 0 bytes and its answer
        // would pass for the end of the text.
        while (size_t(e_ - p_) < want) {
            if (eof_ || failed_ || !src_) return false;
            const size_t kept = size_t(e_ - p_);
            // Bytes not yet consumed go to the front so that a look-ahead can span two reads. With
            // one byte left and two wanted, that byte moves to the start and up to 262143 more are
            // read behind it. The ranges may overlap, hence memmove.
            if (kept && p_ != buf_.data()) std::memmove(buf_.data(), p_, kept);
            p_ = buf_.data();
            e_ = p_ + kept;
            const ptrdiff_t n = src_->read(buf_.data() + kept, buf_.size() - kept);
            // p_ and e_ already describe the kept bytes, so these can still be read after a
            // failure or at the end. Both states are remembered, and the source is not asked
            // again.
            if (n < 0) {
                failed_ = true;
                return false;
            }
            if (n == 0) {
                eof_ = true;
                return false;
            }
            e_ += n;
        }
        return true;
    }

    ByteSource* src_ = nullptr;
    std::vector<char> buf_;
    const char* p_ = nullptr;
    const char* e_ = nullptr;
    uint64_t offset_ = 0;
    bool eof_ = false;
    bool failed_ = false;
};

// Where the parser is, for the messages.
struct Place {
    // Lines, records and fields count from 1, with 0 for no record or no field. lineStart is the
    // offset of the line's first byte, from which the position in the line is worked out when an
    // error is reported.
    size_t line = 1;
    uint64_t lineStart = 0;
    size_t record = 0;
    size_t field = 0;
    std::string name;
};

// Gives false in every case, so that a parser can report and leave in one return statement. The
// position in the line counts bytes, not characters, from 1: offset 14 in a line that starts at
// offset 10 is position 5.
bool syntaxError(SyntaxError* err, const Place& at, uint64_t offset, std::string message) {
    if (err)
        *err = SyntaxError{at.line,   size_t(offset - at.lineStart + 1),
                           at.record, at.field,
                           at.name,   std::move(message)};
    return false;
}

bool readError(SyntaxError* err, const Place& at, uint64_t offset, const Input& in) {
    const std::string why = in.error();
    return syntaxError(err, at, offset, "cannot read the text" + (why.empty() ? "" : ": " + why));
}

std::string bytes(size_t n) {
    return std::to_string(n) + " bytes";
}

// The outer loop takes one record a turn and the inner one a field. A separator of 0 means that it
// is not known yet; the first one met outside quotes in the first record settles it for the whole
// text. When onRecord returns false the run ends without an entry in `err`, since the callback
// knows its own reason.
bool csv(Input& in, const std::function<bool(const CsvRecord&)>& onRecord, SyntaxError* err,
         const CsvOptions& opt) {
    in.skipBom();
    Place at;
    // Text saved as UTF-16 ("Unicode text" of some spreadsheets) is neither of the
    // encodings read: said so, rather than as the stray bytes it would seem to hold.
    if ((in.peek() == 0xFF && in.peek(1) == 0xFE) || (in.peek() == 0xFE && in.peek(1) == 0xFF))
        return syntaxError(err, at, in.offset(),
                           "the text is in UTF-16; save it as UTF-8 or Windows-1251");
    char sep = opt.separator;
    CsvRecord rec;
    // Inside quotes only the quote and LF matter, the latter so that lines are counted. While the
    // separator is unknown, both candidates have to end a run of plain bytes. Each change of `sep`
    // must be followed by setStops, or fields would still be cut at the old set.
    static const StopSet kComma("\"\r\n,"), kSemicolon("\"\r\n;"), kEither("\"\r\n,;"),
        kQuoted("\"\n");
    const StopSet* stops = nullptr;
    auto setStops = [&] { stops = sep == ',' ? &kComma : sep == ';' ? &kSemicolon : &kEither; };
    setStops();
    // To be called once the LF has been skipped, because the current offset is taken as the start
    // of the new line.
    auto newLine = [&] {
        ++at.line;
        at.lineStart = in.offset();
    };
    // At the end of a record: the end of the text, LF, or CRLF.
    auto atEndOfRecord = [&] {
        const int c = in.peek();
        return c < 0 || c == '\n' || (c == '\r' && in.peek(1) == '\n');
    };
    for (;;) {
        const int c0 = in.peek();
        if (c0 < 0) break;
        // A line with nothing on it holds no record.
        if (c0 == '\n' || (c0 == '\r' && in.peek(1) == '\n')) {
            in.skip(c0 == '\r' ? 2 : 1);
            newLine();
            continue;
        }
        // Counted after the blank lines are passed over, so they take no record number. The table
        // reader depends on this when it turns a record number into a row number.
        ++at.record;
        rec.fields.clear();
        // The line on which the record begins. at.line can move on while the record is read, since
        // a quoted field may hold line breaks.
        rec.line = at.line;
        const uint64_t recordStart = in.offset();
        for (;;) {
            at.field = rec.fields.size() + 1;
            // Checked before the field is read, so a line of endless separators cannot grow the
            // list beyond the limit.
            if (at.field > opt.limits.fields)
                return syntaxError(err, at, in.offset(),
                                   "more than " + std::to_string(opt.limits.fields) +
                                       " fields in one record");
            std::string value;
            // True when a limit is passed, with the error already reported; syntaxError returns
            // false, hence the negation. It runs after each piece taken, so when reading from a
            // source a field can exceed its limit by about one buffer at most before it is
            // refused. The record's limit counts the bytes of the text, quotes and separators
            // included.
            auto tooLong = [&] {
                if (value.size() > opt.limits.field)
                    return !syntaxError(err, at, in.offset(),
                                        "a field longer than " + bytes(opt.limits.field));
                if (in.offset() - recordStart > opt.limits.record)
                    return !syntaxError(err, at, in.offset(),
                                        "a record longer than " + bytes(opt.limits.record));
                return false;
            };
            if (in.peek() == '"') {
                // The place of the opening quote is kept because a missing closing quote shows
                // only at the end of the text, perhaps many lines later; the message then points
                // to where the field began.
                const Place open = at;
                const uint64_t openOffset = in.offset();
                in.skip();
                for (;;) {
                    in.takeUntil(value, kQuoted);
                    if (tooLong()) return false;
                    const int c = in.peek();
                    if (c < 0) {
                        if (in.failed()) return readError(err, at, in.offset(), in);
                        return syntaxError(err, open, openOffset, "a quoted field is not closed");
                    }
                    if (c == '"') {
                        // The first quote is skipped before the next byte is looked at: a second
                        // quote stands for one quote in the value, anything else means that the
                        // field has closed. So \"a\"\"b\" in the text gives a\"b.
                        in.skip();
                        if (in.peek() != '"') break;
                        value += '"';
                        in.skip();
                    } else if (c == '\n') {
                        // A line break inside quotes belongs to the value, but the line count must
                        // go on. A CR is not a stop byte here, so a CRLF in a quoted field is kept
                        // as both bytes.
                        in.skip();
                        value += '\n';
                        newLine();
                    } // else the end of a piece of the text: go on with the next
                }
                const int c = in.peek();
                // A first field in quotes can settle the separator too: after \"a\";b the
                // semicolon following the closing quote is taken, before the check below compares
                // with it.
                if (!sep && (c == ',' || c == ';')) {
                    sep = char(c);
                    setStops();
                }
                if (!atEndOfRecord() && c != sep)
                    return syntaxError(err, at, in.offset(),
                                       "a closing quote must be followed by the separator or "
                                       "the end of the line");
            } else {
                for (;;) {
                    in.takeUntil(value, *stops);
                    if (tooLong()) return false;
                    const int c = in.peek();
                    // A CR ends the run whether or not an LF follows; the check after the loop
                    // then refuses a CR that stands alone.
                    if (c < 0 || c == '\n' || c == '\r') break;
                    if (c == '"')
                        return syntaxError(err, at, in.offset(),
                                           "a quote inside a field that does not start with one");
                    if (c == uint8_t(sep) || (!sep && (c == ',' || c == ';'))) {
                        // The first separator of the first record decides.
                        if (!sep) {
                            sep = char(c);
                            setStops();
                        }
                        break;
                    } // else the end of a piece of the text: go on with the next
                }
                if (in.peek() == '\r' && !atEndOfRecord())
                    return syntaxError(err, at, in.offset(),
                                       "a carriage return without a line feed");
            }
            rec.fields.push_back(std::move(value));
            const int c = in.peek();
            // Going round again after a separator means that a separator at the end of a line
            // opens one more, empty field: \"a,\" gives two fields, the second empty.
            if (c >= 0 && c == uint8_t(sep)) {
                in.skip();
                continue;
            }
            // Only LF or CRLF can be next here, as both branches above have refused a lone CR, so
            // two bytes may be skipped after a CR.
            if (c >= 0) {
                in.skip(c == '\r' ? 2 : 1);
                newLine();
            }
            break;
        }
        // A failed read looks like the end of the text to the loops above. Without this check a
        // record cut off in the middle would be handed on as a whole one.
        if (in.failed()) return readError(err, at, in.offset(), in);
        // A first record without a separator has one field, and the comma is settled on from then
        // on. A later line \"x;y\" is then one field with a semicolon in it, not two.
        if (!sep) {
            sep = ',';
            setStops();
        }
        at.field = 0;
        rec.separator = sep;
        if (!onRecord(rec)) return false;
    }
    if (in.failed()) return readError(err, at, in.offset(), in);
    return true;
}

} // namespace

// ---- CSV ---------------------------------------------------------------------------------

bool parseCsv(ByteSource& src, const std::function<bool(const CsvRecord&)>& onRecord,
              SyntaxError* err, const CsvOptions& options) {
    Input in(src);
    return csv(in, onRecord, err, options);
}

bool parseCsv(std::string_view text, const std::function<bool(const CsvRecord&)>& onRecord,
              SyntaxError* err, const CsvOptions& options) {
    Input in(text);
    return csv(in, onRecord, err, options);
}

// Quotes the field only when it holds the separator, a quote or a line-break byte, and doubles
// each quote inside: a\"b is written as \"a\"\"b\". An empty text adds nothing. Other separators
// pass unquoted, so the whole line must be written with the one given.
void appendCsvField(std::string& out, std::string_view utf8, char separator) {
    const char special[] = {separator, '"', '\r', '\n'};
    // The length is given because the array has no closing zero.
    if (utf8.find_first_of(std::string_view(special, 4)) == std::string_view::npos) {
        out += utf8;
        return;
    }
    out += '"';
    for (char c : utf8) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// ---- JSON --------------------------------------------------------------------------------

namespace {

// Reads one array of flat objects and no other JSON: nested objects, nested arrays, true and false
// are refused. Each method returns false once the error is reported, and its caller passes that on
// at once. One object is held at a time and reused, so memory does not grow with the array.
class JsonReader {
public:
    JsonReader(Input& in, SyntaxError* err, const TextLimits& limits)
        : in_(in), err_(err), limits_(limits) {
        in_.skipBom();
    }

    bool run(const std::function<bool(const JsonObject&)>& onObject) {
        ws();
        if (!expect('[', "the text must be an array of objects")) return false;
        ws();
        if (peek() == ']') {
            in_.skip();
        } else {
            for (;;) {
                ws();
                // Counted before the element is looked at, so that an element which is no object
                // is reported under its own number. A comma before the closing bracket is refused
                // here too, as no object follows it.
                ++at_.record;
                if (peek() != '{') return fail("every element of the array must be an object");
                if (!object()) return false;
                // Clears the last member's place, or an error between two objects would be blamed
                // on it.
                at_.field = 0;
                at_.name.clear();
                if (!onObject(obj_)) return false;
                ws();
                if (peek() == ',') {
                    in_.skip();
                    continue;
                }
                if (!expect(']', "expected a comma or the end of the array")) return false;
                break;
            }
        }
        at_.record = 0;
        ws();
        // The end of the text and a failed read both give -1, so the failure is asked for
        // separately. Without that, a read that broke after the bracket would count as a complete
        // text.
        if (in_.peek() >= 0) return fail("nothing may follow the array");
        if (in_.failed()) return readError(err_, at_, in_.offset(), in_);
        return true;
    }

private:
    int peek() { return in_.peek(); }

    // LF alone counts a line; a CR is passed over like a space, so CRLF files keep the right line
    // numbers.
    void ws() {
        for (;;) {
            const int c = in_.peek();
            if (c == '\n') {
                in_.skip();
                ++at_.line;
                at_.lineStart = in_.offset();
            } else if (c == ' ' || c == '\t' || c == '\r') {
                in_.skip();
            } else {
                break;
            }
        }
    }

    bool fail(std::string message) {
        // A read error goes first: a peek that gave -1 because the source failed would otherwise
        // be reported as malformed JSON.
        if (in_.failed()) return readError(err_, at_, in_.offset(), in_);
        return syntaxError(err_, at_, in_.offset(), std::move(message));
    }

    bool expect(char c, const char* message) {
        if (peek() != uint8_t(c)) return fail(message);
        in_.skip();
        return true;
    }

    // The caller has seen the opening brace. An object without members is accepted and handed on
    // empty. Members keep their order and repeated names are kept as well; it is the table reader
    // that refuses a name given twice.
    bool object() {
        obj_.members.clear();
        obj_.line = at_.line;
        objectStart_ = in_.offset();
        in_.skip(); // '{'
        ws();
        if (peek() == '}') {
            in_.skip();
            return true;
        }
        for (;;) {
            ws();
            // The number is set and the old name cleared before the name is read, so an error in
            // the name itself is placed by number. Once the name is known, errors in the value
            // carry it.
            at_.field = obj_.members.size() + 1;
            at_.name.clear();
            if (at_.field > limits_.fields)
                return fail("more than " + std::to_string(limits_.fields) +
                            " members in one object");
            if (peek() != '"') return fail("expected a member name in double quotes");
            std::string name;
            if (!string(name)) return false;
            at_.name = name;
            ws();
            if (!expect(':', "expected a colon after the member name")) return false;
            ws();
            JsonValue v;
            if (!value(v)) return false;
            obj_.members.emplace_back(std::move(name), std::move(v));
            ws();
            // Measured after each member, in bytes of the text from the opening brace, spaces and
            // escapes included. Names and values have a limit of their own, so a single huge
            // member is stopped before this line is reached.
            if (in_.offset() - objectStart_ > limits_.record)
                return fail("an object longer than " + bytes(limits_.record));
            if (peek() == ',') {
                in_.skip();
                continue;
            }
            return expect('}', "expected a comma or the end of the object");
        }
    }

    bool value(JsonValue& v) {
        const int c = peek();
        if (c == '"') {
            v.kind = JsonValue::Kind::String;
            return string(v.text);
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = JsonValue::Kind::Number;
            return number(v.text);
        }
        // What follows the four letters is not looked at here; \"nullx\" fails in object(), which
        // expects a comma or the closing brace next.
        if (c == 'n' && in_.peek(1) == 'u' && in_.peek(2) == 'l' && in_.peek(3) == 'l') {
            in_.skip(4);
            v.kind = JsonValue::Kind::Null;
            v.text.clear();
            return true;
        }
        return fail("a value must be a string, a number or null");
    }

    // Checks the form and keeps the digits as written, without converting them. 1.5 and 1e3
    // therefore pass here as numbers, and are refused later by parseField, which takes whole
    // numbers only.
    bool number(std::string& out) {
        out.clear();
        auto take = [&] {
            out += char(peek());
            in_.skip();
        };
        auto digits = [&] {
            const size_t s = out.size();
            // Stops one character past the limit, which is enough for the length check below to
            // see that the number is too long without storing the rest.
            while (peek() >= '0' && peek() <= '9' && out.size() <= limits_.field)
                take();
            return out.size() > s;
        };
        if (peek() == '-') take();
        // A leading 0 is taken alone. In 012 the 1 is then still unread, and the last check
        // refuses it.
        if (peek() == '0') {
            take();
        } else if (!digits()) {
            return fail("a malformed number");
        }
        if (peek() == '.') {
            take();
            if (!digits()) return fail("a malformed number");
        }
        if (peek() == 'e' || peek() == 'E') {
            take();
            if (peek() == '+' || peek() == '-') take();
            if (!digits()) return fail("a malformed number");
        }
        // Must come before the check for a leading 0: a number cut at the limit also leaves a
        // digit unread, and would get the wrong message.
        if (out.size() > limits_.field) return fail("a number longer than " + bytes(limits_.field));
        if (peek() >= '0' && peek() <= '9') return fail("a number may not start with 0");
        return true;
    }

    // Expects a code point up to 0x10FFFF that is no surrogate, which string() has made sure of.
    // U+0416 takes the second branch: 0xC0 | 0x10 and 0x80 | 0x16 give the bytes D0 96.
    static void appendUtf8(std::string& out, char32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }

    bool hex4(char32_t& v) {
        v = 0;
        // The skip is in the loop's step, so it runs only after a good digit; on a bad one the
        // offset still points at it for the message. The end of the text, -1, falls to the last
        // branch and is refused.
        for (int k = 0; k < 4; ++k, in_.skip()) {
            const int c = peek();
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return fail("\\u must be followed by four hexadecimal digits");
            v = v << 4 | char32_t(d);
        }
        return true;
    }

    // The caller has seen the opening quote. Each turn takes one run of plain bytes or one escape,
    // and the length is checked at the top of each turn, so it counts the bytes decoded and not
    // those of the text. Whether the bytes are valid UTF-8 is not checked here.
    bool string(std::string& out) {
        out.clear();
        in_.skip(); // '"'
        for (;;) {
            if (out.size() > limits_.field)
                return fail("a string longer than " + bytes(limits_.field));
            const int c = peek();
            if (c < 0) return fail("a string is not closed");
            if (c == '"') {
                in_.skip();
                return true;
            }
            if (c < 0x20) return fail("a control character inside a string must be escaped");
            if (c != '\\') {
                static const StopSet kStringStops(kStringStopBytes);
                // The next byte is known to be no stop byte, so at least one is taken and the loop
                // moves on.
                in_.takeUntil(out, kStringStops);
                continue;
            }
            in_.skip();
            const int e = peek();
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                in_.skip();
                char32_t u;
                if (!hex4(u)) return false;
                if (u >= 0xDC00 && u <= 0xDFFF) return fail("a lone low surrogate");
                if (u >= 0xD800 && u <= 0xDBFF) {
                    char32_t lo;
                    // A character beyond U+FFFF is written as two escapes, high half first. Either
                    // half alone stands for no character and has no UTF-8 form, so both orders of
                    // a broken pair are refused.
                    if (peek() != '\\' || in_.peek(1) != 'u') return fail("a lone high surrogate");
                    in_.skip(2);
                    if (!hex4(lo)) return false;
                    if (lo < 0xDC00 || lo > 0xDFFF) return fail("a lone high surrogate");
                    // Each half gives ten bits. For D83D and DE00: 0x10000 + (0x3D << 10) + 0x200
                    // = 0x1F600.
                    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                }
                appendUtf8(out, u);
                // Not a break: hex4 has already passed all four digits, and the skip after the
                // switch would lose the character that follows.
                continue;
            }
            default:
                return fail("an unknown escape sequence");
            }
            in_.skip();
        }
    }

    // A string's plain bytes end at a quote, a backslash or a control character.
    static constexpr std::string_view kStringStopBytes{
        "\"\\\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"
        "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F",
        34};

    Input& in_;
    SyntaxError* err_;
    TextLimits limits_;
    Place at_;
    uint64_t objectStart_ = 0;
    JsonObject obj_;
};

} // namespace

bool parseJsonArray(ByteSource& src, const std::function<bool(const JsonObject&)>& onObject,
                    SyntaxError* err, const TextLimits& limits) {
    Input in(src);
    return JsonReader(in, err, limits).run(onObject);
}

bool parseJsonArray(std::string_view text, const std::function<bool(const JsonObject&)>& onObject,
                    SyntaxError* err, const TextLimits& limits) {
    Input in(text);
    return JsonReader(in, err, limits).run(onObject);
}

// Escapes only the quote, the backslash and the control characters; all other bytes, those of
// multi-byte characters included, are copied as they are, so the output has the encoding of the
// input.
void appendJsonString(std::string& out, std::string_view utf8) {
    out += '"';
    for (char ch : utf8) {
        const unsigned char c = uint8_t(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// ---- fields ------------------------------------------------------------------------------

namespace {

std::string isoDate(int32_t day) {
    const codec::Date d = codec::dayToDate(day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

// A whole number: an optional minus sign and at least one digit. `tooLarge` is set for a
// well-formed number beyond every field's range.
std::optional<int64_t> parseInteger(std::string_view s, bool& tooLarge) {
    tooLarge = false;
    size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) i = 1;
    // Refuses both an empty text and a minus sign with nothing after it. A plus sign is refused in
    // the loop, as it is no digit.
    if (i >= s.size()) return std::nullopt;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        // The value stops growing once it passes the bound, so it cannot overflow, while the scan
        // goes on to find bytes that are no digits. 999999999999 is still returned as it is; a
        // 13th digit sets `tooLarge`, after which the returned value means nothing.
        if (v > 100'000'000'000LL)
            tooLarge = true;
        else
            v = v * 10 + (s[i] - '0');
    }
    return negative ? -v : v;
}

// Does not check the length; the positions must lie within the text, as the callers' size tests
// ensure.
bool digitsAt(std::string_view s, std::initializer_list<size_t> at) {
    for (size_t i : at)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

int numberAt(std::string_view s, size_t at, size_t len) {
    int v = 0;
    for (size_t i = at; i < at + len; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

// "1999-10-31" or "31.10.1999" as year, month, day; nothing for another shape.
std::optional<codec::Date> dateShape(std::string_view s) {
    // The length test comes first because the lines below index up to the tenth byte. Only the
    // shape is judged: 31.02.1999 passes here, and dateToDay has to refuse it.
    if (s.size() != 10) return std::nullopt;
    if (s[4] == '-' && s[7] == '-' && digitsAt(s, {0, 1, 2, 3, 5, 6, 8, 9}))
        return codec::Date{numberAt(s, 0, 4), numberAt(s, 5, 2), numberAt(s, 8, 2)};
    if (s[2] == '.' && s[5] == '.' && digitsAt(s, {0, 1, 3, 4, 6, 7, 8, 9}))
        return codec::Date{numberAt(s, 6, 4), numberAt(s, 3, 2), numberAt(s, 0, 2)};
    return std::nullopt;
}

std::string rangeReason(const FieldDef& f, std::string_view text) {
    const std::string v(text);
    switch (f.type) {
    case FieldType::Decimal: {
        // A packed decimal holds two digits in a byte but gives up one for the sign, so a field of
        // 3 bytes has 2 * 3 - 1 = 5 digits.
        const int64_t max = codec::decimalMax(f.width);
        return v + " does not fit the field's " + std::to_string(2 * f.width - 1) +
               " digits (0 to " + std::to_string(max) + ")";
    }
    case FieldType::Byte:
        return v + " does not fit a BYTE (0 to 255)";
    default:
        return v + " does not fit a LONG (-2147483648 to 2147483647)";
    }
}

// Returns the reason for a refusal, or nothing when the number is in the record. The cases are
// told apart so that the message fits: not a number, negative where none is allowed, or out of the
// field's range.
std::optional<std::string> setWhole(const FieldDef& f, std::string_view text, uint8_t* rec) {
    bool tooLarge = false;
    const auto v = parseInteger(text, tooLarge);
    if (!v) return "\"" + std::string(text) + "\" is not a whole number";
    // No packed decimal of the registry holds a negative number (the sign nibble is there
    // in the format only).
    if (f.type == FieldType::Decimal && *v < 0 && !tooLarge)
        return std::string(text) + " is negative; " + std::string(f.label) +
               " holds no negative numbers";
    if (tooLarge || !field::setNumber(f, rec, *v)) return rangeReason(f, text);
    return std::nullopt;
}

} // namespace

// Gives the text and whether it is a number; the JSON writer leaves numbers without quotes.
// parseField reads the results back, except for a day that is no valid date.
FieldText formatField(const FieldDef& f, const uint8_t* rec) {
    switch (f.type) {
    case FieldType::String:
        return {codec::cp1251ToUtf8(codec::rtrim(field::getBytes(f, rec))), false};
    case FieldType::Long:
        if (f.isDate) {
            const int32_t day = codec::getLong(rec + f.offset);
            // A day of 0 means no date and is written as an empty text, which parseField turns
            // back into a cleared field.
            if (day == 0) return {"", false};
            if (codec::isValidDay(day)) return {isoDate(day), false};
            // A stored day outside the calendar's range is shown as its bare number, so the damage
            // stays visible instead of becoming an empty or made-up date.
            return {std::to_string(day), true};
        }
        [[fallthrough]];
    case FieldType::Decimal:
    case FieldType::Byte:
        return {std::to_string(field::getNumber(f, rec)), true};
    }
    return {"", false};
}

// Returns the reason for a refusal, or nothing on success. The cell's kind decides how strict it
// is: JSON strings and numbers must suit the field's type, while a CSV cell is untyped and is
// judged by its text alone. Null clears a field of any type.
std::optional<std::string> parseField(const FieldDef& f, const Cell& cell, uint8_t* rec) {
    using K = Cell::Kind;
    if (cell.kind == K::Null) {
        field::clearField(f, rec);
        return std::nullopt;
    }
    if (f.type == FieldType::String) {
        if (cell.kind == K::Number) return "expected text in double quotes, found a number";
        codec::EncodeError e;
        const auto bytes = codec::utf8ToCp1251(cell.text, &e);
        if (!bytes) return e.message;
        // Trimmed before it is measured, so padding at the end never makes a text too long. The
        // width compares with bytes in Windows-1251, where one byte is one character.
        const std::string_view kept = codec::rtrim(*bytes);
        if (kept.size() > f.width)
            return "text of " + std::to_string(kept.size()) +
                   " characters is longer than the field (" + std::to_string(f.width) + ")";
        field::setBytes(f, rec, kept);
        return std::nullopt;
    }
    if (f.isDate) {
        if (cell.kind != K::Number && cell.text.empty()) {
            field::clearField(f, rec);
            return std::nullopt;
        }
        // Both date shapes are tried for CSV cells and JSON strings; a JSON number can only be a
        // day number. Text without a date's shape goes on below, so a day number in quotes is
        // accepted as well.
        if (cell.kind != K::Number) {
            if (const auto d = dateShape(cell.text)) {
                const auto day = codec::dateToDay(d->year, d->month, d->day);
                if (!day)
                    return std::string(cell.text) +
                           " is not a date between 1801-01-01 and 9999-12-31";
                codec::putLong(rec + f.offset, *day);
                return std::nullopt;
            }
        }
        // A spreadsheet that writes dates as shown may cut the year to two digits: which
        // century is meant cannot be told (the registry goes back to 1801).
        if (const std::string_view t = cell.text;
            t.size() == 8 && t[2] == '.' && t[5] == '.' && digitsAt(t, {0, 1, 3, 4, 6, 7}))
            return std::string(t) +
                   " has a two-digit year; the year must be written in full, as in 31.10.1999";
        // A day number: only one that is a valid date, or 0 for none; the values a damaged
        // file may hold (1 to 3, negative, beyond 9999-12-31) are no date.
        bool tooLarge = false;
        const auto v = parseInteger(cell.text, tooLarge);
        if (!v)
            return "\"" + std::string(cell.text) +
                   "\" is neither a date (1999-10-31 or 31.10.1999) nor a day number";
        // The range is tested before the casts to int32_t: a larger number would otherwise lose
        // its upper bits and might come out as a valid day.
        if (tooLarge || *v < INT32_MIN || *v > INT32_MAX ||
            (*v != 0 && !codec::isValidDay(int32_t(*v))))
            return std::string(cell.text) + " is not a valid day number (" +
                   std::to_string(codec::kMinDay) + " for 1801-01-01 to " +
                   std::to_string(codec::kMaxDay) + " for 9999-12-31, 0 for none)";
        codec::putLong(rec + f.offset, int32_t(*v));
        return std::nullopt;
    }
    if (cell.kind == K::String) return "expected a number, found text in double quotes";
    // An empty CSV cell clears a number field. An empty JSON string does not get this far, having
    // been refused as text in the line above.
    if (cell.kind == K::Untyped && cell.text.empty()) {
        field::clearField(f, rec);
        return std::nullopt;
    }
    return setWhole(f, cell.text, rec);
}

// ---- text conversions ------------------------------------------------------------------

bool isUtf8(ByteSource& src) {
    // Checks the source in pieces. `need`, `lo` and `hi` live outside the read loop, so a
    // character split between two reads is checked as a whole. A failed read returns false too, so
    // the caller has to look at the source to tell it from text in another encoding.
    std::vector<char> buf(256 * 1024);
    int need = 0;                 // continuation bytes still to come
    uint8_t lo = 0x80, hi = 0xBF; // the range of the next continuation byte
    for (;;) {
        const ptrdiff_t n = src.read(buf.data(), buf.size());
        if (n < 0) return false;
        // The text must not end inside a character. An empty one counts as UTF-8.
        if (n == 0) return need == 0;
        for (ptrdiff_t i = 0; i < n; ++i) {
            const uint8_t b = uint8_t(buf[size_t(i)]);
            if (need) {
                if (b < lo || b > hi) return false;
                --need;
                // The narrower ranges hold only for the byte right after the lead byte. E0 80 is
                // refused because 80 is below A0, while in E0 A0 80 the last byte is tested
                // against the full range again.
                lo = 0x80;
                hi = 0xBF;
                continue;
            }
            if (b < 0x80) continue;
            // Starts at C2 because C0 and C1 could only begin overlong forms. A continuation byte
            // with no lead byte before it falls to the last branch.
            if (b >= 0xC2 && b <= 0xDF) {
                need = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                need = 2;
                if (b == 0xE0) lo = 0xA0; // no overlong forms
                if (b == 0xED) hi = 0x9F; // no surrogates
            } else if (b >= 0xF0 && b <= 0xF4) {
                need = 3;
                if (b == 0xF0) lo = 0x90;
                if (b == 0xF4) hi = 0x8F; // nothing beyond U+10FFFF
            } else {
                return false;
            }
        }
    }
}

namespace {

// The plain Latin letters of U+00C0..U+017F; '*' marks the letters written with two
// (below), ' ' what is no letter.
constexpr std::string_view kLatin1 =
    "AAAAAA*CEEEEIIIIDNOOOOO OUUUUY**aaaaaa*ceeeeiiiidnooooo ouuuuy*y";
constexpr std::string_view kLatinA =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi**JjKkkLlLlLl"
    "LlLlNnNnNnnNnOoOoOo**RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZz"
    "ZzZzs";
// Both tables are indexed by the distance from their first character, so a letter left out would
// shift all that follow it; the sizes catch that when the code is built.
static_assert(kLatin1.size() == 64 && kLatinA.size() == 128);

// The letters written with two are answered by the switch first, so the '*' marks in the tables
// are never returned. An empty result means that the character has no plain form and the caller
// should keep it.
std::string_view plainLetters(char32_t c) {
    switch (c) {
    case 0xC6:
        return "AE";
    case 0xDE:
        return "Th";
    case 0xDF:
        return "ss";
    case 0xE6:
        return "ae";
    case 0xFE:
        return "th";
    case 0x132:
        return "IJ";
    case 0x133:
        return "ij";
    case 0x152:
        return "OE";
    case 0x153:
        return "oe";
    }
    if (c >= 0xC0 && c <= 0xFF) {
        const std::string_view l = kLatin1.substr(c - 0xC0, 1);
        return l == " " ? std::string_view() : l;
    }
    if (c >= 0x100 && c <= 0x17F) return kLatinA.substr(c - 0x100, 1);
    return {};
}

// Decodes one UTF-8 character at `i` (advancing it); 0xFFFFFFFF for a malformed one.
char32_t nextChar(std::string_view s, size_t& i) {
    const uint8_t b = uint8_t(s[i]);
    // The lead byte tells how many continuation bytes follow; -1 marks a continuation byte where a
    // character should start.
    int n = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    // The last byte needed, at i + n, has to lie within the text. A malformed character advances
    // `i` by a single byte, so that decoding starts again at the next one.
    if (n < 0 || i + size_t(n) >= s.size() + (n ? 0 : 1)) {
        ++i;
        return 0xFFFFFFFF;
    }
    // The mask keeps the lead byte's own bits: 0x1F, 0x0F or 0x07 for one, two or three bytes to
    // follow. C3 A9 gives 3 << 6 | 0x29 = 0xE9.
    char32_t c = n == 0 ? b : b & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
        const uint8_t cont = uint8_t(s[i + size_t(k)]);
        if ((cont & 0xC0) != 0x80) {
            ++i;
            return 0xFFFFFFFF;
        }
        c = c << 6 | (cont & 0x3F);
    }
    i += size_t(n) + 1;
    return c;
}

} // namespace

// Characters without a plain form, and malformed bytes, are copied unchanged, so the result may
// still not fit the record's encoding and must be checked again. \"Škoda\" becomes \"Skoda\";
// Cyrillic letters stay as they are.
std::string transliterate(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const size_t start = i;
        const char32_t c = nextChar(utf8, i);
        const std::string_view plain = c == 0xFFFFFFFF ? std::string_view() : plainLetters(c);
        if (!plain.empty())
            out += plain;
        else
            out.append(utf8.substr(start, i - start));
    }
    return out;
}

// ---- spreadsheets ------------------------------------------------------------------------

std::string spreadsheetDate(int32_t day) {
    // The same cases as in formatField, with the date in the day-first form that dateShape also
    // reads: no date gives an empty cell, a day outside the range its number.
    if (day == 0) return {};
    if (!codec::isValidDay(day)) return std::to_string(day);
    const codec::Date d = codec::dayToDate(day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d.day, d.month, d.year);
    return buf;
}

namespace {

// The first characters that make a spreadsheet take a cell for a formula.
bool startsLikeAFormula(std::string_view s) {
    return !s.empty() && std::string_view("=+-@\t\r").find(s[0]) != std::string_view::npos;
}

// A text that a spreadsheet reads as a number or a date and then writes back otherwise:
// "0743" loses its zero, "1/79", "12.05" and "12-05-36" become dates, "1 234" and "1e5"
// numbers, and 16 digits or more lose the last ones. A whole number that would be written
// again as it is ("743") is left alone.
bool readsAsAnotherNumber(std::string_view s) {
    // Only texts that begin with a digit matter here; those with a leading sign are already caught
    // as the start of a formula.
    if (s.empty() || s[0] < '0' || s[0] > '9') return false;
    bool digitsOnly = true;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') continue;
        digitsOnly = false;
        if (std::string_view(" .,/:-eE%").find(c) != std::string_view::npos) continue;
        if (c == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') { // a no-break space
            ++i;
            continue;
        }
        // Any other character makes the cell plain text for this test, so \"12 km\" is not
        // guarded.
        return false;
    }
    // The size test keeps a lone \"0\" out of the rule for leading zeros, since it is written back
    // unchanged.
    return !digitsOnly || (s.size() > 1 && s[0] == '0') || s.size() > 15;
}

// Whether a text cell gets the apostrophe: a formula's start, a number that would come back
// otherwise, or an apostrophe of its own (so that taking the guard off again on reading
// gives back exactly the text).
bool needsGuard(std::string_view s) {
    return startsLikeAFormula(s) || s.starts_with('\'') || readsAsAnotherNumber(s);
}

} // namespace

void appendSpreadsheetText(std::string& out, std::string_view utf8) {
    if (needsGuard(utf8))
        appendCsvField(out, "'" + std::string(utf8), ';');
    else
        appendCsvField(out, utf8, ';');
}

// Only text fields go through the guard and the quoting. Dates and numbers are meant to be read as
// such by the spreadsheet, and their characters never include the semicolon.
void appendSpreadsheetField(const FieldDef& f, const uint8_t* rec, std::string& out) {
    if (f.type == FieldType::String)
        appendSpreadsheetText(out, formatField(f, rec).text);
    else if (f.isDate)
        out += spreadsheetDate(codec::getLong(rec + f.offset));
    else
        out += std::to_string(field::getNumber(f, rec));
}

// ---- tables ------------------------------------------------------------------------------

std::string TableError::describe() const {
    std::string s;
    if (row > 0)
        s = "row " + std::to_string(row);
    else if (!column.empty())
        s = "header";
    if (line > 0)
        s += s.empty() ? "line " + std::to_string(line) : " (line " + std::to_string(line) + ")";
    if (!column.empty()) s += ", column " + column;
    return s.empty() ? reason : s + ": " + reason;
}

namespace {

bool tableError(TableError* err, size_t row, size_t line, std::string column, std::string reason) {
    if (err) *err = TableError{row, line, std::move(column), std::move(reason)};
    return false;
}

std::string place(size_t n) {
    return std::to_string(n);
}

// Both formats fill one record buffer, cleared before each row, and hand it to onRecord with the
// row's number. `seen` counts the labels used: once for the CSV header, afresh for each JSON
// object.
bool table(const FileDef& def, Format format, Input& in, const RecordFn& onRecord, TableError* err,
           const TableOptions& opt) {
    std::vector<uint8_t> rec(def.length);
    std::vector<uint8_t> seen(def.fields.size());
    size_t row = 0;
    // The parsers return false for three reasons: malformed text, a refusal by this reader, or a
    // stop by onRecord. Only the first still has to be turned into a TableError; without the flag
    // a refusal could be overwritten.
    bool refused = false; // by this reader, as against by onRecord
    SyntaxError se;
    // Refuses the table from inside a parser callback (which then returns false).
    auto refuse = [&](size_t r, size_t line, std::string column, std::string reason) {
        refused = true;
        return tableError(err, r, line, std::move(column), std::move(reason));
    };
    auto unknown = [&](std::string_view label) {
        return "unknown column: " + std::string(def.label) + " has no field " + std::string(label);
    };
    // Holds the last converted cell. toUtf8 returns a view of it, so each result must be used or
    // copied before the next call.
    std::string converted;
    // One cell into its field; the text is UTF-8 by now.
    auto setCell = [&](const FieldDef& f, Cell cell, size_t line, bool spreadsheet) {
        // Declared at this level because cell.text may come to point at it, and parseField reads
        // that view further down.
        std::string text;
        if (f.type == FieldType::String && cell.kind != Cell::Kind::Null) {
            // Undoes the guard of appendSpreadsheetText. An apostrophe goes only if the rest would
            // have been given one: '0743 becomes 0743 and ''abc becomes 'abc, while 'abc typed by
            // hand keeps its apostrophe.
            if (spreadsheet && cell.text.size() >= 2 && cell.text[0] == '\'' &&
                needsGuard(cell.text.substr(1)))
                cell.text.remove_prefix(1);
            // Letters are replaced only if the text cannot be stored as it is, so a cell that fits
            // keeps its spelling. The replacement is reported before the field is set, and is
            // therefore reported even if the new text is then refused.
            if (opt.transliterate && !codec::utf8ToCp1251(cell.text)) {
                text = transliterate(cell.text);
                if (text != cell.text) {
                    if (opt.onReplaced) opt.onReplaced(row, f.label, std::string(cell.text), text);
                    cell.text = text;
                }
            }
        }
        if (auto why = parseField(f, cell, rec.data()))
            return refuse(row, line, std::string(f.label), *why);
        return true;
    };
    if (format == Format::Csv) {
        std::vector<int> columns; // field of each column; -1 for a trailing one without label
        size_t labelled = 0;      // columns with a label
        bool header = true;
        CsvOptions co;
        co.separator = opt.separator;
        co.limits = opt.limits;
        auto toUtf8 = [&](const std::string& cell) -> std::string_view {
            if (opt.encoding == Encoding::Utf8) return cell;
            converted = codec::cp1251ToUtf8(cell);
            return converted;
        };
        // The column's name in a message: its label, or its place in the header.
        auto columnName = [&](size_t c) {
            if (c < columns.size() && columns[c] >= 0)
                return std::string(def.fields[size_t(columns[c])].label);
            return place(c + 1);
        };
        const bool ok = csv(
            in,
            [&](const CsvRecord& r) {
                if (header) {
                    header = false;
                    labelled = r.fields.size();
                    // Spreadsheets often end every line with a separator: columns without a
                    // label at the end are left out, so long as the rows leave them empty.
                    while (labelled > 0 && r.fields[labelled - 1].empty())
                        --labelled;
                    // With the header \"A;B;;\" there are four columns, two of them labelled, and
                    // the last two get -1. A gap such as \"A;;B\" is an error, as the empty label
                    // is not at the end.
                    for (size_t c = 0; c < r.fields.size(); ++c) {
                        if (c >= labelled) {
                            columns.push_back(-1);
                            continue;
                        }
                        const std::string label(toUtf8(r.fields[c]));
                        if (label.empty())
                            return refuse(0, r.line, place(c + 1), "the column has no label");
                        const int fi = fieldIndex(def, label);
                        if (fi < 0) return refuse(0, r.line, label, unknown(label));
                        if (seen[size_t(fi)]++)
                            return refuse(0, r.line, label, "column given twice");
                        columns.push_back(fi);
                    }
                    return true;
                }
                ++row;
                const size_t n = r.fields.size();
                // A row of empty cells is a blank line as a spreadsheet writes it (";;;;",
                // often many after the last row): it holds no record. It keeps its number,
                // so that the rows after it are numbered as the sheet shows them.
                if (std::all_of(r.fields.begin(), r.fields.end(),
                                [](const std::string& f) { return f.empty(); }))
                    return true;
                // A row may have any number of fields from the labelled columns up to all the
                // header's columns. With four columns and two labels, rows of two, three or four
                // pass; a fifth field is refused even if it is empty.
                if (n > columns.size())
                    return refuse(row, r.line, place(columns.size() + 1),
                                  "the row has " + place(n) + " fields, the header " +
                                      place(columns.size()));
                if (n < labelled)
                    return refuse(row, r.line, columnName(n),
                                  "missing: the row has " + place(n) + " fields, the header " +
                                      place(labelled));
                // Clears what the last row left, so that fields for which the header has no column
                // start from their empty value in every record.
                clearRecord(def, rec);
                for (size_t c = 0; c < n; ++c) {
                    if (columns[c] < 0) {
                        if (!r.fields[c].empty())
                            return refuse(row, r.line, place(c + 1),
                                          "a value in a column the header gives no label");
                        continue;
                    }
                    const FieldDef& f = def.fields[size_t(columns[c])];
                    // Apostrophe guards are looked for only in text separated by semicolons, the
                    // form in which the spreadsheet writer puts them; in comma-separated text an
                    // apostrophe is data.
                    if (!setCell(f, Cell{Cell::Kind::Untyped, toUtf8(r.fields[c])}, r.line,
                                 r.separator == ';'))
                        return false;
                }
                return onRecord(rec, row);
            },
            &se, co);
        // An empty text, or one of blank lines only, is well-formed for the parser, which then
        // never calls back; it is refused here.
        if (ok && header) return tableError(err, 0, 0, "", "the text has no header line");
        if (!ok && !refused && !se.message.empty()) {
            // The header is the parser's record 1, so data row 3 is its record 4, and an error
            // before or in the header belongs to row 0. se.field counts from 1 while columnName
            // counts from 0.
            if (se.record <= 1)
                return tableError(err, 0, se.line, se.field ? place(se.field) : "",
                                  "malformed CSV: " + se.message);
            return tableError(err, se.record - 1, se.line, se.field ? columnName(se.field - 1) : "",
                              "malformed CSV: " + se.message);
        }
        return ok;
    }
    std::string lastName;
    const bool ok = JsonReader(in, &se, opt.limits).run([&](const JsonObject& o) {
        ++row;
        clearRecord(def, rec);
        std::fill(seen.begin(), seen.end(), 0);
        // Members may come in any order and may be missing: a field that is not named keeps its
        // cleared value. An unknown label or one given twice refuses the whole object.
        for (const auto& [label, v] : o.members) {
            const int fi = fieldIndex(def, label);
            if (fi < 0) return refuse(row, o.line, label, unknown(label));
            if (seen[size_t(fi)]++) return refuse(row, o.line, label, "member given twice");
            const FieldDef& f = def.fields[size_t(fi)];
            const Cell::Kind kind = v.kind == JsonValue::Kind::String   ? Cell::Kind::String
                                    : v.kind == JsonValue::Kind::Number ? Cell::Kind::Number
                                                                        : Cell::Kind::Null;
            if (!setCell(f, Cell{kind, v.text}, o.line, false)) return false;
        }
        return onRecord(rec, row);
    });
    // The element's number serves as the row. The member's name is preferred for the column; its
    // position stands in when the error came before the name was read.
    if (!ok && !refused && !se.message.empty())
        return tableError(err, se.record, se.line,
                          !se.name.empty() ? se.name
                          : se.field       ? "member " + place(se.field)
                                           : std::string(),
                          "malformed JSON: " + se.message);
    return ok;
}

} // namespace

bool readTable(const FileDef& def, Format format, ByteSource& src, const RecordFn& onRecord,
               TableError* err, const TableOptions& options) {
    Input in(src);
    return table(def, format, in, onRecord, err, options);
}

bool readTable(const FileDef& def, Format format, std::string_view text, const RecordFn& onRecord,
               TableError* err, const TableOptions& options) {
    Input in(text);
    return table(def, format, in, onRecord, err, options);
}

// Labels are written in the order of the declaration, the same order as in appendCsvRecord, so the
// two agree column by column. The separator is the comma in both.
void appendCsvHeader(const FileDef& def, std::string& out) {
    for (size_t i = 0; i < def.fields.size(); ++i) {
        if (i) out += ',';
        appendCsvField(out, def.fields[i].label);
    }
    out += "\r\n";
}

void appendCsvRecord(const FileDef& def, const uint8_t* rec, std::string& out) {
    for (size_t i = 0; i < def.fields.size(); ++i) {
        if (i) out += ',';
        appendCsvField(out, formatField(def.fields[i], rec).text);
    }
    out += "\r\n";
}

// Writes one object only; the brackets of the array and the commas between objects are left to the
// caller. All fields are written, the empty ones too.
void appendJsonRecord(const FileDef& def, const uint8_t* rec, std::string& out) {
    out += '{';
    for (size_t i = 0; i < def.fields.size(); ++i) {
        if (i) out += ',';
        appendJsonString(out, def.fields[i].label);
        out += ':';
        const FieldText ft = formatField(def.fields[i], rec);
        if (ft.number)
            out += ft.text;
        else
            appendJsonString(out, ft.text);
    }
    out += '}';
}

} // namespace tarvel::textio
