/*
 * Checks the conversion between fixed-width binary records and text, in both directions and as
 * CSV, JSON and spreadsheet tables. The first tests take one field at a time through parseField
 * and formatField; the next send whole records through the append functions and back through
 * readTable, which must return the same bytes. The CSV and JSON parsers are then driven directly,
 * for accepted forms and for the place and wording of refusals. The last part feeds text in small
 * pieces through PieceSource, sets tight limits, and covers what spreadsheets do to a table. Most
 * cases are rows of tables run by one loop each, so a new case is usually one more row.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "records/codec.h"
#include "records/records.h"
#include "records/textio.h"
#include "support/fixture.h"

using namespace tarvel;
using namespace tarvel::textio;
using tarvel::test::cp;

namespace {

// Looks a field up by its label and returns a reference into the file's own definition, so the
// tests use the offsets and widths the library uses. The label is printed when the lookup fails.
const FieldDef& fieldOf(FileId file, std::string_view label) {
    const FileDef& def = fileDef(file);
    const int i = fieldIndex(def, label);
    EXPECT_GE(i, 0) << label;
    return def.fields[size_t(i)];
}

// Two upper-case digits for each byte. Comparing these strings instead of raw bytes makes a failed
// comparison readable.
std::string hex(const uint8_t* p, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", p[i]);
        s += buf;
    }
    return s;
}

// ---- one field: text to bytes ----------------------------------------------------------------

struct ParseCase {
    // Each row sets exactly one of bytes and reason: a null bytes means the text must be refused,
    // and the test takes its branch from that alone.
    FileId file;
    const char* field;
    // Untyped is a cell without a type of its own and may go into a field of either sort. String
    // and Number must match the field, except that a date accepts both.
    Cell::Kind kind;
    const char* text;
    const char* bytes;  // expected field bytes in hex, when accepted
    const char* reason; // a part of the reason, when refused
};

constexpr auto U = Cell::Kind::Untyped;
constexpr auto S = Cell::Kind::String;
constexpr auto N = Cell::Kind::Number;

// The expected bytes show the storage forms. A packed decimal has a sign nibble and then its
// digits, so 3 digits take 2 bytes: 999 is 0999. A LONG is little-endian: B11B0100 is 0x00011BB1,
// day 72625, or 1999-10-31. Dates count days with 1801-01-01 as day 4 and 9999-12-31 as day
// 2994626, while 0 means blank. Text is padded with the blank 20, and trailing blanks are dropped
// before the width is checked, so "КОБЕЛЬ" with four blanks fits 6 bytes.
const ParseCase kParseCases[] = {
    // Packed decimals: sign nibble, the bounds of the digits, blanks and malformed numbers.
    {FileId::PORODA, "POR:NPOR", U, "999", "0999", nullptr},
    // No packed decimal of the registry holds a negative number.
    {FileId::PORODA, "POR:NPOR", U, "-5", nullptr, "-5 is negative; POR:NPOR holds no negative"},
    {FileId::PORODA, "POR:NPOR", U, "-0", "0000", nullptr},
    {FileId::PORODA, "POR:NPOR", U, "007", "0007", nullptr},
    {FileId::PORODA, "POR:NPOR", U, "", "0000", nullptr},
    {FileId::PORODA, "POR:NPOR", U, "1000", nullptr, "does not fit the field's 3 digits"},
    {FileId::PORODA, "POR:NPOR", U, "-1000", nullptr, "negative"},
    {FileId::PORODA, "POR:NPOR", U, "99999999999999999999999", nullptr, "does not fit"},
    {FileId::PORODA, "POR:NPOR", U, " 1", nullptr, "not a whole number"},
    {FileId::PORODA, "POR:NPOR", U, "1.5", nullptr, "not a whole number"},
    {FileId::PORODA, "POR:NPOR", U, "-", nullptr, "not a whole number"},
    {FileId::OCENKA, "OCE:NOCE", U, "9", "09", nullptr},
    {FileId::OCENKA, "OCE:NOCE", U, "-9", nullptr, "negative"},
    {FileId::OCENKA, "OCE:NOCE", U, "10", nullptr, "does not fit"},
    {FileId::DOGS, "DOG:ID", U, "99999", "099999", nullptr},
    {FileId::ISPYT, "ISP:NSOB", N, "9999999", "09999999", nullptr},
    {FileId::ISPYT, "ISP:NSOB", N, "-9999999", nullptr, "negative"},
    {FileId::ISPYT, "ISP:NSOB", N, "1e3", nullptr, "not a whole number"},
    // BYTE and plain LONG.
    {FileId::PORODA, "POR:TIP", U, "255", "FF", nullptr},
    {FileId::PORODA, "POR:TIP", U, "256", nullptr, "BYTE"},
    {FileId::PORODA, "POR:TIP", U, "-1", nullptr, "BYTE"},
    {FileId::DOGS, "DOG:REG", U, "-2147483648", "00000080", nullptr},
    {FileId::DOGS, "DOG:REG", U, "2147483648", nullptr, "LONG"},
    // Dates: the two bounds, blank, the spreadsheet form, valid day numbers, and refused
    // dates: day numbers that are no date (1 to 3, negative, past 9999-12-31).
    {FileId::DOGS, "DOG:DATA_ROD", U, "1801-01-01", "04000000", nullptr},
    {FileId::DOGS, "DOG:DATA_ROD", U, "9999-12-31", "C2B12D00", nullptr},
    {FileId::DOGS, "DOG:DATA_ROD", S, "1999-10-31", "B11B0100", nullptr},
    {FileId::DOGS, "DOG:DATA_ROD", U, "", "00000000", nullptr},
    {FileId::DOGS, "DOG:DATA_ROD", U, "31.10.1999", "B11B0100", nullptr},
    {FileId::DOGS, "DOG:DATA_ROD", U, "01.01.1801", "04000000", nullptr},
    {FileId::DOGS, "DOG:DATA_ROD", N, "4", "04000000", nullptr},
    {FileId::DOGS, "DOG:DATA_ROD", U, "0", "00000000", nullptr},
    {FileId::DOGS, "DOG:DATA_ROD", U, "3", nullptr, "3 is not a valid day number"},
    {FileId::DOGS, "DOG:DATA_ROD", N, "1", nullptr, "not a valid day number"},
    {FileId::DOGS, "DOG:DATA_ROD", N, "-5", nullptr, "not a valid day number"},
    {FileId::DOGS, "DOG:DATA_ROD", U, "2994627", nullptr, "not a valid day number"},
    {FileId::DOGS, "DOG:DATA_ROD", U, "29.02.2001", nullptr, "not a date between"},
    {FileId::DOGS, "DOG:DATA_ROD", U, "31.10.99", nullptr, "31.10.99 has a two-digit year"},
    {FileId::DOGS, "DOG:DATA_ROD", U, "31.10.199", nullptr, "neither a date"},
    {FileId::DOGS, "DOG:DATA_ROD", U, "1800-12-31", nullptr, "not a date between"},
    {FileId::DOGS, "DOG:DATA_ROD", U, "2001-02-29", nullptr, "not a date between"},
    {FileId::DOGS, "DOG:DATA_ROD", U, "2000-13-01", nullptr, "not a date between"},
    {FileId::DOGS, "DOG:DATA_ROD", U, "1999-1-31", nullptr, "neither a date"},
    {FileId::DOGS, "DOG:DATA_ROD", U, "9999999999", nullptr, "not a valid day number"},
    // Text: Windows-1251, padding, the field's width, refused characters.
    {FileId::DOGS, "DOG:POL", U, "СУКА", "D1D3CAC02020", nullptr},
    {FileId::DOGS, "DOG:POL", S, "КОБЕЛЬ", "CACEC1C5CBDC", nullptr},
    {FileId::DOGS, "DOG:POL", U, "КОБЕЛЬ    ", "CACEC1C5CBDC", nullptr},
    {FileId::DOGS, "DOG:POL", U, " Ёж€", "20A8E6882020", nullptr},
    {FileId::DOGS, "DOG:POL", U, "КОБЕЛЬИ", nullptr,
     "text of 7 characters is longer than the field (6)"},
    {FileId::DOGS, "DOG:POL", U, "Ω", nullptr, "no Windows-1251 form"},
    {FileId::DOGS, "DOG:POL", U, "\xF0\x9F\x98\x80", nullptr, "no Windows-1251 form"},
    {FileId::DOGS, "DOG:POL", U, "\xFF", nullptr, "malformed UTF-8"},
    // A JSON value must have the kind of its field.
    {FileId::DOGS, "DOG:POL", N, "12", nullptr, "expected text"},
    {FileId::PORODA, "POR:NPOR", S, "12", nullptr, "expected a number"},
    {FileId::PORODA, "POR:TIP", S, "", nullptr, "expected a number"},
};

TEST(TextioField, ParseTable) {
    for (const auto& c : kParseCases) {
        const FieldDef& f = fieldOf(c.file, c.field);
        std::vector<uint8_t> rec(fileDef(c.file).length, 0x5A); // neither blank nor zero
        const std::vector<uint8_t> before = rec;
        // The result is the reason for a refusal, and an empty optional means the value was
        // stored.
        const auto why = parseField(f, Cell{c.kind, c.text}, rec.data());
        // Names the field and the text in a failure, as every row runs through the same lines.
        SCOPED_TRACE(std::string(c.field) + " <- \"" + c.text + "\"");
        if (c.bytes) {
            ASSERT_FALSE(why.has_value()) << *why;
            EXPECT_EQ(hex(rec.data() + f.offset, f.width), c.bytes);
            // Nothing outside the field is touched.
            for (size_t i = 0; i < rec.size(); ++i) {
                // The field occupies the half-open range from offset to offset + width.
                if (i < f.offset || i >= size_t(f.offset + f.width)) {
                    ASSERT_EQ(rec[i], before[i]);
                }
            }
        } else {
            ASSERT_TRUE(why.has_value());
            EXPECT_NE(why->find(c.reason), std::string::npos) << *why;
            EXPECT_EQ(rec, before) << "a refused value leaves the field as it was";
        }
    }
}

TEST(TextioField, NullClearsEveryKindOfField) {
    // One label for each of text, packed decimal, date and plain LONG.
    for (const char* label : {"DOG:NAME", "DOG:ID", "DOG:DATA_ROD", "DOG:REG"}) {
        const FieldDef& f = fieldOf(FileId::DOGS, label);
        // The buffer has the length of a whole DOGS record, because parseField writes at the
        // field's offset within the record. The filler makes a field that was not cleared fail the
        // check.
        std::vector<uint8_t> rec(673, 0x5A);
        EXPECT_FALSE(parseField(f, Cell{Cell::Kind::Null, ""}, rec.data()));
        EXPECT_TRUE(field::isBlankOrZero(f, rec.data())) << label;
    }
}

// ---- one field: bytes to text ----------------------------------------------------------------

struct FormatCase {
    FileId file;
    const char* field;
    // A std::string and not a C string, since the bytes may include zeros. Its length must equal
    // the field's width, which the test asserts before copying.
    std::string bytes; // raw field bytes
    const char* text;
    // True where the text stands for a number. A valid or blank date is text, while a day number
    // that is no date comes out as a number.
    bool number;
};

// Builds the four bytes of a LONG or date field with the codec's own putLong, so the rows can give
// plain numbers.
std::string le(int32_t v) {
    std::string s(4, '\0');
    codec::putLong(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}

TEST(TextioField, FormatTable) {
    // Formatting is more lenient than parsing: the bytes D9 99 give -999, although parseField
    // refuses negative numbers for POR:NPOR. Text loses its trailing blanks and keeps the leading
    // ones. The byte 98 has no letter in Windows-1251 and becomes U+0098, so it still has a text
    // form, while A8 and 88 become Ё and €.
    const FormatCase cases[] = {
        {FileId::DOGS, "DOG:DATA_ROD", le(0), "", false},
        {FileId::DOGS, "DOG:DATA_ROD", le(4), "1801-01-01", false},
        {FileId::DOGS, "DOG:DATA_ROD", le(2994626), "9999-12-31", false},
        {FileId::DOGS, "DOG:DATA_ROD", le(36574), "1901-02-16", false},
        // Not valid day numbers: kept as numbers, so nothing is lost.
        {FileId::DOGS, "DOG:DATA_ROD", le(3), "3", true},
        {FileId::DOGS, "DOG:DATA_ROD", le(-1), "-1", true},
        {FileId::DOGS, "DOG:DATA_ROD", le(2994627), "2994627", true},
        {FileId::DOGS, "DOG:REG", le(0), "0", true},
        {FileId::DOGS, "DOG:REG", le(-7), "-7", true},
        {FileId::PORODA, "POR:NPOR", "\xD9\x99", "-999", true},
        {FileId::PORODA, "POR:NPOR", std::string("\0\0", 2), "0", true},
        {FileId::PORODA, "POR:TIP", "\xFF", "255", true},
        {FileId::DOGS, "DOG:POL", cp("СУКА") + "  ", "СУКА", false},
        {FileId::DOGS, "DOG:POL", "  a b ", "  a b", false},
        {FileId::DOGS, "DOG:POL", "      ", "", false},
        {FileId::DOGS, "DOG:POL", "\x98\xA8\x88   ", "\xC2\x98\xD0\x81\xE2\x82\xAC", false},
    };
    for (const auto& c : cases) {
        const FieldDef& f = fieldOf(c.file, c.field);
        ASSERT_EQ(c.bytes.size(), f.width) << c.field;
        // The rest of the record stays zero, so only the bytes copied in can shape the result.
        std::vector<uint8_t> rec(fileDef(c.file).length);
        std::copy(c.bytes.begin(), c.bytes.end(), rec.begin() + f.offset);
        const FieldText t = formatField(f, rec.data());
        EXPECT_EQ(t.text, c.text) << c.field;
        EXPECT_EQ(t.number, c.number) << c.field << " " << c.text;
    }
}

// ---- whole records, both ways ------------------------------------------------------------------

// Dogs that stress the text forms: Cyrillic and Latin, names equal but for case, separators
// and line breaks inside text, the bounds of every kind of number a field holds, blanks, and
// every byte value of the code page.
std::vector<DogRec> trickyDogs() {
    std::vector<DogRec> out;
    // Appends a dog of breed 1 and returns a reference into the vector. The reference holds only
    // until the next push_back, which may move the elements, so each one is finished with before
    // another dog is added.
    auto add = [&](int64_t id, const char* name) -> DogRec& {
        DogRec d;
        d.setId(id);
        d.setPoroda(1);
        d.setName(name);
        out.push_back(d);
        return out.back();
    };
    // Days 4 and 2994626 are the first and last valid dates, and 0 on the third dog is a blank
    // one.
    add(1, "Буран").setDataRod(4);
    add(2, "буран").setDataRod(2994626);
    add(3, "БУРАН").setDataRod(0);
    // The comma and the quotes force quoting in CSV and escaping in JSON.
    add(99999, "Rex, \"the\" first").setDataRod(36463);
    // Lone and paired line breaks have to survive inside a quoted field without ending the record.
    add(99998, "line\r\nbreak\nand\rmore").setReg(2147483647);
    DogRec& maxed = add(0, "");
    // From here each number gets the largest value its digits hold, apart from the smallest LONG
    // in the last call.
    maxed.setPoroda(999);
    maxed.setOkras(999);
    maxed.setOcenka(9);
    maxed.setKlass(9);
    maxed.setFather(99999);
    maxed.setMother(99999);
    // Written as a subtraction because 2147483648 alone does not fit a 32-bit int.
    maxed.setReg(-2147483647 - 1);
    DogRec& bytes = add(5, "  leading blanks");
    std::string all;
    for (int b = 0; b < 255; ++b)
        all += char(b); // 0x00 .. 0xFE, the last byte not a blank
    // Set as raw bytes, as the zeros and control characters in it could not pass through a C
    // string.
    bytes.setFotoBytes(all);
    // Characters that have short escapes in JSON, the slash among them, which may be written with
    // or without one.
    bytes.setTelBytes("\\/\t\b\f");
    DogRec blank; // every text blank and every number zero
    out.push_back(blank);
    return out;
}

// Reads a whole table and returns copies of its records, which stay valid after readTable is done.
// Rows must arrive in order and be numbered from 1. If the read fails, the records gathered so far
// are still returned, so callers check the count before indexing.
std::vector<std::vector<uint8_t>> readBack(const FileDef& def, Format format,
                                           const std::string& text) {
    std::vector<std::vector<uint8_t>> got;
    TableError err;
    const bool ok = readTable(
        def, format, text,
        [&](std::span<const uint8_t> rec, size_t row) {
            EXPECT_EQ(row, got.size() + 1);
            got.emplace_back(rec.begin(), rec.end());
            return true;
        },
        &err);
    EXPECT_TRUE(ok) << err.describe();
    return got;
}

TEST(TextioTable, RecordsSurviveCsvAndJsonByteForByte) {
    const FileDef& def = DogRec::def();
    const auto dogs = trickyDogs();
    // appendJsonRecord writes a bare object, so the brackets and commas are added here.
    // appendCsvRecord ends its own line and needs nothing between records.
    std::string csv, json = "[";
    appendCsvHeader(def, csv);
    for (size_t i = 0; i < dogs.size(); ++i) {
        appendCsvRecord(def, dogs[i].data(), csv);
        json += i ? ",\n" : "\n";
        appendJsonRecord(def, dogs[i].data(), json);
    }
    json += "\n]\n";
    for (Format format : {Format::Csv, Format::Json}) {
        const auto got = readBack(def, format, format == Format::Csv ? csv : json);
        // The size must match before the loop below indexes got by the position in dogs.
        ASSERT_EQ(got.size(), dogs.size());
        for (size_t i = 0; i < dogs.size(); ++i)
            EXPECT_EQ(hex(got[i].data(), got[i].size()), hex(dogs[i].data(), 673))
                << (format == Format::Csv ? "CSV" : "JSON") << " record " << i;
    }
}

TEST(TextioTable, WrittenFormsAreTheDocumentedOnes) {
    PorodaRec p;
    // The setter and the writers let a negative number through, though parseField would refuse it
    // for this field. This test therefore looks at the written text and does not read it back.
    p.setNpor(-12);
    p.setPoroda("Гончая, \"русская\"");
    p.setTip(1);
    std::string csv, json;
    appendCsvHeader(p.def(), csv);
    appendCsvRecord(p.def(), p.data(), csv);
    appendJsonRecord(p.def(), p.data(), json);
    // CSV wraps the text in quotes and doubles those inside it; JSON puts a backslash before them.
    // The number stands bare in both.
    EXPECT_EQ(csv, "POR:NPOR,POR:PORODA,POR:TIP\r\n-12,\"Гончая, \"\"русская\"\"\",1\r\n");
    EXPECT_EQ(json, "{\"POR:NPOR\":-12,\"POR:PORODA\":\"Гончая, \\\"русская\\\"\",\"POR:TIP\":1}");
    VystavRec v;
    // Day 36463 lies 111 days before 1901-02-16, which is day 36574.
    v.setDate(36463);
    std::string vj;
    appendJsonRecord(v.def(), v.data(), vj);
    EXPECT_NE(vj.find("\"VYS:DATE\":\"1900-10-28\""), std::string::npos) << vj;
    // A field that was never set is still written, as an empty string, so each object carries its
    // blank members too.
    EXPECT_NE(vj.find("\"VYS:NAIM\":\"\""), std::string::npos) << vj;
}

TEST(TextioTable, ColumnsLeftOutAreBlankOrZero) {
    // With a single labelled column, the other fields of the record must equal those of a default
    // DogRec.
    const auto got = readBack(fileDef(FileId::DOGS), Format::Csv, "DOG:NAME\r\nЛада\r\n");
    ASSERT_EQ(got.size(), 1u);
    DogRec expected;
    expected.setName("Лада");
    EXPECT_EQ(hex(got[0].data(), 673), hex(expected.data(), 673));
    const auto fromJson =
        readBack(fileDef(FileId::DOGS), Format::Json, "[{\"DOG:NAME\":\"Лада\"}, {}]");
    // An empty JSON object counts as a record, here the second, and gives a blank dog.
    ASSERT_EQ(fromJson.size(), 2u);
    EXPECT_EQ(hex(fromJson[0].data(), 673), hex(expected.data(), 673));
    EXPECT_EQ(hex(fromJson[1].data(), 673), hex(DogRec().data(), 673));
}

struct TableRefusal {
    FileId file;
    Format format;
    // A view with an explicit length, because the UTF-16 rows contain zero bytes that would cut a
    // C string short.
    std::string_view text;
    // Counts data rows from 1; 0 stands for the header or the text as a whole.
    size_t row;
    // The label where one is known. Otherwise it is the column's place counted from 1, or "member
    // 2" for a JSON member whose name could not be read, and it is empty when no column applies.
    const char* column;
    const char* reason;
};

TEST(TextioTable, RefusalsNameRowColumnAndReason) {
    // Checks on the header come before the first record and report row 0. A syntax error wins over
    // a wrong field count: in "1,a,b\"" the stray quote is reported in column 3, though the header
    // has just two. With an unlabelled last column, the rows "1,1," and "2,1" both pass and
    // "3,1,x" is refused, because a value there would be lost without notice.
    const TableRefusal cases[] = {
        {FileId::PORODA, Format::Csv, "POR:NPOR,POR:NAME\n1,x\n", 0, "POR:NAME", "unknown column"},
        {FileId::PORODA, Format::Csv, "POR:NPOR,POR:NPOR\n1,1\n", 0, "POR:NPOR", "given twice"},
        {FileId::PORODA, Format::Csv, "DOG:NAME\nx\n", 0, "DOG:NAME", "unknown column"},
        {FileId::PORODA, Format::Csv, "", 0, "", "no header"},
        {FileId::PORODA, Format::Csv, "POR:NPOR,POR:TIP\n1,1\n2\n", 2, "POR:TIP",
         "missing: the row has 1 fields, the header 2"},
        {FileId::PORODA, Format::Csv, "POR:NPOR,POR:TIP\n1,1,\n", 1, "3",
         "the row has 3 fields, the header 2"},
        // A header without a label: in the middle refused by its place, at the end left out
        // so long as the rows leave it empty.
        {FileId::PORODA, Format::Csv, "POR:NPOR,,POR:TIP\n1,,1\n", 0, "2", "has no label"},
        {FileId::PORODA, Format::Csv, "POR:NPOR,POR:TIP,\n1,1,\n2,1\n3,1,x\n", 3, "3",
         "a value in a column the header gives no label"},
        // Malformed text: the row and the field it is in.
        {FileId::PORODA, Format::Csv, "POR:NPOR,POR:PORODA\n1,\"a\"b\n", 1, "POR:PORODA",
         "malformed CSV: a closing quote"},
        {FileId::PORODA, Format::Csv, "POR:NPOR,POR:PORODA\n1,a\"b\n", 1, "POR:PORODA",
         "malformed CSV: a quote inside a field"},
        {FileId::PORODA, Format::Csv, "POR:NPOR,POR:PORODA\n1,a,b\"\n", 1, "3",
         "malformed CSV: a quote inside"},
        {FileId::PORODA, Format::Csv, "POR:NPOR,\"POR\"x\n", 0, "2", "malformed CSV"},
        // Values that no field holds.
        {FileId::PORODA, Format::Csv, "POR:NPOR\n1\n-5\n", 2, "POR:NPOR",
         "-5 is negative; POR:NPOR holds no negative numbers"},
        {FileId::DOGS, Format::Json, "[{\"DOG:DATA_ROD\":2}]", 1, "DOG:DATA_ROD",
         "2 is not a valid day number"},
        {FileId::PORODA, Format::Csv, "POR:NPOR\n1\n2\n1000\n", 3, "POR:NPOR", "does not fit"},
        {FileId::PORODA, Format::Csv, "POR:PORODA\n\"open\n", 1, "POR:PORODA", "not closed"},
        {FileId::DOGS, Format::Csv, "DOG:NAME,DOG:DATA_ROD\nx,2000-02-30\n", 1, "DOG:DATA_ROD",
         "not a date"},
        {FileId::PORODA, Format::Json, "[{\"POR:NPOR\":1},{\"POR:X\":2}]", 2, "POR:X",
         "unknown column"},
        {FileId::PORODA, Format::Json, "[{\"POR:NPOR\":1,\"POR:NPOR\":2}]", 1, "POR:NPOR",
         "given twice"},
        {FileId::PORODA, Format::Json, "[{\"POR:NPOR\":\"1\"}]", 1, "POR:NPOR",
         "expected a number"},
        {FileId::PORODA, Format::Json, "[{\"POR:TIP\":true}]", 1, "POR:TIP", "malformed JSON"},
        {FileId::PORODA, Format::Json, "[{},{\"POR:TIP\" 1}]", 2, "POR:TIP", "colon"},
        {FileId::PORODA, Format::Json, "[{},{\"POR:TIP\":1,", 2, "member 2", "member name"},
        {FileId::PORODA, Format::Json, "", 0, "", "malformed JSON"},
        // Saved as UTF-16 (either byte order): said so, not taken for stray bytes.
        {FileId::PORODA, Format::Csv, std::string_view("\xFF\xFEP\0O\0R\0:\0", 10), 0, "",
         "malformed CSV: the text is in UTF-16; save it as UTF-8 or Windows-1251"},
        {FileId::PORODA, Format::Csv, std::string_view("\xFE\xFF\0P\0O", 6), 0, "",
         "the text is in UTF-16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TableError err;
        size_t delivered = 0;
        // The callback counts the records and returns true to go on reading.
        EXPECT_FALSE(readTable(
            fileDef(c.file), c.format, c.text,
            [&](std::span<const uint8_t>, size_t) { return ++delivered, true; }, &err));
        EXPECT_EQ(err.row, c.row);
        EXPECT_EQ(err.column, c.column);
        // Only a part of the reason is matched, so each row can quote the words that matter to it.
        EXPECT_NE(err.reason.find(c.reason), std::string::npos) << err.reason;
        // Records are handed over as they are read, so a refusal in row 3 comes after two have
        // been delivered. A caller that stores them must be able to undo that.
        EXPECT_EQ(delivered, c.row > 0 ? c.row - 1 : 0) << "rows before the refused one only";
    }
}

TEST(TextioTable, DescribeNamesRowLineAndColumn) {
    TableError err;
    EXPECT_FALSE(readTable(
        fileDef(FileId::PORODA), Format::Csv, "POR:NPOR\r\n1\r\n\r\n1000\r\n",
        [](std::span<const uint8_t>, size_t) { return true; }, &err));
    EXPECT_EQ(err.describe().substr(0, 33), "row 2 (line 4), column POR:NPOR: ");
}

// ---- the parsers
// ---------------------------------------------------------------------------------

using Rows = std::vector<std::vector<std::string>>;

TEST(TextioCsv, ParsesRfc4180) {
    struct Case {
        const char* text;
        Rows rows;
        // The line on which each record starts, counted from 1.
        std::vector<size_t> lines;
    };
    const Case cases[] = {
        {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"a,b\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {",,\n", {{"", "", ""}}, {1}},
        {"\xEF\xBB\xBFx\n", {{"x"}}, {1}},
        {"a\n\n\r\nb\n", {{"a"}, {"b"}}, {1, 4}},
        {"\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}, {1}},
        {"\"l1\r\nl2\nl3\",z\nnext\n", {{"l1\r\nl2\nl3", "z"}, {"next"}}, {1, 4}},
        {"\"\",\"\"\n", {{"", ""}}, {1}},
        {"a,\"\"\"\"", {{"a", "\""}}, {1}},
    };
    for (const auto& c : cases) {
        Rows rows;
        std::vector<size_t> lines;
        SyntaxError err;
        EXPECT_TRUE(parseCsv(
            c.text,
            [&](const CsvRecord& r) {
                rows.push_back(r.fields);
                lines.push_back(r.line);
                return true;
            },
            &err))
            << c.text << ": " << err.message;
        EXPECT_EQ(rows, c.rows) << c.text;
        EXPECT_EQ(lines, c.lines) << c.text;
    }
    Rows rows;
    // The length is given because the text holds a zero byte, which must be kept as part of the
    // field. The error argument may be left out.
    EXPECT_TRUE(parseCsv(std::string_view("x\0y,z\n", 6), [&](const CsvRecord& r) {
        rows.push_back(r.fields);
        return true;
    }));
    EXPECT_EQ(rows, (Rows{{std::string("x\0y", 3), "z"}}));
}

TEST(TextioCsv, RefusesMalformedText) {
    struct Case {
        const char* text;
        // Both count from 1 and point at the character that breaks the rule.
        size_t line, column;
        const char* message;
    };
    const Case cases[] = {
        {"a\n\"abc", 2, 1, "not closed"},
        {"a\"b\n", 1, 2, "quote inside a field"},
        {"ok\n\"a\"b\n", 2, 4, "closing quote"},
        {"a\rb\n", 1, 2, "carriage return"},
        {"\"x\nx\"\"y\"z\n", 2, 6, "closing quote"},
    };
    for (const auto& c : cases) {
        SyntaxError err;
        EXPECT_FALSE(parseCsv(
            c.text, [](const CsvRecord&) { return true; }, &err))
            << c.text;
        EXPECT_EQ(err.line, c.line) << c.text;
        EXPECT_EQ(err.column, c.column) << c.text;
        EXPECT_NE(err.message.find(c.message), std::string::npos) << err.message;
    }
}

TEST(TextioJson, ParsesFlatObjects) {
    std::vector<JsonObject> objs;
    SyntaxError err;
    // The leading blank serves the first parse only. The second starts one byte later, so that the
    // byte order mark comes first.
    const char* text =
        " \xEF\xBB\xBF"
        "\n[ {} ,\n {\"a\" : \"x\\u0416\\n\\\"\\\\\\/\\t\\b\\f\\r\", \"b\":-12, \"c\":null,"
        " \"d\":0, \"e\":1.5e+3, \"\\u00e9\":\"\\ud83d\\ude00\"}\n]\n";
    // A byte order mark is only skipped at the very start: here it is not, so this fails...
    EXPECT_FALSE(parseJsonArray(
        text, [&](const JsonObject&) { return true; }, &err));
    // ...and without the blank before it the same text parses.
    objs.clear();
    ASSERT_TRUE(parseJsonArray(
        text + 1,
        [&](const JsonObject& o) {
            objs.push_back(o);
            return true;
        },
        &err))
        << err.message;
    ASSERT_EQ(objs.size(), 2u);
    // An empty object is delivered like any other, with no members.
    EXPECT_TRUE(objs[0].members.empty());
    EXPECT_EQ(objs[1].line, 3u);
    const auto& m = objs[1].members;
    // Members keep the order of the text and are reached by index.
    ASSERT_EQ(m.size(), 6u);
    using K = JsonValue::Kind;
    EXPECT_EQ(m[0].first, "a");
    EXPECT_EQ(m[0].second.kind, K::String);
    EXPECT_EQ(m[0].second.text, "x\xD0\x96\n\"\\/\t\b\f\r");
    EXPECT_EQ(m[1].second.kind, K::Number);
    // Numbers stay as the text they were written in, so nothing is rounded and the field decides
    // later whether the form suits it.
    EXPECT_EQ(m[1].second.text, "-12");
    EXPECT_EQ(m[2].second.kind, K::Null);
    EXPECT_EQ(m[3].second.text, "0");
    EXPECT_EQ(m[4].second.text, "1.5e+3");
    // Escapes are decoded in member names as well as in values.
    EXPECT_EQ(m[5].first, "\xC3\xA9");
    // The two surrogate escapes join into one character of four UTF-8 bytes.
    EXPECT_EQ(m[5].second.text, "\xF0\x9F\x98\x80");
}

TEST(TextioJson, RefusesWhatIsNotAnArrayOfFlatObjects) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The parser is strict about the outer shape and the grammar: one array, flat objects, no
    // trailing commas, no leading zeros, nothing after the closing bracket. Literals other than
    // null are refused along with nested values, so true and the misspelt nul get the same
    // message. In the "tab" row the C++ escape puts a real tab into the JSON string, where a
    // control character must be escaped.
    const Case cases[] = {
        {"", "array of objects"},
        {"{}", "array of objects"},
        {"[1]", "must be an object"},
        {"[{\"a\":true}]", "a string, a number or null"},
        {"[{\"a\":[1]}]", "a string, a number or null"},
        {"[{\"a\":{}}]", "a string, a number or null"},
        {"[{\"a\":01}]", "may not start with 0"},
        {"[{\"a\":1.}]", "malformed number"},
        {"[{\"a\":-}]", "malformed number"},
        {"[{\"a\":\"x\"}", "comma or the end of the array"},
        {"[{\"a\":\"x\"},]", "must be an object"},
        {"[{\"a\":\"x\",}]", "member name"},
        {"[{\"a\" \"x\"}]", "colon"},
        {"[{a:1}]", "member name"},
        {"[{\"a\":\"x\"}] x", "nothing may follow"},
        {"[{\"a\":\"\\ud800\"}]", "lone high surrogate"},
        {"[{\"a\":\"\\udc00\"}]", "lone low surrogate"},
        {"[{\"a\":\"\\u12\"}]", "four hexadecimal digits"},
        {"[{\"a\":\"\\x\"}]", "unknown escape"},
        {"[{\"a\":\"tab\there\"}]", "control character"},
        {"[{\"a\":\"open}]", "not closed"},
        {"[{\"a\":nul}]", "a string, a number or null"},
    };
    for (const auto& c : cases) {
        SyntaxError err;
        EXPECT_FALSE(parseJsonArray(
            c.text, [](const JsonObject&) { return true; }, &err))
            << c.text;
        EXPECT_NE(err.message.find(c.message), std::string::npos) << c.text << ": " << err.message;
    }
}

TEST(TextioJson, StringWriterEscapesWhatJsonRequires) {
    std::string out;
    // The length 13 keeps the zero byte inside the string, which would otherwise end it.
    appendJsonString(out, std::string("a\"\\\n\r\t\b\f\x01\x1F\x7F\0z", 13) + "Ж");
    EXPECT_EQ(out, "\"a\\\"\\\\\\n\\r\\t\\b\\f\\u0001\\u001F\x7F\\u0000zЖ\"");
    std::vector<JsonObject> objs;
    // The written string is read back as a member name, which proves that writer and parser agree
    // on each escape used.
    ASSERT_TRUE(parseJsonArray("[{" + out + ":null}]", [&](const JsonObject& o) {
        objs.push_back(o);
        return true;
    }));
    EXPECT_EQ(objs.at(0).members.at(0).first,
              std::string("a\"\\\n\r\t\b\f\x01\x1F\x7F\0z", 13) + "Ж");
}

TEST(TextioCsv, FieldWriterQuotesOnlyWhenNeeded) {
    // A comma, a quote, LF or CR brings quotes, and a lone CR is enough. Leading and trailing
    // blanks do not, so they stay part of the bare field.
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {" a b ", " a b "},
        {"a,b", "\"a,b\""},
        {"say \"x\"", "\"say \"\"x\"\"\""},
        {"l\nm", "\"l\nm\""},
        {"cr\r", "\"cr\r\""},
    };
    for (const auto& [in, want] : cases) {
        std::string out;
        appendCsvField(out, in);
        EXPECT_EQ(out, want);
    }
}

} // namespace

// ---- reading in pieces, limits, spreadsheets ----------------------------------------------

// Hands the text over `piece` bytes at a time, then fails when `failAt` is reached.
class PieceSource : public ByteSource {
public:
    // By default failAt is a place no text reaches, so the source ends normally.
    PieceSource(std::string text, size_t piece, size_t failAt = SIZE_MAX)
        : text_(std::move(text)), piece_(piece), failAt_(failAt) {}
    // Returns the number of bytes copied, 0 at the end of the text and -1 for a failure, after
    // which error() gives the message.
    ptrdiff_t read(char* buf, size_t n) override {
        if (at_ >= failAt_) return -1;
        // The smallest of the four bounds wins. With piece 3 and failAt 10 the calls give 3, 3, 3
        // and 1 bytes, and the next one fails, so all bytes before the failing place are delivered
        // first.
        const size_t k = std::min({n, piece_, text_.size() - at_, failAt_ - at_});
        std::copy_n(text_.data() + at_, k, buf);
        at_ += k;
        return ptrdiff_t(k);
    }
    std::string error() const override { return "Input/output error"; }

private:
    std::string text_;
    // at_ counts the bytes already handed over and is the only state that changes between reads.
    size_t piece_, failAt_, at_ = 0;
};

TEST(TextioPieces, ReadingInPiecesGivesWhatTheWholeTextGives) {
    const FileDef& def = DogRec::def();
    const auto dogs = trickyDogs();
    // Both texts begin with the three-byte order mark, so the smallest pieces also split the mark
    // itself.
    std::string csv, json = "\xEF\xBB\xBF[";
    csv = "\xEF\xBB\xBF";
    appendCsvHeader(def, csv);
    for (size_t i = 0; i < dogs.size(); ++i) {
        appendCsvRecord(def, dogs[i].data(), csv);
        json += i ? ",\n" : "\n";
        appendJsonRecord(def, dogs[i].data(), json);
    }
    json += "]";
    for (Format format : {Format::Csv, Format::Json}) {
        const std::string& text = format == Format::Csv ? csv : json;
        // The one-call result is the reference. Its size is checked here and its bytes against the
        // original dogs in the round-trip test.
        const auto whole = readBack(def, format, text);
        ASSERT_EQ(whole.size(), dogs.size());
        // Pieces of 1, 2, 3 and 7 bytes cut through multi-byte characters, CRLF pairs, doubled
        // quotes and escapes at changing places, which a parser must carry over from one read to
        // the next.
        for (size_t piece : {1, 2, 3, 7, 4096}) {
            SCOPED_TRACE(piece);
            PieceSource src(text, piece);
            std::vector<std::vector<uint8_t>> got;
            TableError err;
            EXPECT_TRUE(readTable(
                def, format, src,
                [&](std::span<const uint8_t> rec, size_t) {
                    got.emplace_back(rec.begin(), rec.end());
                    return true;
                },
                &err))
                << err.describe();
            EXPECT_EQ(got, whole);
        }
    }
}

TEST(TextioPieces, ReadErrorsAndLimitsAreRefusedWithRowAndColumn) {
    const FileDef& def = fileDef(FileId::PORODA);
    TextLimits small;
    // The limits are small enough for short texts to cross, yet a label such as POR:PORODA, 10
    // bytes long, still fits the field limit.
    small.field = 12;
    small.record = 40;
    small.fields = 4;
    struct Case {
        Format format;
        std::string text;
        // The byte offset at which the source starts to fail; SIZE_MAX stands for never.
        size_t failAt;
        size_t row;
        const char* column;
        const char* reason;
    };
    // The 13 letters of "abcdefghijklm" are one over the field limit, and line breaks inside
    // quotes count too: 3 + 2 + 9 makes 14. A read failing at byte 24 comes after the 20-byte
    // header line and "1,ab", so it falls in POR:PORODA of row 1. The JSON read failing at byte 10
    // stops inside the first name, and the column can only be given as "member 1".
    const Case cases[] = {
        {Format::Csv, "POR:NPOR,POR:PORODA\n1,abc\n2,abcdefghijklm\n", SIZE_MAX, 2, "POR:PORODA",
         "a field longer than 12 bytes"},
        {Format::Csv, "POR:NPOR,POR:PORODA\n1,\"abc\n\ndefghijkl\"\n", SIZE_MAX, 1, "POR:PORODA",
         "a field longer than 12 bytes"},
        {Format::Csv, "POR:NPOR\n1,,,,,,\n", SIZE_MAX, 1, "5", "more than 4 fields"},
        {Format::Csv, "POR:NPOR,POR:PORODA\n1,abc\n", 24, 1, "POR:PORODA",
         "cannot read the text: Input/output error"},
        {Format::Json, "[{\"POR:PORODA\":\"abcdefghijklm\"}]", SIZE_MAX, 1, "POR:PORODA",
         "a string longer than 12 bytes"},
        {Format::Json, "[{\"POR:NPOR\":1,    \"POR:TIP\":1,          \"POR:PORODA\":\"a\"}]",
         SIZE_MAX, 1, "POR:PORODA", "an object longer than 40 bytes"},
        {Format::Json, "[{\"POR:NPOR\":1}", 10, 1, "member 1", "cannot read the text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Pieces of 3 bytes make the limits apply across reads and not just within one buffer.
        PieceSource src(c.text, 3, c.failAt);
        TableError err;
        TableOptions opt;
        opt.limits = small;
        EXPECT_FALSE(readTable(
            def, c.format, src, [](std::span<const uint8_t>, size_t) { return true; }, &err, opt));
        EXPECT_EQ(err.row, c.row);
        EXPECT_EQ(err.column, c.column);
        EXPECT_NE(err.reason.find(c.reason), std::string::npos) << err.reason;
    }
}

TEST(TextioSpreadsheet, SemicolonsBomWindows1251AndDotDatesReadBack) {
    const FileDef& def = fileDef(FileId::VYSTAV);
    VystavRec v;
    v.setNsob(12);
    v.setDate(36463); // 1900-10-28
    // This text needs two treatments: the leading = gets an apostrophe, and the semicolon and
    // quotes put the cell in quotes.
    v.setNaim("=HYPERLINK(\"x\"); -1");
    v.setEksp("@Шубин");
    v.setKocen(5);
    // Spreadsheet programs take the byte order mark as the sign that a file is UTF-8.
    std::string out(kUtf8Bom);
    for (size_t i = 0; i < def.fields.size(); ++i) {
        if (i) out += ';';
        // Writes one cell without a separator or line end, so the loop and the line after it
        // supply them.
        appendSpreadsheetField(def.fields[i], v.data(), out);
    }
    out += "\r\n";
    // Dates are written as day, month and year with dots, and the guarding apostrophe goes inside
    // the quotes of a quoted cell. Fields never set come out as 0.
    EXPECT_EQ(out, std::string(kUtf8Bom) +
                       "12;28.10.1900;\"'=HYPERLINK(\"\"x\"\"); -1\";'@Шубин;0;5;0\r\n");
    // With a header the same line reads back to the same record, in UTF-8 and in
    // Windows-1251, the apostrophes taken away again.
    std::string header;
    for (size_t i = 0; i < def.fields.size(); ++i)
        header += (i ? ";" : "") + std::string(def.fields[i].label);
    // substr(3) removes the three bytes of the mark from the row, as the mark may stand only at
    // the very start, before the header.
    const std::string utf8 = std::string(kUtf8Bom) + header + "\r\n" + out.substr(3);
    // The same text converted to Windows-1251, which has no byte order mark.
    const std::string cp1251 = cp(header + "\r\n" + out.substr(3));
    for (const auto& [text, enc] : {std::pair{utf8, Encoding::Utf8}, {cp1251, Encoding::Cp1251}}) {
        TableOptions opt;
        // The encoding is stated for each run and not left to be detected.
        opt.encoding = enc;
        std::vector<std::vector<uint8_t>> got;
        TableError err;
        ASSERT_TRUE(readTable(
            def, Format::Csv, text,
            [&](std::span<const uint8_t> rec, size_t) {
                got.emplace_back(rec.begin(), rec.end());
                return true;
            },
            &err, opt))
            << err.describe();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(hex(got[0].data(), got[0].size()), hex(v.data(), def.length));
    }
    // In a comma-separated table the apostrophe is text like any other.
    std::vector<uint8_t> rec;
    // The separator is taken from the header. With commas there, the semicolon in "a;b" is
    // ordinary text and no guard is removed.
    ASSERT_TRUE(readTable(def, Format::Csv, "VYS:NAIM,VYS:EKSP\n'=1,a;b\n",
                          [&](std::span<const uint8_t> r, size_t) {
                              rec.assign(r.begin(), r.end());
                              return true;
                          }));
    const FieldDef& naim = fieldOf(FileId::VYSTAV, "VYS:NAIM");
    const FieldDef& eksp = fieldOf(FileId::VYSTAV, "VYS:EKSP");
    ASSERT_EQ(rec.size(), def.length);
    EXPECT_EQ(formatField(naim, rec.data()).text, "'=1");
    EXPECT_EQ(formatField(eksp, rec.data()).text, "a;b");
}

// Every text comes back from a spreadsheet's ";" table exactly as it went: the apostrophe
// goes before what a spreadsheet would run as a formula, before what it would read as a
// number or a date and write back otherwise, and before a text's own apostrophe; reading
// takes exactly that guard off again.
TEST(TextioSpreadsheet, EveryTextComesBackThroughTheGuard) {
    // "743" stays bare because a spreadsheet writes it back unchanged, while "0743" would lose its
    // zero, "1/79" may turn into a date, and 16 digits exceed the 15 a spreadsheet keeps. Letters
    // make "12 Lenin St" plain text. A text that begins with an apostrophe gets a second one, so
    // taking one off gives back the original. The literal with the no-break space is split because
    // a hex escape would otherwise swallow the digits after it.
    const std::pair<std::string, std::string> cases[] = {
        // text, the cell written
        {"Буран", "Буран"},
        {"743", "743"}, // a whole number is written back as it is
        {"0", "0"},
        {"0743", "'0743"},
        {"007", "'007"},
        {"1/79", "'1/79"},
        {"12.05", "'12.05"},
        {"12-05-36", "'12-05-36"},
        {"1 234", "'1 234"},
        {"1\xC2\xA0"
         "234",
         "'1\xC2\xA0"
         "234"},
        {"1e5", "'1e5"},
        {"12:30", "'12:30"},
        {"50%", "'50%"},
        {"1234567890123456", "'1234567890123456"},
        {"12 Lenin St", "12 Lenin St"},
        {"=1+2", "'=1+2"},
        {"'+Ася", "''+Ася"},
        {"'0743", "''0743"},
        {"'Ася", "''Ася"},
        {"'", "''"},
        {"Д'Артаньян", "Д'Артаньян"},
    };
    const FieldDef& name = fieldOf(FileId::DOGS, "DOG:NAME");
    for (const auto& [text, cell] : cases) {
        SCOPED_TRACE(text);
        std::string out;
        appendSpreadsheetText(out, text);
        EXPECT_EQ(out, cell);
        std::string got;
        TableError err;
        // The cell is pasted in as written, and the semicolon in the header is what makes the
        // reader remove the guard.
        ASSERT_TRUE(readTable(
            fileDef(FileId::DOGS), Format::Csv, "DOG:ID;DOG:NAME\r\n1;" + out + "\r\n",
            [&](std::span<const uint8_t> rec, size_t) {
                got = formatField(name, rec.data()).text;
                return true;
            },
            &err))
            << err.describe();
        EXPECT_EQ(got, text);
    }
}

// The rows of empty cells that spreadsheets write (";;;", often many after the last row,
// also fewer than the header's columns) hold no record; the rows after them keep the
// numbers the sheet gives them.
TEST(TextioSpreadsheet, RowsOfEmptyCellsHoldNoRecord) {
    const FileDef& def = fileDef(FileId::DOGS);
    std::vector<size_t> rows;
    TableError err;
    // The six rows after the header include a short one and one with quoted empty cells. A row
    // with fewer cells than the header is refused elsewhere, but passes here because it holds no
    // value.
    EXPECT_TRUE(readTable(
        def, Format::Csv,
        "DOG:ID;DOG:NAME;DOG:FAM\r\n1;Буран;x\r\n;;\r\n;\r\n\"\";\"\";\r\n2;Лада;y\r\n;;\r\n",
        [&](std::span<const uint8_t>, size_t row) { return rows.push_back(row), true; }, &err))
        << err.describe();
    // Rows 2 to 4 are skipped but still counted, so the second dog is row 5. This differs from a
    // wholly empty line, which takes no row number.
    EXPECT_EQ(rows, (std::vector<size_t>{1, 5}));
    EXPECT_FALSE(readTable(
        def, Format::Csv, "DOG:ID;DOG:NAME;DOG:FAM\r\n;;\r\nx;;\r\n",
        [](std::span<const uint8_t>, size_t) { return true; }, &err));
    EXPECT_EQ(err.describe(), "row 2 (line 3), column DOG:ID: \"x\" is not a whole number");
}

TEST(TextioSpreadsheet, TransliterationReplacesOnlyWhatWindows1251CannotHold) {
    // One letter may become two, as ß and Æ do, so the result can hold more characters than the
    // text given and may outgrow a field.
    EXPECT_EQ(transliterate("Müller Dvořák Straße Ærø Łódź"), "Muller Dvorak Strasse AEro Lodz");
    // Characters that Windows-1251 has are left alone, Ё, the angled quotes and € included. Ω is
    // also returned unchanged, since there is no plain form for it, and the field refuses it
    // later.
    EXPECT_EQ(transliterate("Ёлкин «Ω» €"), "Ёлкин «Ω» €");
    // The literal is split because A is a hex digit and would otherwise become part of the escape.
    EXPECT_EQ(transliterate("\xC3"
                            "A"),
              "\xC3"
              "A")
        << "a malformed sequence stays malformed";
    const FileDef& def = fileDef(FileId::DOGS);
    std::vector<std::string> notes;
    TableOptions opt;
    opt.transliterate = true;
    // The callback receives the whole cell before and after the change, with the row and the
    // column's label.
    opt.onReplaced = [&](size_t row, std::string_view column, const std::string& from,
                         const std::string& to) {
        notes.push_back(std::to_string(row) + " " + std::string(column) + " " + from + " " + to);
    };
    TableError err;
    size_t rows = 0;
    EXPECT_TRUE(readTable(
        def, Format::Csv, "DOG:NAME,DOG:FAM\nBjörn,Иванов\nРекс,Čapek\n",
        [&](std::span<const uint8_t>, size_t) { return ++rows, true; }, &err, opt));
    // Four cells were read and two notes came out: a cell that needed no replacement is not
    // reported.
    EXPECT_EQ(notes, (std::vector<std::string>{"1 DOG:NAME Björn Bjorn", "2 DOG:FAM Čapek Capek"}));
    // What has no plain form is still refused.
    EXPECT_FALSE(readTable(
        def, Format::Csv, "DOG:NAME\nΩmega\n",
        [](std::span<const uint8_t>, size_t) { return true; }, &err, opt));
    EXPECT_EQ(err.column, "DOG:NAME");
    EXPECT_NE(err.reason.find("no Windows-1251 form"), std::string::npos);
}

TEST(TextioSpreadsheet, Utf8IsToldFromWindows1251) {
    // Windows-1251 text is usually told apart by byte sequences that UTF-8 does not allow: "Буран"
    // starts with C1, which never occurs in UTF-8. Plain ASCII reads the same in both and counts
    // as UTF-8. The malformed rows show that overlong forms, surrogates and values beyond the
    // Unicode range count against it, as does a sequence cut off by the end of the text.
    const std::pair<std::string, bool> cases[] = {
        {"plain ASCII", true},
        {"Буран, Ёлкин", true},
        {"\xEF\xBB\xBF"
         "DOG:NAME",
         true},
        {cp("Буран"), false},
        {cp("Рё"), true},            // two Windows-1251 letters that happen to be UTF-8 for "и"
        {"\xC0\x80", false},         // an overlong form
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // beyond U+10FFFF
        {"\xD0", false},             // cut short
    };
    for (const auto& [text, utf8] : cases) {
        // Single-byte reads make isUtf8 keep its place in a sequence from one read to the next.
        PieceSource src(text, 1);
        EXPECT_EQ(isUtf8(src), utf8) << text;
    }
}
