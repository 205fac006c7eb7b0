#include "records/textio.h"

#include <cstdio>
#include <limits>

#include "records/codec.h"
#include "records/records.h"

namespace tarvel::textio {
namespace {

bool skipBom(std::string_view text, size_t& i) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        i = 3;
        return true;
    }
    return false;
}

bool syntaxError(SyntaxError* err, size_t line, size_t column, std::string message) {
    if (err) *err = SyntaxError{line, column, std::move(message)};
    return false;
}

} // namespace

// ---- CSV ---------------------------------------------------------------------------------

bool parseCsv(std::string_view text, const std::function<bool(const CsvRecord&)>& onRecord,
              SyntaxError* err) {
    const size_t n = text.size();
    size_t i = 0;
    skipBom(text, i);
    size_t line = 1;
    size_t lineStart = 0;
    CsvRecord rec;
    auto col = [&](size_t at) { return at - lineStart + 1; };
    auto atEndOfRecord = [&](size_t at) {
        return at >= n || text[at] == '\n' ||
               (text[at] == '\r' && at + 1 < n && text[at + 1] == '\n');
    };
    while (i < n) {
        // A line with nothing on it holds no record.
        if (text[i] == '\n' || (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
            i += text[i] == '\r' ? 2 : 1;
            ++line;
            lineStart = i;
            continue;
        }
        rec.fields.clear();
        rec.line = line;
        for (;;) {
            std::string value;
            if (i < n && text[i] == '"') {
                const size_t openLine = line, openCol = col(i);
                ++i;
                for (;;) {
                    if (i >= n)
                        return syntaxError(err, openLine, openCol, "a quoted field is not closed");
                    const char c = text[i];
                    if (c == '"') {
                        if (i + 1 < n && text[i + 1] == '"') {
                            value += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    value += c;
                    ++i;
                    if (c == '\n') {
                        ++line;
                        lineStart = i;
                    }
                }
                if (!atEndOfRecord(i) && text[i] != ',')
                    return syntaxError(err, line, col(i),
                                       "a closing quote must be followed by a comma or the end "
                                       "of the line");
            } else {
                const size_t start = i;
                while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                    if (text[i] == '"')
                        return syntaxError(err, line, col(i),
                                           "a quote inside a field that does not start with one");
                    ++i;
                }
                if (i < n && text[i] == '\r' && !atEndOfRecord(i))
                    return syntaxError(err, line, col(i), "a carriage return without a line feed");
                value.assign(text.substr(start, i - start));
            }
            rec.fields.push_back(std::move(value));
            if (i < n && text[i] == ',') {
                ++i;
                continue;
            }
            if (i < n) {
                i += text[i] == '\r' ? 2 : 1;
                ++line;
                lineStart = i;
            }
            break;
        }
        if (!onRecord(rec)) return false;
    }
    return true;
}

void appendCsvField(std::string& out, std::string_view utf8) {
    if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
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

class JsonReader {
public:
    JsonReader(std::string_view text, SyntaxError* err) : t_(text), err_(err) { skipBom(t_, i_); }

    bool run(const std::function<bool(const JsonObject&)>& onObject) {
        ws();
        if (!expect('[', "the text must be an array of objects")) return false;
        ws();
        if (peek() == ']') {
            ++i_;
        } else {
            for (;;) {
                ws();
                if (peek() != '{') return fail("every element of the array must be an object");
                if (!object()) return false;
                if (!onObject(obj_)) return false;
                ws();
                if (peek() == ',') {
                    ++i_;
                    continue;
                }
                if (!expect(']', "expected a comma or the end of the array")) return false;
                break;
            }
        }
        ws();
        if (i_ < t_.size()) return fail("nothing may follow the array");
        return true;
    }

private:
    char peek() const { return i_ < t_.size() ? t_[i_] : '\0'; }
    bool atEnd() const { return i_ >= t_.size(); }

    void ws() {
        while (i_ < t_.size()) {
            const char c = t_[i_];
            if (c == '\n') {
                ++line_;
                lineStart_ = i_ + 1;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                break;
            }
            ++i_;
        }
    }

    bool fail(std::string message) {
        return syntaxError(err_, line_, i_ - lineStart_ + 1, std::move(message));
    }

    bool expect(char c, const char* message) {
        if (atEnd() || t_[i_] != c) return fail(message);
        ++i_;
        return true;
    }

    bool object() {
        obj_.members.clear();
        obj_.line = line_;
        ++i_; // '{'
        ws();
        if (peek() == '}') {
            ++i_;
            return true;
        }
        for (;;) {
            ws();
            if (peek() != '"') return fail("expected a member name in double quotes");
            std::string name;
            if (!string(name)) return false;
            ws();
            if (!expect(':', "expected a colon after the member name")) return false;
            ws();
            JsonValue v;
            if (!value(v)) return false;
            obj_.members.emplace_back(std::move(name), std::move(v));
            ws();
            if (peek() == ',') {
                ++i_;
                continue;
            }
            return expect('}', "expected a comma or the end of the object");
        }
    }

    bool value(JsonValue& v) {
        const char c = peek();
        if (c == '"') {
            v.kind = JsonValue::Kind::String;
            return string(v.text);
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = JsonValue::Kind::Number;
            return number(v.text);
        }
        if (t_.substr(i_, 4) == "null") {
            i_ += 4;
            v.kind = JsonValue::Kind::Null;
            v.text.clear();
            return true;
        }
        return fail("a value must be a string, a number or null");
    }

    bool number(std::string& out) {
        const size_t start = i_;
        auto digits = [&] {
            const size_t s = i_;
            while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9')
                ++i_;
            return i_ > s;
        };
        if (peek() == '-') ++i_;
        if (peek() == '0') {
            ++i_;
        } else if (!digits()) {
            return fail("a malformed number");
        }
        if (peek() == '.') {
            ++i_;
            if (!digits()) return fail("a malformed number");
        }
        if (peek() == 'e' || peek() == 'E') {
            ++i_;
            if (peek() == '+' || peek() == '-') ++i_;
            if (!digits()) return fail("a malformed number");
        }
        if (peek() >= '0' && peek() <= '9') return fail("a number may not start with 0");
        out.assign(t_.substr(start, i_ - start));
        return true;
    }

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
        for (int k = 0; k < 4; ++k, ++i_) {
            const char c = peek();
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

    bool string(std::string& out) {
        out.clear();
        ++i_; // '"'
        for (;;) {
            if (atEnd()) return fail("a string is not closed");
            const unsigned char c = uint8_t(t_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20) return fail("a control character inside a string must be escaped");
            if (c != '\\') {
                const size_t start = i_;
                while (i_ < t_.size() && t_[i_] != '"' && t_[i_] != '\\' && uint8_t(t_[i_]) >= 0x20)
                    ++i_;
                out.append(t_.substr(start, i_ - start));
                continue;
            }
            ++i_;
            const char e = peek();
            ++i_;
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
                char32_t u;
                if (!hex4(u)) return false;
                if (u >= 0xDC00 && u <= 0xDFFF) return fail("a lone low surrogate");
                if (u >= 0xD800 && u <= 0xDBFF) {
                    char32_t lo;
                    if (t_.substr(i_, 2) != "\\u") return fail("a lone high surrogate");
                    i_ += 2;
                    if (!hex4(lo)) return false;
                    if (lo < 0xDC00 || lo > 0xDFFF) return fail("a lone high surrogate");
                    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                }
                appendUtf8(out, u);
                break;
            }
            default:
                --i_;
                return fail("an unknown escape sequence");
            }
        }
    }

    std::string_view t_;
    SyntaxError* err_;
    size_t i_ = 0;
    size_t line_ = 1;
    size_t lineStart_ = 0;
    JsonObject obj_;
};

} // namespace

bool parseJsonArray(std::string_view text, const std::function<bool(const JsonObject&)>& onObject,
                    SyntaxError* err) {
    return JsonReader(text, err).run(onObject);
}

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
    if (i >= s.size()) return std::nullopt;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        if (v > 100'000'000'000LL)
            tooLarge = true;
        else
            v = v * 10 + (s[i] - '0');
    }
    return negative ? -v : v;
}

bool isIsoShape(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

std::string rangeReason(const FieldDef& f, std::string_view text) {
    const std::string v(text);
    switch (f.type) {
    case FieldType::Decimal: {
        const int64_t max = codec::decimalMax(f.width);
        return v + " does not fit the field's " + std::to_string(2 * f.width - 1) + " digits (-" +
               std::to_string(max) + " to " + std::to_string(max) + ")";
    }
    case FieldType::Byte:
        return v + " does not fit a BYTE (0 to 255)";
    default:
        return v + " does not fit a LONG (-2147483648 to 2147483647)";
    }
}

std::optional<std::string> setWhole(const FieldDef& f, std::string_view text, uint8_t* rec) {
    bool tooLarge = false;
    const auto v = parseInteger(text, tooLarge);
    if (!v) return "\"" + std::string(text) + "\" is not a whole number";
    if (tooLarge || !field::setNumber(f, rec, *v)) return rangeReason(f, text);
    return std::nullopt;
}

} // namespace

FieldText formatField(const FieldDef& f, const uint8_t* rec) {
    switch (f.type) {
    case FieldType::String:
        return {codec::cp1251ToUtf8(codec::rtrim(field::getBytes(f, rec))), false};
    case FieldType::Long:
        if (f.isDate) {
            const int32_t day = codec::getLong(rec + f.offset);
            if (day == 0) return {"", false};
            if (codec::isValidDay(day)) return {isoDate(day), false};
            return {std::to_string(day), true};
        }
        [[fallthrough]];
    case FieldType::Decimal:
    case FieldType::Byte:
        return {std::to_string(field::getNumber(f, rec)), true};
    }
    return {"", false};
}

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
        const std::string_view kept = codec::rtrim(*bytes);
        if (kept.size() > f.width)
            return "text of " + std::to_string(kept.size()) +
                   " characters is longer than the field (" + std::to_string(f.width) + ")";
        field::setBytes(f, rec, kept);
        return std::nullopt;
    }
    if (f.isDate && cell.kind != K::Number) {
        if (cell.text.empty()) {
            field::clearField(f, rec);
            return std::nullopt;
        }
        if (isIsoShape(cell.text)) {
            auto num = [&](size_t at, size_t len) {
                int v = 0;
                for (size_t i = at; i < at + len; ++i)
                    v = v * 10 + (cell.text[i] - '0');
                return v;
            };
            const auto day = codec::dateToDay(num(0, 4), num(5, 2), num(8, 2));
            if (!day)
                return std::string(cell.text) + " is not a date between 1801-01-01 and 9999-12-31";
            codec::putLong(rec + f.offset, *day);
            return std::nullopt;
        }
        bool tooLarge = false;
        if (!parseInteger(cell.text, tooLarge))
            return "\"" + std::string(cell.text) +
                   "\" is neither a date (YYYY-MM-DD) nor a day number";
        return setWhole(f, cell.text, rec);
    }
    if (cell.kind == K::String) return "expected a number, found text in double quotes";
    if (cell.kind == K::Untyped && cell.text.empty()) {
        field::clearField(f, rec);
        return std::nullopt;
    }
    return setWhole(f, cell.text, rec);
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

} // namespace

bool readTable(const FileDef& def, Format format, std::string_view text,
               const std::function<bool(std::span<const uint8_t> rec, size_t row)>& onRecord,
               TableError* err) {
    std::vector<uint8_t> rec(def.length);
    std::vector<uint8_t> seen(def.fields.size());
    size_t row = 0;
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
    if (format == Format::Csv) {
        std::vector<int> columns;
        bool header = true;
        const bool ok = parseCsv(
            text,
            [&](const CsvRecord& r) {
                if (header) {
                    header = false;
                    for (const auto& label : r.fields) {
                        const int fi = fieldIndex(def, label);
                        if (fi < 0) return refuse(0, r.line, label, unknown(label));
                        if (seen[size_t(fi)]++)
                            return refuse(0, r.line, label, "column given twice");
                        columns.push_back(fi);
                    }
                    return true;
                }
                ++row;
                if (r.fields.size() != columns.size())
                    return refuse(row, r.line, "",
                                  "has " + std::to_string(r.fields.size()) +
                                      " fields, the header " + std::to_string(columns.size()));
                clearRecord(def, rec);
                for (size_t c = 0; c < columns.size(); ++c) {
                    const FieldDef& f = def.fields[size_t(columns[c])];
                    if (auto why =
                            parseField(f, Cell{Cell::Kind::Untyped, r.fields[c]}, rec.data()))
                        return refuse(row, r.line, std::string(f.label), *why);
                }
                return onRecord(rec, row);
            },
            &se);
        if (ok && header) return tableError(err, 0, 0, "", "the text has no header line");
        if (!ok && !refused && !se.message.empty())
            return tableError(err, 0, se.line, "",
                              "malformed CSV at column " + std::to_string(se.column) + ": " +
                                  se.message);
        return ok;
    }
    const bool ok = parseJsonArray(
        text,
        [&](const JsonObject& o) {
            ++row;
            clearRecord(def, rec);
            std::fill(seen.begin(), seen.end(), 0);
            for (const auto& [label, v] : o.members) {
                const int fi = fieldIndex(def, label);
                if (fi < 0) return refuse(row, o.line, label, unknown(label));
                if (seen[size_t(fi)]++) return refuse(row, o.line, label, "member given twice");
                const FieldDef& f = def.fields[size_t(fi)];
                const Cell::Kind kind = v.kind == JsonValue::Kind::String   ? Cell::Kind::String
                                        : v.kind == JsonValue::Kind::Number ? Cell::Kind::Number
                                                                            : Cell::Kind::Null;
                if (auto why = parseField(f, Cell{kind, v.text}, rec.data()))
                    return refuse(row, o.line, std::string(f.label), *why);
            }
            return onRecord(rec, row);
        },
        &se);
    if (!ok && !refused && !se.message.empty())
        return tableError(err, 0, se.line, "",
                          "malformed JSON at column " + std::to_string(se.column) + ": " +
                              se.message);
    return ok;
}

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
